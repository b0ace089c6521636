#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "rtsp/media_sink.h"

class MediaSubsession;

namespace testbed {

// How a subsession's frames are written: H.264 NAL units get Annex-B start codes (the SDP's
// parameter sets first), MPEG-4 frames follow the SDP's configuration, JPEG pictures and
// audio payloads are written as they come.
enum class FrameLayout { kAnnexB, kMpeg4Elementary, kAsIs };

struct ReceiveCounts {
  uint64_t frames = 0;
  // Pictures among the frames: H.264 slices that start a picture; every frame otherwise.
  uint64_t pictures = 0;
  uint64_t bytes = 0;
  uint64_t truncated_bytes = 0;
};

// A sink that counts every frame of its source and appends it to a file (or only counts).
class ReceiveSink : public MediaSink {
 public:
  // `path` empty: count only. Returns nullptr (result message set) when the file cannot be
  // opened. `header` is written before the first frame.
  static ReceiveSink* createNew(UsageEnvironment& env, std::string const& path, FrameLayout layout,
                                std::vector<uint8_t> header, unsigned bufferSize);
  ReceiveCounts const& counts() const { return counts_; }

  // The file's extension and layout for an RTP codec name ("H264", "MP4V-ES" ...).
  static char const* extensionFor(char const* codecName);
  static FrameLayout layoutFor(char const* codecName);
  // What precedes the first frame: the SDP's parameter sets (H.264, each with a start code)
  // or configuration (MPEG-4); nothing for the others.
  static std::vector<uint8_t> headerFor(MediaSubsession const& subsession);

 protected:
  ReceiveSink(UsageEnvironment& env, FILE* file, FrameLayout layout, std::vector<uint8_t> header,
              unsigned bufferSize);
  ~ReceiveSink() override;
  bool continuePlaying() override;

 private:
  static void afterGettingFrame(void* clientData, unsigned frameSize, unsigned numTruncatedBytes,
                                struct timeval presentationTime, unsigned durationInMicroseconds);
  void afterGettingFrame1(unsigned frameSize, unsigned numTruncatedBytes);

  FILE* file_;  // owned; null when only counting
  FrameLayout layout_;
  std::vector<uint8_t> header_;
  std::vector<uint8_t> buffer_;
  ReceiveCounts counts_;
};

}  // namespace testbed
