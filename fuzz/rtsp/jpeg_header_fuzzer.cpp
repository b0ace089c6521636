// The RTP JPEG header and the JFIF headers rebuilt from it.
#include <cstdint>
#include <vector>

#include "fuzz/rtsp/fuzz_input.h"
#include "rtsp/jpeg_header.h"
#include "rtsp/rtp_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > rtsp_fuzz::kMaxFuzzInputBytes) return 0;
  rtsp_fuzz::FuzzInput input(std::span<const uint8_t>(data, size));
  unsigned defaultWidth = input.Byte() * 16u;
  unsigned defaultHeight = input.Byte() * 16u;
  std::span<const uint8_t> rest = input.Rest();
  std::vector<uint8_t> exact(rest.begin(), rest.end());
  rtsp::RtpJpegHeader header;
  if (!rtsp::ParseRtpJpegHeader(exact, header)) return 0;
  if (header.headerSize > exact.size()) __builtin_trap();
  unsigned width = header.width != 0 ? header.width : defaultWidth;
  unsigned height = header.height != 0 ? header.height : defaultHeight;
  std::vector<uint8_t> jfif = rtsp::MakeJpegHeaders(header, width, height);
  // The rebuilt headers must fit the room a packet keeps in front of its payload.
  if (jfif.size() > BufferedPacket::kHeadroomBytes) __builtin_trap();
  rtsp_fuzz::Consume(rtsp_fuzz::Touch(jfif));
  return 0;
}
