#pragma once
// The video compressors behind AVIMakeCompressedStream: libavcodec encoders chosen by the
// handler's four-character code. Used by one stream at a time (the caller serialises).

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/avifile/avifile.h"
#include "platform/gdi/gdi.h"

namespace platform::avi {

struct EncodedPacket {
  std::vector<uint8_t> bytes;
  bool key = false;
};

class VideoEncoder {
 public:
  // The encoder for `options` (handler, quality, key-frame distance), or nullptr when none
  // exists for them: the handler is not in the table, or an option asks for what the
  // encoder cannot do.
  static std::unique_ptr<VideoEncoder> ForOptions(const AVICOMPRESSOPTIONS& options);
  virtual ~VideoEncoder() = default;

  // Opens the encoder for frames of `input` at rate / scale frames per second; false when it
  // cannot take that format (which leaves it closed).
  virtual bool Open(const BITMAPINFOHEADER& input, DWORD rate, DWORD scale) = 0;
  // The format the compressed stream's file carries ('strf').
  virtual BITMAPINFOHEADER OutputFormat() const = 0;
  // Bytes of one input frame, rows padded to 4 bytes; 0 while closed.
  virtual size_t FrameBytes() const = 0;
  // Encodes one frame at `position` (frames since the start) into the packets it gives,
  // in order; false when the encoder fails.
  virtual bool Encode(std::span<const uint8_t> frame, int64_t position, bool force_key,
                      std::vector<EncodedPacket>* packets) = 0;
};

}  // namespace platform::avi
