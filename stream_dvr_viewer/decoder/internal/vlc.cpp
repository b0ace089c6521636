#include "stream_dvr_viewer/decoder/internal/vlc.h"

namespace drelin_decoder {

void BuildVlcTable(std::span<const VlcCode> codes, int bits, VlcEntry* table) {
  const uint32_t size = 1u << bits;
  for (uint32_t i = 0; i < size; ++i) table[i] = VlcEntry{0, 0, 0};
  for (const VlcCode& code : codes) {
    const int free_bits = bits - code.length;
    const uint32_t first = uint32_t{code.code} << free_bits;
    for (uint32_t i = 0; i < (1u << free_bits); ++i) {
      table[first + i] = VlcEntry{code.value, code.length, 0};
    }
  }
}

}  // namespace drelin_decoder
