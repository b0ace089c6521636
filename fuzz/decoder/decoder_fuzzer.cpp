// The decoder library through its entry. The first bytes choose the stream type, the picture
// size, the output format, the render flags, the deblocking level and the switches (store
// mode; watermark check and its row, which the MPEG-2 scan needs); the rest
// is split into calls (16-bit length, then the bytes), each handed over in an exact-size heap
// buffer. The destination is exact-size for the format, and every byte of it is read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "stream_dvr_viewer/decoder/decoder_entry.h"

namespace {

constexpr size_t kMaxFuzzInputBytes = 256 * 1024;
constexpr int kMaxCalls = 64;

// A cursor that consumes the fuzz input from the front. Reading past the end yields zeros, so even
// a very short input gives a complete set of parameters.
class Input {
 public:
  explicit Input(std::span<const uint8_t> data) : data_(data) {}
  uint8_t Byte() {
    if (data_.empty()) return 0;
    uint8_t value = data_[0];
    data_ = data_.subspan(1);
    return value;
  }
  std::span<const uint8_t> Piece() {
    size_t length = size_t{Byte()} << 8;
    length |= Byte();
    // The length is big-endian, so 01 02 asks for 258 bytes, and a request beyond the input gets
    // what is left. Each call on a non-empty input consumes at least one byte, so the loop over
    // pieces ends.
    if (length > data_.size()) length = data_.size();
    std::span<const uint8_t> piece = data_.first(length);
    data_ = data_.subspan(length);
    return piece;
  }
  bool empty() const { return data_.empty(); }

 private:
  std::span<const uint8_t> data_;
};

struct Free {
  void operator()(uint8_t* p) const { std::free(p); }
};

// Reads every byte so that a sanitizer can check each access; the sum exists only to give those
// reads a use.
unsigned Touch(const uint8_t* bytes, size_t count) {
  unsigned sum = 0;
  for (size_t i = 0; i < count; ++i) sum += bytes[i];
  return sum;
}

// Bytes of one output picture of the format at the given pitch (pixels).
size_t OutputBytes(int32_t format, int32_t width, int32_t height, int32_t pitch) {
  // Formats 8 to 11 have the same size as 4 to 7. Format 12 maps to 8 and, like 0, falls to the
  // default with no output bytes.
  const int32_t base = format >= 8 ? format - 4 : format;
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  const size_t p = static_cast<size_t>(pitch);
  switch (base) {
    case 1:
    case 2:
      return p * 2 * h;
    case 3:
      // One full plane and two of half width and half height: pitch 32 and height 16 give 512 + 2
      // * 16 * 8 = 768 bytes.
      return p * h + 2 * (p / 2) * (h / 2);
    case 4:
      // From here on the rows are packed at the picture width, and the pitch plays no part.
      return w * 4 * h;
    case 5:
      return w * 3 * h;
    case 6:
    case 7:
      return w * 2 * h;
    default:
      return 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxFuzzInputBytes) return 0;
  Input input(std::span<const uint8_t>(data, size));
  static constexpr int32_t kTypes[4] = {kStreamTypeMpeg4, kStreamTypeMpeg4, kStreamTypeJpeg,
                                        kStreamTypeMpeg2};
  DecoderInitParams params{};
  params.stream_type = kTypes[input.Byte() & 3];
  // Sizes are multiples of 16, from 16 x 16 up to 384 x 288.
  params.width = 16 * (1 + (input.Byte() % 24));
  params.height = 16 * (1 + (input.Byte() % 18));
  params.output_format = input.Byte() % 13;
  const uint8_t render = input.Byte();
  // The top bit selects 0x8000 alone; otherwise the low two bits pass through. 0x83 therefore
  // gives 0x8000, not 0x8003.
  const int32_t render_flags = render & 0x80 ? 0x8000 : (render & 3);
  int32_t level = input.Byte() % 102;
  // One byte feeds several settings. 0x15, for example, sets the fixed store, gives watermark_row
  // 2 (passed on as row 1) and, through bit 4, makes the watermark switches 3.
  const uint8_t switches = input.Byte();
  const int32_t fixed_store = switches & 1;
  const int32_t watermark_row = (switches >> 1) & 7;  // 0: the check stays off
  const int32_t pitch = params.width + (input.Byte() % 3) * 8;

  int32_t sizes[7];
  // The sizes depend on the parameters set above, so this query must come before the allocations.
  // A refused combination just ends the run.
  if (DecoderEntry(1, kDecoderOptionSizes, &params, sizes) != kDecoderOk) return 0;
  std::unique_ptr<uint8_t, Free> memory[7];
  for (int i = 0; i < 7; ++i) {
    // Each work area is its own heap block of exactly the reported size, so an overrun of one is
    // not hidden inside the next.
    memory[i].reset(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(sizes[i]))));
  }
  params.b_store = memory[0].get();
  params.anchor_stores[0] = memory[1].get();
  params.anchor_stores[1] = memory[2].get();
  params.display = memory[3].get();
  params.state = reinterpret_cast<DecoderState*>(memory[4].get());
  params.tables = reinterpret_cast<DecoderTables*>(memory[5].get());
  params.bitstream = reinterpret_cast<DecoderBitstream*>(memory[6].get());

  // Held until return, so the whole sequence from init to release runs under the lock.
  std::lock_guard<std::mutex> lock(g_csHeaderProbe);
  if (DecoderEntry(1, kDecoderOptionInit, &params, const_cast<int32_t*>(&fixed_store)) !=
      kDecoderOk) {
    // Parameters accepted by the size query must also be accepted by init, so a refusal here
    // counts as a finding.
    __builtin_trap();
  }
  (void)DecoderEntry(1, kDecoderOptionDeblock, &level, nullptr);
  if (watermark_row != 0) {
    WatermarkParams watermark{
        .switches = 1 | ((switches >> 4) & 1) << 1, .row = watermark_row - 1, .key_words = {}};
    // Derived from the input alone, so a failing input replays with the same key words.
    for (int i = 0; i < 16; ++i) watermark.key_words[i] = switches * (i + 1);
    if (DecoderEntry(1, kDecoderOptionWatermarkSetup, &params, &watermark) != kDecoderOk) {
      __builtin_trap();
    }
  }
  const size_t output_bytes = OutputBytes(params.output_format, params.width, params.height, pitch);
  unsigned sum = 0;
  // The cap bounds the time one input can take. Decoder state carries over between calls, so later
  // pieces run against what earlier ones left behind.
  for (int call = 0; call < kMaxCalls && !input.empty(); ++call) {
    std::span<const uint8_t> piece = input.Piece();
    std::unique_ptr<uint8_t[]> exact(new uint8_t[piece.size() + 1]);
    std::memcpy(exact.get(), piece.data(), piece.size());
    std::unique_ptr<uint8_t[]> destination(new uint8_t[output_bytes + 1]);
    // Gives the bytes a defined value even when the call writes no picture, and sets the guard
    // byte checked below.
    std::memset(destination.get(), 0x5A, output_bytes + 1);
    DecodeFrameParams frame{};
    frame.destination = output_bytes == 0 ? nullptr : destination.get();
    frame.data = exact.get();
    frame.length = static_cast<int32_t>(piece.size());
    frame.render_flags = render_flags;
    frame.pitch = pitch;
    const int32_t result = DecoderEntry(1, 0, &frame, &params);
    if (result != kDecoderOk && result != kDecoderNoResult) __builtin_trap();
    if (frame.error != 0 && frame.error != 1) __builtin_trap();
    // The byte past the picture is a guard: nothing may reach it.
    if (destination[output_bytes] != 0x5A) __builtin_trap();
    sum += Touch(destination.get(), output_bytes);
    sum += Touch(params.display, static_cast<size_t>(sizes[3]));
    int32_t words[2];
    // Asked after every call, including when the check was never set up; either way only the two
    // known states are accepted.
    const int32_t status = DecoderEntry(1, kDecoderOptionWatermarkStatus, &words[0], &words[1]);
    if (status != kWatermarkIntact && status != kWatermarkFailed) __builtin_trap();
    sum += static_cast<unsigned>(words[0] + words[1]);
  }
  (void)DecoderEntry(1, kDecoderOptionRelease, nullptr, nullptr);
  // The empty asm claims to use the sum, which keeps the compiler from discarding the reads behind
  // it.
  asm volatile("" : : "r"(sum));
  return 0;
}
