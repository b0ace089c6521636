// The video window's decode step on real MPEG-4 frames in the DVR's frame layout: the picture
// follows the key frames' size, and a stream header inside a frame that announces another size
// never makes the decoder write a picture of that size into the buffer made for the probed one
// (the library is not instrumented, so the bytes after the picture are watched).

#include "stream_dvr_viewer/video_frame_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "stream_dvr_viewer/video_renderer.h"
#include "stream_dvr_viewer/video_wnd.h"

namespace {

// An MPEG-4 stream of the decoder library's tests from its video object on, as the DVR sends
// it (ISO/IEC 14496-2, 6.2.2: the visual object sequence and visual object headers left out).
std::vector<uint8_t> ReadStream(const std::string& name) {
  std::ifstream file(
      std::string(PROJECT_SOURCE_DIR) + "/stream_dvr_viewer/decoder/tests/data/" + name,
      std::ios::binary);
  const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(file)), {});
  const uint8_t video_object[] = {0x00, 0x00, 0x01, 0x00};
  return std::vector<uint8_t>(
      std::search(stream.begin(), stream.end(), std::begin(video_object), std::end(video_object)),
      stream.end());
}

// The bytes of `stream` before its second picture: the stream headers and the first picture.
std::vector<uint8_t> FirstPicture(const std::vector<uint8_t>& stream) {
  const uint8_t vop[] = {0x00, 0x00, 0x01, 0xB6};
  auto first = std::search(stream.begin(), stream.end(), std::begin(vop), std::end(vop));
  if (first == stream.end()) return stream;
  auto second = std::search(first + 1, stream.end(), std::begin(vop), std::end(vop));
  return std::vector<uint8_t>(stream.begin(), second);
}

// A video frame of `kind` carrying `payload` after the 32-byte header (an MPEG-2 PES header,
// ISO/IEC 13818-1, with 23 bytes of header data).
std::vector<uint8_t> Frame(int kind, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> frame(kVideoFrameHeaderBytes, 0);
  frame[2] = 0x01;
  frame[3] = 0xE0;
  frame[8] = kVideoFrameHeaderBytes - 9;
  frame[27] = static_cast<uint8_t>(kind);
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

// What the decode thread does with one frame, the renderer left out.
void Take(VideoFrameDecoder& decoder, const std::vector<uint8_t>& frame, PictureFormat format) {
  if (decoder.ProbeChangesSize(frame)) decoder.Resize(format);
  decoder.Decode(frame, format);
}

size_t Stride(PictureFormat format, int width) {
  return format == PictureFormat::kYuy2 ? Yuy2Stride(width) : Bgr24Stride(width);
}

// Whether the bytes past stride x height are still as made (zero): the library writes outside
// the sanitizers' sight, so a picture of another size shows here.
bool NothingPastThePicture(const VideoFrameDecoder& decoder, PictureFormat format) {
  const size_t used = Stride(format, decoder.width()) * static_cast<size_t>(decoder.height());
  return std::all_of(decoder.picture() + used, decoder.picture() + decoder.picture_bytes(),
                     [](uint8_t byte) { return byte == 0; });
}

bool Painted(const VideoFrameDecoder& decoder) {
  return std::any_of(decoder.picture(), decoder.picture() + decoder.picture_bytes(),
                     [](uint8_t byte) { return byte != 0; });
}

struct Hostile {
  const char* name;
  std::vector<uint8_t> key;  // the stream headers and a picture of width x height
  int width;
  int height;
  // The frames after the key frame: each carries stream headers of another size.
  std::vector<std::vector<uint8_t>> frames;
};

TEST(VideoFrameDecoder, AStreamHeaderOfAnotherSizeWritesNothingPastThePicture) {
  const std::vector<uint8_t> small = FirstPicture(ReadStream("ippi_48x32.m4v"));
  const std::vector<uint8_t> big = ReadStream("i_96x64.m4v");
  const std::vector<uint8_t> odd = ReadStream("i_46x30.m4v");
  ASSERT_FALSE(small.empty());
  ASSERT_FALSE(big.empty());
  ASSERT_FALSE(odd.empty());
  std::vector<uint8_t> both = small;  // a key frame with a second header past the probed span
  both.insert(both.end(), big.begin(), big.end());
  const Hostile cases[] = {
      {"a P-frame carrying a bigger header", small, 48, 32, {Frame(2, big), Frame(0, big)}},
      {"a key frame with a second header", both, 48, 32, {}},
      {"headers again and again", small, 48, 32, {Frame(2, big), Frame(2, big), Frame(2, small)}},
      {"a header of the same macroblocks", odd, 46, 30, {Frame(2, small), Frame(2, odd)}},
  };
  for (const Hostile& hostile : cases) {
    for (const PictureFormat format : {PictureFormat::kBgrFlipped, PictureFormat::kYuy2}) {
      SCOPED_TRACE(std::string(hostile.name) +
                   (format == PictureFormat::kYuy2 ? ", YUY2" : ", BGR"));
      VideoFrameDecoder decoder;
      Take(decoder, Frame(1, hostile.key), format);
      ASSERT_EQ(decoder.width(), hostile.width);
      ASSERT_EQ(decoder.height(), hostile.height);
      ASSERT_TRUE(Painted(decoder));
      ASSERT_TRUE(NothingPastThePicture(decoder, format));
      const size_t bytes = decoder.picture_bytes();
      EXPECT_GE(bytes, Stride(format, hostile.width) * hostile.height);
      for (const std::vector<uint8_t>& frame : hostile.frames) {
        Take(decoder, frame, format);
        ASSERT_TRUE(NothingPastThePicture(decoder, format));
      }
      EXPECT_EQ(decoder.width(), hostile.width);
      EXPECT_EQ(decoder.height(), hostile.height);
      EXPECT_EQ(decoder.picture_bytes(), bytes);
    }
  }
}

// Key frames of a new size make the decoder and picture anew; other frames and key frames whose
// headers give no size keep them; Reset forgets everything.
TEST(VideoFrameDecoder, KeyFramesSetTheSize) {
  const std::vector<uint8_t> small = FirstPicture(ReadStream("ippi_48x32.m4v"));
  const std::vector<uint8_t> big = ReadStream("i_96x64.m4v");
  VideoFrameDecoder decoder;
  EXPECT_FALSE(decoder.ProbeChangesSize(Frame(2, big)));
  decoder.Decode(Frame(2, big), PictureFormat::kYuy2);
  EXPECT_EQ(decoder.picture(), nullptr);

  Take(decoder, Frame(1, big), PictureFormat::kYuy2);
  EXPECT_EQ(decoder.width(), 96);
  EXPECT_EQ(decoder.height(), 64);
  EXPECT_GE(decoder.picture_bytes(), Yuy2Stride(96) * 64);
  EXPECT_TRUE(Painted(decoder));

  const std::vector<uint8_t> no_size = Frame(1, std::vector<uint8_t>(big.begin(), big.begin() + 8));
  EXPECT_FALSE(decoder.ProbeChangesSize(no_size));
  EXPECT_FALSE(decoder.ProbeChangesSize(Frame(2, small)));
  EXPECT_TRUE(decoder.ProbeChangesSize(Frame(1, small)));
  decoder.Resize(PictureFormat::kBgrFlipped);
  EXPECT_EQ(decoder.width(), 48);
  EXPECT_GE(decoder.picture_bytes(), Bgr24Stride(48) * 32);

  decoder.Reset();
  EXPECT_EQ(decoder.width(), 0);
  EXPECT_EQ(decoder.picture(), nullptr);
  EXPECT_TRUE(decoder.ProbeChangesSize(Frame(1, small)));
}

}  // namespace
