#pragma once

#include <cstdint>

// Shared words of the video decoding kit: results, stream types, colour formats and the
// decoder parameter record. The kit starts no thread; each decoder belongs to the one thread
// that calls it.

class MediaData;

// Result of every kit operation: 0 is success, anything else a failure.
enum class KitStatus : int32_t {
  kOk = 0,
  kNotInitialized = 1,  // Init has not succeeded, or Close was called
  kInvalidParams = 2,   // a caller's argument is unusable (null pointer, bad size)
  kNeedMoreData = 3,    // input taken in, but it finished no picture yet
  kCorrupted = 4,       // the bitstream was refused by the decoder
  kUnsupported = 5,     // a picture format or size the kit does not deliver
  kOutOfMemory = 6,
};

enum class StreamType : int32_t {
  kUnknown = 0,
  kH264,
  kMpeg4Part2,
  kMotionJpeg,
};

enum class ColorFormat : int32_t {
  kNone = 0,
  kYuv420,  // three planes: Y, then Cb and Cr at half width and half height (rounded up)
  kBgr24,   // plane 0, packed blue, green, red
};

// Largest picture the kit accepts in either direction; larger pictures are refused.
inline constexpr int32_t kMaxPictureDimension = 8192;

// Largest input unit handed to one decode call.
inline constexpr uint32_t kMaxInputBytes = 16u << 20;

struct ClipSize {
  int32_t width = 0;  // 0 x 0: none given
  int32_t height = 0;
};

struct VideoDecoderParams {
  StreamType stream_type = StreamType::kUnknown;
  ClipSize clip;
  int32_t num_threads = 1;  // the kit always decodes on the calling thread
  uint32_t flags = 0;       // no flags are defined
  // Borrowed for Init only, not kept. The data between its data pointer and data size, when
  // any, is the stream's configuration: H.264 SPS and PPS in Annex-B form, or the MPEG-4
  // configuration (visual object sequence and video object layer headers).
  MediaData* input = nullptr;
};
