// Pictures through the decoder glue into a 320 x 240 24-bit frame with guard bytes after it:
// each length-prefixed piece is one picture reply's data.
#include <cstdint>
#include <vector>

#include "fuzz/kavrin/fuzz_pieces.h"
#include "pull_dvr_viewer/decoder/xvid_glue.h"

namespace {
// A row takes 960 bytes, already a multiple of 4, so the 24-bit bitmap needs no row padding.
constexpr size_t kFrameBytes = 320 * 240 * 3;
// The guard belongs to the same allocation as the picture, so the address sanitizer accepts writes
// into it; only the pattern check reveals them.
constexpr size_t kGuardBytes = 4096;
constexpr uint8_t kGuard = 0xC3;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kavrin_fuzz::kMaxFuzzInputBytes) return 0;
  kavrin_fuzz::Pieces pieces(std::span<const uint8_t>(data, size));
  BITMAPINFOHEADER input{};
  input.biSize = sizeof input;
  input.biWidth = 320;
  input.biHeight = 240;
  input.biPlanes = 1;
  input.biBitCount = 24;
  input.biCompression = kavrin::FourCc("XVID");
  BITMAPINFOHEADER output = input;
  output.biCompression = BI_RGB;
  // One codec and one frame serve all pieces, so a picture can build on the state left by earlier
  // ones.
  kavrin::XvidCodec* codec = kavrin::XvidOpen(75, 30);
  kavrin::XvidDecompressBegin(codec, &input, &output);
  std::vector<uint8_t> frame(kFrameBytes + kGuardBytes, kGuard);
  while (!pieces.empty()) {
    std::span<const uint8_t> piece = pieces.Next();
    std::vector<uint8_t> exact(piece.begin(), piece.end());
    input.biSizeImage = static_cast<DWORD>(exact.size());
    kavrin::DecodeRequest request{.input_header = &input,
                                  .input = exact.empty() ? nullptr : exact.data(),
                                  .output_header = &output,
                                  .output = frame.data()};
    (void)kavrin::XvidDecompress(codec, request);
    // The decode result is ignored because arbitrary bytes may well be refused; what counts is
    // that the guard stays intact.
    for (size_t i = kFrameBytes; i < frame.size(); ++i) {
      if (frame[i] != kGuard) __builtin_trap();  // written past the picture
    }
  }
  kavrin::XvidDecompressEnd(codec);
  kavrin::XvidClose(codec);
  return 0;
}
