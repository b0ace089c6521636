/*
 * Connects a sink to one source at a time; subclasses do the pulling in continuePlaying(). Playing
 * ends through stopPlaying(), which drops the callback unused, or through source closure, which
 * runs it.
 */
#include "rtsp/media_sink.h"

MediaSink::~MediaSink() { stopPlaying(); }

bool MediaSink::startPlaying(MediaSource& source, afterPlayingFunc* afterFunc,
                             void* afterClientData) {
  if (fSource != nullptr) {
    envir().setResultMsg("This sink is already being played");
    return false;
  }
  if (!sourceIsCompatibleWithUs(source)) {
    envir().setResultMsg("MediaSink::startPlaying(): source is not compatible!");
    return false;
  }
  fSource = static_cast<FramedSource*>(&source);
  fAfterFunc = afterFunc;
  fAfterClientData = afterClientData;
  return continuePlaying();
}

void MediaSink::stopPlaying() {
  if (fSource != nullptr) fSource->stopGettingFrames();
  fSource = nullptr;
  fAfterFunc = nullptr;
}

void MediaSink::onSourceClosure(void* clientData) {
  static_cast<MediaSink*>(clientData)->onSourceClosure();
}

void MediaSink::onSourceClosure() {
  fSource = nullptr;
  // The callback is copied and cleared before it runs, so it may start this sink again or delete
  // it.
  afterPlayingFunc* afterFunc = fAfterFunc;
  fAfterFunc = nullptr;
  if (afterFunc != nullptr) afterFunc(fAfterClientData);
}
