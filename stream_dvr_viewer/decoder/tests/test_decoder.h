#pragma once

// A decoder of the library with all its memory, allocated as a caller would from option 0x4000.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "stream_dvr_viewer/decoder/decoder_entry.h"

namespace drelin_decoder_test {

class TestDecoder {
 public:
  // Sizes and allocates; check `sizes_result()` before use.
  TestDecoder(int32_t stream_type, int32_t width, int32_t height, int32_t format) {
    params_ = DecoderInitParams{};
    params_.stream_type = stream_type;
    params_.width = width;
    params_.height = height;
    params_.output_format = format;
    sizes_result_ = DecoderEntry(1, kDecoderOptionSizes, &params_, sizes_);
    if (sizes_result_ != kDecoderOk) return;
    for (int i = 0; i < 7; ++i) {
      memory_[i].reset(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(sizes_[i]))));
    }
    params_.b_store = memory_[0].get();
    params_.anchor_stores[0] = memory_[1].get();
    params_.anchor_stores[1] = memory_[2].get();
    params_.display = memory_[3].get();
    params_.state = reinterpret_cast<DecoderState*>(memory_[4].get());
    params_.tables = reinterpret_cast<DecoderTables*>(memory_[5].get());
    params_.bitstream = reinterpret_cast<DecoderBitstream*>(memory_[6].get());
  }

  int32_t sizes_result() const { return sizes_result_; }
  const int32_t* sizes() const { return sizes_; }
  DecoderInitParams& params() { return params_; }

  int32_t Init(const int32_t* fixed_store = nullptr) {
    return DecoderEntry(1, kDecoderOptionInit, &params_, const_cast<int32_t*>(fixed_store));
  }

  // One decode call into an exact-size copy of `data`; `out` receives the converted picture
  // (sized for format 3 at pitch = width unless given), cleared when nothing was put out.
  int32_t Decode(std::span<const uint8_t> data, std::vector<uint8_t>* out, int32_t* error,
                 int32_t render_flags = 1) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[data.size() == 0 ? 1 : data.size()]);
    std::copy(data.begin(), data.end(), exact.get());
    const size_t picture = static_cast<size_t>(params_.width) * params_.height * 3 / 2;
    const uint8_t kJunk = 0xA7;
    std::vector<uint8_t> destination(picture * 3, kJunk);
    DecodeFrameParams frame{};
    frame.destination = destination.data();
    frame.data = exact.get();
    frame.length = static_cast<int32_t>(data.size());
    frame.render_flags = render_flags;
    frame.pitch = params_.width;
    frame.error = -1;
    int32_t result = DecoderEntry(1, 0, &frame, &params_);
    *error = frame.error;
    // Written bytes are those that differ from the junk somewhere in a picture-sized prefix.
    bool written = false;
    for (size_t i = 0; i < picture && !written; ++i) written = destination[i] != kJunk;
    if (out != nullptr) {
      out->clear();
      if (written) out->assign(destination.begin(), destination.begin() + picture);
    }
    return result;
  }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  DecoderInitParams params_;
  int32_t sizes_[7] = {};
  int32_t sizes_result_ = -1;
  std::unique_ptr<uint8_t, Free> memory_[7];
};

// A YV12 picture (Y, Cr, Cb) as I420 (Y, Cb, Cr).
inline std::vector<uint8_t> Yv12ToI420(const std::vector<uint8_t>& yv12, int32_t width,
                                       int32_t height) {
  std::vector<uint8_t> i420(yv12);
  const size_t luma = static_cast<size_t>(width) * height;
  const size_t chroma = luma / 4;
  std::copy(yv12.begin() + luma + chroma, yv12.begin() + luma + 2 * chroma, i420.begin() + luma);
  std::copy(yv12.begin() + luma, yv12.begin() + luma + chroma, i420.begin() + luma + chroma);
  return i420;
}

}  // namespace drelin_decoder_test
