// The layout check of a finished recording's first bytes, which decides whether the frame
// rate correction patches a file, and the rate it would write for the fields it read.
#include <cstdint>
#include <vector>

#include "fuzz/kavrin/fuzz_pieces.h"
#include "pull_dvr_viewer/recorder/avi_rate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kavrin_fuzz::kMaxFuzzInputBytes) return 0;
  // An exact-size copy: a read past the end trips the address sanitizer.
  std::vector<uint8_t> exact(data, data + size);
  const std::optional<AviRateFields> fields = ReadAviRateFields(exact);
  if (!fields.has_value()) return 0;
  const std::optional<uint32_t> rate =
      MeasuredAviRate(fields->length, fields->scale, 1000 + fields->rate % 100000);
  if (rate.has_value() && *rate == 0) __builtin_trap();  // a measured rate is never 0
  return 0;
}
