// The GSM 06.10 converters against ffmpeg's libgsm_ms codec (65-byte blocks of WAVE format
// tag 0x0031) on a generated tone sweep: our encoding equals ffmpeg's byte for byte, our
// decoding of ffmpeg's file equals ffmpeg's decoding sample for sample, also fed in chunks.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "pull_dvr_viewer/sound/gsm_converter.h"

namespace {

using kavrin::GsmConverter;
using Bytes = std::vector<uint8_t>;

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/gsm-reference-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

Bytes ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(file)), {});
}

void RunFfmpeg(const std::string& command) {
  ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y " + command).c_str()), 0)
      << command;
}

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The "data" chunk of a RIFF WAVE file, empty when there is none.
Bytes WaveData(const Bytes& file) {
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
    return {};
  }
  for (size_t at = 12; at + 8 <= file.size();) {
    const size_t size = Le32(file.data() + at + 4);
    if (std::memcmp(file.data() + at, "data", 4) == 0) {
      const size_t end = std::min(file.size(), at + 8 + size);
      return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                   file.begin() + static_cast<std::ptrdiff_t>(end));
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

class GsmReference : public testing::Test {
 protected:
  void SetUp() override {
    // 2 s of a sweep: 16,000 samples, 50 whole blocks.
    RunFfmpeg(
        "-f lavfi -i \"aevalsrc=0.4*sin(2*PI*(150+400*t)*t)+0.1*sin(2*PI*1234*t):s=8000:d=2\" "
        "-ac 1 -f s16le " +
        dir_.path() + "/tone.pcm");
    pcm_ = ReadFile(dir_.path() + "/tone.pcm");
    RunFfmpeg("-f s16le -ar 8000 -ac 1 -i " + dir_.path() + "/tone.pcm -c:a libgsm_ms -f wav " +
              dir_.path() + "/tone.wav");
    gsm_ = WaveData(ReadFile(dir_.path() + "/tone.wav"));
  }

  Bytes FfmpegDecode(const std::string& decoder) {
    const std::string out = dir_.path() + "/decoded-" + decoder + ".pcm";
    RunFfmpeg("-c:a " + decoder + " -i " + dir_.path() + "/tone.wav -f s16le " + out);
    return ReadFile(out);
  }

  TempDir dir_;
  Bytes pcm_;
  Bytes gsm_;
};

TEST_F(GsmReference, EncodingEqualsLibgsmMsByteForByte) {
  ASSERT_EQ(pcm_.size(), 32000u);
  ASSERT_EQ(gsm_.size(), 50 * kavrin::kGsmBlockBytes);
  GsmConverter encoder(GsmConverter::Direction::kPcmToGsm);
  Bytes out;
  ASSERT_TRUE(encoder.Convert(pcm_.data(), pcm_.size(), &out));
  EXPECT_EQ(out, gsm_);
}

TEST_F(GsmReference, DecodingEqualsFfmpegSampleForSample) {
  ASSERT_EQ(gsm_.size(), 50 * kavrin::kGsmBlockBytes);
  const Bytes reference = FfmpegDecode("libgsm_ms");
  ASSERT_EQ(reference.size(), 32000u);
  const unsigned seed = std::random_device{}();
  std::printf("chunk seed %u\n", seed);
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> size(1, 2048);
  GsmConverter decoder(GsmConverter::Direction::kGsmToPcm);
  Bytes whole;
  ASSERT_TRUE(decoder.Convert(gsm_.data(), gsm_.size(), &whole));
  EXPECT_EQ(whole, reference);
  // Fed as received chunks: the same samples.
  decoder.Reset();
  Bytes joined;
  Bytes out;
  for (size_t at = 0; at < gsm_.size();) {
    const size_t n = std::min(size(random), gsm_.size() - at);
    ASSERT_TRUE(decoder.Convert(gsm_.data() + at, n, &out));
    joined.insert(joined.end(), out.begin(), out.end());
    at += n;
  }
  EXPECT_EQ(joined, reference) << "seed " << seed;
  // ffmpeg's own decoder of the format agrees too.
  EXPECT_EQ(whole, FfmpegDecode("gsm_ms"));
}

}  // namespace
