/*
 * Sits between an input source and a reader, letting the input write straight into the reader's
 * buffer. Each delivery is inspected in place for leading configuration headers, then passed on
 * with its size, timing and loss flag unchanged. One delivery is taken as one whole picture.
 */
#include "rtsp/mpeg4_framer.h"

namespace {

// ISO/IEC 14496-2, 6.2.1 and table 6-3: the VOP start code.
constexpr uint8_t kVopStartCode = 0xb6;

}  // namespace

MPEG4VideoStreamDiscreteFramer* MPEG4VideoStreamDiscreteFramer::createNew(
    UsageEnvironment& env, FramedSource* inputSource) {
  if (inputSource == nullptr) {
    env.setResultMsg("MPEG4VideoStreamDiscreteFramer: no input source");
    return nullptr;
  }
  return new MPEG4VideoStreamDiscreteFramer(env, inputSource);
}

void MPEG4VideoStreamDiscreteFramer::doGetNextFrame() {
  // The input's closure is forwarded as this framer's own closure, so the reader downstream learns
  // of it.
  fInputSource->getNextFrame(fTo, fMaxSize, afterGettingFrame, this, FramedSource::handleClosure,
                             this);
}

void MPEG4VideoStreamDiscreteFramer::afterGettingFrame(void* clientData, unsigned frameSize,
                                                       unsigned numTruncatedBytes,
                                                       struct timeval presentationTime,
                                                       unsigned durationInMicroseconds) {
  static_cast<MPEG4VideoStreamDiscreteFramer*>(clientData)
      ->afterGettingFrame1(frameSize, numTruncatedBytes, presentationTime, durationInMicroseconds);
}

void MPEG4VideoStreamDiscreteFramer::afterGettingFrame1(unsigned frameSize,
                                                        unsigned numTruncatedBytes,
                                                        struct timeval presentationTime,
                                                        unsigned durationInMicroseconds) {
  // Configuration headers (visual object sequence 0xb0, visual object 0xb5, video object
  // 0x00-0x1f, video object layer 0x20-0x2f) that precede the first VOP are kept.
  if (frameSize >= 4 && fTo[0] == 0 && fTo[1] == 0 && fTo[2] == 1 && fTo[3] != kVopStartCode) {
    // Without a VOP in the frame, the whole frame is configuration. With one at offset 30, bytes 0
    // to 29 are kept.
    unsigned end = frameSize;
    // Written as i + 3 < frameSize because the sizes are unsigned and a subtraction could wrap.
    for (unsigned i = 0; i + 3 < frameSize; ++i) {
      if (fTo[i] == 0 && fTo[i + 1] == 0 && fTo[i + 2] == 1 && fTo[i + 3] == kVopStartCode) {
        end = i;
        break;
      }
    }
    fConfig.assign(fTo, fTo + end);
  }
  fPictureEndMarker = true;
  fPacketLossPreceded = fInputSource->fPacketLossPreceded;
  fFrameSize = frameSize;
  fNumTruncatedBytes = numTruncatedBytes;
  fPresentationTime = presentationTime;
  fDurationInMicroseconds = durationInMicroseconds;
  // Comes last, so the result fields are all set before the frame is handed on.
  afterGetting(this);
}
