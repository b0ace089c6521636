// Drelin playing the simulator's sound in the built container into the WAV-file device, against
// ffmpeg's decode of the IMA ADPCM blocks the simulator sends (each sound frame carries a
// block's state and its first 1024 data bytes: ffmpeg's samples 1 to 2048 of that block).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "stream_dvr_viewer/tests/drelin_live_support.h"

namespace {

using drelin_test::DvrSimulator;
using drelin_test::RunDrelin;
using drelin_test::Scratch;

constexpr size_t kChunk = 2048;
constexpr size_t kSamplesPerBlock = 4089;  // 2048-byte mono blocks: the header's sample first

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), {});
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes, size_t from) {
  std::vector<int16_t> samples;
  for (size_t i = from; i + 1 < bytes.size(); i += 2) {
    samples.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return samples;
}

struct Played {
  std::vector<int16_t> samples;
  bool format_ok = true;  // every file 8000 Hz, mono, 16-bit PCM
};

// The WAV files of the devices the container opened, in opening order.
Played ReadPlayed(const std::string& folder) {
  Played played;
  for (int n = 1; n < 50; ++n) {
    const std::string path =
        folder + (n == 1 ? "/played.wav" : "/played-" + std::to_string(n) + ".wav");
    if (!std::filesystem::exists(path)) continue;
    const std::vector<uint8_t> bytes = ReadBytes(path);
    if (bytes.size() < 44) continue;
    uint16_t format = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
    std::memcpy(&format, &bytes[20], 2);
    std::memcpy(&channels, &bytes[22], 2);
    std::memcpy(&rate, &bytes[24], 4);
    std::memcpy(&bits, &bytes[34], 2);
    played.format_ok =
        played.format_ok && format == 1 && channels == 1 && rate == 8000 && bits == 16;
    const std::vector<int16_t> samples = Samples(bytes, 44);
    played.samples.insert(played.samples.end(), samples.begin(), samples.end());
  }
  return played;
}

// ffmpeg's decode of the simulator's blocks, 2048 samples per block (samples 1 to 2048).
std::vector<std::vector<int16_t>> ReferenceChunks(const std::string& folder) {
  const std::string raw = folder + "/reference.raw";
  const std::string command = "timeout -k 5 60 ffmpeg -v error -nostdin -y -i '" +
                              drelin_test::kClipDir + "/dvr-adpcm-4s.wav' -f s16le '" + raw +
                              "' > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  const std::vector<int16_t> all = Samples(ReadBytes(raw), 0);
  std::vector<std::vector<int16_t>> chunks;
  for (size_t at = 0; at + kSamplesPerBlock <= all.size(); at += kSamplesPerBlock) {
    chunks.emplace_back(all.begin() + static_cast<ptrdiff_t>(at + 1),
                        all.begin() + static_cast<ptrdiff_t>(at + 1 + kChunk));
  }
  return chunks;
}

std::string Script(const std::string& address, int audio) {
  return "size 352 288\ncall DoSetServerIP " + address +
         "\ncall DoSetCameraID 0\ncall DoSetAudio " + std::to_string(audio) +
         "\ncall DoConnect\npictures 40 60000\npictures\ncall DoDisconnect\n";
}

TEST(DrelinSound, PlayedChunksEqualFfmpegsDecodeInTheOrderSent) {
  Scratch scratch;
  DvrSimulator dvr(scratch.folder() + "/dvr", {"0=mpeg4:352x288:audio"});
  ASSERT_FALSE(dvr.address().empty());
  const auto reference = ReferenceChunks(scratch.folder());
  ASSERT_GE(reference.size(), 5u);
  const std::string output =
      RunDrelin(scratch, Script(dvr.address(), 1),
                "PLATFORM_WAVE_OUT_FILE=" + scratch.folder() + "/played.wav", 120);
  EXPECT_EQ(output.find("{\"pictures\":0}"), std::string::npos) << output;
  const Played played = ReadPlayed(scratch.folder());
  EXPECT_TRUE(played.format_ok);
  ASSERT_EQ(played.samples.size() % kChunk, 0u);
  const size_t chunks = played.samples.size() / kChunk;
  ASSERT_GE(chunks, 3u) << "sound frames every 6 pictures, over 40 pictures";
  // The simulator sends its blocks in turn from the first, as often as the pictures allow. A
  // loaded machine may drop a frame when the ring is full, never reorder or alter one: each
  // chunk is the block of a later send than the chunk before.
  const int sent = dvr.Count("\"kind\": \"audio\"");
  int send = 0;
  for (size_t c = 0; c < chunks; ++c) {
    SCOPED_TRACE(c);
    const std::vector<int16_t> chunk(
        played.samples.begin() + static_cast<ptrdiff_t>(c * kChunk),
        played.samples.begin() + static_cast<ptrdiff_t>((c + 1) * kChunk));
    while (send < sent && chunk != reference[static_cast<size_t>(send) % reference.size()]) {
      ++send;
    }
    ASSERT_LT(send, sent) << "a chunk that is no block sent after the one before";
    ++send;
  }
}

TEST(DrelinSound, SoundSwitchedOffWritesNothingWhilePicturesGoOn) {
  Scratch scratch;
  DvrSimulator dvr(scratch.folder() + "/dvr", {"0=mpeg4:352x288:audio"});
  ASSERT_FALSE(dvr.address().empty());
  const std::string output =
      RunDrelin(scratch, Script(dvr.address(), 0),
                "PLATFORM_WAVE_OUT_FILE=" + scratch.folder() + "/played.wav", 120);
  EXPECT_EQ(output.find("{\"pictures\":0}"), std::string::npos) << output;
  EXPECT_NE(output.find("{\"pictures\":"), std::string::npos) << output;
  EXPECT_TRUE(ReadPlayed(scratch.folder()).samples.empty());
  EXPECT_GE(dvr.Count("\"kind\": \"audio\""), 1);
}

}  // namespace
