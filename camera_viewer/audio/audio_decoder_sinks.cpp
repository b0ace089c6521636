/*
 * Turns encoded sound frames into PCM blocks for the wave-out ring, one frame at a time.
 * continuePlaying asks the source for a frame, the source calls back when it has arrived, and the
 * callback counts, decodes and plays it before asking for the next. The subclasses supply the
 * decoder and its set-up, while AttachAudioSink picks one by codec name and starts the loop. Both
 * buffers are reused for each frame, which is why a new request must wait until the last block is
 * handed over.
 */
#include "camera_viewer/audio/audio_decoder_sinks.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "camera_viewer/audio/g711.h"
#include "camera_viewer/audio/play_audio_block.h"

// The allocations do not throw; a failed one leaves a null pointer, which createNew checks before
// anyone gets the sink.
AudioDecoderSink::AudioDecoderSink(UsageEnvironment& env, unsigned max_frame_size,
                                   StreamStatistics* statistics)
    : MediaSink(env),
      fReceiveBuffer(new (std::nothrow) uint8_t[kAudioSinkReceiveBytes]),
      fPcmBuffer(new (std::nothrow) uint8_t[kAudioSinkPcmBytes]()),
      fMaxFrameSize(max_frame_size),
      fStatistics(statistics) {}

AudioDecoderSink::~AudioDecoderSink() = default;

bool AudioDecoderSink::continuePlaying() {
  if (fSource == nullptr) return true;
  // The smaller limit wins: with the usual maximum of 10000 the request is still for 2048 bytes,
  // the size of the buffer.
  fSource->getNextFrame(fReceiveBuffer.get(), std::min(fMaxFrameSize, kAudioSinkReceiveBytes),
                        afterGettingFrame, this, MediaSink::onSourceClosure, this);
  return true;
}

void AudioDecoderSink::afterGettingFrame(void* clientData, unsigned frameSize,
                                         unsigned /*numTruncatedBytes*/,
                                         struct timeval /*presentationTime*/,
                                         unsigned /*durationInMicroseconds*/) {
  static_cast<AudioDecoderSink*>(clientData)->afterGettingFrame1(frameSize);
}

void AudioDecoderSink::afterGettingFrame1(unsigned frameSize) {
  // Returning here also skips the next request, so a disabled sink takes no further frames.
  if (fEnabled == 0) return;
  // NOTE: the source never hands out more than was asked for; bounded again here because the
  // decoders write by this count.
  const unsigned size = std::min(frameSize, kAudioSinkReceiveBytes);
  // Counts the encoded bytes received, not the PCM produced from them.
  if (fStatistics != nullptr) fStatistics->bytesThisSecond.fetch_add(size);
  const int pcm_bytes = Decode(size);
  // Without a ring the frame has still been decoded, which keeps an adaptive decoder's state in
  // step with the stream.
  if (waveOutRing != nullptr) PlayAudioBlock(waveOutRing, pcm_bytes, fPcmBuffer.get());
  continuePlaying();
}

G711DecoderSink::G711DecoderSink(UsageEnvironment& env, unsigned max_frame_size,
                                 StreamStatistics* statistics)
    : AudioDecoderSink(env, max_frame_size, statistics) {
  if (fStatistics != nullptr) {
    fStatistics->audioCodec.store(kAudioCodecG711);
    // 8000 samples a second at 8 bits each.
    fStatistics->audioBitRate.store(64000);
  }
}

G711DecoderSink* G711DecoderSink::createNew(UsageEnvironment& env, unsigned max_frame_size,
                                            StreamStatistics* statistics) {
  auto* sink = new (std::nothrow) G711DecoderSink(env, max_frame_size, statistics);
  // A constructor cannot report failure, so a sink lacking either buffer is closed here and the
  // caller sees null, as when the sink itself could not be allocated.
  if (sink != nullptr && (sink->fReceiveBuffer == nullptr || sink->fPcmBuffer == nullptr)) {
    Medium::close(sink);
    return nullptr;
  }
  return sink;
}

// One code byte becomes one 16-bit sample, and UlawDecodeBuffer already returns bytes: 2048 codes
// give 4096.
int G711DecoderSink::Decode(unsigned size) {
  return UlawDecodeBuffer(fReceiveBuffer.get(), static_cast<int>(size),
                          reinterpret_cast<int16_t*>(fPcmBuffer.get()));
}

G726DecoderSink::G726DecoderSink(UsageEnvironment& env, unsigned max_frame_size,
                                 StreamStatistics* statistics)
    : AudioDecoderSink(env, max_frame_size, statistics) {
  // G726Init returns 0 on success. 32000 bit/s at 8000 samples a second means 4-bit codes. If it
  // fails, the sink is disabled and the statistics keep their values.
  fEnabled = G726Init(&fState, 32000) == 0 ? 1 : 0;
  if (fEnabled != 0 && fStatistics != nullptr) {
    fStatistics->audioCodec.store(kAudioCodecG726);
    fStatistics->audioBitRate.store(32000);
  }
}

G726DecoderSink* G726DecoderSink::createNew(UsageEnvironment& env, unsigned max_frame_size,
                                            StreamStatistics* statistics) {
  auto* sink = new (std::nothrow) G726DecoderSink(env, max_frame_size, statistics);
  if (sink != nullptr && (sink->fReceiveBuffer == nullptr || sink->fPcmBuffer == nullptr)) {
    Medium::close(sink);
    return nullptr;
  }
  return sink;
}

int G726DecoderSink::Decode(unsigned size) {
  // Each byte holds two 4-bit codes and the decoder returns samples, hence the doubling: 2048
  // bytes give 4096 samples, or 8192 PCM bytes. fState carries the adaptation from frame to frame.
  const int samples = G726DecodeBuffer(&fState, fReceiveBuffer.get(), static_cast<int>(size),
                                       reinterpret_cast<int16_t*>(fPcmBuffer.get()));
  return samples * 2;
}

MediaSink* AttachAudioSink(UsageEnvironment& env, MediaSubsession& subsession,
                           ConnectionContext& context) {
  FramedSource* source = subsession.readSource();
  if (source == nullptr) return nullptr;
  const char* codec = subsession.codecName();
  AudioDecoderSink* sink = nullptr;
  if (std::strcmp(codec, "PCMU") == 0) {
    sink = G711DecoderSink::createNew(env, kAudioSinkMaxFrameSize, &context.statistics);
  } else if (std::strcmp(codec, "G726-32") == 0) {
    sink = G726DecoderSink::createNew(env, kAudioSinkMaxFrameSize, &context.statistics);
  }
  if (sink == nullptr) return nullptr;
  // The ring is set before startPlaying, since that starts the frame requests and the first frame
  // should already find it.
  sink->waveOutRing = context.audioRing;
  subsession.sink = sink;
  sink->startPlaying(*source, nullptr, &subsession);
  return sink;
}
