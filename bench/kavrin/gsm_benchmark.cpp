// The GSM 06.10 converters, encoding then decoding 60 s of PCM in the capture and playback
// thread's buffer sizes, against bare libgsm calls (WAV49 framing) on the same samples and
// against ffmpeg's libgsm_ms encoder and decoder run on them (the child processes' CPU time).
// The outputs are checked equal first; then seconds of sound per CPU second and the ratios.
#include <benchmark/benchmark.h>
#include <gsm.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pull_dvr_viewer/sound/gsm_converter.h"

namespace {

using kavrin::GsmConverter;
constexpr int kSeconds = 60;
constexpr size_t kBufferBytes = 4096;  // a capture buffer; playback gathers as much

const std::vector<uint8_t>& Pcm() {
  static const std::vector<uint8_t> pcm = [] {
    std::vector<uint8_t> bytes;
    uint32_t noise = 12345;
    for (int i = 0; i < kSeconds * 8000; ++i) {
      const double t = i / 8000.0;
      noise = noise * 1103515245 + 12345;
      const double value = 9000 * std::sin(2 * M_PI * (200 + 150 * t) * t) +
                           2000 * std::sin(2 * M_PI * 1700 * t) + ((noise >> 16) % 600) - 300.0;
      const auto sample = static_cast<int16_t>(value);
      bytes.push_back(static_cast<uint8_t>(sample & 0xFF));
      bytes.push_back(static_cast<uint8_t>((sample >> 8) & 0xFF));
    }
    return bytes;
  }();
  return pcm;
}

// Both ways through the converters, buffer by buffer; the GSM bytes and the PCM back.
void ThroughConverters(std::vector<uint8_t>* gsm, std::vector<uint8_t>* pcm) {
  GsmConverter encoder(GsmConverter::Direction::kPcmToGsm);
  GsmConverter decoder(GsmConverter::Direction::kGsmToPcm);
  const std::vector<uint8_t>& in = Pcm();
  std::vector<uint8_t> out;
  gsm->clear();
  pcm->clear();
  for (size_t at = 0; at < in.size(); at += kBufferBytes) {
    encoder.Convert(in.data() + at, std::min(kBufferBytes, in.size() - at), &out);
    gsm->insert(gsm->end(), out.begin(), out.end());
  }
  for (size_t at = 0; at < gsm->size(); at += kBufferBytes) {
    decoder.Convert(gsm->data() + at, std::min(kBufferBytes, gsm->size() - at), &out);
    pcm->insert(pcm->end(), out.begin(), out.end());
  }
}

// The same with bare libgsm calls: two frames per 65-byte block, encoded at offsets 0 and
// 32, decoded at 0 and 33.
void ThroughLibgsm(std::vector<uint8_t>* gsm, std::vector<uint8_t>* pcm) {
  int one = 1;
  gsm_state* encoder = gsm_create();
  gsm_state* decoder = gsm_create();
  gsm_option(encoder, GSM_OPT_WAV49, &one);
  gsm_option(decoder, GSM_OPT_WAV49, &one);
  const std::vector<uint8_t>& in = Pcm();
  const size_t blocks = in.size() / 640;
  gsm->assign(blocks * 65, 0);
  pcm->assign(blocks * 640, 0);
  gsm_signal samples[320];
  for (size_t b = 0; b < blocks; ++b) {
    for (int i = 0; i < 320; ++i) {
      samples[i] = static_cast<gsm_signal>(in[b * 640 + 2 * i] | (in[b * 640 + 2 * i + 1] << 8));
    }
    gsm_encode(encoder, samples, gsm->data() + b * 65);
    gsm_encode(encoder, samples + 160, gsm->data() + b * 65 + 32);
  }
  for (size_t b = 0; b < blocks; ++b) {
    gsm_decode(decoder, gsm->data() + b * 65, samples);
    gsm_decode(decoder, gsm->data() + b * 65 + 33, samples + 160);
    for (int i = 0; i < 320; ++i) {
      (*pcm)[b * 640 + 2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
      (*pcm)[b * 640 + 2 * i + 1] = static_cast<uint8_t>((samples[i] >> 8) & 0xFF);
    }
  }
  gsm_destroy(encoder);
  gsm_destroy(decoder);
}

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// ffmpeg's libgsm_ms both ways on the samples: CPU seconds per run, or 0 when it fails.
double FfmpegCpuSeconds(int runs) {
  char folder[] = "/tmp/kavrin-gsm-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 0;
  const std::string dir = folder;
  std::ofstream(dir + "/in.raw", std::ios::binary)
      .write(reinterpret_cast<const char*>(Pcm().data()),
             static_cast<std::streamsize>(Pcm().size()));
  const std::string ffmpeg = "ffmpeg -v error -nostdin -y -threads 1 ";
  const std::string encode =
      ffmpeg + "-f s16le -ar 8000 -ac 1 -i " + dir + "/in.raw -c:a libgsm_ms " + dir + "/gsm.wav";
  const std::string decode = ffmpeg + "-i " + dir + "/gsm.wav -f s16le " + dir + "/out.raw";
  const double before = ChildrenCpuSeconds();
  bool ok = true;
  for (int i = 0; i < runs && ok; ++i) {
    ok = std::system(encode.c_str()) == 0 && std::system(decode.c_str()) == 0;
  }
  const double spent = ChildrenCpuSeconds() - before;
  std::system(("rm -rf '" + dir + "'").c_str());
  return ok ? spent / runs : 0;
}

void BM_Converters(benchmark::State& state) {
  std::vector<uint8_t> gsm, pcm;
  for (auto _ : state) {
    ThroughConverters(&gsm, &pcm);
    benchmark::DoNotOptimize(pcm.data());
  }
  state.counters["sound_s_per_s"] = benchmark::Counter(
      static_cast<double>(kSeconds) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_BareLibgsm(benchmark::State& state) {
  std::vector<uint8_t> gsm, pcm;
  for (auto _ : state) {
    ThroughLibgsm(&gsm, &pcm);
    benchmark::DoNotOptimize(pcm.data());
  }
  state.counters["sound_s_per_s"] = benchmark::Counter(
      static_cast<double>(kSeconds) * state.iterations(), benchmark::Counter::kIsRate);
}

// Five runs each, compared by their medians: one run on a busy machine moves either side by
// several per cent.
BENCHMARK(BM_Converters)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BareLibgsm)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Prints the ratios after the usual report.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // A single run, or the median of repeated runs (not their spread).
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      const auto found = run.counters.find("sound_s_per_s");
      if (found == run.counters.end()) continue;
      (run.benchmark_name().find("Converters") != std::string::npos ? ours_ : bare_) =
          found->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (ours_ <= 0 || bare_ <= 0) return;
    std::printf(
        "converters %.0f s of sound per CPU second, bare libgsm %.0f: ratio %.2fx, "
        "overhead %.1f%%\n",
        ours_, bare_, ours_ / bare_, (bare_ / ours_ - 1) * 100);
    const double ffmpeg = FfmpegCpuSeconds(3);
    if (ffmpeg > 0) {
      const double theirs = kSeconds / ffmpeg;
      std::printf("ffmpeg libgsm_ms %.0f s of sound per CPU second: ratio %.2fx (goal >= 1.0)\n",
                  theirs, ours_ / theirs);
    }
  }

 private:
  double ours_ = 0;
  double bare_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<uint8_t> gsm_ours, pcm_ours, gsm_bare, pcm_bare;
  ThroughConverters(&gsm_ours, &pcm_ours);
  ThroughLibgsm(&gsm_bare, &pcm_bare);
  if (gsm_ours != gsm_bare || pcm_ours != pcm_bare) {
    std::fprintf(stderr, "the converters' output differs from bare libgsm's\n");
    return 1;
  }
  std::printf("converters equal to bare libgsm both ways over %d s\n", kSeconds);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
