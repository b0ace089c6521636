/*
 * Checks the byte window, the H.264 size parser and the three decoders with small inputs: refused
 * parameters, calls out of order, size changes, damaged data and field pairing. Apart from the
 * calls made on purpose before Init or after Close, a decoder is started first and then given
 * units through Feed, which copies each one to its own heap buffer and reports the status and
 * whether the data pointer moved. TouchPicture reads delivered planes so that bad memory is
 * noticed. Random damage comes from generators with fixed seeds, so a run repeats the same bytes.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera_viewer/kit/h264_video_decoder.h"
#include "camera_viewer/kit/internal/h264_sps.h"
#include "camera_viewer/kit/media_data.h"
#include "camera_viewer/kit/mjpeg_video_decoder.h"
#include "camera_viewer/kit/mpeg4_video_decoder.h"
#include "camera_viewer/kit/tests/decode_helpers.h"
#include "platform/window/clock.h"

namespace {

using kit_test::Bytes;
using kit_test::Feed;

// Builds on PROJECT_SOURCE_DIR instead of the working directory, so the tests can be started from
// another folder.
std::string DataPath(const char* name) {
  return std::string(PROJECT_SOURCE_DIR) + "/camera_viewer/kit/tests/data/" + name;
}

// Walks one window through a 16-byte buffer. The refused calls sit between accepted ones on
// purpose: the later checks hold only if a refusal leaves the pointer and the size unchanged.
TEST(MediaData, WindowStaysInsideTheBuffer) {
  uint8_t buffer[16] = {};
  MediaData data;
  data.SetBufferPointer(buffer, sizeof buffer);
  EXPECT_NE(data.SetDataSize(17), KitStatus::kOk);
  ASSERT_EQ(data.SetDataSize(10), KitStatus::kOk);
  // Going forward 4 uses up 4 of the 10 data bytes, so 6 remain; a further 7 would pass the end of
  // the data even though the buffer itself has 12 bytes left.
  ASSERT_EQ(data.MoveDataPointer(4), KitStatus::kOk);
  EXPECT_EQ(data.GetDataPointer(), buffer + 4);
  EXPECT_EQ(data.GetDataSize(), 6u);
  EXPECT_NE(data.MoveDataPointer(7), KitStatus::kOk);   // past the data
  EXPECT_NE(data.MoveDataPointer(-5), KitStatus::kOk);  // before the buffer
  EXPECT_NE(data.SetDataSize(13), KitStatus::kOk);      // 4 + 13 > 16
  // Going back returns the skipped bytes to the window: offset 4 - 4 = 0 and size 6 + 4 = 10.
  ASSERT_EQ(data.MoveDataPointer(-4), KitStatus::kOk);
  EXPECT_EQ(data.GetDataPointer(), buffer);
  EXPECT_EQ(data.GetDataSize(), 10u);
}

// The parser reports the coded size, not the visible one. A height of 1080 is not a multiple of
// 16, so it is coded as 68 macroblock rows, 68 x 16 = 1088, while 576 is 36 x 16 and stays as it
// is.
TEST(H264Sps, CodedSizeIsWholeMacroblocks) {
  struct SpsCase {
    const char* what;
    Bytes nal_unit;
    int32_t width, height;
  };
  const SpsCase kCases[] = {
      {"baseline 1920x1080",
       {0x67, 0x42, 0xc0, 0x28, 0xda, 0x01, 0xe0, 0x08, 0x9f, 0x97, 0x01, 0x10, 0x00,
        0x00, 0x03, 0x00, 0x10, 0x00, 0x00, 0x03, 0x03, 0x20, 0xf1, 0x83, 0x2a},
       1920,
       1088},
      {"high 1920x1080 with scaling matrices",
       {0x67, 0x64, 0x00, 0x28, 0xac, 0xd9, 0x40, 0x78, 0x02, 0x27, 0xe5, 0xc0, 0x44, 0x00,
        0x00, 0x03, 0x00, 0x04, 0x00, 0x00, 0x03, 0x00, 0xc8, 0x3c, 0x60, 0xc6, 0x58},
       1920,
       1088},
      {"main 720x576 interlaced",
       {0x67, 0x4d, 0x40, 0x1e, 0xf4, 0x05, 0xa1, 0x26, 0xc0, 0x44, 0x00, 0x00,
        0x03, 0x00, 0x04, 0x00, 0x00, 0x03, 0x00, 0xc8, 0x7c, 0x50, 0xaa, 0x80},
       720,
       576},
  };
  for (const SpsCase& c : kCases) {
    const auto size = kit_internal::ParseSpsCodedSize(c.nal_unit);
    ASSERT_TRUE(size.has_value()) << c.what;
    EXPECT_EQ(size->width, c.width) << c.what;
    EXPECT_EQ(size->height, c.height) << c.what;
    // Every shorter cut fails cleanly.
    for (size_t length = 0; length + 1 < c.nal_unit.size(); ++length) {
      const Bytes cut(c.nal_unit.begin(), c.nal_unit.begin() + length);
      const auto cut_size = kit_internal::ParseSpsCodedSize(cut);
      // A cut may still parse when the size fields lie before it. That is accepted as long as the
      // width is the right one; what must not happen is a wrong size or a read past the cut.
      if (cut_size) {
        EXPECT_EQ(cut_size->width, c.width) << c.what << " cut at " << length;
      }
    }
  }
  // pic_width_in_mbs_minus1 = 1023 -> 16384 pixels, over the cap.
  const Bytes too_wide = {0x67, 0x42, 0xc0, 0x28, 0xda, 0x00, 0x10, 0x00, 0x08, 0x91};
  // 1024 macroblocks x 16 = 16384, twice kMaxPictureDimension, so the parser must give no size at
  // all instead of a clamped one.
  EXPECT_FALSE(kit_internal::ParseSpsCodedSize(too_wide).has_value());
}

// Each refused case spoils one thing only, so that a failure points at one check: the last three
// use the good SPS with a wrong type or a bad clip, and 8200 is just over the limit of 8192.
TEST(VideoDecoders, InitRefusesUnusableParameters) {
  Bytes sps_only = {0,    0,    0,    1,    0x67, 0x42, 0xc0, 0x28, 0xda, 0x01,
                    0xe0, 0x08, 0x9f, 0x97, 0x01, 0x10, 0x00, 0x00, 0x03, 0x00,
                    0x10, 0x00, 0x00, 0x03, 0x03, 0x20, 0xf1, 0x83, 0x2a};
  Bytes pps_only = {0, 0, 0, 1, 0x68, 0xce, 0x0f, 0xc8};
  struct InitCase {
    const char* what;
    StreamType type;
    ClipSize clip;
    Bytes* configuration;
    bool ok;
  };
  const InitCase kCases[] = {
      {"H.264 with SPS", StreamType::kH264, {}, &sps_only, true},
      {"H.264 without SPS", StreamType::kH264, {}, &pps_only, false},
      {"H.264 without data", StreamType::kH264, {}, nullptr, false},
      {"wrong stream type", StreamType::kMotionJpeg, {}, &sps_only, false},
      {"clip too large", StreamType::kH264, {8200, 480}, &sps_only, false},
      {"negative clip", StreamType::kH264, {-640, 480}, &sps_only, false},
  };
  for (const InitCase& c : kCases) {
    H264VideoDecoder decoder;
    MediaData input;
    // Without a configuration, input is still a valid MediaData, only with no bytes in it; the
    // case covers empty data, not a null pointer.
    if (c.configuration != nullptr) {
      input.SetBufferPointer(c.configuration->data(), c.configuration->size());
      ASSERT_EQ(input.SetDataSize(c.configuration->size()), KitStatus::kOk);
    }
    VideoDecoderParams params;
    params.stream_type = c.type;
    params.clip = c.clip;
    params.input = &input;
    const KitStatus status = decoder.Init(params);
    EXPECT_EQ(status == KitStatus::kOk, c.ok) << c.what;
    VideoDecoderParams info;
    // GetInfo has to agree with Init: after a refused Init the decoder must not pass for a started
    // one.
    EXPECT_EQ(decoder.GetInfo(&info) == KitStatus::kOk, c.ok) << c.what;
    if (c.ok) {
      // The accepted case gives no clip size, so 1088 can only have come from the SPS.
      EXPECT_EQ(info.clip.height, 1088) << c.what;
    }
  }
}

// One decoder goes through its whole life here, and the order of the calls matters: use before
// Init, Init, Close twice, then use after Close.
TEST(VideoDecoders, CallsBeforeInitOrAfterCloseFail) {
  MPEG4VideoDecoder decoder;
  VideoData picture;
  EXPECT_EQ(Feed(decoder, Bytes{0, 0, 1, 0xB6, 0x10}, &picture).status, KitStatus::kNotInitialized);
  VideoDecoderParams params;
  params.stream_type = StreamType::kMpeg4Part2;
  params.clip = {640, 480};
  ASSERT_EQ(decoder.Init(params), KitStatus::kOk);
  ClipSize size;
  // No frame has been decoded yet, so the size reported is the clip size passed to Init.
  ASSERT_EQ(decoder.GetPictureSize(&size), KitStatus::kOk);
  EXPECT_EQ(size.width, 640);
  decoder.Close();
  // A second Close in a row must be harmless.
  decoder.Close();
  EXPECT_EQ(decoder.GetPictureSize(&size), KitStatus::kNotInitialized);
  // The decoder is closed and the input is null as well; the bad argument is expected to be
  // reported ahead of the closed state.
  EXPECT_EQ(decoder.GetFrame(nullptr, &picture), KitStatus::kInvalidParams);
}

// Init sees only the first SPS and PPS, so the decoder must pick up the second size from the
// parameter sets inside the stream, without a new Init.
TEST(H264VideoDecoder, FollowsASizeChangeMidStream) {
  const auto units = kit_test::SplitNalUnits(kit_test::ReadFile(DataPath("size_change.h264")));
  ASSERT_FALSE(units.empty());
  H264VideoDecoder decoder;
  ASSERT_EQ(kit_test::InitH264(decoder, units), KitStatus::kOk);
  std::vector<std::pair<int32_t, int32_t>> sizes;
  for (const Bytes& unit : units) {
    VideoData picture;
    const auto fed = Feed(decoder, unit, &picture);
    // The data pointer moves exactly when a picture comes out; for kNeedMoreData or an error it
    // stays at the start of the unit.
    EXPECT_EQ(fed.moved, fed.status == KitStatus::kOk);
    if (fed.status != KitStatus::kOk) continue;
    ASSERT_EQ(picture.GetColorFormat(), ColorFormat::kYuv420);
    kit_test::TouchPicture(picture);
    sizes.emplace_back(picture.GetWidth(), picture.GetHeight());
    ClipSize size;
    ASSERT_EQ(decoder.GetPictureSize(&size), KitStatus::kOk);
    EXPECT_EQ(size.width, picture.GetWidth());
  }
  // Three pictures of each size, in stream order. A picture lost at the switch, or one delivered
  // with the old size, changes this list.
  const std::vector<std::pair<int32_t, int32_t>> expected = {{64, 48}, {64, 48}, {64, 48},
                                                             {96, 80}, {96, 80}, {96, 80}};
  EXPECT_EQ(sizes, expected);
}

// Damages the first half of the units in several ways, then feeds the whole stream undamaged to
// the same decoder, which is neither closed nor started again in between.
TEST(H264VideoDecoder, SurvivesTruncatedAndGarbledNalUnitsAndRecovers) {
  const auto units = kit_test::SplitNalUnits(kit_test::ReadFile(DataPath("size_change.h264")));
  H264VideoDecoder decoder;
  ASSERT_EQ(kit_test::InitH264(decoder, units), KitStatus::kOk);
  std::mt19937 random(5);
  // First stream damaged: every NAL unit cut, then one with flipped bytes.
  const size_t half = units.size() / 2;
  for (size_t i = 0; i < half; ++i) {
    // With a four-byte start code, length 4 leaves the start code alone and 5 adds just the NAL
    // header. The other two cut in the middle and one byte before the end. Units must have at
    // least 5 bytes for these lengths to be in range.
    for (size_t length : {size_t{4}, size_t{5}, units[i].size() / 2, units[i].size() - 1}) {
      VideoData picture;
      const auto fed = Feed(decoder, Bytes(units[i].begin(), units[i].begin() + length), &picture);
      if (fed.status == KitStatus::kOk) kit_test::TouchPicture(picture);
    }
    Bytes garbled = units[i];
    // Starting at index 5 keeps a four-byte start code and the NAL header intact, so the damage
    // reaches the parsing of the payload instead of only hiding the unit's type.
    for (size_t k = 5; k < garbled.size(); k += 3) garbled[k] ^= static_cast<uint8_t>(random());
    VideoData picture;
    if (Feed(decoder, garbled, &picture).status == KitStatus::kOk) {
      kit_test::TouchPicture(picture);
    }
  }
  // The second stream starts with its parameter sets and a key picture: pictures again.
  int pictures = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    VideoData picture;
    if (Feed(decoder, units[i], &picture).status == KitStatus::kOk) {
      kit_test::TouchPicture(picture);
      // Only the 96-wide pictures are counted. How many 64-wide ones come out right after the
      // damage is left open.
      if (picture.GetWidth() == 96) ++pictures;
    }
  }
  EXPECT_EQ(pictures, 3);
}

// A JPEG frame header announcing a picture of 65535 x 65535.
const Bytes kOversizedJpegHeader = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x01, 0x22,
                                    0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};

// Takes the generator by reference and draws once per byte, so the bytes depend on the draws made
// before; changing the order of calls in a test changes its data.
Bytes RandomBytes(std::mt19937& random, size_t size) {
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// Starts `decoder` for `type` with the 320x240 clip size.
KitStatus InitWithClip(VideoDecoder& decoder, StreamType type) {
  // params.input stays null: Motion JPEG and MPEG-4 can both start without a configuration.
  VideoDecoderParams params;
  params.clip = {320, 240};
  params.stream_type = type;
  return decoder.Init(params);
}

TEST(VideoDecoders, GarbageGivesErrorsNotPictures) {
  std::mt19937 random(9);
  Bytes jpeg_like = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  const Bytes random_bytes = RandomBytes(random, 3000);
  const Bytes* inputs[] = {&jpeg_like, &random_bytes, &kOversizedJpegHeader};

  MJPEGVideoDecoder mjpeg;
  MPEG4VideoDecoder mpeg4;
  ASSERT_EQ(InitWithClip(mjpeg, StreamType::kMotionJpeg), KitStatus::kOk);
  ASSERT_EQ(InitWithClip(mpeg4, StreamType::kMpeg4Part2), KitStatus::kOk);
  // Both decoders get the same three inputs, and each is kept across them, so every input after
  // the first meets a decoder that has just refused one.
  for (VideoDecoder* decoder :
       {static_cast<VideoDecoder*>(&mjpeg), static_cast<VideoDecoder*>(&mpeg4)}) {
    for (const Bytes* input : inputs) {
      VideoData picture;
      const auto fed = Feed(*decoder, *input, &picture);
      EXPECT_NE(fed.status, KitStatus::kOk);
      EXPECT_FALSE(fed.moved);
      // A fresh VideoData has to stay empty, so a caller that ignores the status finds no plane to
      // read.
      EXPECT_EQ(picture.GetPlanePointer(0), nullptr);
    }
  }
}

// A camera that sends nothing but damaged frames: the decoder library's complaints about them
// come out a line per kind of complaint while the clock stands still, not a line per frame.
TEST(VideoDecoders, AFloodOfDamagedFramesWritesALinePerKindNotPerFrame) {
  const auto units = kit_test::SplitNalUnits(kit_test::ReadFile(DataPath("size_change.h264")));
  const auto frames = kit_test::SplitMpeg4Frames(kit_test::ReadFile(DataPath("small.m4v")));
  std::mt19937 random(11);
  // The bytes come in by value, so the original unit stays whole, while the shared generator gives
  // each round different damage.
  const auto garble = [&random](Bytes bytes) {
    for (size_t k = 5; k < bytes.size(); k += 3) bytes[k] ^= static_cast<uint8_t>(random());
    return bytes;
  };
  const Bytes random_bytes = RandomBytes(random, 3000);
  H264VideoDecoder h264;
  ASSERT_EQ(kit_test::InitH264(h264, units), KitStatus::kOk);
  MPEG4VideoDecoder mpeg4;
  MJPEGVideoDecoder mjpeg;
  ASSERT_EQ(InitWithClip(mpeg4, StreamType::kMpeg4Part2), KitStatus::kOk);
  ASSERT_EQ(InitWithClip(mjpeg, StreamType::kMotionJpeg), KitStatus::kOk);

  // Standing time means that a limit which lets a message through again after a while cannot do so
  // here. The decoders are started before the capture begins, so lines from Init are not counted.
  platform::SetManualClock(true);
  testing::internal::CaptureStderr();
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    VideoData picture;
    // The statuses are ignored because only the log output matters here.
    for (const Bytes& unit : units) (void)Feed(h264, garble(unit), &picture);
    (void)Feed(mpeg4, garble(frames[1]), &picture);
    (void)Feed(mpeg4, random_bytes, &picture);
    (void)Feed(mjpeg, random_bytes, &picture);
    (void)Feed(mjpeg, kOversizedJpegHeader, &picture);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  // No assertion that returns early stands between switching the manual clock on and off, so later
  // tests get the normal clock back.
  platform::SetManualClock(false);
  // Thousands of damaged frames; the garbling finds a few dozen kinds of complaint.
  std::vector<std::string> lines;
  std::istringstream text(said);
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  EXPECT_FALSE(lines.empty()) << "the first of each kind is still told";
  // The four feeds after the H.264 units alone make 4 x 300 = 1200 calls, so a line per frame
  // would go far beyond 100.
  EXPECT_LE(lines.size(), 100u) << said;
  // Sorting puts equal lines side by side, which adjacent_find needs to notice a repeat.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end()) << "a line repeated";
}

TEST(MPEG4VideoDecoder, DecodesEveryFrameIncludingTheFirst) {
  const auto frames = kit_test::SplitMpeg4Frames(kit_test::ReadFile(DataPath("small.m4v")));
  ASSERT_EQ(frames.size(), 3u);
  MPEG4VideoDecoder decoder;
  VideoDecoderParams params;
  params.stream_type = StreamType::kMpeg4Part2;
  // Deliberately not the stream's size: the 64 x 48 expected below shows that the stream's own
  // headers win over the clip size.
  params.clip = {640, 480};
  ASSERT_EQ(decoder.Init(params), KitStatus::kOk);
  for (size_t i = 0; i < frames.size(); ++i) {
    VideoData picture;
    const auto fed = Feed(decoder, frames[i], &picture);
    ASSERT_EQ(fed.status, KitStatus::kOk) << "frame " << i;
    EXPECT_TRUE(fed.moved);
    EXPECT_EQ(picture.GetWidth(), 64);
    EXPECT_EQ(picture.GetHeight(), 48);
    EXPECT_GE(picture.GetPlanePitch(1), 32);
    kit_test::TouchPicture(picture);
    // Cut frames: no crash, no picture claimed from half a frame's worth of garbage.
    for (size_t length : {size_t{3}, frames[i].size() / 3}) {
      VideoData cut;
      const auto cut_fed =
          Feed(decoder, Bytes(frames[i].begin(), frames[i].begin() + length), &cut);
      if (cut_fed.status == KitStatus::kOk) kit_test::TouchPicture(cut);
    }
  }
}

// Decodes each field alone to get its rows, then checks that the joined picture holds exactly
// those rows, interleaved.
TEST(MJPEGVideoDecoder, JoinsTwoHalfHeightFieldsLineByLine) {
  const auto images = kit_test::SplitJpegImages(kit_test::ReadFile(DataPath("fields.mjpeg")));
  ASSERT_EQ(images.size(), 2u);
  // Each field on its own (no clip size: never a field).
  std::vector<Bytes> field_rows[2];
  for (int f = 0; f < 2; ++f) {
    MJPEGVideoDecoder single;
    VideoDecoderParams params;
    params.stream_type = StreamType::kMotionJpeg;
    ASSERT_EQ(single.Init(params), KitStatus::kOk);
    VideoData picture;
    ASSERT_EQ(Feed(single, images[f], &picture).status, KitStatus::kOk);
    ASSERT_EQ(picture.GetColorFormat(), ColorFormat::kBgr24);
    ASSERT_EQ(picture.GetHeight(), 24);
    ASSERT_EQ(picture.GetPlanePitch(0), 3 * 64);
    // The rows are copied out because the picture's memory is not to be relied on once this
    // decoder is gone.
    for (int row = 0; row < 24; ++row) {
      const uint8_t* line = picture.GetPlanePointer(0) + row * picture.GetPlanePitch(0);
      field_rows[f].emplace_back(line, line + 3 * 64);
    }
  }
  MJPEGVideoDecoder joined;
  VideoDecoderParams params;
  params.stream_type = StreamType::kMotionJpeg;
  // The clip height is twice the 24 rows of each image, which is what makes the decoder treat them
  // as fields.
  params.clip = {64, 48};
  ASSERT_EQ(joined.Init(params), KitStatus::kOk);
  VideoData picture;
  const auto first = Feed(joined, images[0], &picture);
  EXPECT_EQ(first.status, KitStatus::kNeedMoreData);
  EXPECT_FALSE(first.moved);
  const auto second = Feed(joined, images[1], &picture);
  ASSERT_EQ(second.status, KitStatus::kOk);
  EXPECT_TRUE(second.moved);
  ASSERT_EQ(picture.GetWidth(), 64);
  ASSERT_EQ(picture.GetHeight(), 48);
  ClipSize size;
  ASSERT_EQ(joined.GetPictureSize(&size), KitStatus::kOk);
  EXPECT_EQ(size.height, 48);
  for (int row = 0; row < 48; ++row) {
    const uint8_t* line = picture.GetPlanePointer(0) + row * picture.GetPlanePitch(0);
    // Row 5, for example, must be row 2 of the second field. Bytes can be compared exactly because
    // each field is converted to BGR on its own before the rows are interleaved.
    EXPECT_EQ(Bytes(line, line + 3 * 64), field_rows[row % 2][row / 2]) << "row " << row;
  }
  // A third field starts a new pair.
  EXPECT_EQ(Feed(joined, images[0], &picture).status, KitStatus::kNeedMoreData);
}

}  // namespace
