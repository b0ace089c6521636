/*
 * Decodes streams in which each delivered frame is one complete picture, and passes the result to
 * the presenter. It runs as a loop: continuePlaying requests a frame into the receive buffer, the
 * source calls back, the frame is decoded, stored and presented, and the next one is requested. A
 * derived class must have allocated the receive buffer before playing starts. The decoder is
 * started lazily, by the first frame, because its configuration may depend on that frame.
 */
#include "camera_viewer/video/whole_frame_decoder_sink.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "camera_viewer/video/frame_presenter.h"

WholeFrameDecoderSink::WholeFrameDecoderSink(UsageEnvironment& env, StreamStatistics* statistics,
                                             const Traits& traits,
                                             std::unique_ptr<VideoDecoder> decoder)
    : VideoDecoderSink(env, statistics, traits.codec),
      fTraits(traits),
      fDecoder(std::move(decoder)) {}

WholeFrameDecoderSink::~WholeFrameDecoderSink() {
  if (fDecoder != nullptr) fDecoder->Close();
}

bool WholeFrameDecoderSink::AllocateReceiveBuffer(unsigned bufferSize) {
  if (bufferSize == 0 || bufferSize > kMaxInputBytes) return false;
  fReceiveBuffer.reset(new (std::nothrow) uint8_t[bufferSize]);
  if (fReceiveBuffer == nullptr) return false;
  fReceiveBufferSize = bufferSize;
  // The input wraps the receive buffer itself, so later frames only need a reset and a new size,
  // with no copy.
  fInput.SetBufferPointer(fReceiveBuffer.get(), bufferSize);
  return true;
}

bool WholeFrameDecoderSink::continuePlaying() {
  if (fSource == nullptr) return true;
  fSource->getNextFrame(fReceiveBuffer.get(), fReceiveBufferSize, afterGettingFrame, this,
                        MediaSink::onSourceClosure, this);
  return true;
}

void WholeFrameDecoderSink::afterGettingFrame(void* clientData, unsigned frameSize,
                                              unsigned numTruncatedBytes,
                                              struct timeval /*presentationTime*/,
                                              unsigned /*durationInMicroseconds*/) {
  // The source takes a plain function pointer; `clientData` is the `this` that continuePlaying
  // passed.
  static_cast<WholeFrameDecoderSink*>(clientData)->afterGettingFrame1(frameSize, numTruncatedBytes);
}

bool WholeFrameDecoderSink::StartDecoder(size_t first_frame_size) {
  std::vector<uint8_t> configuration = ConfigurationFor(fReceiveBuffer.get(), first_frame_size);
  MediaData input;
  input.SetBufferPointer(configuration.data(), configuration.size());
  if (input.SetDataSize(configuration.size()) != KitStatus::kOk) return false;
  VideoDecoderParams params;
  params.stream_type = fTraits.stream_type;
  params.clip = fTraits.clip;
  params.num_threads = 1;
  params.flags = 0;
  // `input` and the configuration bytes are locals, so they last only until this function returns.
  params.input = &input;
  VideoDecoderParams info;
  // Both calls must succeed: a decoder that initialises but cannot report its stream information
  // counts as not started.
  return fDecoder != nullptr && fDecoder->Init(params) == KitStatus::kOk &&
         fDecoder->GetInfo(&info) == KitStatus::kOk;
}

void WholeFrameDecoderSink::afterGettingFrame1(unsigned frameSize, unsigned numTruncatedBytes) {
  if (numTruncatedBytes > 0) {
    fDiagnostics.Report("Lumivo frames cut to the receive buffer",
                        "%s::afterGettingFrame1(): The input frame data was too large for our "
                        "spcified maximum payload size (%u).  %u bytes of trailing data was "
                        "dropped!",
                        fTraits.name, fReceiveBufferSize, numTruncatedBytes);
  }
  // Bounds the size by the buffer; a truncated frame is still decoded with the bytes that fit.
  const size_t size = std::min<size_t>(frameSize, fReceiveBufferSize);
  if (!fStarted) {
    // Set before the attempt, so the decoder is started at most once; a failed start also ends the
    // request loop.
    fStarted = true;
    if (!StartDecoder(size)) {
      std::fputs("Video Decoder creation failed\n", stderr);
      return;  // the sink asks for nothing more
    }
  }
  // Counted before the picture is presented: the first picture's message to the UI thread then
  // finds it counted.
  if (fStatistics != nullptr) {
    fStatistics->secondsWithoutFrame.store(0);
    fStatistics->bytesThisSecond.fetch_add(static_cast<uint32_t>(size));
    fStatistics->framesThisSecond.fetch_add(1);
    fStatistics->framesReceived.fetch_add(1);
  }
  // NOTE: the first frame is decoded as well; it is usually the key frame with the headers.
  fInput.Reset();
  KitStatus status = fInput.SetDataSize(size);
  // Runs only if the size was accepted, so a rejected size reaches the error branch below without
  // touching the decoder.
  if (status == KitStatus::kOk) status = fDecoder->GetFrame(&fInput, &fOutput);
  if (status == KitStatus::kOk) {
    // If the picture cannot be stored, nothing is presented or recorded, but the loop goes on with
    // the next frame.
    if (StorePicture(fOutput)) {
      EncodedFrameInfo info;
      info.size = static_cast<int32_t>(size);
      // Borrowed, not copied: the encoded bytes stay intact during PresentFrame because the next
      // frame is requested only afterwards.
      info.frame = fReceiveBuffer.get();
      PresentFrame(view, frameHeader, presented(), nullptr, &info, fTraits.codec);
      keyPictureFlag().store(1);
    }
  } else if (status != KitStatus::kNeedMoreData && fTraits.report_decode_errors) {
    // A decoder asking for more data is not an error, so that status is passed over silently.
    fDiagnostics.Report("Lumivo frames the decoder refused", "error");
  }
  // Must come last, since the request lets the source overwrite the receive buffer that the
  // decoder and the presenter were reading. It is also reached after a refused frame, so one bad
  // frame does not stop the stream.
  continuePlaying();
}
