// The sound codecs against references outside this process: Python's G.711 encoder and
// ffmpeg's G.711 decoder over every value, and spandsp's G.726 at every rate on the test
// camera's clip and on speech that espeak-ng makes at test time (resampled by ffmpeg).

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "camera_viewer/audio/g711.h"
#include "camera_viewer/audio/tests/spandsp_compare.h"

namespace {

// Gives each test its own folder under /tmp for the files it trades with outside programs, and
// removes it with its contents when the test ends, including after a failed ASSERT. An empty path_
// marks a failed mkdtemp, and the destructor then removes nothing.
class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp replaces the X's in place, so this must be a writable array; path_ copies the result
    // before the array goes away.
    char pattern[] = "/tmp/lumivo-audio-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made != nullptr ? made : "";
  }
  ~ScratchFolder() {
    // With an error_code, a failed removal is reported here instead of thrown out of the
    // destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A file that cannot be opened gives an empty vector, so callers check the size.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), {});
}

std::vector<int16_t> ReadSamples(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Low byte first: 0x00 0x80 becomes 0x8000, which is -32768. An odd last byte is dropped by
    // the division above.
    samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return samples;
}

// True only for exit status 0. After 60 seconds timeout ends the command, with a kill 5 seconds
// later if needed, and its own nonzero status makes this false.
bool RunQuietly(const std::string& command) {
  return std::system(("timeout -k 5 60 " + command + " > /dev/null 2>&1").c_str()) == 0;
}

// Raw 16-bit samples, 8000 Hz mono, of any sound file ffmpeg reads.
std::vector<int16_t> Resampled(const std::string& input, const std::string& output) {
  if (!RunQuietly("ffmpeg -v error -nostdin -y -i '" + input + "' -ac 1 -ar 8000 -f s16le '" +
                  output + "'")) {
    // The callers' size assertions turn this empty result into a failure.
    return {};
  }
  return ReadSamples(output);
}

TEST(UlawReference, EverySampleEncodesAsPython) {
  ScratchFolder scratch;
  const std::string samples_file = scratch.path() + "/samples.raw";
  const std::string codes_file = scratch.path() + "/codes.raw";
  std::vector<int16_t> samples;
  // The counter is an int because an int16_t could never pass 32767 to end the loop.
  for (int x = -32768; x <= 32767; ++x) samples.push_back(static_cast<int16_t>(x));
  // The temporary stream closes at the end of this statement, so the samples are on file before
  // Python opens it.
  std::ofstream(samples_file, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()),
             static_cast<std::streamsize>(samples.size() * 2));
  ASSERT_TRUE(
      RunQuietly("/usr/bin/python3 -W ignore -c \"import audioop,sys; "
                 "open(sys.argv[2],'wb').write(audioop.lin2ulaw(open(sys.argv[1],'rb').read(),2))"
                 "\" '" +
                 samples_file + "' '" + codes_file + "'"));
  const std::vector<uint8_t> python = ReadBytes(codes_file);
  // One code per sample, 65536 in all; this also keeps python[i] in range below.
  ASSERT_EQ(python.size(), samples.size());
  int differences = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    // Every mismatch is counted, but only the first five are printed.
    if (LinearToUlaw(samples[i]) != python[i] && ++differences <= 5) {
      ADD_FAILURE() << "sample " << samples[i];
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST(UlawReference, EveryCodeDecodesAsFfmpeg) {
  ScratchFolder scratch;
  const std::string codes_file = scratch.path() + "/codes.ulaw";
  std::vector<uint8_t> codes(256);
  for (int i = 0; i < 256; ++i) codes[i] = static_cast<uint8_t>(i);
  std::ofstream(codes_file, std::ios::binary)
      .write(reinterpret_cast<const char*>(codes.data()), 256);
  const std::string out = scratch.path() + "/decoded.raw";
  // The input has no header, so its format, rate and channel count must come before -i.
  ASSERT_TRUE(RunQuietly("ffmpeg -v error -nostdin -y -f mulaw -ar 8000 -ac 1 -i '" + codes_file +
                         "' -f s16le '" + out + "'"));
  const std::vector<int16_t> ffmpeg = ReadSamples(out);
  ASSERT_EQ(ffmpeg.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(UlawToLinear(codes[i]), ffmpeg[i]) << i;
}

TEST(G726Reference, CameraClipMatchesSpandspAtEveryRate) {
  ScratchFolder scratch;
  const std::string clips = std::string(PROJECT_BINARY_DIR) + "/test-clips/audio";
  const std::string make =
      "/usr/bin/python3 -c \"import sys; sys.path.insert(0, '" + std::string(PROJECT_SOURCE_DIR) +
      "/testbed'); import clips; clips.make_audio(sys.argv[1], 'pcm', 10)\" '" + clips + "'";
  ASSERT_TRUE(RunQuietly(make));
  const std::vector<int16_t> clip = Resampled(clips + "/pcm-10s.wav", scratch.path() + "/clip.raw");
  // 10 seconds at 8000 Hz; a failed conversion gives 0 samples and stops here.
  ASSERT_EQ(clip.size(), 80000u);
  for (int rate : audio_compare::kRates) {
    SCOPED_TRACE(rate);
    // The result counts samples where the decoder saturates and spandsp wraps; this clip must have
    // none.
    EXPECT_EQ(audio_compare::ExpectSpandspEquality(rate, clip), 0);
  }
}

TEST(G726Reference, SpeechMatchesSpandspAtEveryRate) {
  ScratchFolder scratch;
  const std::string speech = scratch.path() + "/speech.wav";
  ASSERT_TRUE(
      RunQuietly("espeak-ng -w '" + speech +
                 "' 'The camera hears a voice: seven, eight, nine. Testing the sound path once "
                 "more, loudly and softly.'"));
  const std::vector<int16_t> samples = Resampled(speech, scratch.path() + "/speech.raw");
  // More than one second of speech, so an empty or cut-short conversion cannot pass.
  ASSERT_GT(samples.size(), 8000u);
  for (int rate : audio_compare::kRates) {
    SCOPED_TRACE(rate);
    // Unlike the clip, speech may saturate, so any count from 0 up is accepted.
    EXPECT_GE(audio_compare::ExpectSpandspEquality(rate, samples), 0);
  }
}

}  // namespace
