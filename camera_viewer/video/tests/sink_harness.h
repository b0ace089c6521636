#pragma once
// What the sink tests share: a scripted source that delivers prepared units from the event
// loop, a control window that logs the presenter's messages, a connection block and a view on
// memory surfaces, and picture comparison against reference frames.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "camera_viewer/connection_context.h"
#include "camera_viewer/kit/tests/stream_units.h"
#include "camera_viewer/video/video_decoder_sink.h"
#include "camera_viewer/video/video_view.h"
#include "platform/gdi/gdi.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "rtsp/framed_source.h"
#include "rtsp/task_scheduler.h"
#include "rtsp/usage_environment.h"

namespace video_test {

using kit_test::Bytes;

struct Unit {
  Bytes bytes;
  bool loss = false;  // fPacketLossPreceded for this delivery
};

// Delivers `units` one per request, each from a zero-delay task of the event loop, and sets
// `*done` once a request finds nothing left.
class ScriptedSource : public FramedSource {
 public:
  static ScriptedSource* createNew(UsageEnvironment& env, std::vector<Unit> units,
                                   std::atomic<char>* done) {
    return new ScriptedSource(env, std::move(units), done);
  }
  // Runs before unit `index` is handed over.
  std::function<void(size_t index)> beforeDelivery;

 protected:
  ScriptedSource(UsageEnvironment& env, std::vector<Unit> units, std::atomic<char>* done)
      : FramedSource(env), units_(std::move(units)), done_(done) {}
  ~ScriptedSource() override { envir().taskScheduler().unscheduleDelayedTask(task_); }

  void doGetNextFrame() override {
    if (next_ >= units_.size()) {
      *done_ = 1;
      return;
    }
    task_ = envir().taskScheduler().scheduleDelayedTask(0, Deliver, this);
  }

 private:
  static void Deliver(void* client_data) {
    auto* self = static_cast<ScriptedSource*>(client_data);
    self->task_ = nullptr;
    const size_t index = self->next_++;
    if (self->beforeDelivery) self->beforeDelivery(index);
    const Unit& unit = self->units_[index];
    const size_t size = std::min<size_t>(unit.bytes.size(), self->fMaxSize);
    if (size > 0) std::memcpy(self->fTo, unit.bytes.data(), size);
    self->fFrameSize = static_cast<unsigned>(size);
    self->fNumTruncatedBytes = static_cast<unsigned>(unit.bytes.size() - size);
    self->fPacketLossPreceded = unit.loss ? 1 : 0;
    afterGetting(self);
  }

  std::vector<Unit> units_;
  size_t next_ = 0;
  std::atomic<char>* done_;
  TaskToken task_ = nullptr;
};

struct LoggedMessage {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

inline std::vector<LoggedMessage>& MessageLog() {
  static std::vector<LoggedMessage> log;
  return log;
}

inline LRESULT LoggingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message >= 0x8000 && message < 0x9000) {
    MessageLog().push_back({message, wparam, lparam});
    return 0;
  }
  return DefWindowProc(window, message, wparam, lparam);
}

// A hidden control window on the calling thread; the presenter's SendNotifyMessage to it runs
// the logging procedure at once.
inline HWND MakeControlWindow(int width, int height) {
  static const bool registered = [] {
    WNDCLASS window_class{};
    window_class.lpfnWndProc = LoggingProc;
    window_class.lpszClassName = "VideoTestControl";
    return RegisterClass(&window_class) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowEx(0, "VideoTestControl", "", 0, 0, 0, width, height, nullptr, nullptr,
                        nullptr, nullptr);
}

inline int CountMessages(UINT message) {
  int count = 0;
  for (const LoggedMessage& logged : MessageLog()) count += logged.message == message ? 1 : 0;
  return count;
}

// The scheduler, environment, connection block and view of one session, on memory surfaces.
// With the motion-detection mode on, the presenter sends 0x8082 once per presented picture,
// which the tests count.
class SinkHarness {
 public:
  SinkHarness() {
    MessageLog().clear();
    scheduler_ = BasicTaskScheduler::createNew();
    env_ = BasicUsageEnvironment::createNew(*scheduler_);
    window_ = MakeControlWindow(1920, 1088);
    view.controlWindow = window_;
    view.windowDeviceContext = window_ != nullptr ? GetDC(window_) : nullptr;
    view.motionDetectionMode.store(1);
    view.noFrameCounter = &context.statistics.secondsWithoutFrame;
    context.view = &view;
    context.frameHeader = &view.frameHeader.bmiHeader;
    context.mirror = &mirror;
    context.verticalFlip = &verticalFlip;
  }
  ~SinkHarness() {
    if (window_ != nullptr) DestroyWindow(window_);
    ReleaseVideoSurfaces(&view);
    env_->reclaim();
    delete scheduler_;
  }
  SinkHarness(const SinkHarness&) = delete;
  SinkHarness& operator=(const SinkHarness&) = delete;

  UsageEnvironment& env() { return *env_; }

  // Plays `units` through `sink` (taking ownership of both for the run, closing them after)
  // until the units are used up or 20 seconds have passed. `before` runs before each unit.
  // `framer` wraps the scripted source when given (the MPEG-4 framer).
  void Play(VideoDecoderSink* sink, std::vector<Unit> units,
            std::function<void(size_t)> before = nullptr,
            FramedSource* (*make_framer)(UsageEnvironment&, FramedSource*) = nullptr) {
    ScriptedSource* source = ScriptedSource::createNew(*env_, std::move(units), doneFlag());
    source->beforeDelivery = std::move(before);
    FramedSource* framer = make_framer != nullptr ? make_framer(*env_, source) : nullptr;
    sink->SetTargets(context);
    sink->startPlaying(framer != nullptr ? *framer : *source, nullptr, nullptr);
    RunLoop();
    Medium::close(sink);
    Medium::close(framer);
    Medium::close(source);
  }

  // Runs the event loop until a scripted source made with doneFlag() runs dry or 20 seconds
  // have passed, then keeps the published picture in lastPicture.
  void RunLoop() {
    TaskToken watchdog = scheduler_->scheduleDelayedTask(20'000'000, StopLoop, this);
    scheduler_->doEventLoop(&done_);
    scheduler_->unscheduleDelayedTask(watchdog);
    {
      std::lock_guard<std::mutex> guard(view.pictureLock);
      const uint8_t* picture = context.currentPicture.load();
      const BITMAPINFOHEADER& header = view.frameHeader.bmiHeader;
      lastPicture.clear();
      lastWidth = header.biWidth;
      lastHeight = header.biHeight;
      lastStep = (static_cast<size_t>(lastWidth) * 3 + 3) & ~size_t{3};
      if (picture != nullptr) lastPicture.assign(picture, picture + header.biSizeImage);
    }
  }

  std::atomic<char>* doneFlag() {
    done_ = 0;
    return &done_;
  }

  // The published picture as it stood at the end of the last run (empty when none was).
  Bytes lastPicture;
  size_t lastStep = 0;
  int lastWidth = 0;
  int lastHeight = 0;

  std::atomic<BOOL> mirror{FALSE};
  std::atomic<BOOL> verticalFlip{FALSE};
  ConnectionContext context;
  VideoView view;

 private:
  static void StopLoop(void* self) { static_cast<SinkHarness*>(self)->done_ = 1; }

  BasicTaskScheduler* scheduler_ = nullptr;
  BasicUsageEnvironment* env_ = nullptr;
  HWND window_ = nullptr;
  std::atomic<char> done_{0};
};

// Compares a presented picture (bottom-up BGR, rows `step` bytes apart) with a top-down bgr24
// reference frame, mapping each presented pixel to the reference pixel that Mirror and
// VerticalFlip put there. Returns the PSNR in dB (99 for identical pictures).
inline double PresentedPsnr(const uint8_t* presented, size_t step, const uint8_t* reference,
                            int width, int height, bool mirror, bool flip) {
  double squared = 0;
  for (int row = 0; row < height; ++row) {
    const int source_row = flip ? row : height - 1 - row;
    for (int column = 0; column < width; ++column) {
      const int source_column = mirror ? width - 1 - column : column;
      for (int c = 0; c < 3; ++c) {
        const double d =
            static_cast<double>(presented[row * step + column * 3 + c]) -
            reference[(static_cast<size_t>(source_row) * width + source_column) * 3 + c];
        squared += d * d;
      }
    }
  }
  if (squared == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * 3.0 * width * height / squared);
}

}  // namespace video_test
