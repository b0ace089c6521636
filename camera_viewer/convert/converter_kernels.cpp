/*
 * Picks the row-kernel table the converters call through and keeps it in one atomic pointer. The
 * first use sets that pointer from the environment or the processor, and ForcePlainConverters
 * replaces it later.
 */
#include "camera_viewer/convert/converter_kernels.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "camera_viewer/convert/internal/row_kernels.h"

namespace {

constexpr ConverterKernels kPlainKernels = {
    .name = "plain",
    .i420_row_pair_to_bgr = convert_internal::I420RowPairToBgrPlain,
    .i420_row_to_yuy2 = convert_internal::I420RowToYuy2Plain,
};

const ConverterKernels& FastestKernels() {
  // AVX2 is tested first because processors that have it also report SSSE3.
  static const ConverterKernels* const fastest = [] {
    if (__builtin_cpu_supports("avx2")) return &convert_internal::kAvx2Kernels;
    if (__builtin_cpu_supports("ssse3")) return &convert_internal::kSsse3Kernels;
    return &kPlainKernels;
  }();
  return *fastest;
}

bool PlainRequestedByEnvironment() {
  const char* value = std::getenv("LUMIVO_PLAIN_CONVERTERS");
  // Unset, empty and exactly "0" mean no; other text, even "false", requests the plain kernels.
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// Process-wide because the choice depends only on the processor; the atomic is its one owner.
std::atomic<const ConverterKernels*>& ActiveTable() {
  static std::atomic<const ConverterKernels*> table{
      PlainRequestedByEnvironment() ? &kPlainKernels : &FastestKernels()};
  return table;
}

}  // namespace

const ConverterKernels& ActiveConverterKernels() {
  return *ActiveTable().load(std::memory_order_acquire);
}

void ForcePlainConverters(bool force) {
  // Passing false installs the fastest table even if the environment had requested the plain one.
  ActiveTable().store(force ? &kPlainKernels : &FastestKernels(), std::memory_order_release);
}
