#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace drelin_decoder {

// Splits an elementary stream into the pieces a caller hands the decoder one call at a time:
//   MPEG-4 (ISO/IEC 14496-2): one VOP per piece; the start codes before a VOP (sequence, object,
//   layer, group and user data headers) go with it.
//   JPEG (ITU-T T.81): one image per piece, each from its SOI marker.
//   MPEG-2 video (ITU-T H.262): one picture per piece; sequence and group headers go with the
//   picture that follows them.
// Bytes before the first piece's start are dropped. The pieces borrow `stream`.
enum class StreamKind { kMpeg4, kJpeg, kMpeg2 };
std::vector<std::span<const uint8_t>> SplitElementaryStream(StreamKind kind,
                                                            std::span<const uint8_t> stream);

}  // namespace drelin_decoder
