#pragma once

#include <cstdint>

// MD5 message digest, RFC 1321.
struct MD5_CTX {
  uint32_t state[4];   // A, B, C, D
  uint32_t count[2];   // number of bits, modulo 2^64 (low word first)
  uint8_t buffer[64];  // input block being gathered
};

void MD5Init(MD5_CTX* context);
// Adds `inputLen` bytes; any split of the input gives the same digest.
void MD5Update(MD5_CTX* context, uint8_t const* input, unsigned inputLen);
// Writes the 16-byte digest and clears the whole context.
void MD5Final(uint8_t digest[16], MD5_CTX* context);
// Applies one 64-byte block to the state.
void MD5Transform(uint32_t state[4], uint8_t const block[64]);
