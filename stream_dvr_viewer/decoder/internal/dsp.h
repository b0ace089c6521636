#pragma once

#include <cstdint>

namespace drelin_decoder {

// The decoder's hot kernels sit behind one table. The plain versions always exist and can be
// forced (ForcePlainDecoderKernels(true), or DRELIN_PLAIN_KERNELS=1 in the environment when the
// process starts), for tests and for comparing results. Kernels keep nothing between calls.
struct DecoderKernels {
  const char* name;
  // 8x8 inverse DCT in place: coefficients in raster order in, samples (residuals) out.
  void (*idct)(int16_t* block);
  // Stores the samples, clamped to 0..255, into an 8x8 area.
  void (*put_block)(const int16_t* block, uint8_t* destination, int32_t pitch);
  // Adds the residuals to an 8x8 area, clamping to 0..255.
  void (*add_block)(const int16_t* block, uint8_t* destination, int32_t pitch);
  // Half-sample prediction of a width x height area (ISO/IEC 14496-2, 7.6.2): half_x and
  // half_y select the half positions; rounding is vop_rounding_type. The source must hold
  // width + half_x columns and height + half_y lines.
  void (*predict)(uint8_t* destination, int32_t destination_pitch, const uint8_t* source,
                  int32_t source_pitch, int32_t width, int32_t height, int32_t half_x,
                  int32_t half_y, int32_t rounding);
  // The same prediction, averaged with the samples already in the destination (rounded up),
  // for bidirectional prediction.
  void (*predict_average)(uint8_t* destination, int32_t destination_pitch, const uint8_t* source,
                          int32_t source_pitch, int32_t width, int32_t height, int32_t half_x,
                          int32_t half_y, int32_t rounding);
};

// The instruction set levels a table is written for, slowest first.
enum class KernelLevel { kPlain, kSse2, kAvx2 };
inline constexpr KernelLevel kKernelLevels[] = {KernelLevel::kPlain, KernelLevel::kSse2,
                                                KernelLevel::kAvx2};

// The table of one level, or null when this processor cannot run it. Every table gives the
// same results as the plain one. Thread-safe.
const DecoderKernels* DecoderKernelsAt(KernelLevel level);

// The table in use: the highest level the processor offers, unless plain kernels are forced.
// Thread-safe.
const DecoderKernels& ActiveDecoderKernels();

// true: plain kernels from now on; false: the fastest the processor offers. Decoding already
// running finishes with the table it started with.
void ForcePlainDecoderKernels(bool force);

// The plain inverse DCT, for tests.
void PlainIdct(int16_t* block);

}  // namespace drelin_decoder
