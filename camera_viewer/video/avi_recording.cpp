#include "camera_viewer/video/avi_recording.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/window/message_queue.h"

namespace {

// What the writer adds around the samples: the header area, each chunk's 8-byte header and
// 16-byte index entry, padding to even sizes.
constexpr uint64_t kHeaderAreaBytes = 8192;
constexpr uint64_t kPerChunkBytes = 8 + 16;
// An early split is asked for this far below the file size limit, so a piece never reaches
// it (a split waits for the UI thread). Limits below twice this split at half the limit.
constexpr uint64_t kSplitMarginBytes = uint64_t{64} << 20;
// The byte of the first stream header's rate, and where the checked codes lie.
constexpr long kRateOffset = 132;

void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The 44-byte video format: a bitmap information header (40 bytes, 1 plane, 24 bits) whose
// compression is the handler's code, then one colour entry.
void BuildVideoFormat(uint8_t* format, int32_t width, int32_t height, DWORD fourcc) {
  std::memset(format, 0, 44);
  Put32(format, 40);
  Put32(format + 4, static_cast<uint32_t>(width));
  Put32(format + 8, static_cast<uint32_t>(height));
  format[12] = 1;
  format[14] = 24;
  Put32(format + 16, fourcc);
  if (fourcc == mmioFOURCC('H', '2', '6', '4')) {
    // NOTE: readers take the bytes after the header as the codec's configuration; for H.264
    // the entry holds an empty access unit delimiter (start code, NAL unit type 9, ITU-T
    // H.264, 7.3.2.4) rather than four zero bytes, which such a reader reports as a NAL unit
    // without a start code. The parameter sets travel in band before every key sample.
    static constexpr uint8_t kDelimiter[4] = {0x00, 0x00, 0x01, 0x09};
    std::memcpy(format + 40, kDelimiter, sizeof kDelimiter);
  }
}

uint64_t SplitThreshold() {
  const uint64_t limit = platform::AviFileSizeLimit();
  return limit >= 2 * kSplitMarginBytes ? limit - kSplitMarginBytes : limit / 2;
}

}  // namespace

DWORD RecordingFourcc(uint8_t codec) {
  switch (codec) {
    case kPresentCodecMotionJpeg:
      return mmioFOURCC('M', 'J', 'P', 'G');
    case kPresentCodecMpeg4:
      return mmioFOURCC('X', 'V', 'I', 'D');
    default:
      return mmioFOURCC('H', '2', '6', '4');
  }
}

DWORD MeasuredVideoRate(int64_t frames, int64_t seconds) {
  // NOTE: in 64 bits and clamped: 10000 x frames overflows 32 bits from 429497 frames on.
  const int64_t rate = 10000 * std::max<int64_t>(frames, 0) / std::max<int64_t>(seconds, 1);
  return static_cast<DWORD>(std::min<int64_t>(rate, std::numeric_limits<DWORD>::max()));
}

DWORD PieceVideoRate(int64_t frames, int64_t span_ms, int64_t seconds) {
  // One picture, or pictures that all came in the same millisecond, give no pace.
  if (frames < 2 || span_ms <= 0) {
    return std::max<DWORD>(MeasuredVideoRate(frames, seconds), frames > 0 ? 1 : 0);
  }
  // N pictures whose arrivals span T ms lie N - 1 intervals apart. Each is shown for one
  // interval, the last one too (the sound goes on while it is shown), so the piece plays
  // N x T / (N - 1) ms, as the sound recorded from its first picture to its close does:
  //   rate = N / (N x T / (N - 1) ms) = (N - 1) / T per ms = 10^7 x (N - 1) / T per 10^4 s,
  // rounded to the nearest. In 128 bits, so no count overflows; at least 1, since a reader
  // divides by it.
  const unsigned __int128 intervals = static_cast<uint64_t>(frames - 1);
  const unsigned __int128 span = static_cast<uint64_t>(span_ms);
  const unsigned __int128 rate = (intervals * 10000000u + span / 2) / span;
  return static_cast<DWORD>(
      std::clamp<unsigned __int128>(rate, 1, std::numeric_limits<DWORD>::max()));
}

bool RewriteVideoRate(const std::string& path, DWORD rate) {
  const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t head[112];
  bool ok = pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
            std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0 &&
            std::memcmp(head + 100, "strh", 4) == 0 && std::memcmp(head + 108, "vids", 4) == 0;
  if (ok) {
    uint8_t value[4];
    Put32(value, rate);
    ok = pwrite(fd, value, sizeof value, kRateOffset) == static_cast<ssize_t>(sizeof value);
  }
  close(fd);
  return ok;
}

AviRecording::~AviRecording() { ReleaseAll(); }

bool AviRecording::Open(const std::string& path, const RecordingVideoSetup& setup) {
  ReleaseAll();
  if (AVIFileOpen(&file_, path.c_str(), OF_CREATE | OF_WRITE, nullptr) != AVIERR_OK) {
    file_ = nullptr;
    return false;
  }
  path_ = path;
  videoInfo_ = AVISTREAMINFO{};
  videoInfo_.fccType = streamtypeVIDEO;
  videoInfo_.fccHandler = RecordingFourcc(setup.codec);
  videoInfo_.dwScale = 10000;
  // The averaged rate, at most 30 frames per second, truncated.
  videoInfo_.dwRate = static_cast<DWORD>(std::clamp(setup.frameRate, 0.0f, 30.0f) * 10000.0f);
  videoInfo_.dwQuality = 10000;
  videoInfo_.rcFrame = RECT{0, 0, setup.width, setup.height};
  BuildVideoFormat(videoFormat_, setup.width, setup.height, videoInfo_.fccHandler);
  if (AVIFileCreateStream(file_, &video_, &videoInfo_) != AVIERR_OK ||
      AVIStreamSetFormat(video_, 0, videoFormat_, sizeof videoFormat_) != AVIERR_OK) {
    // NOTE: what was made is released and the empty file removed; the caller reports it.
    ReleaseAll();
    unlink(path.c_str());
    return false;
  }
  keySeen_ = false;
  soundFailed_ = false;
  splitAsked_ = false;
  writeFailed_ = false;
  videoSamples_ = 0;
  firstArrivalMs_ = 0;
  lastArrivalMs_ = 0;
  soundSamples_ = 0;
  bytes_ = kHeaderAreaBytes;
  return true;
}

void AviRecording::AdoptSampleFormat() {
  // NOTE: a piece opened before the stream's sink existed (right after Connect, or at the
  // resume after a reconnection) was set up without a codec or picture size; both are known
  // by the first sample.
  const uint8_t codec = sources_.videoCodec != nullptr ? sources_.videoCodec->load() : 0xff;
  if (codec == 0xff) return;
  int32_t width = videoInfo_.rcFrame.right;
  int32_t height = videoInfo_.rcFrame.bottom;
  if (sources_.width != nullptr && sources_.height != nullptr && sources_.width->load() > 0 &&
      sources_.height->load() > 0) {
    width = sources_.width->load();
    height = sources_.height->load();
  }
  videoInfo_.fccHandler = RecordingFourcc(codec);
  videoInfo_.rcFrame = RECT{0, 0, width, height};
  BuildVideoFormat(videoFormat_, width, height, videoInfo_.fccHandler);
  (void)EditStreamSetInfo(video_, &videoInfo_, sizeof videoInfo_);
  (void)AVIStreamSetFormat(video_, 0, videoFormat_, sizeof videoFormat_);
}

int64_t AviRecording::NowMs() const {
  if (sources_.arrivalClockMs != nullptr) return sources_.arrivalClockMs();
  // NOTE: the real clock even where the platform's clock is driven by hand: the camera sends
  // pictures and sound at the pace of real time, and the sound's length is that pace.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void AviRecording::WriteFailed() {
  // Told once: the UI thread stops the recording and reports it.
  if (writeFailed_) return;
  writeFailed_ = true;
  if (sources_.window != nullptr) PostMessage(sources_.window, kMsgRecordingWriteFailed, 0, 0);
}

void AviRecording::WriteVideoSample(std::span<const uint8_t> sample, bool key_frame) {
  if (video_ == nullptr || writeFailed_ || sample.empty() || sample.size() > INT32_MAX) return;
  if (!keySeen_) {
    if (!key_frame) return;
    keySeen_ = true;
    AdoptSampleFormat();
  }
  if (AVIStreamWrite(video_, static_cast<LONG>(videoSamples_), 1, sample.data(),
                     static_cast<LONG>(sample.size()), key_frame ? AVIIF_KEYFRAME : 0, nullptr,
                     nullptr) != AVIERR_OK) {
    WriteFailed();
    return;
  }
  const int64_t now = NowMs();
  if (videoSamples_ == 0) firstArrivalMs_ = now;
  lastArrivalMs_ = now;
  ++videoSamples_;
  bytes_ += kPerChunkBytes + sample.size() + sample.size() % 2;
  if (!splitAsked_ && bytes_ >= SplitThreshold() && sources_.window != nullptr) {
    splitAsked_ = true;
    PostMessage(sources_.window, kMsgRecordingSplitDue, 0, 0);
  }
}

void AviRecording::WriteSoundBlock(std::span<const uint8_t> pcm) {
  // Sound before the first key sample stays out with the video it belongs to.
  if (file_ == nullptr || !keySeen_ || soundFailed_ || writeFailed_ || pcm.size() < 2 ||
      pcm.size() > INT32_MAX) {
    return;
  }
  if (sound_ == nullptr) {
    AVISTREAMINFO info{};
    info.fccType = streamtypeAUDIO;
    info.fccHandler = 1;
    info.dwScale = 1;
    info.dwRate = 8000;
    info.dwSampleSize = 2;
    // PCM, 1 channel, 8000 Hz, 16000 bytes per second, block alignment 2, 16 bits, no extra.
    static constexpr uint8_t kFormat[18] = {1,    0, 1, 0, 0x40, 0x1f, 0, 0, 0x80,
                                            0x3e, 0, 0, 2, 0,    16,   0, 0, 0};
    if (AVIFileCreateStream(file_, &sound_, &info) != AVIERR_OK ||
        AVIStreamSetFormat(sound_, 0, kFormat, sizeof kFormat) != AVIERR_OK) {
      soundFailed_ = true;
      return;
    }
  }
  const size_t bytes = pcm.size() & ~size_t{1};
  const LONG samples = static_cast<LONG>(bytes / 2);
  if (AVIStreamWrite(sound_, static_cast<LONG>(soundSamples_), samples, pcm.data(),
                     static_cast<LONG>(bytes), 0, nullptr, nullptr) != AVIERR_OK) {
    WriteFailed();
    return;
  }
  soundSamples_ += samples;
  bytes_ += kPerChunkBytes + bytes;
}

int64_t AviRecording::Close(int32_t seconds_recorded) {
  if (file_ == nullptr) return 0;
  const int64_t frames = videoSamples_;
  const DWORD rate = PieceVideoRate(frames, lastArrivalMs_ - firstArrivalMs_, seconds_recorded);
  videoInfo_.dwRate = rate;
  if (video_ != nullptr) (void)EditStreamSetInfo(video_, &videoInfo_, sizeof videoInfo_);
  ReleaseAll();
  if (frames == 0) {
    unlink(path_.c_str());
  } else if (!RewriteVideoRate(path_, rate)) {
    std::fprintf(stderr, "Lumivo: the recording's rate could not be rewritten\n");
  }
  path_.clear();
  return frames;
}

void AviRecording::ReleaseAll() {
  if (video_ != nullptr) AVIStreamRelease(video_);
  if (sound_ != nullptr) AVIStreamRelease(sound_);
  if (file_ != nullptr) AVIFileRelease(file_);
  video_ = nullptr;
  sound_ = nullptr;
  file_ = nullptr;
}
