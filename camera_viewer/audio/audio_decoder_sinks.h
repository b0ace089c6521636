#pragma once
// The media sinks of the sound subsessions: "PCMU" (G711DecoderSink) and "G726-32"
// (G726DecoderSink). Each pulls frames of at most 2048 bytes from its source, counts them into
// the connection's statistics, decodes them to 16-bit PCM at 8000 Hz and hands each block to
// PlayAudioBlock on the control's wave-out ring. They run on the session thread inside the
// event loop and allocate nothing after creation.

#include <cstdint>
#include <memory>

#include "camera_viewer/audio/g726.h"
#include "camera_viewer/connection_context.h"
#include "camera_viewer/wave_out_ring.h"
#include "rtsp/media_session.h"
#include "rtsp/media_sink.h"

// The session thread's maximum frame size for the sound sinks, in bytes.
inline constexpr unsigned kAudioSinkMaxFrameSize = 10000;
// Receive buffer: a longer frame arrives cut to this size.
inline constexpr unsigned kAudioSinkReceiveBytes = 2048;
// PCM buffer: room for the longest decoded frame (2048 G.726-32 bytes give 8192 PCM bytes).
inline constexpr unsigned kAudioSinkPcmBytes = 81920;

class AudioDecoderSink : public MediaSink {
 public:
  // The control's ring, set by the session thread right after creation; null: nothing is
  // played.
  WaveOutRing* waveOutRing = nullptr;

 protected:
  AudioDecoderSink(UsageEnvironment& env, unsigned max_frame_size, StreamStatistics* statistics);
  ~AudioDecoderSink() override;
  bool continuePlaying() override;
  // Decodes `size` bytes of the receive buffer into the PCM buffer; returns the PCM bytes.
  virtual int Decode(unsigned size) = 0;

  std::unique_ptr<uint8_t[]> fReceiveBuffer;  // kAudioSinkReceiveBytes
  std::unique_ptr<uint8_t[]> fPcmBuffer;      // kAudioSinkPcmBytes, zero-filled
  unsigned fMaxFrameSize;
  StreamStatistics* fStatistics;  // borrowed; may be null
  uint8_t fEnabled = 1;

 private:
  static void afterGettingFrame(void* clientData, unsigned frameSize, unsigned numTruncatedBytes,
                                struct timeval presentationTime, unsigned durationInMicroseconds);
  void afterGettingFrame1(unsigned frameSize);
};

class G711DecoderSink final : public AudioDecoderSink {
 public:
  // Sets the statistics' audio codec 0 and bit rate 64000. Null when memory runs out.
  static G711DecoderSink* createNew(UsageEnvironment& env, unsigned max_frame_size,
                                    StreamStatistics* statistics);

 private:
  G711DecoderSink(UsageEnvironment& env, unsigned max_frame_size, StreamStatistics* statistics);
  int Decode(unsigned size) override;
};

class G726DecoderSink final : public AudioDecoderSink {
 public:
  // A 32 kbit/s decoder; sets the statistics' audio codec 98 and bit rate 32000. Null when
  // memory runs out.
  static G726DecoderSink* createNew(UsageEnvironment& env, unsigned max_frame_size,
                                    StreamStatistics* statistics);

 private:
  G726DecoderSink(UsageEnvironment& env, unsigned max_frame_size, StreamStatistics* statistics);
  int Decode(unsigned size) override;

  G726State fState;
};

// For a subsession with a read source and the codec name (compared exactly) "PCMU" or
// "G726-32": creates its sink (maximum frame 10000 bytes, the connection's statistics), gives
// it the connection's wave-out ring, makes it the subsession's sink and starts it with the
// subsession as client data. Null for any other codec or without a read source. The session
// thread closes it at the teardown like every sink.
MediaSink* AttachAudioSink(UsageEnvironment& env, MediaSubsession& subsession,
                           ConnectionContext& context);
