// The ADPCM groups against ffmpeg's adpcm_ima_wav decoder on blocks ffmpeg makes from a test
// signal: mono blocks of 2048 bytes and stereo blocks of 4096 bytes, compared sample for sample.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "stream_dvr_viewer/adpcm_decoder.h"

namespace {

// Owns a temporary folder for one test. The destructor removes it even when a failed ASSERT
// returns from the test early.
class ScratchFolder {
 public:
  ScratchFolder() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/drelin-adpcm-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made != nullptr ? made : "";
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), {});
}

// True only for exit status 0, so a missing program or a timeout counts as failure. After 60 s the
// command is told to stop, and 5 s later it is killed.
bool RunQuietly(const std::string& command) {
  return std::system(("timeout -k 5 60 " + command + " > /dev/null 2>&1").c_str()) == 0;
}

// The payload of a RIFF file's "data" chunk.
std::vector<uint8_t> DataChunk(const std::vector<uint8_t>& riff) {
  // Skips "RIFF", the file size and "WAVE"; the chunks follow, each with a 4-byte name and a
  // 4-byte size.
  size_t offset = 12;
  while (offset + 8 <= riff.size()) {
    uint32_t size = 0;
    std::memcpy(&size, &riff[offset + 4], 4);
    if (std::memcmp(&riff[offset], "data", 4) == 0) {
      // Clipped to the file's end, in case the size field claims more than was written.
      const size_t end = std::min(riff.size(), offset + 8 + size);
      return std::vector<uint8_t>(riff.begin() + static_cast<ptrdiff_t>(offset + 8),
                                  riff.begin() + static_cast<ptrdiff_t>(end));
    }
    // Chunks are padded to an even length: a size of 5 advances 8 + 5 + 1 = 14 bytes.
    offset += 8 + size + (size & 1);
  }
  return {};
}

struct Reference {
  std::vector<uint8_t> blocks;  // whole blocks only
  std::vector<int16_t> samples;
};

// ffmpeg's ADPCM blocks of an 8-second signal with tones, a sweep and noise, and its decode.
Reference MakeReference(const std::string& folder, int channels, int block_size) {
  const std::string wav = folder + "/blocks.wav";
  const std::string raw = folder + "/decoded.raw";
  const std::string source =
      channels == 1 ? "aevalsrc='0.6*sin(440*2*PI*t)+0.3*sin(3000*t*t)+0.1*(random(0)-0.5)'"
                    : "aevalsrc='0.6*sin(440*2*PI*t)+0.1*(random(0)-0.5)|0.8*sin(3000*t*t)'";
  Reference reference;
  if (!RunQuietly("ffmpeg -v error -nostdin -y -f lavfi -i \"" + source +
                  ":s=8000:d=8\" -c:a adpcm_ima_wav -block_size " + std::to_string(block_size) +
                  " '" + wav + "'") ||
      !RunQuietly("ffmpeg -v error -nostdin -y -i '" + wav + "' -f s16le '" + raw + "'")) {
    // The empty result makes the caller's check on the number of blocks fail, so a missing ffmpeg
    // fails the test instead of passing it with nothing compared.
    return reference;
  }
  reference.blocks = DataChunk(ReadBytes(wav));
  // The integer division drops a partial last block: 5000 bytes in blocks of 2048 become 4096.
  reference.blocks.resize(reference.blocks.size() / static_cast<size_t>(block_size) *
                          static_cast<size_t>(block_size));
  const std::vector<uint8_t> bytes = ReadBytes(raw);
  reference.samples.resize(bytes.size() / 2);
  std::memcpy(reference.samples.data(), bytes.data(), reference.samples.size() * 2);
  return reference;
}

// Reads a channel's 4-byte block header: the predictor, low byte first, then the step index. The
// bytes 0x18 0xFC give 0xFC18, which is -1000 as a signed 16-bit value.
AdpcmState BlockState(const uint8_t* header) {
  return AdpcmState{header[2], static_cast<int16_t>(header[0] | (header[1] << 8))};
}

TEST(AdpcmReference, MonoBlocksEqualFfmpegWholeAndSplit) {
  ScratchFolder scratch;
  constexpr size_t kBlock = 2048;
  // 1 + 2044 * 2 = 4089, as each data byte holds two 4-bit codes.
  constexpr size_t kSamplesPerBlock = 1 + (kBlock - 4) * 2;  // the header's sample first
  const Reference reference = MakeReference(scratch.path(), 1, kBlock);
  const size_t blocks = reference.blocks.size() / kBlock;
  ASSERT_GE(blocks, 10u);
  ASSERT_GE(reference.samples.size(), blocks * kSamplesPerBlock);
  size_t compared = 0;
  for (size_t b = 0; b < blocks; ++b) {
    SCOPED_TRACE(b);
    const uint8_t* block = &reference.blocks[b * kBlock];
    // The + 1 skips the header's sample, which ffmpeg outputs but DecodeAdpcmGroups does not.
    const int16_t* expected = &reference.samples[b * kSamplesPerBlock + 1];
    // A frame carries the block's state and its first 1024 data bytes: samples 1 to 2048.
    std::array<AdpcmState, 2> states{AdpcmState{}, BlockState(block)};
    std::vector<int16_t> first(2048);
    // Mono decoding reads and advances the second state, so that is where the block's header goes.
    ASSERT_EQ(DecodeAdpcmGroups(block + 4, 1024, 1, states, first.data()), 2048u);
    ASSERT_EQ(std::memcmp(first.data(), expected, 2048 * 2), 0);
    // Going on with the carried state gives what one pass over the whole block gives.
    std::vector<int16_t> rest(kBlock * 2);
    // The remaining 1020 bytes give 2040 samples, continuing from the state the first call left.
    const size_t more =
        DecodeAdpcmGroups(block + 4 + 1024, kBlock - 4 - 1024, 1, states, rest.data());
    // Built afresh from the header, because the first pair of states has moved on.
    std::array<AdpcmState, 2> whole_states{AdpcmState{}, BlockState(block)};
    std::vector<int16_t> whole(kBlock * 2);
    const size_t all = DecodeAdpcmGroups(block + 4, kBlock - 4, 1, whole_states, whole.data());
    ASSERT_EQ(all, 2048 + more);
    ASSERT_EQ(all, kSamplesPerBlock - 1);
    ASSERT_EQ(std::memcmp(whole.data(), first.data(), 2048 * 2), 0);
    ASSERT_EQ(std::memcmp(whole.data() + 2048, rest.data(), more * 2), 0);
    ASSERT_EQ(std::memcmp(whole.data(), expected, all * 2), 0);
    compared += all;
  }
  // Guards against a run that compares too little: ten blocks of 4088 samples already make 40880.
  EXPECT_GE(compared, 40000u);
}

TEST(AdpcmReference, StereoBlocksEqualFfmpeg) {
  ScratchFolder scratch;
  constexpr size_t kBlock = 4096;
  // A data byte holds two codes and a pair needs one per channel, so 4088 data bytes give 4088
  // pairs.
  constexpr size_t kPairsPerBlock = 1 + (kBlock - 8);  // the headers' pair first
  const Reference reference = MakeReference(scratch.path(), 2, kBlock);
  const size_t blocks = reference.blocks.size() / kBlock;
  ASSERT_GE(blocks, 5u);
  ASSERT_GE(reference.samples.size(), blocks * kPairsPerBlock * 2);
  for (size_t b = 0; b < blocks; ++b) {
    SCOPED_TRACE(b);
    const uint8_t* block = &reference.blocks[b * kBlock];
    // Stereo blocks open with two headers, channel 0 at byte 0 and channel 1 at byte 4, so the
    // data starts at byte 8.
    std::array<AdpcmState, 2> states{BlockState(block), BlockState(block + 4)};
    std::vector<int16_t> out(4096);
    // Decodes only the first 2048 data bytes of the block, which give 2048 pairs or 4096 samples.
    ASSERT_EQ(DecodeAdpcmGroups(block + 8, 2048, 2, states, out.data()), 4096u);
    // The offset counts pairs, then doubles for the interleaved channels: block 1 starts at (4089
    // + 1) * 2 = 8180, past its header pair.
    ASSERT_EQ(std::memcmp(out.data(), &reference.samples[(b * kPairsPerBlock + 1) * 2], 4096 * 2),
              0);
  }
}

}  // namespace
