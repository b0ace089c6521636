#include "stream_dvr_viewer/decoder/stream_split.h"

namespace drelin_decoder {
namespace {

// Start codes 00 00 01 xx: their offsets.
std::vector<size_t> StartCodes(std::span<const uint8_t> stream) {
  std::vector<size_t> offsets;
  for (size_t i = 0; i + 3 < stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      offsets.push_back(i);
      i += 2;
    }
  }
  return offsets;
}

}  // namespace

std::vector<std::span<const uint8_t>> SplitElementaryStream(StreamKind kind,
                                                            std::span<const uint8_t> stream) {
  std::vector<size_t> starts;
  if (kind == StreamKind::kJpeg) {
    for (size_t i = 0; i + 2 < stream.size(); ++i) {
      if (stream[i] == 0xFF && stream[i + 1] == 0xD8 && stream[i + 2] == 0xFF) starts.push_back(i);
    }
  } else {
    // A picture's start code: VOP (B6) for MPEG-4, picture (00) for MPEG-2. After a picture,
    // the next start code that can begin one opens a new piece: any for MPEG-4 (a VOP holds no
    // start codes), for MPEG-2 a sequence header (B3), group (B8) or picture (00) start code;
    // slices, extensions, user data and the sequence end stay with their picture.
    const uint8_t picture = kind == StreamKind::kMpeg4 ? 0xB6 : 0x00;
    bool in_picture = false;
    for (size_t offset : StartCodes(stream)) {
      const uint8_t code = stream[offset + 3];
      const bool opens =
          kind == StreamKind::kMpeg4 || code == 0xB3 || code == 0xB8 || code == picture;
      if (starts.empty() || (in_picture && opens)) {
        starts.push_back(offset);
        in_picture = false;
      }
      if (code == picture) in_picture = true;
    }
  }
  std::vector<std::span<const uint8_t>> pieces;
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : stream.size();
    pieces.push_back(stream.subspan(starts[i], end - starts[i]));
  }
  return pieces;
}

}  // namespace drelin_decoder
