/*
 * Runs the request cycle of a frame source: getNextFrame() stores the reader's buffer and
 * callbacks, sets the awaiting flag and calls the subclass's doGetNextFrame(). The cycle ends
 * through afterGetting() with a frame, through handleClosure() when the source ends, or through
 * stopGettingFrames(), which itself calls neither reader callback. Each of these clears the flag
 * first, which opens the way for the next request.
 */
#include "rtsp/framed_source.h"

FramedSource::FramedSource(UsageEnvironment& env) : MediaSource(env), fPacketLossPreceded(0) {}

FramedSource::~FramedSource() = default;

void FramedSource::getNextFrame(unsigned char* to, unsigned maxSize,
                                afterGettingFunc* afterGettingFunc, void* afterGettingClientData,
                                onCloseFunc* onCloseFunc, void* onCloseClientData) {
  // Returning early leaves the pending request's buffer and callbacks as they were.
  if (fIsCurrentlyAwaitingData) {
    envir() << "FramedSource::getNextFrame(): attempting to read more than once at the same "
               "time!\n";
    return;
  }
  fTo = to;
  fMaxSize = maxSize;
  fNumTruncatedBytes = 0;
  fDurationInMicroseconds = 0;
  fAfterGettingFunc = afterGettingFunc;
  fAfterGettingClientData = afterGettingClientData;
  fOnCloseFunc = onCloseFunc;
  fOnCloseClientData = onCloseClientData;
  fIsCurrentlyAwaitingData = true;
  doGetNextFrame();
}

void FramedSource::stopGettingFrames() {
  fIsCurrentlyAwaitingData = false;
  doStopGettingFrames();
}

void FramedSource::handleClosure(void* clientData) {
  static_cast<FramedSource*>(clientData)->handleClosure();
}

void FramedSource::handleClosure() {
  fIsCurrentlyAwaitingData = false;
  if (fOnCloseFunc != nullptr) fOnCloseFunc(fOnCloseClientData);
}

void FramedSource::afterGetting(FramedSource* source) {
  // Cleared before the callback because the reader may ask for its next frame from inside it, and
  // that request would otherwise be refused.
  source->fIsCurrentlyAwaitingData = false;
  if (source->fAfterGettingFunc != nullptr) {
    source->fAfterGettingFunc(source->fAfterGettingClientData, source->fFrameSize,
                              source->fNumTruncatedBytes, source->fPresentationTime,
                              source->fDurationInMicroseconds);
  }
}

// The input is borrowed and may already be gone; it is not touched here.
FramedFilter::~FramedFilter() = default;

void FramedFilter::doStopGettingFrames() {
  // The filter's request may have led to one on its input, so cancelling is passed on.
  if (fInputSource != nullptr) fInputSource->stopGettingFrames();
}
