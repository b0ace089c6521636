#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "camera_viewer/kit/internal/picture_buffer.h"
#include "camera_viewer/kit/kit_types.h"
#include "camera_viewer/kit/media_data.h"
#include "camera_viewer/kit/video_data.h"

struct AVCodecContext;
struct AVFrame;

// What the three decoders of the kit share: the life of a decoder (Init, decode calls, Close)
// and its output rules. A decoder belongs to the one thread that calls it; it starts no thread.
// Damaged input is never a line on stderr per frame: Init routes the decoder library's messages
// through the platform's limiter (platform/debug/libav_log.h).
//
// Memory: the decoder owns every picture it delivers. Input is copied into a padded packet of
// the decoder's own at each call, so the caller's buffer may be reused at once; the caller's
// MediaData buffer is only borrowed for the call. A delivered picture stays valid and
// unchanged until the next picture is delivered (a GetFrame returning kOk), Init, Close or the
// decoder's destruction; GetFrame calls that deliver nothing leave it alone, except that
// kOutOfMemory may free it.
class VideoDecoder {
 public:
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;
  virtual ~VideoDecoder();

  // Starts the decoder; a running one is closed first. `params.stream_type` must be this
  // decoder's; the clip size may be 0 x 0 (none) and each side at most kMaxPictureDimension.
  // The data in `params.input`, when any, is the stream's configuration (see kit_types.h);
  // the input's data pointer is not moved. Returns kOk, kInvalidParams for unusable
  // parameters or configuration, kOutOfMemory, or kUnsupported when the decoder library
  // lacks the codec.
  [[nodiscard]] KitStatus Init(const VideoDecoderParams& params);

  // Fills `info` with the parameters of the running decoder; its clip size is the picture size
  // that GetPictureSize reports. kNotInitialized before Init, kInvalidParams for a null `info`.
  [[nodiscard]] KitStatus GetInfo(VideoDecoderParams* info) const;

  // Decodes the data at `input`'s data pointer (its data size bytes: one unit as the decoder
  // describes). When a picture comes out, `output` points at it, the data pointer moves past
  // the whole unit and the result is kOk. Otherwise the data pointer does not move, `output`
  // is left as it was, and the result says why: kNeedMoreData (taken in, no picture yet),
  // kCorrupted (refused; the decoder stays usable and the next key picture recovers),
  // kUnsupported (a picture the kit does not deliver, or larger than kMaxPictureDimension),
  // kOutOfMemory, kInvalidParams (null arguments, more than kMaxInputBytes),
  // kNotInitialized.
  [[nodiscard]] KitStatus GetFrame(MediaData* input, VideoData* output);

  // The size of the last delivered picture; before the first one, what the configuration
  // told (H.264) or the clip size given to Init. kNotInitialized before Init.
  [[nodiscard]] KitStatus GetPictureSize(ClipSize* size) const;

  // Drops the picture in progress and the reference pictures, keeping the stream's
  // parameter sets: decoding starts afresh at the next key picture. A picture whose last
  // slices were lost is otherwise never finished, and the decoder would take every later
  // slice as part of it. No effect before Init.
  void Reset();

  // Stops the decoder and frees its pictures; Init may start it again. Safe to call twice.
  void Close();

  // The delivered 4:2:0 picture packed as one I420 picture without row padding: the Y plane
  // (width x height bytes), then the Cb and the Cr plane ((width + 1) / 2 x (height + 1) / 2
  // bytes each), for a reader that needs that layout. Null without a delivered 4:2:0 picture
  // or when memory is short. Packed once per picture; valid as long as the picture.
  [[nodiscard]] const uint8_t* PackedI420();

 protected:
  explicit VideoDecoder(StreamType stream_type);

  // Sets decoder-library options before the codec opens.
  virtual void ConfigureCodec(AVCodecContext& context) { (void)context; }
  // Checks the configuration given to Init and reports the picture size it tells, if any.
  // Anything but kOk fails Init. Returning true from UsesConfigurationAsExtradata hands the
  // configuration to the decoder library as its out-of-band headers.
  virtual KitStatus ReadConfiguration(std::span<const uint8_t> configuration,
                                      ClipSize* picture_size);
  virtual bool UsesConfigurationAsExtradata() const { return true; }
  // Turns a decoded frame into the delivered picture: kOk delivers it, kNeedMoreData holds
  // it back. The default delivers 4:2:0 planes where the library decoded them, with its row
  // pitches (at least the plane's width), keeping a reference to the library's frame.
  virtual KitStatus DeliverPicture(const AVFrame& frame, VideoData* output);
  // Drops whatever pictures the subclass keeps; called by Init and Close.
  virtual void ForgetPictures() {}

  const ClipSize& clip_size() const { return clip_size_; }
  void SetPictureSize(ClipSize size) { picture_size_ = size; }

 private:
  struct Codec;

  const StreamType stream_type_;
  std::unique_ptr<Codec> codec_;
  VideoDecoderParams params_;
  ClipSize clip_size_;
  ClipSize picture_size_;
  // PackedI420's copy of the delivered picture, and whether it holds the current one.
  kit_internal::PictureBuffer picture_;
  bool picture_packed_ = false;
};
