// Each decoder of the kit against ffmpeg's own decode of the same clip, picture by picture.
// The clips are made at test time by ffmpeg's testsrc generator in the build folder and fed the
// way the sinks feed them: H.264 NAL unit by NAL unit, MPEG-4 frame by frame, Motion JPEG image
// by image.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "camera_viewer/kit/h264_video_decoder.h"
#include "camera_viewer/kit/mjpeg_video_decoder.h"
#include "camera_viewer/kit/mpeg4_video_decoder.h"
#include "camera_viewer/kit/tests/decode_helpers.h"

namespace {

using kit_test::Bytes;

enum class Feeding {
  kNalUnits,            // H.264: SPS and PPS to Init, then every NAL unit
  kFrames,              // MPEG-4: every frame, headers with the first
  kFramesAfterHeaders,  // MPEG-4: headers to Init (an SDP config), frames without them
  kImages,              // Motion JPEG
};

struct ClipCase {
  const char* name;
  const char* encode;  // ffmpeg output options after the testsrc input
  const char* extension;
  int width, height;              // as encoded
  int coded_width, coded_height;  // as the kit delivers them
  int frames;
  Feeding feeding;
};

const ClipCase kClips[] = {
    {"H264CroppedSingleSlice", "-c:v libx264 -preset ultrafast -bf 0 -g 6 -pix_fmt yuv420p", "h264",
     352, 200, 352, 208, 12, Feeding::kNalUnits},
    {"H264FourSlicesMain",
     "-c:v libx264 -preset veryfast -profile:v main -bf 0 -g 5 -slices 4 -pix_fmt yuv420p", "h264",
     320, 240, 320, 240, 10, Feeding::kNalUnits},
    {"H2641080p", "-c:v libx264 -preset ultrafast -bf 0 -pix_fmt yuv420p", "h264", 1920, 1080, 1920,
     1088, 2, Feeding::kNalUnits},
    {"Mpeg4", "-c:v mpeg4 -bf 0 -g 5 -q:v 4 -f m4v", "m4v", 320, 240, 320, 240, 10,
     Feeding::kFrames},
    {"Mpeg4ConfigFromSdp", "-c:v mpeg4 -bf 0 -g 5 -q:v 4 -f m4v", "m4v", 176, 144, 176, 144, 6,
     Feeding::kFramesAfterHeaders},
    {"MjpegOddSize420", "-c:v mjpeg -q:v 3 -pix_fmt yuvj420p", "mjpeg", 321, 241, 321, 241, 6,
     Feeding::kImages},
    {"Mjpeg422", "-c:v mjpeg -q:v 3 -pix_fmt yuvj422p", "mjpeg", 640, 480, 640, 480, 4,
     Feeding::kImages},
};

// CTest runs every case as its own process, several at once: each process makes its clips
// in a folder of its own, so no case reads a clip another is still writing.
std::string ClipDirectory() {
  const std::string directory =
      std::string(PROJECT_BINARY_DIR) + "/kit_clips" + "/" + std::to_string(getpid());
  std::filesystem::create_directories(directory);
  return directory;
}

bool RunCommand(const std::string& command) {
  return std::system(("timeout -k 5 60 " + command + " </dev/null").c_str()) == 0;
}

double Psnr(const uint8_t* a, const uint8_t* b, size_t count) {
  double squared = 0;
  for (size_t i = 0; i < count; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    squared += d * d;
  }
  if (squared == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * count / squared);
}

class DecoderAgainstFfmpeg : public testing::TestWithParam<ClipCase> {};

TEST_P(DecoderAgainstFfmpeg, EveryPictureMatches) {
  const ClipCase& c = GetParam();
  const std::string stem = ClipDirectory() + "/" + c.name;
  const std::string clip = stem + "." + c.extension;
  const bool bgr = c.feeding == Feeding::kImages;
  const std::string reference = stem + (bgr ? ".bgr" : ".yuv");
  ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(c.width) +
                         "x" + std::to_string(c.height) + ":rate=25 -frames:v " +
                         std::to_string(c.frames) + " " + c.encode + " " + clip));
  ASSERT_TRUE(RunCommand("ffmpeg -v error -y -i " + clip + " -f rawvideo -pix_fmt " +
                         (bgr ? "bgr24 " : "yuv420p ") + reference));
  const Bytes stream = kit_test::ReadFile(clip);
  const Bytes expected = kit_test::ReadFile(reference);

  std::unique_ptr<VideoDecoder> decoder;
  std::vector<Bytes> units;
  Bytes configuration;
  switch (c.feeding) {
    case Feeding::kNalUnits: {
      units = kit_test::SplitNalUnits(stream);
      auto h264 = std::make_unique<H264VideoDecoder>();
      ASSERT_EQ(kit_test::InitH264(*h264, units), KitStatus::kOk);
      VideoDecoderParams info;
      ASSERT_EQ(h264->GetInfo(&info), KitStatus::kOk);
      EXPECT_EQ(info.clip.width, c.coded_width);
      EXPECT_EQ(info.clip.height, c.coded_height);
      decoder = std::move(h264);
      break;
    }
    case Feeding::kFrames:
    case Feeding::kFramesAfterHeaders: {
      units = kit_test::SplitMpeg4Frames(stream);
      ASSERT_FALSE(units.empty());
      if (c.feeding == Feeding::kFramesAfterHeaders) {
        const size_t vop = kit_test::FindVopStart(units[0]);
        configuration.assign(units[0].begin(), units[0].begin() + vop);
        units[0].erase(units[0].begin(), units[0].begin() + vop);
        ASSERT_FALSE(configuration.empty());
      }
      decoder = std::make_unique<MPEG4VideoDecoder>();
      break;
    }
    case Feeding::kImages:
      units = kit_test::SplitJpegImages(stream);
      decoder = std::make_unique<MJPEGVideoDecoder>();
      break;
  }
  if (c.feeding != Feeding::kNalUnits) {
    MediaData input;
    input.SetBufferPointer(configuration.data(), configuration.size());
    ASSERT_EQ(input.SetDataSize(configuration.size()), KitStatus::kOk);
    VideoDecoderParams params;
    params.stream_type = bgr ? StreamType::kMotionJpeg : StreamType::kMpeg4Part2;
    params.clip = bgr ? ClipSize{320, 240} : ClipSize{640, 480};
    params.input = &input;
    ASSERT_EQ(decoder->Init(params), KitStatus::kOk);
  }

  const size_t frame_bytes = bgr ? 3 * static_cast<size_t>(c.width) * c.height
                                 : static_cast<size_t>(c.width) * c.height +
                                       2 * static_cast<size_t>(c.width / 2) * (c.height / 2);
  ASSERT_EQ(expected.size(), frame_bytes * c.frames);
  int picture_index = 0;
  for (const Bytes& unit : units) {
    VideoData picture;
    const auto fed = kit_test::Feed(*decoder, unit, &picture);
    ASSERT_EQ(fed.moved, fed.status == KitStatus::kOk);
    if (fed.status != KitStatus::kOk) {
      ASSERT_EQ(fed.status, KitStatus::kNeedMoreData) << "picture " << picture_index;
      continue;
    }
    ASSERT_LT(picture_index, c.frames);
    ASSERT_EQ(picture.GetWidth(), c.coded_width);
    ASSERT_EQ(picture.GetHeight(), c.coded_height);
    ClipSize size;
    ASSERT_EQ(decoder->GetPictureSize(&size), KitStatus::kOk);
    EXPECT_EQ(size.width, c.coded_width);
    EXPECT_EQ(size.height, c.coded_height);
    const uint8_t* reference_frame = expected.data() + frame_bytes * picture_index;
    if (bgr) {
      ASSERT_EQ(picture.GetPlanePitch(0), 3 * c.width);
      const double psnr = Psnr(picture.GetPlanePointer(0), reference_frame, frame_bytes);
      EXPECT_GE(psnr, 45.0) << "picture " << picture_index;
    } else {
      // The visible part of each plane must match byte for byte, both where the decoder shows
      // the planes and in their packed I420 copy (pitches the coded width and its half).
      ASSERT_GE(picture.GetPlanePitch(0), c.coded_width);
      ASSERT_GE(picture.GetPlanePitch(1), c.coded_width / 2);
      ASSERT_GE(picture.GetPlanePitch(2), c.coded_width / 2);
      const uint8_t* packed = decoder->PackedI420();
      ASSERT_NE(packed, nullptr);
      const uint8_t* packed_planes[3] = {packed, packed + c.coded_width * c.coded_height,
                                         packed + c.coded_width * c.coded_height * 5 / 4};
      const uint8_t* expected_plane = reference_frame;
      for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? c.width : c.width / 2;
        const int h = plane == 0 ? c.height : c.height / 2;
        const int packed_pitch = plane == 0 ? c.coded_width : c.coded_width / 2;
        for (int row = 0; row < h; ++row) {
          const Bytes want(expected_plane + row * w, expected_plane + (row + 1) * w);
          const uint8_t* got = picture.GetPlanePointer(plane) + row * picture.GetPlanePitch(plane);
          ASSERT_EQ(Bytes(got, got + w), want)
              << "first bad picture " << picture_index << ", plane " << plane << ", row " << row;
          const uint8_t* got_packed = packed_planes[plane] + row * packed_pitch;
          ASSERT_EQ(Bytes(got_packed, got_packed + w), want)
              << "first bad packed picture " << picture_index << ", plane " << plane << ", row "
              << row;
        }
        expected_plane += static_cast<size_t>(w) * h;
      }
    }
    ++picture_index;
  }
  EXPECT_EQ(picture_index, c.frames);
}

// Slices lost in the first group of pictures: pictures keep coming, and from the next IDR
// picture on they are exact again.
TEST(H264VideoDecoderLoss, LostSlicesNeitherStopPicturesNorOutliveTheNextIdr) {
  constexpr int kFrames = 15;
  constexpr int kFramesAfterLoss = 10;  // the IDR picture at frame 5 and what follows
  const std::string clip = ClipDirectory() + "/H264LostSlices.h264";
  const std::string reference = ClipDirectory() + "/H264LostSlices.yuv";
  ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v " +
                         std::to_string(kFrames) +
                         " -c:v libx264 -preset veryfast -bf 0 -g 5 -slices 4 -pix_fmt yuv420p " +
                         clip));
  ASSERT_TRUE(
      RunCommand("ffmpeg -v error -y -i " + clip + " -f rawvideo -pix_fmt yuv420p " + reference));
  const auto units = kit_test::SplitNalUnits(kit_test::ReadFile(clip));
  const Bytes expected = kit_test::ReadFile(reference);
  constexpr size_t kFrameBytes = 320 * 240 * 3 / 2;
  ASSERT_EQ(expected.size(), kFrameBytes * kFrames);

  H264VideoDecoder decoder;
  ASSERT_EQ(kit_test::InitH264(decoder, units), KitStatus::kOk);
  std::vector<Bytes> pictures;
  int slice = 0;
  for (const Bytes& unit : units) {
    const uint8_t type = kit_test::NalType(unit);
    if (type == 1 || type == 5) {
      ++slice;
      if (slice == 7 || slice == 14) continue;  // the third slice of pictures 1 and 3
    }
    VideoData picture;
    if (kit_test::Feed(decoder, unit, &picture).status != KitStatus::kOk) continue;
    kit_test::TouchPicture(picture);
    const uint8_t* y = decoder.PackedI420();
    ASSERT_NE(y, nullptr);
    pictures.emplace_back(y, y + kFrameBytes);
  }
  ASSERT_GE(pictures.size(), static_cast<size_t>(kFramesAfterLoss + 3));
  for (int i = 0; i < kFramesAfterLoss; ++i) {
    const Bytes& got = pictures[pictures.size() - kFramesAfterLoss + i];
    const uint8_t* want = expected.data() + kFrameBytes * (kFrames - kFramesAfterLoss + i);
    ASSERT_TRUE(std::equal(got.begin(), got.end(), want))
        << "picture " << (kFrames - kFramesAfterLoss + i) << " differs after the IDR picture";
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, DecoderAgainstFfmpeg, testing::ValuesIn(kClips),
                         [](const testing::TestParamInfo<ClipCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
