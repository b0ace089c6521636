#pragma once
// ITU-T G.726 ADPCM at 16, 24, 32 and 40 kbit/s with the uniform-PCM interface of its Annex A,
// over caller-owned buffers: 16-bit linear PCM (mono, 8000 Hz) to codes of 2 to 5 bits packed
// most significant first, and back. One G726State serves one direction of one stream.
//
// Where this differs from the recommendation or fills what it leaves open:
//   - 16-bit samples enter the codec's 14-bit range divided by 4, truncated toward zero, and
//     leave it multiplied by 4, saturated to -32768..32767.
//   - The reset state keeps the history mantissas at 0 (the recommendation's reset gives 32):
//     they only feed products with zero coefficients, which are 0 either way.
//   - A positive difference that quantizes to magnitude index 0 is sent as the all-ones code
//     (code sizes 3, 4, 5); at 16 kbit/s index 0 stays 0.
//   - Codes are packed as one continuous bit stream, most significant bit first: at 32 kbit/s
//     the first code of a byte is its high nibble.
// No allocation, no threads, integer arithmetic only.

#include <cstdint>

// One value of the recommendation's floating-point representation of the predictor
// histories (clauses 4.2.3 FLOAT A and FLOAT B): sign 0 (positive) or 1, a 4-bit exponent and
// a 6-bit mantissa.
struct G726Float {
  int32_t sign;
  int32_t exponent;
  int32_t mantissa;
};

// The recommendation's fixed-point tables of one rate. Log-domain levels are in units of
// 1/128 (the quantizer's and the inverse quantizer's), W in units of 1/16 and F as the
// integers 0..7 of the recommendation's tables.
inline constexpr int kG726MaxCodes = 32;           // 2^5 codes at 40 kbit/s
inline constexpr int kG726MaxDecisionLevels = 16;  // 15 levels at 40 kbit/s, then the open end
struct G726RateTables {
  int32_t codeSize;
  // Quantizer decision levels by magnitude index, ending with INT32_MAX (the open end).
  int32_t decisionLevels[kG726MaxDecisionLevels];
  // By code: the inverse-quantizer output; INT32_MIN stands for minus infinity, which stays
  // negative when the scale factor is added and so yields a zero difference.
  int32_t inverseQuantizer[kG726MaxCodes];
  // By code: the scale-factor multiplier W and the transition value F.
  int32_t scaleMultiplier[kG726MaxCodes];
  int32_t transition[kG726MaxCodes];
};

// The four rates, by code size 2, 3, 4, 5 (index code size - 2).
extern const G726RateTables kG726RateTables[4];

struct G726State {
  int32_t codeSize;               // bits per code: 2..5
  const G726RateTables* tables;   // the rate's entry of kG726RateTables
  G726Float reconstructed[2];     // SR history, entry 0 the newest
  G726Float difference[6];        // DQ history, entry 0 the newest
  int32_t poleCoefficients[2];    // A1, A2
  int32_t zeroCoefficients[6];    // B1..B6
  int32_t signMemory[2];          // +1 or -1: signs of the last two partial signals (PK)
  int32_t speedControl;           // AP
  int32_t slowScaleFactor;        // YL
  int32_t fastScaleFactor;        // YU
  int32_t shortTermAverage;       // DMS
  int32_t longTermAverage;        // DML
  int32_t toneDetected;           // TD: 0 or 1
  int32_t signalEstimate;         // SE of the next sample
  int32_t partialSignalEstimate;  // SEZ of the next sample
  int32_t scaleFactor;            // Y of the next sample
  // The encoder's packer: the bits of codes not yet written as a byte, and their count (0..7).
  int32_t packerBits;
  int32_t packerCount;
};

// Makes `state` usable for `bit_rate` (16000, 24000, 32000 or 40000 bit/s) and returns 0. Any
// other rate writes "[G726] unsupported bit-rate\n" to stderr, leaves the state untouched and
// returns -1.
int G726Init(G726State* state, int bit_rate);

// Resets `state` for a supported `bit_rate`: zero, except YL 34816, YU and Y 544, both sign
// memories +1, and the rate's code size and tables.
void G726InitState(G726State* state, int bit_rate);

// Encodes one sample and returns its code in the low code-size bits; the state advances as
// the decoder's would on that code.
int G726EncodeSample(G726State* state, int16_t sample);

// Decodes one code (its low code-size bits) and returns the sample.
int16_t G726DecodeSample(G726State* state, int code);

// The quantizer (clause 4.2.4 LOG, SUBTB, QUAN) for a difference in the 14-bit range, with
// the state's scale factor: the code, before the all-ones rule for index 0 is applied.
int G726Quantize(const G726State* state, int difference);

// Encodes `length_bytes` / 2 samples and writes the whole bytes their codes fill, codes most
// significant first; bits left over stay in the state's packer and lead the next call's first
// byte. Returns the number of bytes written (at most length_bytes / 2 x code size / 8 + 1).
int G726EncodeBuffer(G726State* state, const int16_t* samples, int length_bytes, uint8_t* codes);

// Decodes `count` bytes of codes packed most significant first and returns the number of
// samples written (count x 8 / code size, rounded down): bits too few for one more code at the
// end of the call are dropped.
int G726DecodeBuffer(G726State* state, const uint8_t* codes, int count, int16_t* samples);
