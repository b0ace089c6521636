#pragma once
// The media sink for a subsession whose codec is "H264" (RFC 6184): the RTP source delivers
// one NAL unit per frame without a start code. The sink rebuilds Annex-B units, keeps the
// latest sequence and picture parameter sets, starts the kit's H.264 decoder with them, decodes
// every later NAL unit, holds pictures back after packet loss until the next IDR picture, and
// hands each picture with the recording's EncodedFrameInfo to PresentFrame. It runs on the
// session thread inside the event loop.

#include <cstdint>
#include <string_view>
#include <vector>

#include "camera_viewer/kit/h264_video_decoder.h"
#include "camera_viewer/kit/media_data.h"
#include "camera_viewer/kit/video_data.h"
#include "camera_viewer/video/video_decoder_sink.h"

// Largest parameter set the sink stores (start code included); longer ones are refused.
inline constexpr size_t kMaxParameterSetBytes = 1024;

class H264DecoderSink : public VideoDecoderSink {
 public:
  // A sink with a receive buffer of `bufferSize` bytes (5 to 16 MiB + 4); sets the statistics'
  // video codec to 102. Null, with the environment's result message set, when the size is out
  // of range or the buffer cannot be allocated. `statistics` is borrowed and may be null.
  static H264DecoderSink* createNew(UsageEnvironment& env, unsigned bufferSize,
                                    StreamStatistics* statistics);

  // The SDP's sprop-parameter-sets (RFC 6184, 8.1: base64 NAL units separated by commas).
  // When the decoder starts, they stand in for an SPS or PPS that has not arrived in band.
  // Sets that do not decode, are not type 7 or 8, or exceed kMaxParameterSetBytes are left
  // out. Returns how many sets were taken.
  int SetSdpParameterSets(std::string_view sprop);

 protected:
  H264DecoderSink(UsageEnvironment& env, StreamStatistics* statistics);
  ~H264DecoderSink() override;
  bool continuePlaying() override;

 private:
  enum class StartResult { kStarted, kWaiting, kFailed };

  static void afterGettingFrame(void* clientData, unsigned frameSize, unsigned numTruncatedBytes,
                                struct timeval presentationTime, unsigned durationInMicroseconds);
  void afterGettingFrame1(unsigned frameSize);
  void StoreParameterSet(uint8_t nal_type, const uint8_t* unit, size_t length);
  StartResult StartDecoder();
  KitStatus Decode(size_t length);
  // The decoded picture packed as one I420 picture while full screen is on, else null.
  const uint8_t* FullScreenI420();
  const std::vector<uint8_t>& ActiveSps() const;
  const std::vector<uint8_t>& ActivePps() const;

  // Its first four bytes are 00 00 00 01 for the whole life of the sink; each NAL unit is
  // written right behind them.
  std::unique_ptr<uint8_t[]> fReceiveBuffer;
  unsigned fReceiveBufferSize = 0;
  H264VideoDecoder fDecoder;
  MediaData fInput;
  VideoData fOutput;
  bool fStarted = false;
  bool fWaitingForIdr = true;
  // Parameter sets with their start code: the latest in band and the SDP's.
  std::vector<uint8_t> fSps;
  std::vector<uint8_t> fPps;
  std::vector<uint8_t> fSdpSps;
  std::vector<uint8_t> fSdpPps;
};
