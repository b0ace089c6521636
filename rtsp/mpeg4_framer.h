#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "rtsp/framed_source.h"

// Passes MPEG-4 Visual frames through one by one (ISO/IEC 14496-2), noting the
// configuration (VOS/VO/VOL headers) that precedes the first picture and the VOL's
// time-increment resolution, so sinks can ask for them.
class MPEG4VideoStreamDiscreteFramer : public FramedFilter {
 public:
  // `inputSource` is borrowed and must outlive the framer.
  static MPEG4VideoStreamDiscreteFramer* createNew(UsageEnvironment& env,
                                                   FramedSource* inputSource);
  // The bytes before the first VOP start code of the first frame that had them.
  std::span<const uint8_t> configBytes() const { return fConfig; }
  bool pictureEndMarker() const { return fPictureEndMarker; }

 protected:
  MPEG4VideoStreamDiscreteFramer(UsageEnvironment& env, FramedSource* inputSource)
      : FramedFilter(env, inputSource) {}
  void doGetNextFrame() override;

 private:
  static void afterGettingFrame(void* clientData, unsigned frameSize, unsigned numTruncatedBytes,
                                struct timeval presentationTime, unsigned durationInMicroseconds);
  void afterGettingFrame1(unsigned frameSize, unsigned numTruncatedBytes,
                          struct timeval presentationTime, unsigned durationInMicroseconds);
  std::vector<uint8_t> fConfig;
  bool fPictureEndMarker = false;
};
