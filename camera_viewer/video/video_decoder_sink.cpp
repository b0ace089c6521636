/*
 * Turns each decoded picture into the sink's own bottom-up BGR buffer and publishes that buffer's
 * address for other readers. StorePicture drives the work: it checks size and format, samples the
 * orientation flags, then under the picture lock resizes, converts, and writes the geometry and
 * the address. Resize and the two converters take no lock themselves and rely on the caller
 * holding it. The destructor takes the same lock to withdraw the address before the buffer is
 * freed.
 */
#include "camera_viewer/video/video_decoder_sink.h"

#include <cstring>
#include <new>

#include "camera_viewer/kit/color_conversion.h"

namespace {

// Device-independent bitmap rows are padded to a multiple of 4 bytes.
size_t PaddedBgrStep(int32_t width) { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }

// Gives null instead of throwing when memory runs out, so callers can refuse the picture. The
// trailing parentheses zero the buffer, including row padding that the plain row copy in
// CopyPacked never writes.
std::unique_ptr<uint8_t[]> AllocateZeroed(size_t bytes) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]());
}

}  // namespace

VideoDecoderSink::VideoDecoderSink(UsageEnvironment& env, StreamStatistics* statistics,
                                   uint8_t codec)
    : MediaSink(env), fStatistics(statistics) {
  if (fStatistics != nullptr) fStatistics->videoCodec.store(codec);
}

VideoDecoderSink::~VideoDecoderSink() {
  // Nobody may read the picture once it is freed: the published address goes first.
  std::lock_guard<std::mutex> guard(pictureLock());
  // The address is cleared only if it is still this sink's, so one published by another sink
  // stays.
  if (currentPicture != nullptr && picture_ != nullptr &&
      currentPicture->load() == picture_.get()) {
    currentPicture->store(nullptr);
  }
}

// Call this before the first picture: the view set here decides which mutex pictureLock() returns.
void VideoDecoderSink::SetTargets(ConnectionContext& context) {
  keyPictureSeen = &context.keyPictureSeen;
  pictureWidth = &context.pictureWidth;
  pictureHeight = &context.pictureHeight;
  view = context.view;
  frameHeader = context.frameHeader;
  mirror = context.mirror;
  verticalFlip = context.verticalFlip;
  currentPicture = &context.currentPicture;
}

bool VideoDecoderSink::Resize(int32_t width, int32_t height) {
  if (width == width_ && height == height_ && picture_ != nullptr) return true;
  // For width 321 the row holds 963 bytes and the step becomes 964.
  const size_t step = PaddedBgrStep(width);
  const size_t bytes = step * static_cast<size_t>(height);
  // The new buffer is made before the old one is given up, so a failed allocation leaves picture,
  // geometry and published address as they were.
  std::unique_ptr<uint8_t[]> picture = AllocateZeroed(bytes);
  if (picture == nullptr) return false;
  // The published address must move first, because the assignment to picture_ frees the old
  // buffer.
  if (currentPicture != nullptr && picture_ != nullptr &&
      currentPicture->load() == picture_.get()) {
    currentPicture->store(picture.get());
  }
  picture_ = std::move(picture);
  // Scratch has the old size; ConvertPlanes makes a new one when mirroring next needs it.
  scratch_.reset();
  width_ = width;
  height_ = height;
  step_ = step;
  return true;
}

// The decoder's pictures are top-down while the presented picture is bottom-up, so reversing
// the rows is what shows a picture upright:
//   neither flag: rows reversed (upright);  VerticalFlip alone: rows as they are (upside down);
//   Mirror alone: rows and columns reversed;  both: columns reversed.
bool VideoDecoderSink::ConvertPlanes(const VideoData& decoded, bool mirror_on, bool flip_on) {
  const uint8_t* planes[3] = {decoded.GetPlanePointer(0), decoded.GetPlanePointer(1),
                              decoded.GetPlanePointer(2)};
  const int32_t steps[3] = {decoded.GetPlanePitch(0), decoded.GetPlanePitch(1),
                            decoded.GetPlanePitch(2)};
  const auto step = static_cast<int32_t>(step_);
  // Starting at the last row with a negative step reverses the rows in one pass: at 320x240 the
  // step is 960, so decoded row 0 lands at offset 229440.
  uint8_t* const last_row = picture_.get() + step_ * static_cast<size_t>(height_ - 1);
  if (!mirror_on) {
    return flip_on ? ConvertYCbCr420ToBgr(planes, steps, picture_.get(), step, width_, height_)
                   : ConvertYCbCr420ToBgr(planes, steps, last_row, -step, width_, height_);
  }
  if (scratch_ == nullptr) {
    scratch_ = AllocateZeroed(step_ * static_cast<size_t>(height_));
    if (scratch_ == nullptr) return false;
  }
  if (!ConvertYCbCr420ToBgr(planes, steps, scratch_.get(), step, width_, height_)) return false;
  return MirrorPacked24(scratch_.get(), step, picture_.get(), step, width_, height_,
                        flip_on ? MirrorAxis::kColumns : MirrorAxis::kBoth);
}

bool VideoDecoderSink::CopyPacked(const VideoData& decoded, bool mirror_on, bool flip_on) {
  const uint8_t* source = decoded.GetPlanePointer(0);
  const int32_t pitch = decoded.GetPlanePitch(0);
  // This also refuses a negative pitch.
  if (source == nullptr || pitch < 3 * width_) return false;
  const auto step = static_cast<int32_t>(step_);
  if (!mirror_on && flip_on) {
    // NOTE: copied rather than shown from the decoder's memory: the presented picture must
    // be the sink's own (snapshots read it) and its rows padded to 4 bytes.
    for (int32_t row = 0; row < height_; ++row) {
      std::memcpy(picture_.get() + step_ * row, source + static_cast<ptrdiff_t>(pitch) * row,
                  static_cast<size_t>(width_) * 3);
    }
    return true;
  }
  const MirrorAxis axis =
      !mirror_on ? MirrorAxis::kRows : (flip_on ? MirrorAxis::kColumns : MirrorAxis::kBoth);
  return MirrorPacked24(source, pitch, picture_.get(), step, width_, height_, axis);
}

bool VideoDecoderSink::StorePicture(const VideoData& decoded) {
  const int32_t width = decoded.GetWidth();
  const int32_t height = decoded.GetHeight();
  // The side limit bounds the sizes computed later: 8192 x 24576 bytes is 201326592, which fits
  // biSizeImage, and each side fits the int16_t statistics.
  if (width <= 0 || height <= 0 || width > kMaxSinkPictureSide || height > kMaxSinkPictureSide) {
    return false;
  }
  const ColorFormat format = decoded.GetColorFormat();
  if (format != ColorFormat::kYuv420 && format != ColorFormat::kBgr24) return false;
  // Each flag is read once, so a switch during conversion waits for the next picture.
  const bool mirror_on = mirror != nullptr && mirror->load(std::memory_order_relaxed);
  const bool flip_on = verticalFlip != nullptr && verticalFlip->load(std::memory_order_relaxed);

  std::lock_guard<std::mutex> guard(pictureLock());
  if (!Resize(width, height)) return false;
  const bool converted = format == ColorFormat::kYuv420 ? ConvertPlanes(decoded, mirror_on, flip_on)
                                                        : CopyPacked(decoded, mirror_on, flip_on);
  if (!converted) return false;
  if (frameHeader != nullptr) {
    // A positive biHeight marks the bitmap as bottom-up, matching the row order written above.
    frameHeader->biWidth = width;
    frameHeader->biHeight = height;
    frameHeader->biSizeImage = static_cast<DWORD>(step_ * static_cast<size_t>(height));
  }
  if (pictureWidth != nullptr) pictureWidth->store(width);
  if (pictureHeight != nullptr) pictureHeight->store(height);
  if (fStatistics != nullptr) {
    fStatistics->width.store(static_cast<int16_t>(width));
    fStatistics->height.store(static_cast<int16_t>(height));
  }
  // A first picture is published only here, once fully converted.
  if (currentPicture != nullptr) currentPicture->store(picture_.get());
  return true;
}
