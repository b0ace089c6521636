// The ADPCM player's decoding step against libavcodec's adpcm_ima_wav decoder on the same
// ffmpeg-made mono blocks (8000 Hz, 2048-byte blocks), one block at a time; checked equal first,
// then samples per second for both and the ratio.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "stream_dvr_viewer/adpcm_decoder.h"

namespace {

// Has to equal the -block_size given to ffmpeg, since the data is cut at multiples of it and each
// block starts with its own header.
constexpr size_t kBlock = 2048;

// Gives the contents of the WAV file's data chunk, cut to whole blocks, or an empty vector if the
// folder, ffmpeg or the chunk search fails. Callers test for empty.
std::vector<uint8_t> MakeBlocks() {
  char pattern[] = "/tmp/drelin-adpcm-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return {};
  const std::string wav = std::string(pattern) + "/blocks.wav";
  const std::string command =
      "ffmpeg -v error -nostdin -y -f lavfi -i "
      "\"aevalsrc='0.6*sin(440*2*PI*t)+0.3*sin(3000*t*t)+0.1*(random(0)-0.5)':s=8000:d=20\" "
      "-c:a adpcm_ima_wav -block_size 2048 '" +
      wav + "' > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream file(wav, std::ios::binary);
  // The whole file is read into memory here, before the next line deletes its folder.
  const std::vector<uint8_t> riff((std::istreambuf_iterator<char>(file)), {});
  std::system(("rm -rf '" + std::string(pattern) + "'").c_str());
  // Chunks start after the 12-byte RIFF header, each with a 4-byte name and a 4-byte size. The
  // loop condition keeps both within the file.
  for (size_t at = 12; at + 8 <= riff.size();) {
    uint32_t size = 0;
    std::memcpy(&size, &riff[at + 4], 4);
    if (std::memcmp(&riff[at], "data", 4) == 0) {
      // Limits the stated size to the bytes really present, then rounds down to whole blocks: 5000
      // bytes become 4096. DecodeOurs depends on this, as it reads a full block at every step.
      const size_t whole = std::min<size_t>(size, riff.size() - at - 8) / kBlock * kBlock;
      return std::vector<uint8_t>(riff.begin() + static_cast<ptrdiff_t>(at + 8),
                                  riff.begin() + static_cast<ptrdiff_t>(at + 8 + whole));
    }
    // RIFF pads odd-sized chunks to an even length, so a size of 5 moves on by 8 + 5 + 1 = 14
    // bytes.
    at += 8 + size + (size & 1);
  }
  return {};
}

// Even an empty result is kept, so ffmpeg runs at most once and the check and both benchmarks see
// the same blocks.
const std::vector<uint8_t>& Blocks() {
  static const std::vector<uint8_t> blocks = MakeBlocks();
  return blocks;
}

// Decodes block by block and returns the total sample count. Each block is written to the start of
// `out`, so only the last one remains there; SameSamples therefore passes one block at a time.
size_t DecodeOurs(const std::vector<uint8_t>& blocks, std::vector<int16_t>& out) {
  size_t total = 0;
  for (size_t at = 0; at < blocks.size(); at += kBlock) {
    const uint8_t* block = &blocks[at];
    // The header's first two bytes are the predictor, low byte first, and the third is the step
    // index: 0x34 0x12 gives 0x1234, or 4660. They go into the second state, and the first stays
    // at its defaults. Rebuilding both per block means nothing carries over.
    std::array<AdpcmState, 2> states{
        AdpcmState{}, AdpcmState{block[2], static_cast<int16_t>(block[0] | (block[1] << 8))}};
    total += DecodeAdpcmGroups(block + 4, kBlock - 4, 1, states, out.data());
  }
  return total;
}

void BM_Player(benchmark::State& state) {
  const auto& blocks = Blocks();
  if (blocks.empty()) {
    state.SkipWithError("ffmpeg made no blocks");
    return;
  }
  // A block holds 2044 bytes after its header, two samples in each, so 4088 samples fit within
  // these 4096.
  std::vector<int16_t> out(kBlock * 2);
  size_t samples = 0;
  for (auto _ : state) {
    samples += DecodeOurs(blocks, out);
    benchmark::DoNotOptimize(out.data());
  }
  // The total runs over all iterations, and kIsRate divides it by the measured time, giving
  // samples per second.
  state.counters["samples_per_s"] =
      benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}

// libavcodec's decoder for the blocks, or null.
AVCodecContext* OpenDecoder() {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_IMA_WAV);
  AVCodecContext* context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  if (context == nullptr) return nullptr;
  // There is no demuxer to fill these in, so the rate, channel count, block size and 4-bit code
  // width must be set before the decoder is opened.
  context->sample_rate = 8000;
  av_channel_layout_default(&context->ch_layout, 1);
  context->block_align = static_cast<int>(kBlock);
  context->bits_per_coded_sample = 4;
  // Freeing also sets `context` to null, so a failed open reaches the caller as null.
  if (avcodec_open2(context, codec, nullptr) < 0) avcodec_free_context(&context);
  return context;
}

// Whether both decoders give the same samples for every block (libavcodec's first sample of a
// block is the header's predictor, which the player does not put out).
bool SameSamples() {
  const auto& blocks = Blocks();
  AVCodecContext* context = OpenDecoder();
  // Having no blocks or no decoder counts as a failed comparison, so main stops before timing
  // anything.
  if (blocks.empty() || context == nullptr) return false;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // libavcodec may read past the end of a packet, so the block is copied in front of a zeroed tail
  // of the required length.
  std::vector<uint8_t> padded(kBlock + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::vector<int16_t> ours(kBlock * 2);
  bool same = true;
  for (size_t at = 0; at < blocks.size() && same; at += kBlock) {
    std::vector<uint8_t> one(blocks.begin() + static_cast<ptrdiff_t>(at),
                             blocks.begin() + static_cast<ptrdiff_t>(at + kBlock));
    const size_t count = DecodeOurs(one, ours);
    std::memcpy(padded.data(), one.data(), kBlock);
    packet->data = padded.data();
    packet->size = static_cast<int>(kBlock);
    // The order matters: the frame is read only after both calls succeed, and its length is
    // checked before memcmp. For a full block it must hold 4089 samples against our 4088. The
    // plane is addressed in bytes, so + 2 skips exactly one 16-bit sample.
    same = avcodec_send_packet(context, packet) == 0 &&
           avcodec_receive_frame(context, frame) == 0 &&
           static_cast<size_t>(frame->nb_samples) == count + 1 &&
           std::memcmp(frame->data[0] + 2, ours.data(), count * 2) == 0;
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return same;
}

void BM_Libavcodec(benchmark::State& state) {
  const auto& blocks = Blocks();
  AVCodecContext* context = OpenDecoder();
  if (blocks.empty() || context == nullptr) {
    state.SkipWithError("no blocks or no decoder");
    return;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<uint8_t> padded(kBlock + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  size_t samples = 0;
  for (auto _ : state) {
    // One open decoder serves every iteration; this works because each block's header restarts the
    // prediction.
    for (size_t at = 0; at < blocks.size(); at += kBlock) {
      std::memcpy(padded.data(), &blocks[at], kBlock);
      packet->data = padded.data();
      packet->size = static_cast<int>(kBlock);
      if (avcodec_send_packet(context, packet) < 0) break;
      while (avcodec_receive_frame(context, frame) == 0) {
        // Includes the header's predictor sample, so a block counts 4089 here and 4088 in
        // BM_Player, a difference of about 0.02%.
        samples += static_cast<size_t>(frame->nb_samples);
        benchmark::DoNotOptimize(frame->data[0]);
      }
    }
  }
  state.counters["samples_per_s"] =
      benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
}

BENCHMARK(BM_Player)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Libavcodec)->Unit(benchmark::kMicrosecond);

// Prints the ratio of the two runs' rates after the usual report.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto found = run.counters.find("samples_per_s");
      // A run skipped with an error may carry no rate, and then the stored value stays 0.
      if (found == run.counters.end()) continue;
      (run.benchmark_name().find("Player") != std::string::npos ? ours_ : theirs_) =
          found->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Runs after the last benchmark; if a filter or an error left either rate at 0, no ratio is
    // printed. These are rates, so ours goes on top and above 1 means the player is faster.
    if (ours_ > 0 && theirs_ > 0) {
      std::printf("player %.0f samples/s, libavcodec %.0f samples/s, ratio %.2fx\n", ours_, theirs_,
                  ours_ / theirs_);
    }
  }

 private:
  double ours_ = 0;
  double theirs_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Also fills the block cache, so ffmpeg's run is over before the benchmarks start.
  if (!SameSamples()) {
    std::fprintf(stderr, "the player's samples differ from libavcodec's\n");
    return 1;
  }
  std::printf("samples equal to libavcodec's on every block\n");
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
