// Lumivo playing the test camera's sound in the built container: what the WAV-file device
// writes equals, from its first sample, spandsp's decode of the payload rtsp-receive takes
// from the same mount, scaled by the speaker level the registry holds.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "camera_viewer/video/tests/live_host.h"
#include "platform/registry/registry.h"

namespace {

using lumivo_live::LiveCamera;
using lumivo_live::LiveHost;

const std::string kBin = std::string(PROJECT_BINARY_DIR) + "/bin/";
constexpr int kClipSeconds = 4;

std::vector<int16_t> ReadSamples(const std::string& path, size_t skip) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
  std::vector<int16_t> samples;
  for (size_t i = skip; i + 1 < bytes.size(); i += 2) {
    samples.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return samples;
}

// The mount's sound as the reference decodes it: rtsp-receive over TCP takes the payload,
// spandsp-codec decodes it (G.726 with the first code in the high nibble).
std::vector<int16_t> ReferenceSound(const std::string& url, const std::string& folder, bool g726) {
  const std::string out = folder + "/received";
  std::error_code ignored;
  std::filesystem::create_directories(out, ignored);
  const std::string receive = "timeout -k 5 30 " + kBin + "rtsp-receive '" + url +
                              "' --transport tcp --seconds 3 --out '" + out + "' > /dev/null";
  if (std::system(receive.c_str()) != 0) return {};
  const std::string payload = out + (g726 ? "/1-G726-32.g726" : "/1-PCMU.ulaw");
  const std::string decoded = folder + "/reference.raw";
  const std::string decode = kBin + "spandsp-codec " +
                             (g726 ? "g726-decode --rate 32000 --packing left" : "ulaw-decode") +
                             " < '" + payload + "' > '" + decoded + "'";
  if (std::system(decode.c_str()) != 0) return {};
  return ReadSamples(decoded, 0);
}

void StoreLevel(const char* name, DWORD level) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Velqor\\Movani", 0, nullptr,
                           REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(
      RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level), sizeof level),
      ERROR_SUCCESS);
  RegCloseKey(key);
}

// How many samples from the start of `played` equal `reference` (scaled by level / 100 as the
// device does: 100 passes, 50 halves toward zero, 0 silences).
size_t MatchingPrefix(const std::vector<int16_t>& played, size_t from,
                      const std::vector<int16_t>& reference, int level) {
  const int64_t device = level == 100 ? 0xFFFF : level * 65536 / 100;
  size_t n = 0;
  while (from + n < played.size() && n < reference.size()) {
    const int64_t expected = device == 0xFFFF ? reference[n] : reference[n] * device / 65536;
    if (played[from + n] != expected) break;
    ++n;
  }
  return n;
}

struct SoundCase {
  const char* audio;  // the mount's AUDIO part
  int level;          // "VOLUME" in the registry
};

class LiveSound : public testing::TestWithParam<SoundCase> {};

// One session: the samples written equal the reference from the first one on, for as long
// as the session played (at least two seconds).
TEST_P(LiveSound, PlaysTheReferenceDecodeAtTheStoredLevel) {
  const SoundCase& c = GetParam();
  LiveCamera camera(kClipSeconds);
  ASSERT_TRUE(camera.ready());
  LiveHost host;
  ASSERT_TRUE(host.registered());
  StoreLevel("VOLUME", static_cast<DWORD>(c.level));
  const std::string url = camera.baseUrl() + "/h264/320x240/" + c.audio;
  // The reference session runs beside the container's: the camera serves each from the start.
  const std::string wav = host.folder() + "/played.wav";
  setenv("PLATFORM_WAVE_OUT_FILE", wav.c_str(), 1);
  std::vector<int16_t> reference;
  std::thread receiver(
      [&] { reference = ReferenceSound(url, host.folder(), std::string(c.audio) == "g726"); });
  const lumivo_live::HostRun run =
      host.Play(url, "TCP",
                "size 320 240\ncall Play\nwait-event OnConnected 20000\nwait 2000\n"
                "call Stop\nquit\n");
  receiver.join();
  unsetenv("PLATFORM_WAVE_OUT_FILE");
  ASSERT_GT(reference.size(), 16000u);
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  const std::vector<int16_t> played = ReadSamples(wav, 44);
  EXPECT_GE(played.size(), 12000u);
  EXPECT_EQ(MatchingPrefix(played, 0, reference, c.level),
            std::min(played.size(), reference.size()));
}

constexpr SoundCase kCases[] = {{"pcmu", 100}, {"g726", 100}, {"pcmu", 50}, {"g726", 0}};

INSTANTIATE_TEST_SUITE_P(Mounts, LiveSound, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SoundCase>& info) {
                           return std::string(info.param.audio) + "_volume" +
                                  std::to_string(info.param.level);
                         });

// Stop and Play again: the second session plays the clip from its start, right behind what
// the first one played.
TEST(LiveSoundRounds, SecondSessionPlaysTheClipFromItsStart) {
  LiveCamera camera(kClipSeconds);
  ASSERT_TRUE(camera.ready());
  LiveHost host;
  ASSERT_TRUE(host.registered());
  StoreLevel("VOLUME", 100);
  const std::string url = camera.baseUrl() + "/h264/320x240/g726";
  const std::string wav = host.folder() + "/played.wav";
  setenv("PLATFORM_WAVE_OUT_FILE", wav.c_str(), 1);
  std::vector<int16_t> reference;
  std::thread receiver([&] { reference = ReferenceSound(url, host.folder(), true); });
  const lumivo_live::HostRun run =
      host.Play(url, "TCP",
                "size 320 240\ncall Play\nwait-event OnConnected 20000\nwait 1000\ncall Stop\n"
                "call Play\nwait-event OnConnected 20000\nwait 1500\ncall Stop\nquit\n");
  receiver.join();
  unsetenv("PLATFORM_WAVE_OUT_FILE");
  ASSERT_GT(reference.size(), 16000u);
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  const std::vector<int16_t> played = ReadSamples(wav, 44);
  const size_t first = MatchingPrefix(played, 0, reference, 100);
  EXPECT_GE(first, 4000u) << "the first session played half a second at least";
  ASSERT_LT(first, played.size()) << "no second session";
  const size_t second = MatchingPrefix(played, first, reference, 100);
  EXPECT_GE(second, 4000u);
  EXPECT_EQ(first + second, played.size());
}

}  // namespace
