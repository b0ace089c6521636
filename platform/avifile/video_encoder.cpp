/*
 * Turns 24-bit RGB frames into MPEG-4 packets. The handler code selects an encoder object, opening
 * it fixes the picture size and prepares a colour converter, and each frame is then converted to
 * YUV 4:2:0, sent to libavcodec and drained of its packets. The codec context is stored as the
 * last step of opening, so its presence is what marks the encoder as open, and both the frame size
 * and the encoding depend on it. One frame buffer and one packet are reused from call to call.
 */
#include "platform/avifile/internal/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
#include <libswscale/swscale.h>
}

#include <algorithm>

namespace platform::avi {

namespace {

constexpr LONG kMaxSide = 4096;

// The compressors' quality scale (0 to 100) as MPEG-4's fixed quantiser (ISO/IEC 14496-2,
// 7.4.4: 1 to 31, lower is finer). Quality 100 gives 2, the finest step the encoder keeps to
// without a noticeable rate cost over 1; every further 100/29 below it raises the quantiser by
// one, to 31 at quality 0: q = 31 - round(quality x 29 / 100).
int QuantiserFromQuality(DWORD quality) {
  const int percent = static_cast<int>(std::min<DWORD>(quality, 100));
  // Adding 50 before dividing by 100 rounds to nearest: quality 75 gives (2175 + 50) / 100 = 22,
  // so quantiser 9. Values above 100 count as 100.
  return 31 - (percent * 29 + 50) / 100;
}

// The libav free functions null the pointer they are given; here that is just the parameter's
// copy, as the unique_ptr has already let go of its own.
struct CodecContextFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerFree {
  void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

// ffmpeg's MPEG-4 part 2 encoder, announced in the file as "FMP4".
class Mpeg4Encoder final : public VideoEncoder {
 public:
  explicit Mpeg4Encoder(const AVICOMPRESSOPTIONS& options) : options_(options) {}

  bool Open(const BITMAPINFOHEADER& input, DWORD rate, DWORD scale) override {
    // Closing first means that a failed reopening leaves the encoder closed, not running with the
    // earlier format.
    context_.reset();
    // Even sides: 4:2:0 sampling halves both.
    if (input.biSize < sizeof(BITMAPINFOHEADER) || input.biBitCount != 24 ||
        input.biCompression != BI_RGB || input.biPlanes != 1 || input.biWidth <= 0 ||
        input.biWidth > kMaxSide || input.biWidth % 2 != 0 || input.biHeight == 0 ||
        input.biHeight < -kMaxSide || input.biHeight > kMaxSide || input.biHeight % 2 != 0 ||
        rate == 0 || scale == 0) {
      return false;
    }
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (codec == nullptr) return false;
    // Held locally until everything else has succeeded, so each early return below frees it and
    // leaves context_ null.
    std::unique_ptr<AVCodecContext, CodecContextFree> context(avcodec_alloc_context3(codec));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (context == nullptr || frame_ == nullptr || packet_ == nullptr) return false;
    width_ = input.biWidth;
    // A negative height marks a top-down picture. The range check above keeps the negation from
    // overflowing.
    height_ = input.biHeight < 0 ? -input.biHeight : input.biHeight;
    bottom_up_ = input.biHeight > 0;
    // Rows of 24-bit pixels are padded to 4 bytes.
    stride_ = (static_cast<size_t>(width_) * 3 + 3) / 4 * 4;
    int num = 0;
    int den = 0;
    // The stream's time base: scale / rate seconds per frame, reduced; MPEG-4 carries the
    // denominator in 16 bits (ISO/IEC 14496-2, 6.3.3, vop_time_increment_resolution).
    av_reduce(&num, &den, scale, rate, 65535);
    // A ratio too small or too large for the 16-bit limit can reduce to a zero numerator or
    // denominator, which cannot serve as a time base.
    if (num <= 0 || den <= 0) return false;
    context->width = width_;
    context->height = height_;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = AVRational{num, den};
    context->framerate = AVRational{den, num};
    context->codec_tag = mmioFOURCC('F', 'M', 'P', '4');
    context->max_b_frames = 0;
    context->thread_count = 1;
    // Without the flag, or with a distance of 0, the codec's default stays. Longer distances are
    // cut to 600 before the cast, so a large DWORD cannot turn negative.
    if ((options_.dwFlags & AVICOMPRESSF_KEYFRAMES) != 0 && options_.dwKeyFrameEvery > 0) {
      context->gop_size = static_cast<int>(std::min<DWORD>(options_.dwKeyFrameEvery, 600));
    }
    context->flags |= AV_CODEC_FLAG_QSCALE;
    // With the QSCALE flag the quantiser is fixed and given in lambda units: quality 75 gives
    // quantiser 9, so 9 x 118 = 1062.
    context->global_quality = FF_QP2LAMBDA * QuantiserFromQuality(options_.dwQuality);
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return false;
    // Format and sides must be set before av_frame_get_buffer, which sizes the planes from them.
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = width_;
    frame_->height = height_;
    if (av_frame_get_buffer(frame_.get(), 0) < 0) return false;
    scaler_.reset(sws_getContext(width_, height_, AV_PIX_FMT_BGR24, width_, height_,
                                 AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (scaler_ == nullptr) return false;
    context_ = std::move(context);
    return true;
  }

  // The height is positive whichever way the input rows ran, since Encode has already turned the
  // picture upright. At the largest sides the size is 4096 x 4096 x 3 = 50331648, well within a
  // DWORD.
  BITMAPINFOHEADER OutputFormat() const override {
    BITMAPINFOHEADER format{};
    format.biSize = sizeof(BITMAPINFOHEADER);
    format.biWidth = width_;
    format.biHeight = height_;
    format.biPlanes = 1;
    format.biBitCount = 24;
    format.biCompression = mmioFOURCC('F', 'M', 'P', '4');
    format.biSizeImage = static_cast<DWORD>(static_cast<size_t>(width_) * height_ * 3);
    return format;
  }

  size_t FrameBytes() const override {
    // For a 6 x 4 picture a row's 18 bytes are padded to 20, giving 80.
    return context_ == nullptr ? 0 : stride_ * static_cast<size_t>(height_);
  }

  bool Encode(std::span<const uint8_t> frame, int64_t position, bool force_key,
              std::vector<EncodedPacket>* packets) override {
    packets->clear();
    // The null test is needed beside the size test: while closed FrameBytes is 0, which even an
    // empty frame would satisfy. Bytes beyond one frame are ignored.
    if (context_ == nullptr || frame.size() < FrameBytes()) return false;
    // The encoder may still hold a reference to the previous frame's buffer; this gives the frame
    // its own buffer before the scaler overwrites it.
    if (av_frame_make_writable(frame_.get()) < 0) return false;
    // A bottom-up picture is read from its last row up, so the encoded picture is upright.
    const uint8_t* first_row = bottom_up_ ? frame.data() + stride_ * (height_ - 1) : frame.data();
    // With rows of 20 bytes and 4 rows, a bottom-up read starts at byte 60 and steps by -20.
    const int row_step = bottom_up_ ? -static_cast<int>(stride_) : static_cast<int>(stride_);
    const uint8_t* const planes[1] = {first_row};
    const int strides[1] = {row_step};
    if (sws_scale(scaler_.get(), planes, strides, 0, height_, frame_->data, frame_->linesize) !=
        height_) {
      return false;
    }
    frame_->pts = position;
    frame_->quality = context_->global_quality;
    // The frame object is reused, so the type has to be set back to NONE, or one forced key frame
    // would make every later frame a key frame too.
    frame_->pict_type = force_key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(context_.get(), frame_.get()) < 0) return false;
    for (;;) {
      const int received = avcodec_receive_packet(context_.get(), packet_.get());
      // EAGAIN means the encoder is drained and wants the next frame, the one successful way out
      // of this loop.
      if (received == AVERROR(EAGAIN)) return true;
      if (received < 0) return false;
      EncodedPacket out;
      // Copied because the unref below gives up the packet's data.
      out.bytes.assign(packet_->data, packet_->data + packet_->size);
      out.key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
      packets->push_back(std::move(out));
      av_packet_unref(packet_.get());
    }
  }

 private:
  const AVICOMPRESSOPTIONS options_;
  std::unique_ptr<AVCodecContext, CodecContextFree> context_;
  std::unique_ptr<AVFrame, FrameFree> frame_;
  std::unique_ptr<AVPacket, PacketFree> packet_;
  std::unique_ptr<SwsContext, ScalerFree> scaler_;
  int width_ = 0;
  int height_ = 0;
  bool bottom_up_ = true;
  size_t stride_ = 0;
};

}  // namespace

// Nothing is opened here, so a non-null result can still refuse a picture format in Open.
std::unique_ptr<VideoEncoder> VideoEncoder::ForOptions(const AVICOMPRESSOPTIONS& options) {
  if (options.fccType != streamtypeVIDEO || (options.dwFlags & AVICOMPRESSF_DATARATE) != 0) {
    return nullptr;
  }
  if (options.fccHandler == mmioFOURCC('M', 'P', 'G', '4')) {
    return std::make_unique<Mpeg4Encoder>(options);
  }
  return nullptr;
}

}  // namespace platform::avi
