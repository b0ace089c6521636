#pragma once

// Splits elementary streams into the units the sinks hand the decoders: H.264 NAL units with
// a 4-byte start code each, MPEG-4 frames (headers kept with the VOP that follows them), JPEG
// images.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kit_test {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline uint8_t NalType(const Bytes& unit) { return unit.size() > 4 ? unit[4] & 0x1F : 0; }

// Annex-B stream -> NAL units, each as 00 00 00 01 + NAL unit.
inline std::vector<Bytes> SplitNalUnits(const Bytes& stream) {
  std::vector<size_t> starts;  // first byte after each start code
  for (size_t i = 0; i + 3 <= stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 2;
    }
  }
  std::vector<Bytes> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : stream.size();
    while (end > starts[k] && stream[end - 1] == 0) --end;  // zero byte of a 4-byte start code
    Bytes unit = {0, 0, 0, 1};
    unit.insert(unit.end(), stream.begin() + starts[k], stream.begin() + end);
    units.push_back(std::move(unit));
  }
  return units;
}

// MPEG-4 visual stream -> frames, split before each VOP start code (00 00 01 B6); headers
// before a VOP stay with it.
inline std::vector<Bytes> SplitMpeg4Frames(const Bytes& stream) {
  std::vector<Bytes> frames;
  size_t frame_start = 0;
  bool vop_seen = false;
  for (size_t i = 0; i + 4 <= stream.size(); ++i) {
    if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
    const uint8_t code = stream[i + 3];
    const bool starts_frame =
        code == 0xB6 ? vop_seen : (vop_seen && (code == 0xB0 || code == 0xB3 || code < 0x30));
    if (starts_frame) {
      frames.emplace_back(stream.begin() + frame_start, stream.begin() + i);
      frame_start = i;
      vop_seen = false;
    }
    if (code == 0xB6) vop_seen = true;
  }
  if (frame_start < stream.size()) {
    if (vop_seen || frames.empty()) {
      frames.emplace_back(stream.begin() + frame_start, stream.end());
    } else {  // a trailing end code stays with the last frame
      frames.back().insert(frames.back().end(), stream.begin() + frame_start, stream.end());
    }
  }
  return frames;
}

// Offset of the first VOP start code (00 00 01 B6) in a frame; the headers stand before it.
inline size_t FindVopStart(const Bytes& frame) {
  for (size_t i = 0; i + 4 <= frame.size(); ++i) {
    if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1 && frame[i + 3] == 0xB6) return i;
  }
  return frame.size();
}

// Concatenated JPEG images -> images, split after each end-of-image marker that is followed by
// a start-of-image marker.
inline std::vector<Bytes> SplitJpegImages(const Bytes& stream) {
  std::vector<Bytes> images;
  size_t start = 0;
  for (size_t i = 0; i + 4 <= stream.size(); ++i) {
    if (stream[i] == 0xFF && stream[i + 1] == 0xD9 && stream[i + 2] == 0xFF &&
        stream[i + 3] == 0xD8) {
      images.emplace_back(stream.begin() + start, stream.begin() + i + 2);
      start = i + 2;
    }
  }
  if (start < stream.size()) images.emplace_back(stream.begin() + start, stream.end());
  return images;
}

}  // namespace kit_test
