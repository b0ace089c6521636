#pragma once
// ITU-T G.711 u-law over caller-owned buffers: 16-bit linear PCM (mono, 8000 Hz) to 8-bit
// codes and back. Plain functions without state, allocation or failure; every input is valid.

#include <cstdint>

// One signed 16-bit sample to one u-law byte. The sample is first brought to the codec's
// 14-bit range by an arithmetic shift (so -1 stays -1 and encodes as 0x7E).
uint8_t LinearToUlaw(int16_t sample);

// Encodes `length_bytes` / 2 native-endian 16-bit samples from `samples` into `codes` (one byte
// each) and returns that count; an odd final byte is ignored.
int UlawEncodeBuffer(const int16_t* samples, int length_bytes, uint8_t* codes);

// Decodes `count` u-law bytes into `count` samples (-32124..32124) and returns 2 x count, the
// number of PCM bytes written.
int UlawDecodeBuffer(const uint8_t* codes, int count, int16_t* samples);

// The sample of one u-law byte.
int16_t UlawToLinear(uint8_t code);
