#pragma once

#include <cstdint>
#include <span>

#include "stream_dvr_viewer/decoder/bit_reader.h"
#include "stream_dvr_viewer/decoder/internal/mpeg4_tables.h"

namespace drelin_decoder {

// One entry of a single-level lookup table indexed by the next `bits` bits of the stream.
// length 0 marks bit patterns that start no code.
struct VlcEntry {
  int16_t value;
  uint8_t length;
  uint8_t sign;  // tables with signs: 0 sign not included, 1 positive, 2 negative
};

// Fills `table` (1 << bits entries) from the codes; every code must be at most `bits` long.
void BuildVlcTable(std::span<const VlcCode> codes, int bits, VlcEntry* table);

// The same for codes followed by a sign bit (0 positive) unless their value is `no_sign`: where
// code and sign fit in `bits`, the entry takes both at once.
void BuildVlcTableWithSigns(std::span<const VlcCode> codes, int bits, int no_sign, VlcEntry* table);

// Decodes one code; false (and nothing consumed) when the bits start no code.
inline bool ReadVlc(BitReader& reader, const VlcEntry* table, int bits, int* value) {
  const VlcEntry& entry = table[reader.Peek(bits)];
  if (entry.length == 0) return false;
  reader.Skip(entry.length);
  *value = entry.value;
  return true;
}

// Decodes one code of a table with signs and its sign bit (none after `no_sign`).
inline bool ReadVlcWithSign(BitReader& reader, const VlcEntry* table, int bits, int no_sign,
                            int* value, bool* negative) {
  const VlcEntry& entry = table[reader.Peek(bits)];
  if (entry.length == 0) return false;
  reader.Skip(entry.length);
  *value = entry.value;
  if (entry.sign != 0) {
    *negative = entry.sign == 2;
  } else {
    *negative = entry.value != no_sign && reader.ReadBit() != 0;
  }
  return true;
}

}  // namespace drelin_decoder
