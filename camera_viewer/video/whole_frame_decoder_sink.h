#pragma once
// The shape the MPEG-4 and Motion JPEG sinks share: every frame is a complete picture written
// at the start of the receive buffer; the first frame starts the decoder and is decoded too;
// there is no waiting after packet loss.

#include <cstdint>
#include <memory>
#include <vector>

#include "camera_viewer/kit/media_data.h"
#include "camera_viewer/kit/video_data.h"
#include "camera_viewer/kit/video_decoder.h"
#include "camera_viewer/video/video_decoder_sink.h"

// What tells the two sinks apart.
struct WholeFrameSinkTraits {
  const char* name;  // class name, for the truncation message
  uint8_t codec;     // 96 or 26
  StreamType stream_type;
  ClipSize clip;
  bool report_decode_errors;  // print "error" for a refused frame
};

class WholeFrameDecoderSink : public VideoDecoderSink {
 protected:
  using Traits = WholeFrameSinkTraits;

  WholeFrameDecoderSink(UsageEnvironment& env, StreamStatistics* statistics, const Traits& traits,
                        std::unique_ptr<VideoDecoder> decoder);
  ~WholeFrameDecoderSink() override;

  // Allocates the receive buffer (1 byte to 16 MiB); false when out of range or out of memory.
  bool AllocateReceiveBuffer(unsigned bufferSize);
  bool continuePlaying() override;

  // The configuration to start the decoder with, given the first frame; empty for none.
  virtual std::vector<uint8_t> ConfigurationFor(const uint8_t* first_frame, size_t size) {
    (void)first_frame;
    (void)size;
    return {};
  }

 private:
  static void afterGettingFrame(void* clientData, unsigned frameSize, unsigned numTruncatedBytes,
                                struct timeval presentationTime, unsigned durationInMicroseconds);
  void afterGettingFrame1(unsigned frameSize, unsigned numTruncatedBytes);
  bool StartDecoder(size_t first_frame_size);

  const Traits fTraits;
  std::unique_ptr<VideoDecoder> fDecoder;
  std::unique_ptr<uint8_t[]> fReceiveBuffer;
  unsigned fReceiveBufferSize = 0;
  MediaData fInput;
  VideoData fOutput;
  bool fStarted = false;
};
