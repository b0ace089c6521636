// rtsp-receive: plays an RTSP URL with the RTSP library and writes what each subsession
// receives to DIR/<index>-<codec>.<ext>, then prints one JSON line per subsession.
//
//   rtsp-receive URL [--transport udp|tcp|http|multicast] [--http-port N]
//                [--user U --password P] [--seconds S] [--out DIR] [--discard]
//                [--receive-buffer BYTES] [--request-timeout MS]
//
// Prints {"index", "medium", "codec", "frames", "pictures", "bytes", "truncated_bytes",
// "lost_packets", "packets", "file"} per subsession; frames are what the source delivered
// (NAL units for H.264), pictures the whole pictures among them. --discard only counts.
// The password may also come from the environment variable RTSP_RECEIVE_PASSWORD.
// Exit status: 0 after playing, 2 on bad arguments, 3 when DESCRIBE fails, 4 when the
// description cannot be used, 5 when a SETUP fails, 6 when PLAY fails.

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rtsp/media_session.h"
#include "rtsp/mpeg4_framer.h"
#include "rtsp/rtp_source.h"
#include "rtsp/rtsp_client.h"
#include "rtsp/usage_environment.h"
#include "testbed/rtsp_receive/layer_operations_entry.h"
#include "testbed/rtsp_receive/receive_sink.h"

namespace {

enum class Transport { kUdp, kTcp, kHttp, kMulticast };

struct Options {
  std::string url;
  Transport transport = Transport::kUdp;
  // Read for the HTTP transport alone.
  int http_port = -1;  // -1: the URL's port (the tunnel shares the RTSP port)
  std::string user;
  std::string password;
  // Follows from --user alone, so a user without a password is sent with an empty one.
  bool have_credentials = false;
  double seconds = 5.0;
  std::string out_dir = ".";
  bool discard = false;
  // 0 leaves the socket's receive buffer as it is.
  unsigned receive_buffer_bytes = 2000000;
  int request_timeout_ms = 10000;
};

void PrintUsage() {
  std::fprintf(stderr,
               "usage: rtsp-receive URL [--transport udp|tcp|http|multicast] [--http-port N]\n"
               "                    [--user U --password P] [--seconds S] [--out DIR]\n"
               "                    [--discard] [--receive-buffer BYTES] [--request-timeout MS]\n");
}

// The whole text must be a decimal number, so "80x" and an empty string fail. The value may
// already be overwritten when the range check fails, so callers use it only after true.
bool ParseInt(std::string_view text, long min, long max, long& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= min && value <= max;
}

// The port of an rtsp:// URL (554 when it names none), or -1 when it cannot be read.
int UrlPort(std::string_view url) {
  size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  std::string_view rest = url.substr(start);
  rest = rest.substr(0, rest.find('/'));
  // The credentials must go before the colon search; otherwise "u:p@cam" would take "p@cam" as its
  // port instead of giving 554.
  size_t at = rest.rfind('@');
  if (at != std::string_view::npos) rest = rest.substr(at + 1);
  size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) return 554;
  long port = 0;
  return ParseInt(rest.substr(colon + 1), 1, 65535, port) ? static_cast<int>(port) : -1;
}

// Reads the arguments in one pass. A repeated option overwrites its earlier value, while a second
// URL is refused. On false, options may be partly filled, so the caller must not go on with them.
bool ParseOptions(int argc, char** argv, Options& options) {
  bool have_user = false;
  bool have_password = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    // Advances i past the value, so the loop does not read it again as an argument. A value may
    // therefore begin with '-'.
    auto value = [&](std::string_view& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string_view text;
    long number = 0;
    if (arg == "--transport") {
      if (!value(text)) return false;
      if (text == "udp") {
        options.transport = Transport::kUdp;
      } else if (text == "tcp") {
        options.transport = Transport::kTcp;
      } else if (text == "http") {
        options.transport = Transport::kHttp;
      } else if (text == "multicast") {
        options.transport = Transport::kMulticast;
      } else {
        return false;
      }
    } else if (arg == "--http-port") {
      if (!value(text) || !ParseInt(text, 1, 65535, number)) return false;
      options.http_port = static_cast<int>(number);
    } else if (arg == "--user") {
      if (!value(text)) return false;
      options.user = text;
      have_user = true;
    } else if (arg == "--password") {
      if (!value(text)) return false;
      options.password = text;
      have_password = true;
    } else if (arg == "--seconds") {
      if (!value(text)) return false;
      char* end = nullptr;
      // strtod needs a terminated string, which a string_view does not promise.
      std::string copy(text);
      options.seconds = std::strtod(copy.c_str(), &end);
      // Refuses text with no number, trailing characters and values out of range. Writing the test
      // as !(seconds > 0) also catches NaN, for which every ordered comparison is false.
      if (end == copy.c_str() || *end != '\0' || !(options.seconds > 0) ||
          options.seconds > 86400) {
        return false;
      }
    } else if (arg == "--out") {
      if (!value(text)) return false;
      options.out_dir = text;
    } else if (arg == "--discard") {
      options.discard = true;
    } else if (arg == "--request-timeout") {
      if (!value(text) || !ParseInt(text, 1, 3600000, number)) return false;
      options.request_timeout_ms = static_cast<int>(number);
    } else if (arg == "--receive-buffer") {
      if (!value(text) || !ParseInt(text, 0, 1 << 30, number)) return false;
      options.receive_buffer_bytes = static_cast<unsigned>(number);
    } else if (!arg.empty() && arg[0] != '-' && options.url.empty()) {
      options.url = arg;
    } else {
      return false;
    }
  }
  // The environment is consulted only when --password was not given, so the command line wins.
  if (!have_password) {
    if (char const* from_env = std::getenv("RTSP_RECEIVE_PASSWORD")) {
      options.password = from_env;
      have_password = true;
    }
  }
  options.have_credentials = have_user;
  if (have_password && !have_user) return false;
  return !options.url.empty();
}

// Prints a JSON string with the characters JSON requires escaped.
void PrintJsonString(std::string_view text) {
  std::putchar('"');
  for (char c : text) {
    if (c == '"' || c == '\\') {
      std::printf("\\%c", c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      std::printf("\\u%04x", c);
    } else {
      std::putchar(c);
    }
  }
  std::putchar('"');
}

// Runs as a delayed task inside the event loop and sets the flag the loop watches.
void StopLoop(void* clientData) { static_cast<std::atomic<char>*>(clientData)->store(1); }

// One subsession that passed SETUP. The index is its position in the session, so numbers can be
// missing when a subsession could not be initiated. The sink stays null until its file is open.
struct Received {
  unsigned index = 0;
  MediaSubsession* subsession = nullptr;
  testbed::ReceiveSink* sink = nullptr;
  std::string path = {};
};

// Works through DESCRIBE, SETUP, the sinks, PLAY and the timed event loop, with status guarding
// each stage: once it is non-zero the later stages are skipped, but the cleanup at the end still
// runs. Status 1 stands for a scheduler or an output file that could not be created.
int Run(Options const& options) {
  BasicTaskScheduler* scheduler = BasicTaskScheduler::createNew();
  if (scheduler == nullptr) {
    std::fprintf(stderr, "rtsp-receive: cannot create the scheduler\n");
    return 1;
  }
  UsageEnvironment* env = BasicUsageEnvironment::createNew(*scheduler);
  testbed::InstallLayerOperations(*env);

  uint16_t tunnel_port = 0;
  if (options.transport == Transport::kHttp) {
    // An explicit --http-port goes before the URL's port; UrlPort's -1 ends in the error below.
    int port = options.http_port > 0 ? options.http_port : UrlPort(options.url);
    if (port <= 0) {
      std::fprintf(stderr, "rtsp-receive: no port for the HTTP tunnel\n");
      return 2;
    }
    tunnel_port = static_cast<uint16_t>(port);
  }
  RTSPClient* client = RTSPClient::createNew(*env, 0, "rtsp-receive", tunnel_port);
  client->setRequestTimeout(options.request_timeout_ms);
  MediaSession* session = nullptr;
  std::vector<Received> received;
  int status = 0;

  char* sdp = options.have_credentials
                  ? client->describeWithPassword(options.url.c_str(), options.user.c_str(),
                                                 options.password.c_str())
                  : client->describeURL(options.url.c_str());
  if (sdp == nullptr) {
    std::fprintf(stderr, "rtsp-receive: DESCRIBE failed: %s\n", env->getResultMsg());
    status = 3;
  }
  if (status == 0) {
    session = MediaSession::createNew(*env, sdp);
    // The description is a heap array that belongs to the caller, and it is released once the
    // session has been built from it.
    delete[] sdp;
    if (session == nullptr) {
      std::fprintf(stderr, "rtsp-receive: unusable description: %s\n", env->getResultMsg());
      status = 4;
    }
  }
  // The HTTP tunnel also needs the TCP form of SETUP, since media then travels over the RTSP
  // connection.
  bool const use_tcp =
      options.transport == Transport::kTcp || options.transport == Transport::kHttp;
  bool const multicast = options.transport == Transport::kMulticast;
  // status is tested before session is touched: after a failed DESCRIBE or an unusable description
  // session is null.
  for (unsigned i = 0; status == 0 && i < session->numSubsessions(); ++i) {
    MediaSubsession* subsession = session->subsession(i);
    if (!subsession->initiate(-1)) {
      std::fprintf(stderr, "rtsp-receive: subsession %u (%s/%s) not started: %s\n", i,
                   subsession->mediumName(), subsession->codecName(), env->getResultMsg());
      // A subsession that cannot be initiated is left out and the rest go on, whereas a failed
      // SETUP below ends the run.
      continue;
    }
    if (RTPSource* rtp = subsession->rtpSource()) {
      rtp->setPacketReorderingThresholdTime(1000000);
      // The buffer is enlarged before SETUP, so it is in place when the server starts sending. The
      // granted size is printed because the system may allow less than was asked for.
      if (rtp->socketNum() >= 0 && options.receive_buffer_bytes > 0) {
        unsigned granted = setReceiveBufferTo(*env, rtp->socketNum(), options.receive_buffer_bytes);
        std::fprintf(stderr, "rtsp-receive: %s/%s receive buffer %u bytes\n",
                     subsession->mediumName(), subsession->codecName(), granted);
      }
    }
    if (!client->setupMediaSubsession(*subsession, false, use_tcp, multicast)) {
      std::fprintf(stderr, "rtsp-receive: SETUP of %s/%s failed: %s\n", subsession->mediumName(),
                   subsession->codecName(), env->getResultMsg());
      status = 5;
      break;
    }
    received.push_back(Received{.index = i, .subsession = subsession});
  }
  // Reached when the session has no subsessions or none could be initiated.
  if (status == 0 && received.empty()) {
    std::fprintf(stderr, "rtsp-receive: no subsession could be received\n");
    status = 4;
  }
  // The sinks are made before PLAY, so a file that cannot be opened ends the run before any media
  // is requested.
  for (Received& item : received) {
    if (status != 0) break;
    MediaSubsession& subsession = *item.subsession;
    if (!options.discard) {
      // Subsession 0 with H264 and the default directory gives "./0-H264.h264". With --discard the
      // path stays empty, which makes the sink count only and prints an empty "file".
      item.path = options.out_dir + "/" + std::to_string(item.index) + "-" +
                  subsession.codecName() + "." +
                  testbed::ReceiveSink::extensionFor(subsession.codecName());
    }
    // Chooses the sink's frame buffer: 4000000 bytes for video, 100000 for other media. Bytes that
    // do not fit show up in truncated_bytes.
    bool const video = std::strcmp(subsession.mediumName(), "video") == 0;
    item.sink = testbed::ReceiveSink::createNew(
        *env, item.path, testbed::ReceiveSink::layoutFor(subsession.codecName()),
        testbed::ReceiveSink::headerFor(subsession), video ? 4000000 : 100000);
    if (item.sink == nullptr) {
      std::fprintf(stderr, "rtsp-receive: %s: %s\n", item.path.c_str(), env->getResultMsg());
      status = 1;
      break;
    }
    subsession.sink = item.sink;
  }
  if (status == 0 && !client->playMediaSession(*session)) {
    std::fprintf(stderr, "rtsp-receive: PLAY failed: %s\n", env->getResultMsg());
    status = 6;
  }
  if (status == 0) {
    for (Received& item : received) {
      MediaSubsession& subsession = *item.subsession;
      FramedSource* source = subsession.readSource();
      if (std::strcmp(subsession.codecName(), "MP4V-ES") == 0) {
        // As the camera viewer does: whole frames through the discrete framer.
        source = MPEG4VideoStreamDiscreteFramer::createNew(*env, source);
        // Kept here so that the cleanup can find and close the framer.
        subsession.miscPtr = source;
      }
      item.sink->startPlaying(*source, nullptr, &subsession);
    }
    // Can live on the stack because the loop returns only after StopLoop has set it, so the task
    // has finished with it by then.
    std::atomic<char> stop{0};
    // The delay is in microseconds: the default 5.0 seconds becomes 5000000. The limit of 86400
    // seconds in ParseOptions keeps the product far inside int64_t.
    scheduler->scheduleDelayedTask(static_cast<int64_t>(options.seconds * 1e6), StopLoop, &stop);
    scheduler->doEventLoop(&stop);
    client->teardownMediaSession(*session);
  }

  // Runs after failures too, to close the sinks already made; the JSON lines are printed only when
  // status is 0.
  for (Received& item : received) {
    if (item.sink == nullptr) continue;
    MediaSubsession& subsession = *item.subsession;
    RTPSource* rtp = subsession.rtpSource();
    // Copied while the sink still exists, since it is closed further down.
    testbed::ReceiveCounts counts = item.sink->counts();
    if (status == 0) {
      std::printf("{\"index\": %u, \"medium\": ", item.index);
      PrintJsonString(subsession.mediumName());
      std::printf(", \"codec\": ");
      PrintJsonString(subsession.codecName());
      std::printf(
          ", \"frames\": %llu, \"pictures\": %llu, \"bytes\": %llu, \"truncated_bytes\": %llu, "
          "\"lost_packets\": %u, \"packets\": %u, \"file\": ",
          static_cast<unsigned long long>(counts.frames),
          static_cast<unsigned long long>(counts.pictures),
          static_cast<unsigned long long>(counts.bytes),
          static_cast<unsigned long long>(counts.truncated_bytes),
          rtp != nullptr ? rtp->receptionStats().packetsLost() : 0,
          rtp != nullptr ? rtp->receptionStats().packetsReceived : 0);
      PrintJsonString(item.path);
      std::printf("}\n");
    }
    // The sink stops reading before anything it reads from is closed: first the sink goes, then
    // the framer, and the subsession's own source with the session after the loop.
    item.sink->stopPlaying();
    Medium::close(item.sink);
    // Cleared so that the session does not keep a pointer to the closed sink.
    subsession.sink = nullptr;
    if (subsession.miscPtr != nullptr) {
      // The framer reads the subsession's source, which the subsession closes itself.
      Medium::close(static_cast<Medium*>(subsession.miscPtr));
      subsession.miscPtr = nullptr;
    }
  }
  std::fflush(stdout);
  // The session and client go before reclaim, which reports failure while media objects are still
  // registered in the environment. That prints a message but leaves the exit status alone. The
  // scheduler is deleted last, because the environment was built on it.
  Medium::close(session);
  Medium::close(client);
  if (!env->reclaim()) std::fprintf(stderr, "rtsp-receive: media still alive at exit\n");
  delete scheduler;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    PrintUsage();
    return 2;
  }
  return Run(options);
}
