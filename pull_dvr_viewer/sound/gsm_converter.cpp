#include "pull_dvr_viewer/sound/gsm_converter.h"

#include <gsm.h>

#include <algorithm>

namespace kavrin {
namespace {

// libgsm's two-frame framing: its frame index alternates with every call, so the calls of a
// block are always made in pairs, the first frame at offset 0 and the second after it.
constexpr size_t kFrameSamples = 160;
constexpr size_t kFirstFrameBytesEncoded = 32;  // encode: the second frame starts at 32
constexpr size_t kFirstFrameBytesDecoded = 33;  // decode: the second frame starts at 33

gsm_state* CreateState() {
  gsm_state* state = gsm_create();
  if (state != nullptr) {
    int one = 1;
    gsm_option(state, GSM_OPT_WAV49, &one);
  }
  return state;
}

void SamplesFromBytes(const uint8_t* bytes, gsm_signal* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<gsm_signal>(static_cast<uint16_t>(bytes[2 * i]) |
                                         static_cast<uint16_t>(bytes[2 * i + 1]) << 8);
  }
}

void BytesFromSamples(const gsm_signal* samples, uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const auto value = static_cast<uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<uint8_t>(value & 0xff);
    bytes[2 * i + 1] = static_cast<uint8_t>(value >> 8);
  }
}

}  // namespace

GsmConverter::GsmConverter(Direction direction) : direction_(direction), state_(CreateState()) {
  pending_.reserve(kPcmBlockBytes);  // the larger input block: no allocation per call
}

GsmConverter::~GsmConverter() {
  if (state_ != nullptr) gsm_destroy(state_);
}

size_t GsmConverter::InputBlockBytes() const {
  return direction_ == Direction::kGsmToPcm ? kGsmBlockBytes : kPcmBlockBytes;
}

size_t GsmConverter::OutputBlockBytes() const {
  return direction_ == Direction::kGsmToPcm ? kPcmBlockBytes : kGsmBlockBytes;
}

void GsmConverter::Reset() {
  pending_.clear();
  if (state_ != nullptr) gsm_destroy(state_);
  state_ = CreateState();
}

void GsmConverter::ConvertBlock(const uint8_t* in, uint8_t* out) {
  gsm_signal samples[2 * kFrameSamples];
  if (direction_ == Direction::kGsmToPcm) {
    // NOTE: libgsm's decoder takes a non-const pointer but only reads the frame, so the
    // block is decoded where it lies.
    auto* block = const_cast<gsm_byte*>(in);
    // A frame libgsm refuses plays as silence; both calls are made to keep the pair in step.
    if (gsm_decode(state_, block, samples) != 0) {
      std::fill(samples, samples + kFrameSamples, gsm_signal{0});
    }
    if (gsm_decode(state_, block + kFirstFrameBytesDecoded, samples + kFrameSamples) != 0) {
      std::fill(samples + kFrameSamples, samples + 2 * kFrameSamples, gsm_signal{0});
    }
    BytesFromSamples(samples, out, 2 * kFrameSamples);
  } else {
    SamplesFromBytes(in, samples, 2 * kFrameSamples);
    // The first frame fills bytes 0 to 32 (its last half byte waits in the codec state), the
    // second rewrites byte 32 and fills the rest: exactly one block, written in place.
    gsm_encode(state_, samples, out);
    gsm_encode(state_, samples + kFrameSamples, out + kFirstFrameBytesEncoded);
  }
}

bool GsmConverter::Convert(const uint8_t* source, size_t length, std::vector<uint8_t>* out) {
  if (state_ == nullptr || length == 0) {
    out->clear();
    return state_ != nullptr;
  }
  const size_t in_block = InputBlockBytes();
  const size_t out_block = OutputBlockBytes();
  const size_t blocks = (pending_.size() + length) / in_block;
  // Every byte is written below: a vector of the caller's kept from an earlier call of the
  // same size is not cleared first.
  out->resize(blocks * out_block);
  uint8_t* next_out = out->data();
  size_t used = 0;
  if (blocks > 0 && !pending_.empty()) {
    // Complete the kept partial block first.
    used = in_block - pending_.size();
    pending_.insert(pending_.end(), source, source + used);
    ConvertBlock(pending_.data(), next_out);
    next_out += out_block;
    pending_.clear();
  }
  while (length - used >= in_block) {
    ConvertBlock(source + used, next_out);
    used += in_block;
    next_out += out_block;
  }
  pending_.insert(pending_.end(), source + used, source + length);
  return true;
}

}  // namespace kavrin
