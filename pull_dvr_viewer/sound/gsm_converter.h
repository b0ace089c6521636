#pragma once
// GSM 06.10 full-rate speech (ETSI EN 300 961) in the two-frame framing of WAVE format tag
// 0x0031: each 65-byte block carries 320 samples (40 ms) of 8000 Hz mono sound, a 32.5-byte
// frame after another. A converter turns 16-bit little-endian PCM into such blocks or back,
// over libgsm. Input short of a whole block is kept and converted with the next call, so a
// stream cut into chunks of any size converts as the whole stream would.

#include <cstddef>
#include <cstdint>
#include <vector>

struct gsm_state;

namespace kavrin {

inline constexpr size_t kGsmBlockBytes = 65;
inline constexpr size_t kGsmBlockSamples = 320;
inline constexpr size_t kPcmBlockBytes = kGsmBlockSamples * 2;

class GsmConverter {
 public:
  enum class Direction { kGsmToPcm, kPcmToGsm };

  explicit GsmConverter(Direction direction);
  ~GsmConverter();
  GsmConverter(const GsmConverter&) = delete;
  GsmConverter& operator=(const GsmConverter&) = delete;

  // False when the codec state could not be made; such a converter converts nothing.
  bool IsOpen() const { return state_ != nullptr; }
  Direction direction() const { return direction_; }

  // Converts the bytes kept from earlier calls followed by `length` bytes of `source`. *out
  // receives the output of every whole block, sized from the input; what is left past the
  // last whole block is kept for the next call. False (and *out empty) when not open.
  bool Convert(const uint8_t* source, size_t length, std::vector<uint8_t>* out);

  // Starts a new stream: forgets the kept bytes and the codec's history.
  void Reset();

  // Bytes kept for the next call (always less than one input block).
  size_t pending() const { return pending_.size(); }

 private:
  size_t InputBlockBytes() const;
  size_t OutputBlockBytes() const;
  void ConvertBlock(const uint8_t* in, uint8_t* out);

  Direction direction_;
  gsm_state* state_ = nullptr;
  std::vector<uint8_t> pending_;
};

}  // namespace kavrin
