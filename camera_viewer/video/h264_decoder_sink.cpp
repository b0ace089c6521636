#include "camera_viewer/video/h264_decoder_sink.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "camera_viewer/video/frame_presenter.h"
#include "rtsp/base64.h"

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
constexpr size_t kStartCodeBytes = sizeof(kStartCode);
// ITU-T H.264, table 7-1.
constexpr uint8_t kNalNonIdrSlice = 1;
constexpr uint8_t kNalIdrSlice = 5;
constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalPps = 8;
constexpr uint8_t kForbiddenBit = 0x80;  // forbidden_zero_bit of the NAL unit header

}  // namespace

H264DecoderSink* H264DecoderSink::createNew(UsageEnvironment& env, unsigned bufferSize,
                                            StreamStatistics* statistics) {
  if (bufferSize <= kStartCodeBytes || bufferSize > kMaxInputBytes + kStartCodeBytes) {
    env.setResultMsg("H264DecoderSink: receive buffer size out of range");
    return nullptr;
  }
  auto* sink = new H264DecoderSink(env, statistics);
  sink->fReceiveBuffer.reset(new (std::nothrow) uint8_t[bufferSize]());
  if (sink->fReceiveBuffer == nullptr) {
    env.setResultMsg("H264DecoderSink: out of memory");
    Medium::close(sink);
    return nullptr;
  }
  sink->fReceiveBufferSize = bufferSize;
  std::memcpy(sink->fReceiveBuffer.get(), kStartCode, kStartCodeBytes);
  sink->fInput.SetBufferPointer(sink->fReceiveBuffer.get(), bufferSize);
  return sink;
}

H264DecoderSink::H264DecoderSink(UsageEnvironment& env, StreamStatistics* statistics)
    : VideoDecoderSink(env, statistics, kVideoCodecH264) {}

H264DecoderSink::~H264DecoderSink() { fDecoder.Close(); }

int H264DecoderSink::SetSdpParameterSets(std::string_view sprop) {
  int taken = 0;
  while (!sprop.empty()) {
    const size_t comma = sprop.find(',');
    const std::string_view item = sprop.substr(0, comma);
    sprop = comma == std::string_view::npos ? std::string_view() : sprop.substr(comma + 1);
    const auto nal = rtsp::Base64Decode(item);
    if (!nal || nal->empty() || nal->size() + kStartCodeBytes > kMaxParameterSetBytes) continue;
    const uint8_t type = (*nal)[0] & 0x1F;
    if (type != kNalSps && type != kNalPps) continue;
    std::vector<uint8_t>& target = type == kNalSps ? fSdpSps : fSdpPps;
    target.assign(kStartCode, kStartCode + kStartCodeBytes);
    target.insert(target.end(), nal->begin(), nal->end());
    ++taken;
  }
  return taken;
}

bool H264DecoderSink::continuePlaying() {
  if (fSource == nullptr) return true;
  fSource->getNextFrame(fReceiveBuffer.get() + kStartCodeBytes,
                        fReceiveBufferSize - kStartCodeBytes, afterGettingFrame, this,
                        MediaSink::onSourceClosure, this);
  return true;
}

void H264DecoderSink::afterGettingFrame(void* clientData, unsigned frameSize,
                                        unsigned /*numTruncatedBytes*/,
                                        struct timeval /*presentationTime*/,
                                        unsigned /*durationInMicroseconds*/) {
  static_cast<H264DecoderSink*>(clientData)->afterGettingFrame1(frameSize);
}

const std::vector<uint8_t>& H264DecoderSink::ActiveSps() const {
  return fSps.empty() ? fSdpSps : fSps;
}

const std::vector<uint8_t>& H264DecoderSink::ActivePps() const {
  return fPps.empty() ? fSdpPps : fPps;
}

void H264DecoderSink::StoreParameterSet(uint8_t nal_type, const uint8_t* unit, size_t length) {
  // NOTE: a peer chooses this length; sets above the limit are not stored.
  if (length > kMaxParameterSetBytes) {
    fDiagnostics.Report("Lumivo parameter sets refused",
                        "H264DecoderSink: parameter set of %zu bytes refused", length);
    return;
  }
  // A repeated set replaces the stored one of its own type.
  std::vector<uint8_t>& target = nal_type == kNalSps ? fSps : fPps;
  target.assign(unit, unit + length);
}

const uint8_t* H264DecoderSink::FullScreenI420() {
  // Only the full-screen renderer reads the decoded picture itself, as one I420 picture
  // without row padding: the planes are packed into that layout for it alone.
  if (view == nullptr) return nullptr;
  const std::atomic<BOOL>* full_screen = view->fullScreen.load();
  if (full_screen == nullptr || !full_screen->load()) return nullptr;
  return fDecoder.PackedI420();
}

H264DecoderSink::StartResult H264DecoderSink::StartDecoder() {
  const std::vector<uint8_t>& sps = ActiveSps();
  const std::vector<uint8_t>& pps = ActivePps();
  if (sps.empty() || pps.empty()) return StartResult::kWaiting;
  std::vector<uint8_t> configuration(sps);
  configuration.insert(configuration.end(), pps.begin(), pps.end());
  MediaData input;
  input.SetBufferPointer(configuration.data(), configuration.size());
  if (input.SetDataSize(configuration.size()) != KitStatus::kOk) return StartResult::kFailed;
  VideoDecoderParams params;
  params.stream_type = StreamType::kH264;
  params.num_threads = 1;
  params.flags = 0;
  params.input = &input;
  VideoDecoderParams info;
  if (fDecoder.Init(params) != KitStatus::kOk || fDecoder.GetInfo(&info) != KitStatus::kOk) {
    return StartResult::kFailed;
  }
  fStarted = true;
  return StartResult::kStarted;
}

KitStatus H264DecoderSink::Decode(size_t length) {
  // Every call reads from the buffer start: the start code, then the NAL unit.
  fInput.Reset();
  if (fInput.SetDataSize(length) != KitStatus::kOk) return KitStatus::kInvalidParams;
  return fDecoder.GetFrame(&fInput, &fOutput);
}

void H264DecoderSink::afterGettingFrame1(unsigned frameSize) {
  // The source never writes more than the room it was given; the length includes the start
  // code in front of the NAL unit.
  const size_t length =
      std::min<size_t>(frameSize, fReceiveBufferSize - kStartCodeBytes) + kStartCodeBytes;
  if (fStatistics != nullptr) {
    fStatistics->secondsWithoutFrame.store(0);
    fStatistics->bytesThisSecond.fetch_add(static_cast<uint32_t>(length));
    fStatistics->framesReceived.fetch_add(1);
  }
  // Holding back after loss: every NAL unit is decoded, but after a loss no picture is shown
  // until a whole IDR picture has refreshed the decoder. The loss word counts whatever the
  // unit that carries it: after a lost first fragment the RTP layer begins the unit in its
  // middle, where the first byte only looks like a NAL unit header.
  const bool loss = fSource != nullptr && fSource->fPacketLossPreceded != 0;
  if (loss) fWaitingForIdr = true;
  if (length <= kStartCodeBytes) {
    continuePlaying();
    return;
  }
  const uint8_t* unit = fReceiveBuffer.get();
  const uint8_t nal_type = unit[kStartCodeBytes] & 0x1F;
  // RFC 6184, 5.3: a NAL unit with the forbidden bit set may hold bit errors (so may one the
  // RTP layer began in the middle after a lost first fragment); it is neither stored nor
  // decoded, and pictures wait for the next IDR picture.
  if ((unit[kStartCodeBytes] & kForbiddenBit) != 0) {
    fWaitingForIdr = true;
    continuePlaying();
    return;
  }

  if (nal_type == kNalSps || nal_type == kNalPps) {
    // NOTE: a set that comes with the loss word may be the middle of a lost unit: it is
    // neither stored nor decoded (a false one would start every later decoder), and the
    // stored sets stay in force until the next one.
    if (loss) {
      continuePlaying();
      return;
    }
    StoreParameterSet(nal_type, unit, length);
    // A running decoder takes new sets in band too, so a change of picture size is followed.
    if (fStarted && length <= kMaxParameterSetBytes) (void)Decode(length);
    continuePlaying();
    return;
  }
  const bool just_started = !fStarted;
  if (!fStarted) {
    switch (StartDecoder()) {
      case StartResult::kWaiting:  // nothing can be decoded before the parameter sets
        continuePlaying();
        return;
      case StartResult::kFailed:
        std::fputs("Video Decoder creation failed\n", stderr);
        return;  // the sink asks for nothing more
      case StartResult::kStarted:
        break;
    }
  }

  // The loss word also covers packets lost inside the unit, so an IDR slice that carries it
  // may have a gap: it does not end the wait.
  const bool idr = nal_type == kNalIdrSlice;
  if (idr && !loss) {
    // NOTE: the IDR picture that ends the wait meets a decoder started anew from the
    // parameter sets in force. A picture whose last slices were lost never ends inside the
    // old one, which then refuses every later slice; and a flushed one still carried a
    // picture with a gap into the next IDR picture (a band of columns at its right edge,
    // then every picture predicted from it).
    if (fWaitingForIdr && !just_started && StartDecoder() != StartResult::kStarted) {
      std::fputs("Video Decoder creation failed\n", stderr);
      return;  // the sink asks for nothing more
    }
    fWaitingForIdr = false;
  }
  const KitStatus status = Decode(length);
  if (fWaitingForIdr) {
    continuePlaying();
    return;
  }

  std::atomic<int16_t>& key_picture_seen = keyPictureFlag();
  if (idr && key_picture_seen.load() == 0) key_picture_seen.store(1);
  if (key_picture_seen.load() != 0) {
    EncodedFrameInfo info;
    info.frame = unit;
    const std::vector<uint8_t>& sps = ActiveSps();
    const std::vector<uint8_t>& pps = ActivePps();
    if (idr) {
      info.sps = sps.data();
      info.pps = pps.data();
      info.spsLength = static_cast<int16_t>(sps.size());
      info.ppsLength = static_cast<int16_t>(pps.size());
      info.size = static_cast<int32_t>(length + sps.size() + pps.size());
    } else if (nal_type == kNalNonIdrSlice) {
      info.size = static_cast<int32_t>(length);
    }
    if (status == KitStatus::kOk) {
      if (StorePicture(fOutput)) {
        // Counted before it is presented: the first picture's message to the UI thread then
        // finds it counted.
        if (fStatistics != nullptr) fStatistics->framesThisSecond.fetch_add(1);
        PresentFrame(view, frameHeader, presented(), FullScreenI420(), &info, kVideoCodecH264);
      }
    } else if (info.size > 0) {
      // A slice that does not finish its picture still belongs in the recording.
      RecordEncodedFrame(view, &info, kVideoCodecH264);
    }
  }
  continuePlaying();
}
