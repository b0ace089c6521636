// MPEG-4 decoding speed of the decoder library's entry against libavcodec on one thread and
// against xvidcore, on the same streams in memory (300 testsrc2 pictures made by ffmpeg at
// start), each decoder putting out planar 4:2:0 without post-processing. Prints pictures per
// second and the ratios.
extern "C" {
#include <libavcodec/avcodec.h>
}
#include <unistd.h>
#include <xvid.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "stream_dvr_viewer/decoder/decoder_entry.h"
#include "stream_dvr_viewer/decoder/stream_split.h"

namespace {

using Clock = std::chrono::steady_clock;
using Calls = std::vector<std::span<const uint8_t>>;

// Lets unique_ptr release the decoder's malloc blocks with free; the default deleter would call
// delete on them.
struct Free {
  void operator()(uint8_t* p) const { std::free(p); }
};

// Pictures per second of each decoder's `decode_all` (which returns the pictures it put out).
// The decoders take turns, one whole stream each, and each keeps its fastest turn: a busy
// machine slows single turns, and taking turns spreads that over all three instead of the one
// that happened to run meanwhile.
template <typename... F>
std::array<double, sizeof...(F)> Rates(std::array<int, sizeof...(F)>* pictures, F... decode_all) {
  constexpr size_t kCount = sizeof...(F);
  std::array<double, kCount> best_seconds;
  // Larger than any real turn, so the first timed turn always replaces it.
  best_seconds.fill(1e30);
  std::array<std::function<int()>, kCount> decoders = {decode_all...};
  for (auto& decode : decoders) decode();  // warm-up
  const auto start = Clock::now();
  int turns = 0;
  // Runs at least 3 rounds and at most 30, and stops between those once six seconds have passed.
  // With rounds of 4 s, the limit is already passed after the second, but a third still runs. The
  // clock is read only between rounds, so every decoder gets the same number of turns.
  do {
    for (size_t i = 0; i < kCount; ++i) {
      const auto begin = Clock::now();
      (*pictures)[i] = decoders[i]();
      best_seconds[i] =
          std::min(best_seconds[i], std::chrono::duration<double>(Clock::now() - begin).count());
    }
    ++turns;
  } while ((Clock::now() - start < std::chrono::seconds(6) && turns < 30) || turns < 3);
  std::array<double, kCount> rates;
  // Divides the last turn's picture count by the fastest turn's time, which relies on each turn
  // decoding the same number of pictures: 300 pictures with a best of 0.5 s give 600 per second.
  for (size_t i = 0; i < kCount; ++i) rates[i] = (*pictures)[i] / best_seconds[i];
  return rates;
}

// Goes through the entry's whole life cycle on each call: ask for the buffer sizes, allocate,
// initialise, decode every call's bytes, release. All of it falls within the measured turn, as
// opening and closing do for the other two decoders.
int DecodeOurs(const Calls& calls, int width, int height) {
  DecoderInitParams params{};
  params.stream_type = kStreamTypeMpeg4;
  params.width = width;
  params.height = height;
  params.output_format = 3;
  int32_t sizes[7];
  // The sizes depend on the stream type, dimensions and output format set above, so those fields
  // must be filled first. A refusal returns 0 pictures, which shows up as a rate of 0.
  if (DecoderEntry(1, kDecoderOptionSizes, &params, sizes) != kDecoderOk) return 0;
  std::unique_ptr<uint8_t, Free> memory[7];
  for (int i = 0; i < 7; ++i) {
    memory[i].reset(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(sizes[i]))));
  }
  // The order of `sizes` fixes which block belongs to which field; swapping two would give a field
  // memory of another one's size. The blocks stay owned by `memory`, which outlives the release
  // call below.
  params.b_store = memory[0].get();
  params.anchor_stores[0] = memory[1].get();
  params.anchor_stores[1] = memory[2].get();
  params.display = memory[3].get();
  params.state = reinterpret_cast<DecoderState*>(memory[4].get());
  params.tables = reinterpret_cast<DecoderTables*>(memory[5].get());
  params.bitstream = reinterpret_cast<DecoderBitstream*>(memory[6].get());
  // Held from initialisation through release, so no other holder of this mutex can run in between.
  std::lock_guard<std::mutex> lock(g_csHeaderProbe);
  DecoderEntry(1, kDecoderOptionInit, &params, nullptr);
  // Planar 4:2:0 needs a full-size luma plane and two quarter-size chroma planes: 720x576 takes
  // 414,720 + 2 * 103,680 = 622,080 bytes. Each picture overwrites the previous one.
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 3 / 2);
  int pictures = 0;
  for (auto call : calls) {
    DecodeFrameParams frame{};
    frame.destination = picture.data();
    frame.data = call.data();
    frame.length = static_cast<int32_t>(call.size());
    frame.render_flags = 1;
    frame.pitch = width;
    if (DecoderEntry(1, 0, &frame, &params) == kDecoderOk) ++pictures;
  }
  DecoderEntry(1, kDecoderOptionRelease, nullptr, nullptr);
  return pictures;
}

int DecodeLibavcodec(const Calls& calls) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->thread_count = 1;
  if (avcodec_open2(context, codec, nullptr) < 0) return 0;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int pictures = 0;
  // Takes pictures until the decoder has none ready. One packet need not yield exactly one
  // picture, because B pictures make output lag behind input.
  auto drain = [&] {
    while (avcodec_receive_frame(context, frame) == 0) ++pictures;
  };
  for (auto call : calls) {
    // Allocates the payload with the zeroed padding libavcodec requires after the data, which a
    // span into the stream does not guarantee; hence the copy.
    av_new_packet(packet, static_cast<int>(call.size()));
    std::memcpy(packet->data, call.data(), call.size());
    avcodec_send_packet(context, packet);
    av_packet_unref(packet);
    drain();
  }
  // A null packet switches the decoder to flushing, so the pictures it still holds for reordering
  // come out and are counted.
  avcodec_send_packet(context, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return pictures;
}

int DecodeXvid(const Calls& calls, int width, int height) {
  xvid_dec_create_t create{};
  create.version = XVID_VERSION;
  create.width = width;
  create.height = height;
  if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) < 0) return 0;
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 3 / 2);
  int pictures = 0;
  for (auto call : calls) {
    // xvidcore stops after a layer header: the rest of the call is handed over again.
    size_t offset = 0;
    // Each pass moves on by the bytes xvidcore reports as used, so a call holding a layer header
    // and a picture takes two passes.
    while (offset < call.size()) {
      xvid_dec_frame_t frame{};
      frame.version = XVID_VERSION;
      frame.bitstream = const_cast<uint8_t*>(call.data() + offset);
      frame.length = static_cast<int>(call.size() - offset);
      frame.output.csp = XVID_CSP_I420;
      frame.output.plane[0] = picture.data();
      // The chroma planes follow the luma without gaps: at 720x576 they start at 414,720 and
      // 518,400, and the second ends at 622,080, exactly the buffer's size.
      frame.output.plane[1] = picture.data() + static_cast<size_t>(width) * height;
      frame.output.plane[2] = picture.data() + static_cast<size_t>(width) * height * 5 / 4;
      frame.output.stride[0] = width;
      frame.output.stride[1] = width / 2;
      frame.output.stride[2] = width / 2;
      xvid_dec_stats_t stats{};
      stats.version = XVID_VERSION;
      const int used = xvid_decore(create.handle, XVID_DEC_DECODE, &frame, &stats);
      // An error or no progress abandons the rest of this call; without the zero case the loop
      // would never end.
      if (used <= 0) break;
      offset += static_cast<size_t>(used);
      // Picture types are positive, while a layer header or an empty result is not, so only real
      // pictures are counted.
      if (stats.type > 0) ++pictures;
    }
  }
  xvid_decore(create.handle, XVID_DEC_DESTROY, nullptr, nullptr);
  return pictures;
}

}  // namespace

int main() {
  // xvidcore needs this once per process, before the first decoder is created.
  xvid_gbl_init_t init{};
  init.version = XVID_VERSION;
  xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
  struct Case {
    int width, height;
    const char* gop;
    const char* options;
  } const kCases[] = {
      {720, 576, "I/P", "-bf 0"},
      {720, 576, "I/P/B", "-bf 2"},
      {1280, 720, "I/P", "-bf 0"},
      {1280, 720, "I/P/B", "-bf 2"},
  };
  // The process id keeps simultaneous runs apart. All cases reuse the one path, which ffmpeg's -y
  // overwrites.
  const std::string path = "/tmp/drelin_decoder_benchmark_" + std::to_string(getpid()) + ".m4v";
  std::printf("%-10s %-6s %12s %12s %12s %10s %10s\n", "size", "gop", "ours pic/s", "lavc pic/s",
              "xvid pic/s", "vs lavc", "vs xvid");
  for (const Case& c : kCases) {
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size +
                                ":rate=25 -frames:v 300 -threads 1 -c:v mpeg4 -b:v 3M -g 50 " +
                                c.options + " -f m4v " + path;
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "ffmpeg failed\n");
      return 1;
    }
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(file)),
                                      std::istreambuf_iterator<char>());
    // The spans own no bytes, so `stream` has to stay alive and unchanged for as long as the
    // decoders run over `calls`.
    const Calls calls =
        drelin_decoder::SplitElementaryStream(drelin_decoder::StreamKind::kMpeg4, stream);
    std::array<int, 3> pictures{};
    // The names on the left follow the order of the lambdas, as do the entries of `pictures`;
    // reordering one means reordering all three.
    const auto [ours, lavc, xvid] = Rates(
        &pictures, [&] { return DecodeOurs(calls, c.width, c.height); },
        [&] { return DecodeLibavcodec(calls); },
        [&] { return DecodeXvid(calls, c.width, c.height); });
    // The picture counts are printed beside the rates because a decoder that put out fewer
    // pictures would not have done the same work.
    std::printf("%-10s %-6s %12.1f %12.1f %12.1f %9.2fx %9.2fx   (pictures %d/%d/%d)\n",
                size.c_str(), c.gop, ours, lavc, xvid, ours / lavc, ours / xvid, pictures[0],
                pictures[1], pictures[2]);
  }
  std::remove(path.c_str());
  return 0;
}
