// ITU-T G.726 (12/90), clause 4: the encoder and decoder blocks in fixed point. Where the
// recommendation gives a word width, the arithmetic keeps it: the predictor sums SEZI and SEI,
// the difference D, the reconstructed signal SR and the partial signal DQSEZ are 16-bit
// two's-complement words, so they wrap exactly where the recommendation's do.

#include "camera_viewer/audio/g726.h"

#include <bit>
#include <cstdio>
#include <cstdlib>

namespace {

int16_t Wrap16(int value) { return static_cast<int16_t>(value); }

// Position of the leading one plus one; 0 for 0.
int BitWidth(int value) { return std::bit_width(static_cast<unsigned>(value)); }

// 4.2.2 FLOAT A / FLOAT B: a 16-bit sign-and-magnitude value as 4-bit exponent and 6-bit
// mantissa; a zero magnitude gives the mantissa 1 << 5.
G726Float ToFloat(int sign, int magnitude) {
  if (magnitude == 0) return {sign, 0, 32};
  const int exponent = BitWidth(magnitude);
  return {sign, exponent, (magnitude << 6) >> exponent};
}

// 4.2.2 FMULT: a 16-bit coefficient times a floating-point history value. The coefficient
// is taken as An >> 2 (14 bits) and made floating point (AnEXP, AnMANT; AnMANT = 32 for 0);
// the mantissas multiply with the rounding (x + 48) >> 4, the exponents add less 13, and the
// magnitude, shifted by that exponent, keeps 15 bits; the sign is the XOR of the two signs.
[[gnu::always_inline]] inline int FloatMultiply(int coefficient, const G726Float& history) {
  const int an = coefficient >> 2;
  const int magnitude = an > 0 ? an : (-an) & 0x1FFF;
  // AnEXP = width - 6; AnMANT = magnitude normalized to 6 bits, (m << 6) >> width either way
  // round, and 32 for a zero magnitude.
  const int width = BitWidth(magnitude);
  const int an_mantissa = ((magnitude << 6) >> width) | (magnitude == 0 ? 32 : 0);
  const int product_mantissa = (an_mantissa * history.mantissa + 48) >> 4;
  // WAnEXP = AnEXP + SRnEXP - 13 lies in -19..9: one 64-bit shift covers both directions.
  const int shift = 32 - (width - 6 + history.exponent - 13);
  const int product =
      static_cast<int>(((static_cast<uint64_t>(product_mantissa) << 32) >> shift) & 0x7FFF);
  const int negative = -((an < 0) ^ history.sign);
  return (product ^ negative) - negative;
}

// 4.2.5 ADDA and ANTILOG: the magnitude of the quantized difference for the log level
// `dqln` (units of 1/128) and the scale factor `y`; 0 when the sum is negative.
int Antilog(int32_t dqln, int y) {
  const int64_t dql = static_cast<int64_t>(dqln) + (y >> 2);
  if (dql < 0) return 0;
  const int level = static_cast<int>(dql);
  const int exponent = (level >> 7) & 15;
  const int mantissa = 128 + (level & 127);
  return (mantissa << 7) >> (14 - exponent);
}

// 4.2.3 the adaptation speed control's mix (MIX): Y from YU, YL and AL = AP >> 2.
int ScaleFactor(const G726State& s) {
  if (s.speedControl >= 256) return s.fastScaleFactor;
  int y = s.slowScaleFactor >> 6;
  const int difference = s.fastScaleFactor - y;
  const int al = s.speedControl >> 2;
  if (difference > 0) {
    y += (difference * al) >> 6;
  } else if (difference < 0) {
    y += (difference * al + 0x3F) >> 6;
  }
  return y;
}

// 4.2.2 the predictor for the next sample: SEZ from the six zeros, SE with the two poles.
void Predict(G726State& s) {
  int sezi = 0;
  for (int i = 0; i < 6; ++i) sezi += FloatMultiply(s.zeroCoefficients[i], s.difference[i]);
  const int16_t sezi16 = Wrap16(sezi);
  const int16_t sei = Wrap16(sezi16 + FloatMultiply(s.poleCoefficients[1], s.reconstructed[1]) +
                             FloatMultiply(s.poleCoefficients[0], s.reconstructed[0]));
  s.partialSignalEstimate = sezi16 >> 1;
  s.signalEstimate = sei >> 1;
}

// The decoder's steps for one code, which the encoder runs too. Returns SR.
int Step(G726State& s, int code) {
  const G726RateTables& t = *s.tables;
  const int y = s.scaleFactor;
  const int se = s.signalEstimate;
  const int sez = s.partialSignalEstimate;

  // 4.2.5 inverse quantizer: DQ as sign and magnitude.
  const int dq_sign = (code >> (s.codeSize - 1)) & 1;
  const int dq_magnitude = Antilog(t.inverseQuantizer[code], y);
  // 4.2.2 ADDB: SR = SE + DQ, 16 bits. ADDC: DQSEZ = DQ + SEZ, 16 bits.
  const int dq = dq_sign != 0 ? -dq_magnitude : dq_magnitude;
  const int16_t sr = Wrap16(se + dq);
  const int16_t dqsez = Wrap16(sr + sez - se);

  // 4.2.8 tone and transition detector (TRANS): a large difference while a tone was seen.
  const int yl = s.slowScaleFactor;
  const int yl_integer = yl >> 15;
  const int yl_fraction = (yl >> 10) & 0x1F;
  const int threshold = yl_integer > 9 ? 31 << 10 : (32 + yl_fraction) << yl_integer;
  const int dq_threshold = (threshold + (threshold >> 1)) >> 1;
  const bool transition = s.toneDetected != 0 && dq_magnitude > dq_threshold;

  // 4.2.3 scale factor adaptation: FUNCTW, FILTD, LIMB, FILTE.
  int yu = y + ((t.scaleMultiplier[code] * 32 - y) >> 5);
  if (yu < 544) {
    yu = 544;
  } else if (yu > 5120) {
    yu = 5120;
  }
  s.fastScaleFactor = yu;
  s.slowScaleFactor += yu + ((-s.slowScaleFactor) >> 6);

  // 4.2.2 predictor coefficient updates.
  const int pk0 = dqsez < 0 ? -1 : 1;
  int a2p = 0;
  if (transition) {  // TRIGB: a data signal resets the predictor
    s.poleCoefficients[0] = 0;
    s.poleCoefficients[1] = 0;
    for (int& b : s.zeroCoefficients) b = 0;
  } else {
    const bool pk_differs_1 = pk0 != s.signMemory[0];
    const int a1 = s.poleCoefficients[0];
    // UPA2 with LIMC.
    a2p = s.poleCoefficients[1] - (s.poleCoefficients[1] >> 7);
    if (dqsez != 0) {
      const int fa1 = pk_differs_1 ? a1 : -a1;
      if (fa1 < -8191) {
        a2p -= 0x100;
      } else if (fa1 > 8191) {
        a2p += 0xFF;
      } else {
        a2p += fa1 >> 5;
      }
      if (pk0 != s.signMemory[1]) {
        if (a2p <= -12160) {
          a2p = -12288;
        } else if (a2p >= 12416) {
          a2p = 12288;
        } else {
          a2p -= 0x80;
        }
      } else if (a2p <= -12416) {
        a2p = -12288;
      } else if (a2p >= 12160) {
        a2p = 12288;
      } else {
        a2p += 0x80;
      }
    }
    s.poleCoefficients[1] = a2p;
    // UPA1 with LIMD.
    int a1p = a1 - (a1 >> 8);
    if (dqsez != 0) a1p += pk_differs_1 ? -192 : 192;
    const int a1_limit = 15360 - a2p;
    if (a1p < -a1_limit) {
      a1p = -a1_limit;
    } else if (a1p > a1_limit) {
      a1p = a1_limit;
    }
    s.poleCoefficients[0] = a1p;
    // UPB: the zeros leak by 2^-8 (2^-9 at 40 kbit/s) and follow the sign agreement of DQ
    // with each history entry.
    const int leak = s.codeSize == 5 ? 9 : 8;
    for (int i = 0; i < 6; ++i) {
      int b = s.zeroCoefficients[i];
      b -= b >> leak;
      if (dq_magnitude != 0) b += dq_sign == s.difference[i].sign ? 128 : -128;
      s.zeroCoefficients[i] = b;
    }
  }

  // DELAY: the histories move on (FLOAT A, FLOAT B).
  for (int i = 5; i > 0; --i) s.difference[i] = s.difference[i - 1];
  s.difference[0] = ToFloat(dq_sign, dq_magnitude);
  s.reconstructed[1] = s.reconstructed[0];
  if (sr >= 0) {
    s.reconstructed[0] = ToFloat(0, sr);
  } else if (sr > -32768) {
    s.reconstructed[0] = ToFloat(1, -sr);
  } else {
    s.reconstructed[0] = ToFloat(1, 0);  // the 15-bit magnitude of -32768 is 0
  }
  s.signMemory[1] = s.signMemory[0];
  s.signMemory[0] = pk0;

  // 4.2.8 TONE, 4.2.7 FILTA, FILTB, SUBTC, FILTC, TRIGA: the speed control.
  s.toneDetected = !transition && a2p < -11776 ? 1 : 0;
  const int fi = t.transition[code] << 9;
  s.shortTermAverage += (fi - s.shortTermAverage) >> 5;
  s.longTermAverage += ((fi << 2) - s.longTermAverage) >> 7;
  if (transition) {
    s.speedControl = 256;
  } else if (y < 1536 || s.toneDetected != 0 ||
             std::abs((s.shortTermAverage << 2) - s.longTermAverage) >= (s.longTermAverage >> 3)) {
    s.speedControl += (0x200 - s.speedControl) >> 4;
  } else {
    s.speedControl += (-s.speedControl) >> 4;
  }

  s.scaleFactor = ScaleFactor(s);
  Predict(s);
  return sr;
}

}  // namespace

void G726InitState(G726State* state, int bit_rate) {
  *state = G726State{};
  state->codeSize = bit_rate / 8000;
  state->tables = &kG726RateTables[state->codeSize - 2];
  state->slowScaleFactor = 34816;
  state->fastScaleFactor = 544;
  state->scaleFactor = 544;
  // NOTE: both sign memories start positive, as the recommendation's reset has them; a zero
  // would make the first two pole updates see a sign change that never happened.
  state->signMemory[0] = 1;
  state->signMemory[1] = 1;
}

int G726Init(G726State* state, int bit_rate) {
  if (bit_rate != 16000 && bit_rate != 24000 && bit_rate != 32000 && bit_rate != 40000) {
    std::fputs("[G726] unsupported bit-rate\n", stderr);
    return -1;
  }
  G726InitState(state, bit_rate);
  return 0;
}

int G726Quantize(const G726State* state, int difference) {
  // 4.2.4 LOG: DL = exponent x 128 + 7-bit mantissa of |D|.
  const int magnitude = std::abs(difference);
  const int exponent = BitWidth(magnitude >> 1);
  const int mantissa = ((magnitude << 7) >> exponent) & 0x7F;
  // SUBTB: normalize by the scale factor.
  const int dln = (exponent << 7) + mantissa - (state->scaleFactor >> 2);
  // QUAN: the number of decision levels not above DLN, counted without branches (a rate has
  // 2^(code size - 1) - 1 levels before its open end).
  const int32_t* level = state->tables->decisionLevels;
  const int levels = (1 << (state->codeSize - 1)) - 1;
  int index = 0;
  for (int i = 0; i < levels; ++i) index += dln >= level[i] ? 1 : 0;
  return difference < 0 ? ~index & ((1 << state->codeSize) - 1) : index;
}

int G726EncodeSample(G726State* state, int16_t sample) {
  const int sl = sample / 4;  // toward zero
  const int16_t d = Wrap16(sl - state->signalEstimate);
  int code = G726Quantize(state, d);
  if (code == 0 && state->codeSize > 2) code = (1 << state->codeSize) - 1;
  Step(*state, code);
  return code;
}

int16_t G726DecodeSample(G726State* state, int code) {
  const int sr = Step(*state, code & ((1 << state->codeSize) - 1));
  const int sample = sr * 4;
  return static_cast<int16_t>(sample > 32767 ? 32767 : (sample < -32768 ? -32768 : sample));
}

int G726EncodeBuffer(G726State* state, const int16_t* samples, int length_bytes, uint8_t* codes) {
  const int count = length_bytes / 2;
  const int code_size = state->codeSize;
  uint32_t bits = static_cast<uint32_t>(state->packerBits);
  int pending = state->packerCount;
  int written = 0;
  for (int i = 0; i < count; ++i) {
    bits = (bits << code_size) | static_cast<uint32_t>(G726EncodeSample(state, samples[i]));
    pending += code_size;
    if (pending >= 8) {
      pending -= 8;
      codes[written++] = static_cast<uint8_t>(bits >> pending);
      bits &= (1u << pending) - 1;
    }
  }
  state->packerBits = static_cast<int32_t>(bits);
  state->packerCount = pending;
  return written;
}

int G726DecodeBuffer(G726State* state, const uint8_t* codes, int count, int16_t* samples) {
  const int code_size = state->codeSize;
  const uint32_t mask = (1u << code_size) - 1;
  uint32_t bits = 0;
  int pending = 0;
  int written = 0;
  int next = 0;
  for (;;) {
    if (pending < code_size) {
      if (next == count) break;
      bits = (bits << 8) | codes[next++];
      pending += 8;
    }
    pending -= code_size;
    samples[written++] = G726DecodeSample(state, static_cast<int>((bits >> pending) & mask));
    bits &= (1u << pending) - 1;
  }
  return written;
}
