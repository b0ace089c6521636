/*
 * Gives each open channel a thread that logs in to a host, asks for one picture at a time, decodes
 * it into a 320 x 240 frame buffer, stretches it onto the view and hands it to a recorder if one
 * is set. A lost connection is closed and the same thread logs in again, until a stop or a refused
 * login ends it. The UI thread steers it through atomics (mode, PTZ code, recorder id), the target
 * lock and the stop lock. Closing a channel joins the thread before the connection, decoder or
 * recording goes, because the thread uses them without a lock.
 */
#include "pull_dvr_viewer/channel/live_channel.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/window/clock.h"
#include "pull_dvr_viewer/protocol/pull_protocol.h"
#include "pull_dvr_viewer/recorder/avi_rate.h"
#include "pull_dvr_viewer/recorder/avi_recorder.h"

namespace kavrin {

namespace {

constexpr int kRetryConnectMs = 500;
constexpr int kAfterLostLoginMs = 200;
constexpr int kNoReplyPauseMs = 1000;
constexpr int kNoPicturePauseMs = 200;
// Paces every pass of the request loop, so a channel with nothing to send does not spin.
constexpr int kRequestPauseMs = 5;
constexpr auto kReplyWait = std::chrono::milliseconds(2000);
// NOTE: the login verdict is awaited at most this long; then the connection counts as lost.
constexpr auto kLoginWait = std::chrono::milliseconds(15000);
constexpr int kRequestSendTimeoutMs = 30000;

// A 40-byte header of a 320 x 240, 24-bit picture with the given compression.
BITMAPINFOHEADER FrameHeader(DWORD compression, DWORD image_size) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = kFrameWidth;
  // A positive height means bottom-up rows; XvidGetColorspace refuses a negative one.
  header.biHeight = kFrameHeight;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = compression;
  header.biSizeImage = image_size;
  return header;
}

}  // namespace

CLiveChannel::CLiveChannel(HWND view, int number, std::string host, std::string port,
                           std::string user_id, std::string password)
    : view_(view),
      number_(number),
      host_(std::move(host)),
      port_(std::move(port)),
      user_id_(std::move(user_id)),
      password_(std::move(password)),
      frame_(kFrameBufferBytes) {
  drawing_header_.bmiHeader = FrameHeader(BI_RGB, 0);
}

// The thread must have ended before the decoder is freed, since it may be inside XvidDecompress
// until the join.
CLiveChannel::~CLiveChannel() {
  Disconnect();
  XvidDecompressEnd(decoder_);
  XvidClose(decoder_);
  std::lock_guard lock(target_mutex_);
  if (dc_ != nullptr) ReleaseDC(view_, dc_);
}

// Refuses while an earlier thread is still unjoined, even one that ended by itself after a refused
// login; Disconnect has to come first.
bool CLiveChannel::Connect() {
  if (thread_.joinable()) return false;
  connection_ = std::make_unique<CVideoConnection>(number_, user_id_, password_);
  input_header_ = FrameHeader(FourCc("XVID"), 0);
  // 320 x 240 x 3 = 230,400 bytes. A row is 960 bytes, already a multiple of four, so the bitmap
  // needs no row padding.
  output_header_ = FrameHeader(BI_RGB, kFrameWidth * kFrameHeight * 3);
  // Disconnect leaves the decoder alone, so a later Connect reuses it.
  if (decoder_ == nullptr) {
    decoder_ = XvidOpen(75, 30);
    if (decoder_ != nullptr) XvidDecompressBegin(decoder_, &input_header_, &output_header_);
  }
  {
    // NOTE: the stop flag is cleared here, before the thread exists, so that a close that
    // comes early is never lost.
    std::lock_guard lock(stop_mutex_);
    stop_ = false;
  }
  thread_ = std::thread([this] { ChannelThread(); });
  return true;
}

// The order matters: the flag goes up first, then each kind of wait is broken (socket, pause,
// reply), then the join, and only then is the connection destroyed. A second call finds no thread
// and no connection and does nothing.
void CLiveChannel::Disconnect() {
  {
    std::lock_guard lock(stop_mutex_);
    stop_ = true;
    if (connection_ != nullptr) connection_->Abort();
  }
  stop_event_.notify_all();
  if (connection_ != nullptr) connection_->Wake();
  if (thread_.joinable()) thread_.join();
  if (connection_ != nullptr) {
    connection_->Close();
    connection_.reset();
  }
}

// The flag is the wait's predicate, so a stop set before the call returns false at once and a
// spurious wake-up does not shorten the pause.
bool CLiveChannel::Pause(int milliseconds) {
  std::unique_lock lock(stop_mutex_);
  // A pause of 0 only looks at the flag: a wait that has already timed out still costs a
  // system call on every picture.
  if (milliseconds <= 0) return !stop_;
  return !stop_event_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                               [this] { return stop_; });
}

void CLiveChannel::SetTarget(HDC dc, int x, int y, int width, int height) {
  HDC previous = nullptr;
  {
    std::lock_guard lock(target_mutex_);
    previous = dc_;
    dc_ = dc;
    target_ = {x, y, x + width, y + height};
  }
  // Released only after the replacement, outside the lock the channel thread draws under.
  if (previous != nullptr) ReleaseDC(view_, previous);
}

void CLiveChannel::StartRecording(int recording_id, std::string path, ULONGLONG start_ms) {
  recording_path_ = std::move(path);
  recording_start_ms_ = start_ms;
  // Stored last, because a non-zero id is what makes the channel thread start writing frames.
  recording_id_ = recording_id;
}

// Reads and clears in one step, so a second call gets 0 and does not end the same recording twice.
int CLiveChannel::TakeRecording() { return recording_id_.exchange(0); }

void CLiveChannel::QueuePtzCommand(int camera, int code) {
  // The channel stays in this mode afterwards and asks for no pictures until SetMode changes it.
  mode_ = Mode::kPtz;
  ptz_camera_ = camera;
  // Stored after the camera, so the thread that takes this code finds its camera already set. A
  // negative code would count as none.
  pending_code_.exchange(code);
}

bool CLiveChannel::DecodeFrame() {
  bool decoded = false;
  connection_->WithPicture([&](std::span<const uint8_t> picture) {
    if (picture.empty()) return;
    if (decoder_ == nullptr) {
      decoded = true;  // without a decoder the previous picture is drawn again
      return;
    }
    // The decoder takes the input length from this field and refuses 0 or more than
    // kMaxInputBytes.
    input_header_.biSizeImage = static_cast<DWORD>(picture.size());
    DecodeRequest request{.input_header = &input_header_,
                          .input = picture.data(),
                          .output_header = &output_header_,
                          .output = frame_.data()};
    decoded = XvidDecompress(decoder_, request) == kXvidOk;
  });
  return decoded;
}

bool CLiveChannel::Draw() {
  // Held through the whole blit, so SetTarget cannot release the device context while it is being
  // drawn on.
  std::lock_guard lock(target_mutex_);
  if (dc_ == nullptr) return false;
  SetStretchBltMode(dc_, COLORONCOLOR);
  if (!IsWindow(view_) || !IsWindowVisible(view_)) return false;
  // A bottom-up 24-bit picture: the first coded row lands at the bottom of the target.
  return StretchDIBits(dc_, target_.left, target_.top, target_.right - target_.left,
                       target_.bottom - target_.top, 0, 0, kFrameWidth, kFrameHeight, frame_.data(),
                       &drawing_header_, DIB_RGB_COLORS, SRCCOPY) != 0;
}

// Returns on a stop or a lost connection alike; ChannelThread tells them apart by looking at the
// stop flag.
void CLiveChannel::RunRequests() {
  const auto request = MakeImageRequest(number_);
  while (connection_->GetState() != kStateDisconnected) {
    if (!Pause(kRequestPauseMs)) return;
    const Mode mode = mode_.load();
    if (mode == Mode::kPtz) {
      // Taking the code leaves -1 behind, so one queued code is sent at most once.
      const int32_t code = pending_code_.exchange(-1);
      if (code >= 0) connection_->Send(MakePtzCommand(ptz_camera_, code), kRequestSendTimeoutMs);
      continue;
    }
    if (mode != Mode::kCamera || number_ > 15) continue;
    connection_->BeginRequest();
    connection_->Send(request, kRequestSendTimeoutMs);
    // A missing reply does not drop the connection: after 2000 ms of waiting, 1000 ms of pause and
    // the 5 ms at the loop's top, the picture is asked for again.
    if (connection_->WaitReply(kReplyWait) == CVideoConnection::Wait::kTimedOut) {
      if (!Pause(kNoReplyPauseMs)) return;
      continue;
    }
    // Disconnect also wakes the reply wait, so the end of the wait need not mean that a picture
    // came.
    if (!Pause(0)) return;
    if (DecodeFrame()) {
      Draw();
      // Draw's result is ignored, so recording goes on while the view is hidden. The id is loaded
      // once, so the test and the write use the same value.
      const int recording = recording_id_.load();
      if (recording != 0) {
        WriteRecorderFrame(recording, std::span<const uint8_t>(frame_), /*time_stamp=*/false);
      }
    } else if (!Pause(kNoPicturePauseMs)) {
      return;
    }
  }
}

void CLiveChannel::ChannelThread() {
  for (;;) {
    {
      // Under the stop lock, so that a stop either comes before this (and ends the thread
      // here) or after it (and aborts the connect and wakes the waits that follow).
      std::lock_guard lock(stop_mutex_);
      if (stop_) return;
      connection_->ClearAbort();
      connection_->ResetLogin();
    }
    if (!connection_->Connect(host_, port_, AF_INET, SOCK_STREAM) ||
        !connection_->StartReceiveThread()) {
      connection_->Close();
      if (!Pause(kRetryConnectMs)) return;
      continue;
    }
    const auto verdict = connection_->WaitReply(kLoginWait);
    if (!Pause(0)) return;
    const int32_t state = connection_->GetState();
    // Checked before the login state, since the wait can also end because the connection dropped;
    // both cases are retried.
    if (verdict == CVideoConnection::Wait::kTimedOut || state == kStateDisconnected) {
      connection_->Close();
      if (!Pause(kAfterLostLoginMs)) return;
      continue;
    }
    if (state != kStateLoggedIn) {
      // Refused or failed: the channel ends for good; the connection goes.
      connection_->Close();
      return;
    }
    RunRequests();
    // On a stop the connection is left for Disconnect to close after the join; after a loss it is
    // closed here and the next login starts without a pause.
    if (!Pause(0)) return;
    connection_->Close();
  }
}

ChannelList::~ChannelList() { CloseAll(); }

bool ChannelList::OpenChannel(HWND view, int number, const std::string& host,
                              const std::string& port, const std::string& user_id,
                              const std::string& password) {
  // Keeps numbers unique in the list. The old channel is gone even if the new one then fails to
  // start.
  CloseChannel(number);
  auto channel = std::make_unique<CLiveChannel>(view, number, host, port, user_id, password);
  if (!channel->Connect()) return false;
  // The thread already runs in kCamera mode at this point; the number_ > 15 test in RunRequests
  // keeps these channels from asking for pictures until the mode is set.
  if (number == 17) channel->SetMode(CLiveChannel::Mode::kPtz);
  if (number == 18) channel->SetMode(CLiveChannel::Mode::kChannel18);
  if (number == 19) channel->SetMode(CLiveChannel::Mode::kChannel19);
  channels_.push_back(std::move(channel));
  return true;
}

void ChannelList::CloseChannel(int number) {
  auto found = std::find_if(channels_.begin(), channels_.end(),
                            [number](const auto& channel) { return channel->number() == number; });
  if (found == channels_.end()) return;
  // Moved out before the erase, so the channel outlives its list entry and its path and start time
  // can still be read below.
  std::unique_ptr<CLiveChannel> channel = std::move(*found);
  channels_.erase(found);
  // Joined first, so no frame can reach the recorder once it is closed; the frame rate is then
  // corrected in the closed file.
  channel->Disconnect();
  const int recording = channel->TakeRecording();
  if (recording != 0) {
    CloseRecorder(recording);
    FixAviFrameRate(channel->recording_path(), channel->recording_start_ms(), GetTickCount64());
  }
}

void ChannelList::CloseAll() {
  while (!channels_.empty()) CloseChannel(channels_.back()->number());
}

// Takes over the device context whether or not the channel is open, so the caller must not release
// it.
void ChannelList::SetChannelTarget(int number, HDC dc, int x, int y, int width, int height) {
  for (auto& channel : channels_) {
    if (channel->number() == number) {
      channel->SetTarget(dc, x, y, width, height);
      return;
    }
  }
  // Nobody takes the device context: give it back.
  if (dc != nullptr) ReleaseDC(nullptr, dc);
}

// A code for a channel that is not open is dropped.
void ChannelList::QueuePtzCommand(int number, int camera, int code) {
  for (auto& channel : channels_) {
    if (channel->number() == number) channel->QueuePtzCommand(camera, code);
  }
}

int ChannelList::CameraChannel() const {
  for (const auto& channel : channels_) {
    if (channel->number() >= 0 && channel->number() <= 16) return channel->number();
  }
  return -1;
}

CLiveChannel* ChannelList::Find(int number) const {
  for (const auto& channel : channels_) {
    if (channel->number() == number) return channel.get();
  }
  return nullptr;
}

bool ChannelList::Has(int number) const {
  return std::any_of(channels_.begin(), channels_.end(),
                     [number](const auto& channel) { return channel->number() == number; });
}

}  // namespace kavrin
