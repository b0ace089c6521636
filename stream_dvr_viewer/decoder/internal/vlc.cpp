/*
 * Expands lists of variable-length codes into flat tables, so that one peek of `bits` bits finds
 * value and length together; the signed builder overwrites part of the plain table.
 */
#include "stream_dvr_viewer/decoder/internal/vlc.h"

namespace drelin_decoder {

void BuildVlcTable(std::span<const VlcCode> codes, int bits, VlcEntry* table) {
  const uint32_t size = 1u << bits;
  for (uint32_t i = 0; i < size; ++i) table[i] = VlcEntry{0, 0, 0};
  for (const VlcCode& code : codes) {
    const int free_bits = bits - code.length;
    // With bits 4, the code 01 of length 2 fills entries 4 to 7, every index that begins with it.
    const uint32_t first = uint32_t{code.code} << free_bits;
    for (uint32_t i = 0; i < (1u << free_bits); ++i) {
      table[first + i] = VlcEntry{code.value, code.length, 0};
    }
  }
}

void BuildVlcTableWithSigns(std::span<const VlcCode> codes, int bits, int no_sign,
                            VlcEntry* table) {
  BuildVlcTable(codes, bits, table);
  for (const VlcCode& code : codes) {
    // A code as long as the index has no room for its sign: its entry keeps sign 0 and
    // ReadVlcWithSign reads that bit separately.
    if (code.value == no_sign || code.length >= bits) continue;
    const int free_bits = bits - code.length - 1;
    for (uint32_t sign = 0; sign < 2; ++sign) {
      const uint32_t first = (uint32_t{code.code} << 1 | sign) << free_bits;
      for (uint32_t i = 0; i < (1u << free_bits); ++i) {
        table[first + i] = VlcEntry{code.value, static_cast<uint8_t>(code.length + 1),
                                    static_cast<uint8_t>(1 + sign)};
      }
    }
  }
}

}  // namespace drelin_decoder
