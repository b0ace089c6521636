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

// A loopback port nobody listens on: the connection is refused.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

struct FailureCase {
  const char* name;
  std::vector<std::string> receiver;  // the receiver's misbehaviour; empty: a refused port
  const char* format;
  std::string after_start;  // script lines that lead to the failure
  LONG code;
  const char* box;  // as the container prints it (JSON)
  const char* caption;
  const char* error;
  bool display_messages;
};

const char* const kBox1024 =
    "Not available now!.\\nMay be occupided by another client or \\nckeck your network "
    "setting for audio uploading.";
const char* const kError1024 = "A network error occurred in audio module.";
const char* const kBox1033 =
    "May be occupided by another client or \\nckeck your network setting for audio uploading.";
const char* const kError1033 =
    "May be occupided by another client or ckeck your network setting for audio uploading.";
const char* const kText1034 = "Uploading audio streaming is fail.";

std::vector<FailureCase> FailureCases() {
  std::vector<FailureCase> cases;
  for (bool display : {true, false}) {
    cases.push_back(
        {"Refused", {}, "32KADPCM", "", 1024, kBox1024, "Audio upload", kError1024, display});
    cases.push_back({"NoAccept",
                     {"--no-accept"},
                     "32KADPCM",
                     "",
                     1024,
                     kBox1024,
                     "Audio upload",
                     kError1024,
                     display});
    cases.push_back({"Reset",
                     {"--reset-after", "2000"},
                     "32KADPCM",
                     Ticks(2, 200) + "wait-event OnError 3000\n",
                     1033,
                     kBox1033,
                     "Disconnected",
                     kError1033,
                     display});
    // The socket buffers (up to a few megabytes) fill first; each step of five seconds of
    // clock brings a full ring of sound. Once they are full no send makes progress, and ten
    // seconds of clock later the upload ends.
    std::string stall;
    for (int i = 0; i < 150; ++i) stall += "tick 5000\nwait 10\n";
    cases.push_back({"Stall",
                     {"--stall-after", "2000"},
                     "PCM",
                     stall + "wait-event OnError 3000\n",
                     1034,
                     kText1034,
                     "Timeout",
                     kText1034,
                     display});
  }
  return cases;
}

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name << (c.display_messages ? " with messages" : " without messages");
}

class AudioUploadFailure : public testing::TestWithParam<FailureCase> {};

// The failure is reported once with its code and texts (the message box only with
// DisplayMessages), the container lives on, AudioUpload is false, and a new start uploads.
TEST_P(AudioUploadFailure, ReportsItsCodeAndANewStartUploadsAgain) {
  const FailureCase& c = GetParam();
  const std::string recording = Recording("tone");
  ASSERT_FALSE(recording.empty());
  LiveHost host;
  ASSERT_TRUE(host.registered());
  std::unique_ptr<Receiver> failing;
  std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/audio/transmit.cgi";
  if (!c.receiver.empty()) {
    failing = std::make_unique<Receiver>(host.folder(), c.receiver);
    ASSERT_TRUE(failing->ready());
    url = failing->url();
  }
  Receiver healthy(host.folder());
  ASSERT_TRUE(healthy.ready());

  const std::string script =
      std::string("set DisplayMessages ") + (c.display_messages ? "True" : "False") + "\n" +
      StartUpload(url, c.format) + c.after_start + "get AudioUpload\n" +
      StartUpload(healthy.url(), "32KADPCM") + Ticks(1) + "call AudioTransmitStop\n";
  const auto began = std::chrono::steady_clock::now();
  const HostRun run = RunUpload(host, recording + ".wav", "", script);
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(run.status, 0) << run.output << run.errors;
  const std::string event =
      "{\"event\":\"OnError\",\"args\":[" + std::to_string(c.code) + ",\"" + c.error + "\"]}";
  EXPECT_EQ(Count(run.output, event), 1) << run.output;
  EXPECT_EQ(Count(run.output, "{\"event\":\"OnError\""), 1) << run.output;
  const std::string box =
      std::string("{\"messagebox\":{\"text\":\"") + c.box + "\",\"caption\":\"" + c.caption + "\"";
  EXPECT_EQ(Count(run.output, box), c.display_messages ? 1 : 0) << run.output;
  EXPECT_EQ(Count(run.output, "messagebox"), c.display_messages ? 1 : 0) << run.output;
  // Idle after the failure (at once when the connection failed), uploading after the new start.
  const int idle = c.code == 1024 ? 2 : 1;
  EXPECT_EQ(Count(run.output, "{\"get\":\"AudioUpload\",\"value\":false}"), idle) << run.output;
  EXPECT_EQ(Count(run.output, "{\"get\":\"AudioUpload\",\"value\":true}"), 3 - idle) << run.output;
  // The connect waits 10 s at most toward a host that does not answer.
  EXPECT_LT(took,
            std::chrono::seconds(c.receiver == std::vector<std::string>{"--no-accept"} ? 25 : 20));
  const std::string log = healthy.Log();
  EXPECT_EQ(Count(log, "\"connection\":"), 1) << log;
  EXPECT_EQ(healthy.Body(1).size(), 4000u);
}

INSTANTIATE_TEST_SUITE_P(Failures, AudioUploadFailure, testing::ValuesIn(FailureCases()),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name) +
                                  (info.param.display_messages ? "WithMessages" : "Silent");
                         });

// Credentials of 4 KiB each reach the receiver whole; Base64 agrees with coreutils.
TEST(AudioUploadCredentials, LongCredentialsArriveWholeAndBase64AgreesWithCoreutils) {
  std::string high_bytes;
  for (int i = 0; i < 256; ++i) high_bytes += static_cast<char>(i);
  LiveHost host;
  ASSERT_TRUE(host.registered());
  for (const std::string& text :
       {high_bytes, std::string("operator:Upl0ad-Secret"), std::string(":")}) {
    WriteBytes(host.folder() + "/text", text.data(), text.size());
    ASSERT_TRUE(
        RunFilter("base64 -w 0 < '" + host.folder() + "/text' > '" + host.folder() + "/encoded'"));
    const std::vector<uint8_t> encoded = ReadBytes(host.folder() + "/encoded");
    EXPECT_EQ(Base64Encode(text), std::string(encoded.begin(), encoded.end()));
  }

  const std::string recording = Recording("tone");
  ASSERT_FALSE(recording.empty());
  std::string user(4096, 'u');
  std::string password(4096, 'p');
  for (size_t i = 0; i < user.size(); i += 7) user[i] = static_cast<char>('A' + i % 26);
  for (size_t i = 0; i < password.size(); i += 5) password[i] = static_cast<char>('0' + i % 10);
  setenv("UPLOAD_RECEIVER_PASSWORD", password.c_str(), 1);
  lumivo_test::TestProcess process;
  const std::string folder = host.folder();
  const std::string address = process.Start(
      {"/usr/bin/python3", std::string(PROJECT_SOURCE_DIR) + "/testbed/upload_receiver.py",
       "--port", "0", "--user", user, "--log", folder + "/log.txt"},
      std::chrono::seconds(20));
  ASSERT_FALSE(address.empty());
  const HostRun run =
      RunUpload(host, recording + ".wav", "",
                "set AudioTransmitURL http://" + address + "/\nset MediaUsername " + user +
                    "\nset MediaPassword " + password + "\ncall AudioTransmitStart\nwait 300\n" +
                    Ticks(1) + "call AudioTransmitStop\n");
  EXPECT_EQ(run.status, 0) << run.errors;
  process.Stop();
  const std::string log = LiveHost::ReadText(folder + "/log.txt");
  EXPECT_NE(log.find("\"auth_ok\": true"), std::string::npos) << log.substr(0, 300);
  EXPECT_NE(log.find("\"body_bytes\": 4000"), std::string::npos);
  EXPECT_EQ(log.find(password), std::string::npos);
  EXPECT_EQ(run.output.find(password), std::string::npos);
}

}  // namespace
