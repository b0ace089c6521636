#pragma once

#include "rtsp/framed_source.h"

// A consumer of a source's frames. Subclasses ask for frames in continuePlaying().
class MediaSink : public Medium {
 public:
  typedef void afterPlayingFunc(void* clientData);

  bool isSink() const override { return true; }

  // Starts pulling from `source` (not owned). Fails with a result message when the sink
  // already plays or does not accept the source.
  bool startPlaying(MediaSource& source, afterPlayingFunc* afterFunc, void* afterClientData);
  // Stops pulling; the source's pending request is cancelled.
  virtual void stopPlaying();
  FramedSource* source() const { return fSource; }

  // Ends playing because the source closed; `clientData` is the sink.
  static void onSourceClosure(void* clientData);
  void onSourceClosure();

 protected:
  explicit MediaSink(UsageEnvironment& env) : Medium(env) {}
  ~MediaSink() override;

  virtual bool sourceIsCompatibleWithUs(MediaSource& source) { return source.isSource(); }
  virtual bool continuePlaying() = 0;

  FramedSource* fSource = nullptr;

 private:
  afterPlayingFunc* fAfterFunc = nullptr;
  void* fAfterClientData = nullptr;
};
