#pragma once

#include <sys/time.h>

#include "rtsp/medium.h"

class MediaSource : public Medium {
 public:
  bool isSource() const override { return true; }
  virtual char const* MIMEtype() const { return "application/OCTET-STREAM"; }

 protected:
  explicit MediaSource(UsageEnvironment& env) : Medium(env) {}
};

// A source that hands out one frame per getNextFrame() call, asynchronously.
class FramedSource : public MediaSource {
 public:
  typedef void afterGettingFunc(void* clientData, unsigned frameSize, unsigned numTruncatedBytes,
                                struct timeval presentationTime, unsigned durationInMicroseconds);
  typedef void onCloseFunc(void* clientData);

  // Asks for the next frame into `to` (at most maxSize bytes; the rest is counted in
  // numTruncatedBytes). `afterGettingFunc` runs from the event loop once a frame is there;
  // `onCloseFunc` runs when the source ends. One request at a time: a second request while
  // one is pending is a caller's bug and is ignored with a message.
  void getNextFrame(unsigned char* to, unsigned maxSize, afterGettingFunc* afterGettingFunc,
                    void* afterGettingClientData, onCloseFunc* onCloseFunc,
                    void* onCloseClientData);
  // Cancels the pending request, if any.
  void stopGettingFrames();
  bool isCurrentlyAwaitingData() const { return fIsCurrentlyAwaitingData; }

  // Ends the source: the reader's onCloseFunc runs. `clientData` is the FramedSource.
  static void handleClosure(void* clientData);
  void handleClosure();
  // Hands the completed frame (fFrameSize, fNumTruncatedBytes, fPresentationTime ...) to
  // the reader.
  static void afterGetting(FramedSource* source);

  virtual unsigned maxFrameSize() const { return 0; }

  // 1 when packet loss preceded the last packet of the frame just delivered (RTP sources set
  // it per packet taken); 0 from construction on.
  int fPacketLossPreceded;

 protected:
  explicit FramedSource(UsageEnvironment& env);
  ~FramedSource() override;

  virtual void doGetNextFrame() = 0;
  virtual void doStopGettingFrames() {}

  unsigned char* fTo = nullptr;
  unsigned fMaxSize = 0;
  unsigned fFrameSize = 0;
  unsigned fNumTruncatedBytes = 0;
  struct timeval fPresentationTime = {};
  unsigned fDurationInMicroseconds = 0;

 private:
  afterGettingFunc* fAfterGettingFunc = nullptr;
  void* fAfterGettingClientData = nullptr;
  onCloseFunc* fOnCloseFunc = nullptr;
  void* fOnCloseClientData = nullptr;
  bool fIsCurrentlyAwaitingData = false;
};

// A source that reads from another source. The input is borrowed: whoever created it (for
// a subsession's read source, the subsession) closes it, after the filter.
class FramedFilter : public FramedSource {
 public:
  FramedSource* inputSource() const { return fInputSource; }

 protected:
  FramedFilter(UsageEnvironment& env, FramedSource* inputSource)
      : FramedSource(env), fInputSource(inputSource) {}
  ~FramedFilter() override;
  void doStopGettingFrames() override;

  FramedSource* fInputSource;
};
