#include "camera_viewer/audio_uploader.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <new>
#include <system_error>
#include <vector>

#include "camera_viewer/audio/g711.h"
#include "camera_viewer/audio/g726.h"
#include "camera_viewer/movani_ctrl.h"
#include "platform/sockets/winsock.h"
#include "platform/window/clock.h"
#include "platform/window/message_queue.h"

namespace {

// NOTE: bounded: toward an absent host a blocking connect waits about two minutes.
constexpr int kConnectLimitMs = 10000;
// A send that makes no progress gives up after this much of the platform clock.
constexpr uint64_t kSendLimitMs = 10000;
// How often a waiting send looks at the stop request.
constexpr int kSendPollMs = 50;
constexpr DWORD kEmptyRingSleepMs = 50;
constexpr int kHeaderNotSent = 1001;
constexpr WORD kSocketsVersion = 0x0002;  // 2.0, and no other

enum class Codec { kG726, kUlaw };
struct UploadFormat {
  Codec codec;
  int bit_rate;
  const char* content_type;
};

// AudioFormat, compared exactly.
UploadFormat FormatFor(const std::string& format) {
  if (format == "32KADPCM") return {Codec::kG726, 32000, "audio/32KADPCM"};
  if (format == "G723") return {Codec::kG726, 24000, "audio/G723"};
  return {Codec::kUlaw, 0, "audio/basic"};
}

// The first IPv4 address of `host` at `port`; false when it does not resolve.
bool Resolve(const std::string& host, int32_t port, sockaddr_in* address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &answer) != 0 || answer == nullptr) return false;
  bool found = false;
  for (const addrinfo* a = answer; a != nullptr && !found; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
      *address = *reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      address->sin_port = htons(static_cast<uint16_t>(port));
      found = true;
    }
  }
  freeaddrinfo(answer);
  return found;
}

// A non-blocking connect that waits at most kConnectLimitMs of real time.
bool ConnectWithin(int fd, const sockaddr_in& address) {
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  if (errno != EINPROGRESS) return false;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectLimitMs);
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd pfd{fd, POLLOUT, 0};
    const int ready = poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    int error = 0;
    socklen_t length = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
}

}  // namespace

std::string Base64Encode(std::string_view text) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  encoded.reserve((text.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= text.size(); i += 3) {
    const uint32_t group = static_cast<uint8_t>(text[i]) << 16 |
                           static_cast<uint8_t>(text[i + 1]) << 8 |
                           static_cast<uint8_t>(text[i + 2]);
    encoded += kAlphabet[group >> 18];
    encoded += kAlphabet[(group >> 12) & 63];
    encoded += kAlphabet[(group >> 6) & 63];
    encoded += kAlphabet[group & 63];
  }
  const size_t left = text.size() - i;
  if (left > 0) {
    uint32_t group = static_cast<uint8_t>(text[i]) << 16;
    if (left == 2) group |= static_cast<uint8_t>(text[i + 1]) << 8;
    encoded += kAlphabet[group >> 18];
    encoded += kAlphabet[(group >> 12) & 63];
    encoded += left == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    encoded += '=';
  }
  return encoded;
}

AudioUploader::AudioUploader(CMovaniCtrl* control) : control_(control) {}

std::unique_ptr<AudioUploader> AudioUploader::Create(CMovaniCtrl* control) {
  WSADATA data;
  if (WSAStartup(kSocketsVersion, &data) != 0) return nullptr;
  if (data.wVersion != kSocketsVersion) {
    WSACleanup();
    return nullptr;
  }
  std::unique_ptr<AudioUploader> uploader(new (std::nothrow) AudioUploader(control));
  if (uploader == nullptr) {
    WSACleanup();
    return nullptr;
  }
  uploader->sockets_started_ = true;  // Release ends the start, also when the capture fails
  uploader->capture_ = WaveInCapture::Create();
  if (uploader->capture_ == nullptr) return nullptr;
  return uploader;
}

AudioUploader::~AudioUploader() {
  Release();
  (void)WaveInCapture::Destroy(std::move(capture_));
}

void AudioUploader::Release() {
  Stop();
  password_.assign(password_.size(), '\0');
  password_.clear();
  user_.clear();
  if (sockets_started_) {
    sockets_started_ = false;
    WSACleanup();
  }
}

int AudioUploader::SetHost(std::string_view host) {
  host_ = host;
  return 0;
}

int AudioUploader::SetPort(int32_t port) {
  port_ = port;
  return 0;
}

int AudioUploader::SetUser(std::string_view user) {
  user_ = user;
  return 0;
}

int AudioUploader::SetPassword(std::string_view password) {
  password_.assign(password_.size(), '\0');
  password_ = password;
  return 0;
}

int AudioUploader::SetFormat(std::string_view format) {
  format_ = format;
  return 0;
}

int AudioUploader::Connect() {
  // A start while an upload runs leaves that upload alone.
  if (running_.load(std::memory_order_acquire)) return 0;
  // A thread that ended after a failure is collected before a new one takes its place.
  if (thread_.joinable()) thread_.join();
  // Non-blocking, so that the connect below keeps its own limit.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return 1;
  sockaddr_in address{};
  if (!Resolve(host_, port_, &address)) {
    close(fd);
    return 2;
  }
  // A camera that refuses or does not answer within the limit is reported to the page.
  if (!ConnectWithin(fd, address)) {
    close(fd);
    control_->ReportUploadFailure(kConnectFailed);
    return 3;
  }
  // Running is set before the thread exists, so a Stop right after is never lost.
  {
    std::lock_guard hold(socket_lock_);
    socket_ = fd;
  }
  report_window_ = control_->GetSafeHwnd();
  // NOTE: what the thread sends is fixed here, on the UI thread, so that setters called while
  // it runs (a second start) touch nothing it reads.
  upload_format_ = format_;
  request_header_ = BuildRequestHeader(FormatFor(upload_format_).content_type);
  running_.store(true, std::memory_order_release);
  try {
    thread_ = std::thread(&AudioUploader::ThreadProc, this);
  } catch (const std::system_error&) {
    // NOTE: a thread that cannot start ends the upload like a failed connection.
    running_.store(false, std::memory_order_release);
    CloseSocket();
    control_->ReportUploadFailure(kConnectFailed);
    return 3;
  }
  return 0;
}

int AudioUploader::Stop() {
  running_.store(false, std::memory_order_release);
  if (thread_.joinable()) thread_.join();
  CloseSocket();
  return 0;
}

bool AudioUploader::CloseSocket() {
  std::lock_guard hold(socket_lock_);
  if (socket_ < 0) return false;
  close(socket_);
  socket_ = -1;
  return true;
}

std::string AudioUploader::BuildRequestHeader(std::string_view content_type) const {
  std::string credentials = user_ + ":" + password_;
  std::string header =
      "POST /audio/transmit.cgi HTTP/1.1\r\nCache-Control: no-cache\r\nContent-Type: ";
  header += content_type;
  header += "\r\nAuthorization: Basic ";
  header += Base64Encode(credentials);
  header += "\r\n\r\n";
  credentials.assign(credentials.size(), '\0');
  return header;
}

int AudioUploader::Send(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return -1;
  int fd;
  {
    std::lock_guard hold(socket_lock_);
    fd = socket_;
  }
  // The socket is non-blocking: a send never waits, poll waits for room in short
  // steps, so a stop is noticed at once and the limit is kept on the platform clock.
  const uint64_t began = GetTickCount64();
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -2;
    const int left = static_cast<int>(bytes.size() - sent);
    if (GetTickCount64() - began > kSendLimitMs) return left;
    if (!running_.load(std::memory_order_acquire)) return left;
    pollfd pfd{fd, POLLOUT, 0};
    (void)poll(&pfd, 1, kSendPollMs);
  }
  return 0;
}

int AudioUploader::Run() {
  const UploadFormat format = FormatFor(upload_format_);
  G726State state{};
  if (format.codec == Codec::kG726) (void)G726Init(&state, format.bit_rate);
  // The header was built by Connect; the password in it is wiped once it is sent.
  const int header_result =
      Send({reinterpret_cast<const uint8_t*>(request_header_.data()), request_header_.size()});
  request_header_.assign(request_header_.size(), '\0');
  (void)capture_->Start();  // no microphone: connected, nothing sent
  if (header_result != 0) {
    capture_->Stop();
    return kHeaderNotSent;
  }
  // Each captured block is encoded and sent whole, until a stop or a failed send.
  std::vector<uint8_t> encoded;
  while (running_.load(std::memory_order_acquire)) {
    uint32_t count = 0;
    const uint8_t* block = capture_->GetBlock(&count);
    if (block == nullptr) {
      Sleep(kEmptyRingSleepMs);
      continue;
    }
    if (encoded.size() < count) encoded.resize(count);
    const auto* samples = reinterpret_cast<const int16_t*>(block);
    const int length =
        format.codec == Codec::kG726
            ? G726EncodeBuffer(&state, samples, static_cast<int>(count), encoded.data())
            : UlawEncodeBuffer(samples, static_cast<int>(count), encoded.data());
    if (length > 0) {
      const int result = Send({encoded.data(), static_cast<size_t>(length)});
      if (result != 0) {
        capture_->Stop();
        return result;
      }
    }
    capture_->ReleaseBlock();
  }
  capture_->Stop();
  return 0;
}

void AudioUploader::ThreadProc(AudioUploader* self) {
  const int result = self->Run();
  if (result == 0) return;
  // A failure after a user stop is the stop's: nothing to close here, nothing to report.
  if (!self->running_.exchange(false, std::memory_order_acq_rel)) return;
  if (!self->CloseSocket()) return;
  const LONG code = result < 0 ? kSocketError : kTimedOut;
  // The report is made on the UI thread; nothing is posted once the window is gone.
  if (self->report_window_ != nullptr) {
    ::PostMessage(self->report_window_, kMsgUploadFailed, static_cast<WPARAM>(code), 0);
  }
}
