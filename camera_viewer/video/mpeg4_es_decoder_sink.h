#pragma once
// The media sink for a subsession whose codec is "MP4V-ES" (RFC 3016), behind the RTSP
// library's MPEG4VideoStreamDiscreteFramer: one complete MPEG-4 part 2 frame per delivery.

#include <cstdint>
#include <string_view>
#include <vector>

#include "camera_viewer/video/whole_frame_decoder_sink.h"

// Largest SDP configuration the sink keeps.
inline constexpr size_t kMaxMpeg4ConfigBytes = 1024;

class Mpeg4ESDecoderSink : public WholeFrameDecoderSink {
 public:
  // A sink with a receive buffer of `bufferSize` bytes (1 byte to 16 MiB); sets the
  // statistics' video codec to 96. Null, with the environment's result message set, when the
  // size is out of range or the buffer cannot be allocated.
  static Mpeg4ESDecoderSink* createNew(UsageEnvironment& env, unsigned bufferSize,
                                       StreamStatistics* statistics);

  // The SDP's `config` (RFC 3016, 5.2: the visual object sequence and video object layer
  // headers in hexadecimal). The decoder starts with it when the first frame carries no video
  // object layer header of its own. False, keeping nothing, for text that is not an even
  // number of hexadecimal digits or longer than kMaxMpeg4ConfigBytes.
  bool SetSdpConfig(std::string_view hex);

 protected:
  Mpeg4ESDecoderSink(UsageEnvironment& env, StreamStatistics* statistics);
  std::vector<uint8_t> ConfigurationFor(const uint8_t* first_frame, size_t size) override;

 private:
  std::vector<uint8_t> fSdpConfig;
};
