// G.726-32 encode and decode and G.711 u-law encode and decode: the camera viewer's codecs
// against spandsp on the same ten seconds of a gliding tone, in one run. Before timing, each
// pair is checked to give the same output (G.726 codes and samples bit for bit; u-law over the
// same samples); then the ratio spandsp / ours of the time per sample is printed for each
// (goals: G.726 at least 2, G.711 at least 1).

#include <benchmark/benchmark.h>
#include <spandsp.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "camera_viewer/audio/g711.h"
#include "camera_viewer/audio/g726.h"
#include "camera_viewer/audio/tests/g726_signals.h"

namespace {

// Built on the first call and shared afterwards. SameOutputs makes that call before any timing, so
// no benchmark pays for generating the tone.
const std::vector<int16_t>& Samples() {
  // Rounded toward zero to a multiple of 4: both encoders then see the same 14-bit values.
  static const std::vector<int16_t> samples = [] {
    std::vector<int16_t> tone = audio_signals::GlidingTone(10);
    // Integer division drops the low two bits toward zero on both sides: 7 becomes 4 and -7
    // becomes -4, where an arithmetic shift would give -8.
    for (int16_t& sample : tone) sample = static_cast<int16_t>(sample / 4 * 4);
    return tone;
  }();
  return samples;
}

// Starts from a fresh state on every call, because G.726 adapts as it goes and each code depends
// on the samples before it. With a reused state, repeated calls would not give the same codes.
std::vector<uint8_t> OursG726Encode() {
  G726State state;
  G726Init(&state, 32000);
  // Two 4-bit codes fit in a byte, so 1000 samples get 501 bytes, one of them spare. The returned
  // byte count then trims the vector to what was written.
  std::vector<uint8_t> codes(Samples().size() / 2 + 1);
  codes.resize(static_cast<size_t>(G726EncodeBuffer(
      &state, Samples().data(), static_cast<int>(Samples().size() * 2), codes.data())));
  return codes;
}

// The length passed here counts samples, while G726EncodeBuffer takes bytes. The packing order has
// to agree with ours, or equal codes would still compare as different bytes.
std::vector<uint8_t> SpandspG726Encode() {
  g726_state_t* state = g726_init(nullptr, 32000, G726_ENCODING_LINEAR, G726_PACKING_LEFT);
  std::vector<uint8_t> codes(Samples().size() / 2 + 1);
  codes.resize(static_cast<size_t>(
      g726_encode(state, codes.data(), Samples().data(), static_cast<int>(Samples().size()))));
  g726_free(state);
  return codes;
}

const std::vector<uint8_t>& Codes() {
  static const std::vector<uint8_t> codes = SpandspG726Encode();
  return codes;
}

std::vector<int16_t> OursG726Decode() {
  G726State state;
  G726Init(&state, 32000);
  std::vector<int16_t> samples(Codes().size() * 2);
  G726DecodeBuffer(&state, Codes().data(), static_cast<int>(Codes().size()), samples.data());
  return samples;
}

std::vector<int16_t> SpandspG726Decode() {
  g726_state_t* state = g726_init(nullptr, 32000, G726_ENCODING_LINEAR, G726_PACKING_LEFT);
  std::vector<int16_t> samples(Codes().size() * 2);
  g726_decode(state, samples.data(), Codes().data(), static_cast<int>(Codes().size()));
  g726_free(state);
  return samples;
}

void SetSamples(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Samples().size()));
}

// State set-up and the result's allocation are inside the timed loop, as they are in the spandsp
// counterpart, so the ratio compares whole calls.
void G726EncodeOurs(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(OursG726Encode());
  SetSamples(state);
}
void G726EncodeSpandsp(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(SpandspG726Encode());
  SetSamples(state);
}
void G726DecodeOurs(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(OursG726Decode());
  SetSamples(state);
}
void G726DecodeSpandsp(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(SpandspG726Decode());
  SetSamples(state);
}

void G711EncodeOurs(benchmark::State& state) {
  std::vector<uint8_t> codes(Samples().size());
  for (auto _ : state) {
    UlawEncodeBuffer(Samples().data(), static_cast<int>(Samples().size() * 2), codes.data());
    benchmark::DoNotOptimize(codes.data());
    // Forces the buffer's stores to count as visible memory writes, so the compiler cannot drop
    // the work of a pass whose result nobody reads.
    benchmark::ClobberMemory();
  }
  SetSamples(state);
}
void G711EncodeSpandsp(benchmark::State& state) {
  std::vector<uint8_t> codes(Samples().size());
  for (auto _ : state) {
    for (size_t i = 0; i < Samples().size(); ++i) codes[i] = linear_to_ulaw(Samples()[i]);
    benchmark::DoNotOptimize(codes.data());
    benchmark::ClobberMemory();
  }
  SetSamples(state);
}
void G711DecodeOurs(benchmark::State& state) {
  std::vector<int16_t> samples(Codes().size());
  for (auto _ : state) {
    UlawDecodeBuffer(Codes().data(), static_cast<int>(Codes().size()), samples.data());
    benchmark::DoNotOptimize(samples.data());
    benchmark::ClobberMemory();
  }
  // Counts code bytes rather than calling SetSamples, since a u-law byte is one sample while a
  // G.726 byte is two.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Codes().size()));
}
void G711DecodeSpandsp(benchmark::State& state) {
  std::vector<int16_t> samples(Codes().size());
  for (auto _ : state) {
    for (size_t i = 0; i < Codes().size(); ++i) samples[i] = ulaw_to_linear(Codes()[i]);
    benchmark::DoNotOptimize(samples.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Codes().size()));
}

BENCHMARK(G726EncodeOurs);
BENCHMARK(G726EncodeSpandsp);
BENCHMARK(G726DecodeOurs);
BENCHMARK(G726DecodeSpandsp);
BENCHMARK(G711EncodeOurs);
BENCHMARK(G711EncodeSpandsp);
BENCHMARK(G711DecodeOurs);
BENCHMARK(G711DecodeSpandsp);

// Keeps each benchmark's CPU time per iteration for the ratios (the machine may be shared).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Keyed by the registered function name, which is how main finds the two halves of a pair. A
    // later run with the same name replaces the earlier time.
    for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

bool SameOutputs() {
  bool same = true;
  if (OursG726Encode() != Codes()) {
    std::fprintf(stderr, "G.726 encode: codes differ from spandsp's\n");
    same = false;
  }
  if (OursG726Decode() != SpandspG726Decode()) {
    std::fprintf(stderr, "G.726 decode: samples differ from spandsp's\n");
    same = false;
  }
  for (size_t i = 0; i < Samples().size(); ++i) {
    const int x = Samples()[i];
    // Negative samples go to spandsp three lower: -4 is passed as -7, which still truncates toward
    // zero to -4 in steps of four. `x` is an int, so the subtraction cannot wrap near -32768.
    if (LinearToUlaw(Samples()[i]) != linear_to_ulaw(x < 0 ? x - 3 : x)) {
      std::fprintf(stderr, "G.711 encode differs at sample %zu\n", i);
      same = false;
      break;
    }
  }
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int code = 0; code < 256; ++code) {
    if (UlawToLinear(static_cast<uint8_t>(code)) != ulaw_to_linear(static_cast<uint8_t>(code))) {
      std::fprintf(stderr, "G.711 decode differs at code %d\n", code);
      same = false;
    }
  }
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  // The "bit-exact" in the printed lines rests on this check, so a mismatch ends the program
  // before anything is timed.
  if (!SameOutputs()) return 1;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  struct Pair {
    const char* what;
    const char* ours;
    const char* theirs;
    double goal;
  };
  const Pair pairs[] = {
      {"G.726-32 encode", "G726EncodeOurs", "G726EncodeSpandsp", 2.0},
      {"G.726-32 decode", "G726DecodeOurs", "G726DecodeSpandsp", 2.0},
      {"G.711 u-law encode", "G711EncodeOurs", "G711EncodeSpandsp", 1.0},
      {"G.711 u-law decode", "G711DecodeOurs", "G711DecodeSpandsp", 1.0},
  };
  for (const Pair& pair : pairs) {
    const double ours = reporter.times[pair.ours];
    const double theirs = reporter.times[pair.theirs];
    // A benchmark left out by a command-line filter has no entry, and the lookup yields 0.
    // Skipping the pair avoids a division by zero.
    if (ours <= 0 || theirs <= 0) continue;
    // Times are divided, so larger is better for us: 300 ns against 100 ns prints 3.00. The goal
    // is only shown and does not change the exit code.
    std::printf("%-20s ratio spandsp/ours = %.2f (goal >= %.1f), bit-exact\n", pair.what,
                theirs / ours, pair.goal);
  }
  return 0;
}
