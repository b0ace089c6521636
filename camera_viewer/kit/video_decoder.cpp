/*
 * Decodes one compressed unit at a time through libavcodec and exposes the resulting picture
 * without copying it. Init checks the parameters, asks the ReadConfiguration and ConfigureCodec
 * hooks, and installs the library objects in codec_ once the codec has opened. GetFrame sends the
 * input as a padded packet, then passes the decoded frames to DeliverPicture, whose default keeps
 * a reference to the frame and points the output at its planes. PackedI420 makes a tightly packed
 * copy of that same frame on demand, with picture_packed_ telling whether the copy is current. A
 * null codec_ means not initialized, and Close returns the object to that state.
 */
#include "camera_viewer/kit/video_decoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

#include "platform/debug/libav_log.h"

// Holds the library objects behind a forward declaration, so users of the header need no
// libavcodec headers.
struct VideoDecoder::Codec {
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  // The delivered 4:2:0 picture: a reference to the decoder library's frame, whose buffer the
  // library does not reuse while the reference is held.
  AVFrame* delivered = nullptr;

  // Each of these calls accepts a null object, so a Codec that Init abandons half allocated is
  // released the same way as a complete one. Freeing the context also frees its extradata.
  ~Codec() {
    av_frame_free(&delivered);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }
};

namespace {

// There is no default case, so a compiler can warn when a StreamType is added without a codec
// here.
AVCodecID CodecIdOf(StreamType type) {
  switch (type) {
    case StreamType::kH264:
      return AV_CODEC_ID_H264;
    case StreamType::kMpeg4Part2:
      return AV_CODEC_ID_MPEG4;
    case StreamType::kMotionJpeg:
      return AV_CODEC_ID_MJPEG;
    case StreamType::kUnknown:
      break;
  }
  return AV_CODEC_ID_NONE;
}

// Both limits are inclusive and zero is refused, so a caller for whom 0 x 0 means "none" has to
// test for that first.
bool SizeAllowed(int32_t width, int32_t height) {
  return width > 0 && height > 0 && width <= kMaxPictureDimension && height <= kMaxPictureDimension;
}

}  // namespace

VideoDecoder::VideoDecoder(StreamType stream_type) : stream_type_(stream_type) {}

VideoDecoder::~VideoDecoder() { Close(); }

// Closing comes before any check, so a failed Init leaves the decoder closed, even if it was
// running before the call.
KitStatus VideoDecoder::Init(const VideoDecoderParams& params) {
  Close();
  // The library writes a line for every damaged picture a camera sends.
  platform::LimitLibavLog();
  if (params.stream_type != stream_type_) return KitStatus::kInvalidParams;
  // Only 0 x 0 counts as no clip. A size such as 704 x 0 goes on to SizeAllowed and fails with
  // kInvalidParams.
  const bool no_clip = params.clip.width == 0 && params.clip.height == 0;
  if (!no_clip && !SizeAllowed(params.clip.width, params.clip.height)) {
    return KitStatus::kInvalidParams;
  }
  std::span<const uint8_t> configuration;
  if (params.input != nullptr) {
    configuration = {params.input->GetDataPointer(), params.input->GetDataSize()};
  }
  if (configuration.size() > kMaxInputBytes) return KitStatus::kInvalidParams;

  // The clip size is the starting value: a hook that reports no size leaves it in place, and
  // GetPictureSize answers with it until the first picture.
  ClipSize picture_size = params.clip;
  const KitStatus read = ReadConfiguration(configuration, &picture_size);
  if (read != KitStatus::kOk) return read;

  const AVCodec* decoder = avcodec_find_decoder(CodecIdOf(stream_type_));
  if (decoder == nullptr) return KitStatus::kUnsupported;
  // Built in a local, so each early return below frees everything and codec_ stays null.
  auto codec = std::make_unique<Codec>();
  codec->context = avcodec_alloc_context3(decoder);
  codec->packet = av_packet_alloc();
  codec->frame = av_frame_alloc();
  codec->delivered = av_frame_alloc();
  if (codec->context == nullptr || codec->packet == nullptr || codec->frame == nullptr ||
      codec->delivered == nullptr) {
    return KitStatus::kOutOfMemory;
  }
  AVCodecContext& context = *codec->context;
  // With frame threading the library would hold pictures back by about one per thread; a single
  // thread avoids that delay.
  context.thread_count = 1;
  // Multiplied in 64 bits. This limits only the area: a picture twice the allowed width and a
  // quarter of the allowed height passes here, so DeliverPicture checks each side again.
  context.max_pixels = int64_t{kMaxPictureDimension} * kMaxPictureDimension;
  // The clip size stays with the kit: the JPEG decoder would take it as the height of a
  // frame whose images are fields and join them its own way.
  ConfigureCodec(context);
  // The extradata must be in place before the codec opens. It comes from the library's allocator
  // because the context frees it, and av_mallocz leaves the required padding after the copied
  // bytes zeroed.
  if (!configuration.empty() && UsesConfigurationAsExtradata()) {
    context.extradata =
        static_cast<uint8_t*>(av_mallocz(configuration.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (context.extradata == nullptr) return KitStatus::kOutOfMemory;
    std::memcpy(context.extradata, configuration.data(), configuration.size());
    context.extradata_size = static_cast<int>(configuration.size());
  }
  if (avcodec_open2(&context, decoder, nullptr) < 0) return KitStatus::kInvalidParams;

  codec_ = std::move(codec);
  params_ = params;
  params_.input = nullptr;  // borrowed for Init only
  clip_size_ = params.clip;
  picture_size_ = picture_size;
  return KitStatus::kOk;
}

KitStatus VideoDecoder::GetInfo(VideoDecoderParams* info) const {
  if (info == nullptr) return KitStatus::kInvalidParams;
  if (!codec_) return KitStatus::kNotInitialized;
  *info = params_;
  info->clip = picture_size_;
  return KitStatus::kOk;
}

KitStatus VideoDecoder::GetFrame(MediaData* input, VideoData* output) {
  if (input == nullptr || output == nullptr) return KitStatus::kInvalidParams;
  if (!codec_) return KitStatus::kNotInitialized;
  const size_t size = input->GetDataSize();
  if (size == 0) return KitStatus::kNeedMoreData;
  if (size > kMaxInputBytes) return KitStatus::kInvalidParams;

  // The decoder library reads up to AV_INPUT_BUFFER_PADDING_SIZE bytes past the data, so the
  // input always travels in a packet of our own whose padding is zeroed.
  AVPacket* packet = codec_->packet;
  av_packet_unref(packet);
  if (av_new_packet(packet, static_cast<int>(size)) < 0) return KitStatus::kOutOfMemory;
  std::memcpy(packet->data, input->GetDataPointer(), size);

  // Stands when the library takes the data without error and no picture comes out.
  KitStatus status = KitStatus::kNeedMoreData;
  const int sent = avcodec_send_packet(codec_->context, packet);
  av_packet_unref(packet);
  // A refused packet does not end the call: the loop below still collects pictures that are ready,
  // and one of them turns the result into kOk.
  if (sent < 0 && sent != AVERROR(EAGAIN)) status = KitStatus::kCorrupted;

  bool delivered = false;
  // One packet may release several frames, so the library is read until it has none left. With the
  // default DeliverPicture each frame replaces the one before, and output ends up showing the
  // last.
  for (;;) {
    const int received = avcodec_receive_frame(codec_->context, codec_->frame);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
    if (received < 0) {
      status = received == AVERROR(ENOMEM) ? KitStatus::kOutOfMemory : KitStatus::kCorrupted;
      break;
    }
    const KitStatus taken = DeliverPicture(*codec_->frame, output);
    av_frame_unref(codec_->frame);
    // A picture held back by a subclass changes neither the flag nor the status; other failures
    // are remembered while the loop goes on.
    if (taken == KitStatus::kOk) {
      delivered = true;
    } else if (taken != KitStatus::kNeedMoreData) {
      status = taken;
    }
  }
  // A delivered picture outweighs an error met in the same call, so kOk is returned even if
  // another frame was refused.
  if (!delivered) return status;
  (void)input->MoveDataPointer(static_cast<ptrdiff_t>(size));  // within the data, cannot fail
  return KitStatus::kOk;
}

KitStatus VideoDecoder::GetPictureSize(ClipSize* size) const {
  if (size == nullptr) return KitStatus::kInvalidParams;
  if (!codec_) return KitStatus::kNotInitialized;
  *size = picture_size_;
  return KitStatus::kOk;
}

// The delivered picture survives, because codec_->delivered holds its own reference, which the
// flush does not touch.
void VideoDecoder::Reset() {
  if (codec_) avcodec_flush_buffers(codec_->context);
}

void VideoDecoder::Close() {
  codec_.reset();
  picture_.Release();
  picture_packed_ = false;
  // When Close runs from the base destructor, the subclass part is already gone and the empty base
  // version is called; a subclass then frees its pictures through its own members.
  ForgetPictures();
  params_ = VideoDecoderParams();
  clip_size_ = ClipSize();
  picture_size_ = ClipSize();
}

// The default accepts any configuration and leaves the size as Init set it.
KitStatus VideoDecoder::ReadConfiguration(std::span<const uint8_t> configuration,
                                          ClipSize* picture_size) {
  (void)configuration;
  (void)picture_size;
  return KitStatus::kOk;
}

KitStatus VideoDecoder::DeliverPicture(const AVFrame& frame, VideoData* output) {
  // Both formats have the same 4:2:0 plane layout and differ in the range of the sample values,
  // which the output does not report.
  if (frame.format != AV_PIX_FMT_YUV420P && frame.format != AV_PIX_FMT_YUVJ420P) {
    return KitStatus::kUnsupported;
  }
  if (!SizeAllowed(frame.width, frame.height)) return KitStatus::kUnsupported;
  for (int plane = 0; plane < 3; ++plane) {
    if (frame.data[plane] == nullptr || frame.linesize[plane] <= 0) return KitStatus::kUnsupported;
  }
  // NOTE: the planes are shown where the library decoded them, rows padded as it padded them;
  // copying them into one buffer cost a pass over every picture.
  AVFrame* delivered = codec_->delivered;
  // From here the previous picture is given up and its packed copy is stale, even if the new
  // reference fails; in that case the size goes back to 0 x 0.
  av_frame_unref(delivered);
  picture_packed_ = false;
  if (av_frame_ref(delivered, &frame) < 0) {
    picture_size_ = ClipSize();
    return KitStatus::kOutOfMemory;
  }
  // The pointers come from the kept reference, not from the argument, because GetFrame releases
  // its frame as soon as this returns.
  const uint8_t* const planes[VideoData::kMaxPlanes] = {delivered->data[0], delivered->data[1],
                                                        delivered->data[2]};
  const int32_t pitches[VideoData::kMaxPlanes] = {delivered->linesize[0], delivered->linesize[1],
                                                  delivered->linesize[2]};
  output->SetPicture(ColorFormat::kYuv420, frame.width, frame.height, planes, pitches);
  picture_size_ = {frame.width, frame.height};
  return KitStatus::kOk;
}

// Odd sizes round the chroma planes up: a 5 x 3 picture has 15 luma bytes and two 3 x 2 chroma
// planes, 15 + 6 + 6 = 27 bytes in all.
const uint8_t* VideoDecoder::PackedI420() {
  if (!codec_ || codec_->delivered->data[0] == nullptr) return nullptr;
  if (picture_packed_) return picture_.data();
  const AVFrame& frame = *codec_->delivered;
  const int32_t width = frame.width;
  const int32_t height = frame.height;
  const int32_t chroma_width = (width + 1) / 2;
  const int32_t chroma_height = (height + 1) / 2;
  const size_t luma_bytes = static_cast<size_t>(width) * height;
  const size_t chroma_bytes = static_cast<size_t>(chroma_width) * chroma_height;
  // On failure picture_packed_ stays false, so a later call tries again.
  if (!picture_.Reserve(luma_bytes + 2 * chroma_bytes)) return nullptr;
  uint8_t* y = picture_.data();
  uint8_t* u = y + luma_bytes;
  uint8_t* v = u + chroma_bytes;
  // The destination pitch equals the row width, which is what drops the library's row padding.
  av_image_copy_plane(y, width, frame.data[0], frame.linesize[0], width, height);
  av_image_copy_plane(u, chroma_width, frame.data[1], frame.linesize[1], chroma_width,
                      chroma_height);
  av_image_copy_plane(v, chroma_width, frame.data[2], frame.linesize[2], chroma_width,
                      chroma_height);
  picture_packed_ = true;
  return y;
}
