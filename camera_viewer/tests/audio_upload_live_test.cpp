// Lumivo's audio upload through the built container, its WAV-file microphone on the manual clock
// and the upload receiver (testbed/upload_receiver.py): the request header and credentials as
// the receiver gets them, the body against spandsp's and Python's encoding of the recording and
// its decode against the recording, the body's rate, the failures with their reports, and a new
// upload after each failure.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "camera_viewer/audio_uploader.h"
#include "camera_viewer/session/tests/test_camera.h"
#include "camera_viewer/storage_settings.h"
#include "camera_viewer/video/tests/live_host.h"

namespace {

using lumivo_live::HostRun;
using lumivo_live::LiveHost;

const std::string kRecordings = std::string(PROJECT_BINARY_DIR) + "/test-clips/upload";
const std::string kSpandsp = std::string(PROJECT_BINARY_DIR) + "/bin/spandsp-codec";
constexpr int kSeconds = 3;  // of the platform clock per upload
constexpr const char* kUser = "operator";
constexpr const char* kPassword = "Upl0ad-Secret";

bool RunQuietly(const std::string& command) {
  return std::system(("timeout -k 5 60 " + command + " > /dev/null 2>&1").c_str()) == 0;
}

// Runs a filter whose standard output the command redirects itself.
bool RunFilter(const std::string& command) {
  return std::system(("timeout -k 5 60 " + command + " 2> /dev/null").c_str()) == 0;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), {});
}

void WriteBytes(const std::string& path, const void* data, size_t size) {
  std::ofstream(path, std::ios::binary)
      .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return samples;
}

// A recording of 8000 Hz mono 16-bit sound made at test time: `name`.wav for the microphone
// and `name`.raw with the same samples. Made once under a temporary name, then renamed.
std::string Recording(const std::string& name) {
  std::error_code ignored;
  std::filesystem::create_directories(kRecordings, ignored);
  const std::string base = kRecordings + "/" + name;
  if (std::filesystem::exists(base + ".raw")) return base;
  const std::string temporary = base + "-" + std::to_string(getpid());
  if (name == "speech") {
    if (!RunQuietly("espeak-ng -w '" + temporary +
                    "-espeak.wav' 'Lumivo talks back: one, two, three. The microphone goes to "
                    "the camera.'") ||
        !RunQuietly("ffmpeg -v error -nostdin -y -i '" + temporary +
                    "-espeak.wav' -ac 1 -ar 8000 -c:a pcm_s16le -f wav '" + temporary + ".wav'")) {
      return "";
    }
  } else {
    // The test camera's sound: a gliding tone with a little noise (testbed/clips.py).
    const std::string clips = kRecordings + "/clips-" + std::to_string(getpid());
    if (!RunQuietly("/usr/bin/python3 -c \"import sys; sys.path.insert(0, '" +
                    std::string(PROJECT_SOURCE_DIR) +
                    "/testbed'); import clips; clips.make_audio(sys.argv[1], 'pcm', 10)\" '" +
                    clips + "'")) {
      return "";
    }
    std::filesystem::rename(clips + "/pcm-10s.wav", temporary + ".wav", ignored);
    std::filesystem::remove_all(clips, ignored);
  }
  if (!RunQuietly("ffmpeg -v error -nostdin -y -i '" + temporary + ".wav' -f s16le '" + temporary +
                  ".raw'")) {
    return "";
  }
  std::filesystem::rename(temporary + ".wav", base + ".wav", ignored);
  std::filesystem::rename(temporary + ".raw", base + ".raw", ignored);
  std::filesystem::remove(temporary + "-espeak.wav", ignored);
  return base;
}

// The upload receiver on a free loopback port, with a log and a body folder of its own.
class Receiver {
 public:
  explicit Receiver(const std::string& folder, std::vector<std::string> extra = {}) {
    static int count = 0;
    folder_ = folder + "/receiver-" + std::to_string(++count);
    std::filesystem::create_directories(folder_);
    std::vector<std::string> argv = {
        "/usr/bin/python3",
        std::string(PROJECT_SOURCE_DIR) + "/testbed/upload_receiver.py",
        "--port",
        "0",
        "--user",
        kUser,
        "--log",
        folder_ + "/log.txt",
        "--body-dir",
        folder_};
    argv.insert(argv.end(), extra.begin(), extra.end());
    setenv("UPLOAD_RECEIVER_PASSWORD", kPassword, 1);
    address_ = process_.Start(argv, std::chrono::seconds(20));
  }

  bool ready() const { return !address_.empty(); }
  std::string url() const { return "http://" + address_ + "/audio/transmit.cgi"; }
  // Stops the receiver; its log is complete then.
  std::string Log() {
    process_.Stop();
    return LiveHost::ReadText(folder_ + "/log.txt");
  }
  std::vector<uint8_t> Body(int connection) const {
    return ReadBytes(folder_ + "/body-" + std::to_string(connection) + ".bin");
  }

 private:
  lumivo_test::TestProcess process_;
  std::string folder_;
  std::string address_;
};

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Script lines that start an upload to `url` as `format` and let the thread begin.
std::string StartUpload(const std::string& url, const std::string& format) {
  return "set AudioTransmitURL " + url + "\nset MediaUsername " + kUser + "\nset MediaPassword " +
         kPassword + "\nset AudioFormat " + format +
         "\ncall AudioTransmitStart\nget AudioUpload\nwait 300\n";
}

// `seconds` of the platform clock in steps of one second, each followed by a real pause in
// which the upload thread sends what the microphone recorded.
std::string Ticks(int seconds, int pause_ms = 300) {
  std::string lines;
  for (int i = 0; i < seconds; ++i) lines += "tick 1000\nwait " + std::to_string(pause_ms) + "\n";
  return lines;
}

// The host with the microphone playing `wav`, "MIC" at 100 in its registry.
HostRun RunUpload(const LiveHost& host, const std::string& wav, const std::string& parameters,
                  const std::string& script) {
  WriteLevelSetting("MIC", 100);
  setenv("PLATFORM_WAVE_IN_FILE", wav.c_str(), 1);
  return host.Run("run Lumivo.MovaniCtrl.1 --headless --manual-clock --answer-messages ok" +
                      parameters + " --script -",
                  script);
}

double SnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded) {
  double signal = 0;
  double noise = 0;
  for (size_t i = 0; i < reference.size() && i < decoded.size(); ++i) {
    signal += static_cast<double>(reference[i]) * reference[i];
    const double error = static_cast<double>(reference[i]) - decoded[i];
    noise += error * error;
  }
  return noise == 0 ? 99.0 : 10.0 * std::log10(signal / noise);
}

struct FormatCase {
  const char* format;
  const char* content_type;
  int bit_rate;  // G.726; 0 for u-law
  int bytes_per_second;
  const char* recording;
  double min_snr_db;
};

// The decode's signal-to-noise ratio against the recording: the camera's tone measures 34, 29
// and 38 dB; the speech, with its pauses and consonants, about 21, 15 and 37 dB.
constexpr FormatCase kFormats[] = {
    {"32KADPCM", "audio/32KADPCM", 32000, 4000, "tone", 30},
    {"G723", "audio/G723", 24000, 3000, "tone", 25},
    {"PCM", "audio/basic", 0, 8000, "tone", 35},
    {"32kadpcm", "audio/basic", 0, 8000, "tone", 35},
    {"32KADPCM", "audio/32KADPCM", 32000, 4000, "speech", 19},
    {"G723", "audio/G723", 24000, 3000, "speech", 13},
    {"PCM", "audio/basic", 0, 8000, "speech", 35},
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.format << " " << c.recording; }

class AudioUploadFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(AudioUploadFormat, SendsTheReferenceEncodingOfTheMicrophone) {
  const FormatCase& c = GetParam();
  const std::string recording = Recording(c.recording);
  ASSERT_FALSE(recording.empty());
  LiveHost host;
  ASSERT_TRUE(host.registered());
  Receiver receiver(host.folder());
  ASSERT_TRUE(receiver.ready());

  const HostRun run = RunUpload(host, recording + ".wav", "",
                                StartUpload(receiver.url(), c.format) + Ticks(kSeconds) +
                                    "call AudioTransmitStop\nget AudioUpload\n");
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.output.find("{\"get\":\"AudioUpload\",\"value\":true}"), std::string::npos);
  EXPECT_NE(run.output.find("{\"get\":\"AudioUpload\",\"value\":false}"), std::string::npos);
  const std::string log = receiver.Log();
  // The header as received, the credentials aside; they are checked by the receiver.
  const std::string header = std::string(
                                 "\"header\": \"POST /audio/transmit.cgi HTTP/1.1\\r\\n"
                                 "Cache-Control: no-cache\\r\\nContent-Type: ") +
                             c.content_type + "\\r\\nAuthorization: Basic ***\\r\\n\\r\\n\"";
  EXPECT_EQ(Count(log, "\"connection\":"), 1) << log;
  EXPECT_NE(log.find(header), std::string::npos) << log;
  EXPECT_NE(log.find("\"auth_ok\": true"), std::string::npos) << log;
  // Secrets appear nowhere: not in the container's output, its diagnostics or the log.
  const std::string secret_forms[] = {kPassword,
                                      Base64Encode(std::string(kUser) + ":" + kPassword)};
  for (const std::string& secret : secret_forms) {
    EXPECT_EQ(run.output.find(secret), std::string::npos);
    EXPECT_EQ(run.errors.find(secret), std::string::npos);
    EXPECT_EQ(log.find(secret), std::string::npos);
  }

  // The body: kSeconds of clock at the format's rate, equal to the reference encoding of the
  // recording from its first sample.
  const std::vector<uint8_t> body = receiver.Body(1);
  ASSERT_EQ(body.size(), static_cast<size_t>(kSeconds * c.bytes_per_second));
  std::vector<int16_t> samples = Samples(ReadBytes(recording + ".raw"));
  ASSERT_GE(samples.size(), static_cast<size_t>(kSeconds * 8000));
  samples.resize(kSeconds * 8000);
  const std::string folder = host.folder();
  std::vector<int16_t> input = samples;
  std::string encode;
  std::string decode;
  if (c.bit_rate != 0) {
    // spandsp takes the 14-bit sample as x >> 2: it gets the samples rounded toward zero.
    for (int16_t& sample : input) sample = static_cast<int16_t>(sample / 4 * 4);
    const std::string rate = " --rate " + std::to_string(c.bit_rate) + " --packing left";
    encode = kSpandsp + " g726-encode" + rate;
    decode = kSpandsp + " g726-decode" + rate;
  } else {
    encode =
        "/usr/bin/python3 -W ignore -c \"import audioop,sys; "
        "sys.stdout.buffer.write(audioop.lin2ulaw(sys.stdin.buffer.read(),2))\"";
    decode = kSpandsp + " ulaw-decode";
  }
  WriteBytes(folder + "/input.raw", input.data(), input.size() * 2);
  ASSERT_TRUE(RunFilter(encode + " < '" + folder + "/input.raw' > '" + folder + "/reference'"));
  const std::vector<uint8_t> reference = ReadBytes(folder + "/reference");
  ASSERT_EQ(reference.size(), body.size());
  size_t first_difference = body.size();
  for (size_t i = 0; i < body.size() && first_difference == body.size(); ++i) {
    if (body[i] != reference[i]) first_difference = i;
  }
  EXPECT_EQ(first_difference, body.size()) << "first differing byte";

  WriteBytes(folder + "/body", body.data(), body.size());
  ASSERT_TRUE(RunFilter(decode + " < '" + folder + "/body' > '" + folder + "/decoded.raw'"));
  const double snr = SnrDb(samples, Samples(ReadBytes(folder + "/decoded.raw")));
  RecordProperty("snr_db", std::to_string(snr));
  std::printf("%s %s: %.1f dB\n", c.format, c.recording, snr);
  EXPECT_GE(snr, c.min_snr_db);
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioUploadFormat, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                           std::string name = std::string(info.param.recording) + "_";
                           for (const char* p = info.param.format; *p != '\0'; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

}  // namespace
