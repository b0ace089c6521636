// The video window's decoding pieces on their own: the size probe as several controls' decode
// threads call it at once, and the decoder's frame flags.

#include "stream_dvr_viewer/video_wnd.h"

#include <gtest/gtest.h>
#include <xvid.h>

#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "stream_dvr_viewer/decoder/tests/bit_writer.h"

namespace {

// A kind-1 video frame: the 32-byte header (23 bytes of header data) and a video object with a
// rectangular video object layer of `width` x `height` (ISO/IEC 14496-2, 6.2.3).
std::vector<uint8_t> KeyFrame(uint32_t width, uint32_t height) {
  std::vector<uint8_t> frame(kVideoFrameHeaderBytes, 0);
  frame[2] = 0x01;
  frame[3] = 0xE0;  // video stream id
  frame[8] = kVideoFrameHeaderBytes - 9;
  frame[27] = 1;  // kind 1: the frame carries the headers
  drelin_decoder_test::BitWriter w;
  w.Put(0x00000100, 32);  // video object start code
  w.Put(0x00000120, 32);  // video object layer start code
  w.Put(0, 1);            // random_accessible_vol
  w.Put(0x01, 8);         // video_object_type_indication: simple
  w.Put(0, 1);            // is_object_layer_identifier
  w.Put(1, 4);            // aspect_ratio_info: square
  w.Put(0, 1);            // vol_control_parameters
  w.Put(0, 2);            // shape: rectangular
  w.Put(1, 1);
  w.Put(25, 16);  // vop_time_increment_resolution
  w.Put(1, 1);
  w.Put(0, 1);  // fixed_vop_rate
  w.Put(1, 1);
  w.Put(width, 13);
  w.Put(1, 1);
  w.Put(height, 13);
  w.Put(1, 1);
  w.Put(0, 1);  // interlaced
  w.Align();
  frame.insert(frame.end(), w.bytes().begin(), w.bytes().end());
  return frame;
}

// Two controls' decode threads probe at the same moment, over and over, each its own channel's
// key frames (and cut-off ones, which give no size): each thread sees only its own sizes.
TEST(ProbeVideoSize, TwoControlsProbingAtOnceEachGetTheirOwnSize) {
  struct Channel {
    int width;
    int height;
  };
  constexpr std::array<Channel, 2> kChannels = {{{352, 288}, {704, 576}}};
  constexpr int kRounds = 3000;
  std::atomic<int> ready{0};
  std::array<int, 2> wrong{};
  std::array<std::thread, 2> controls;
  for (size_t n = 0; n < controls.size(); ++n) {
    controls[n] = std::thread([&, n] {
      const Channel channel = kChannels[n];
      const std::vector<uint8_t> frame = KeyFrame(channel.width, channel.height);
      const std::span<const uint8_t> cut(frame.data(), kVideoFrameHeaderBytes + 12);
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        int width = -1;
        int height = -1;
        CVideoWnd::ProbeVideoSize(frame, &width, &height);
        wrong[n] += width != channel.width || height != channel.height;
        CVideoWnd::ProbeVideoSize(cut, &width, &height);
        wrong[n] += width != 0 || height != 0;
      }
    });
  }
  for (std::thread& control : controls) control.join();
  EXPECT_EQ(wrong[0], 0) << "352x288";
  EXPECT_EQ(wrong[1], 0) << "704x576";
}

std::vector<uint8_t> ReadStream(const std::string& name) {
  std::ifstream file(
      std::string(PROJECT_SOURCE_DIR) + "/stream_dvr_viewer/decoder/tests/data/" + name,
      std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), {});
}

// Every picture the decoder gives for `stream` with frame flags `general`, in colour space
// `csp` with `stride` bytes per row.
std::vector<std::vector<uint8_t>> DecodeAll(std::vector<uint8_t> stream, int width, int height,
                                            int general, int csp, int stride) {
  InitXvidOnce();
  xvid_dec_create_t create{};
  create.version = kXvidVersion;
  create.width = width;
  create.height = height;
  if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) < 0) return {};
  std::vector<std::vector<uint8_t>> pictures;
  size_t at = 0;
  for (int calls = 0; at < stream.size() && calls < 100; ++calls) {
    std::vector<uint8_t> picture(static_cast<size_t>(stride) * height, 0xA5);
    xvid_dec_frame_t frame{};
    frame.version = kXvidVersion;
    frame.general = general;
    frame.bitstream = stream.data() + at;
    frame.length = static_cast<int>(stream.size() - at);
    frame.output.csp = csp;
    frame.output.plane[0] = picture.data();
    frame.output.stride[0] = stride;
    xvid_dec_stats_t stats{};
    stats.version = kXvidVersion;
    const int used = xvid_decore(create.handle, XVID_DEC_DECODE, &frame, &stats);
    if (used <= 0) break;
    at += static_cast<size_t>(used);
    if (stats.type > 0) pictures.push_back(std::move(picture));
  }
  xvid_decore(create.handle, XVID_DEC_DESTROY, nullptr, nullptr);
  return pictures;
}

// The control's flags carry bit 31 beside low delay; the pictures are those of low delay alone,
// on both drawing paths' colour spaces, with and without B-pictures.
TEST(XvidDecodeFlags, BitThirtyOneDecodesAlike) {
  constexpr int kWidth = 48;
  constexpr int kHeight = 32;
  static_assert((kXvidDecodeFlags & 0x7FFFFFFF) == XVID_LOWDELAY);
  struct Path {
    int csp;
    int stride;
  };
  for (const char* name : {"ippi_48x32.m4v", "ipbb_48x32.m4v"}) {
    const std::vector<uint8_t> stream = ReadStream(name);
    ASSERT_FALSE(stream.empty()) << name;
    for (const Path path :
         {Path{kXvidCspBgrFlipped, kWidth * 3}, Path{XVID_CSP_YUY2, kWidth * 2}}) {
      SCOPED_TRACE(std::string(name) + (path.csp == XVID_CSP_YUY2 ? " YUY2" : " BGR"));
      const auto with = DecodeAll(stream, kWidth, kHeight, kXvidDecodeFlags, path.csp, path.stride);
      const auto without =
          DecodeAll(stream, kWidth, kHeight, kXvidDecodeFlags & 0x7FFFFFFF, path.csp, path.stride);
      EXPECT_GE(with.size(), 4u);
      EXPECT_TRUE(with == without);
    }
  }
}

}  // namespace
