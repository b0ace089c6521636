// The video sinks against ffmpeg's own decode of clips that ffmpeg makes at test time: the
// presented picture, its orientation under Mirror and VerticalFlip, size changes mid-stream and
// 5 % lost units. The units reach the sinks the way the RTP sources deliver them.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "camera_viewer/kit/tests/stream_units.h"
#include "camera_viewer/video/h264_decoder_sink.h"
#include "camera_viewer/video/mjpeg_decoder_sink.h"
#include "camera_viewer/video/mpeg4_es_decoder_sink.h"
#include "camera_viewer/video/tests/sink_harness.h"
#include "rtsp/base64.h"
#include "rtsp/mpeg4_framer.h"

namespace {

using video_test::Bytes;
using video_test::CountMessages;
using video_test::SinkHarness;
using video_test::Unit;

// Our converter and ffmpeg's differ by rounding only.
constexpr double kMinimumPsnr = 45.0;

enum class Codec { kH264, kH264SdpOnly, kMpeg4, kMpeg4SdpConfig, kMjpeg };

struct Clip {
  const char* name;
  Codec codec;
  int width, height, frames;
};

// CTest runs every case as its own process, several at once: each process makes its clips
// in a folder of its own, so no case reads a clip another is still writing.
std::string ClipDirectory() {
  const std::string directory =
      std::string(PROJECT_BINARY_DIR) + "/video_sink_clips" + "/" + std::to_string(getpid());
  std::filesystem::create_directories(directory);
  return directory;
}

bool Run(const std::string& command) {
  return std::system(("timeout -k 5 60 " + command + " </dev/null").c_str()) == 0;
}

const char* EncodeOptions(Codec codec) {
  switch (codec) {
    case Codec::kH264:
    case Codec::kH264SdpOnly:
      return "-c:v libx264 -preset ultrafast -bf 0 -g 10 -pix_fmt yuv420p -f h264";
    case Codec::kMpeg4:
    case Codec::kMpeg4SdpConfig:
      return "-c:v mpeg4 -bf 0 -g 5 -q:v 3 -f m4v";
    case Codec::kMjpeg:
      return "-c:v mjpeg -q:v 3 -pix_fmt yuvj420p -f mjpeg";
  }
  return "";
}

// Makes the clip and ffmpeg's bgr24 decode of it; returns the stream and fills `reference`.
Bytes MakeClip(const Clip& clip, Bytes* reference) {
  const std::string stem = ClipDirectory() + "/" + clip.name;
  const std::string size = std::to_string(clip.width) + "x" + std::to_string(clip.height);
  if (!Run("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + ":rate=25 -frames:v " +
           std::to_string(clip.frames) + " " + EncodeOptions(clip.codec) + " " + stem + ".es") ||
      !Run("ffmpeg -v error -y -i " + stem + ".es -f rawvideo -pix_fmt bgr24 " + stem + ".bgr")) {
    return {};
  }
  *reference = kit_test::ReadFile(stem + ".bgr");
  return kit_test::ReadFile(stem + ".es");
}

uint8_t TypeOf(const Unit& unit) { return unit.bytes.empty() ? 0 : unit.bytes[0] & 0x1F; }

std::vector<Unit> UnitsOf(Codec codec, const Bytes& stream) {
  std::vector<Unit> units;
  switch (codec) {
    case Codec::kH264:
    case Codec::kH264SdpOnly:
      for (const Bytes& unit : kit_test::SplitNalUnits(stream)) {
        units.push_back({Bytes(unit.begin() + 4, unit.end())});
      }
      break;
    case Codec::kMpeg4:
    case Codec::kMpeg4SdpConfig:
      for (const Bytes& frame : kit_test::SplitMpeg4Frames(stream)) units.push_back({frame});
      break;
    case Codec::kMjpeg:
      for (const Bytes& image : kit_test::SplitJpegImages(stream)) units.push_back({image});
      break;
  }
  return units;
}

FramedSource* MakeFramer(UsageEnvironment& env, FramedSource* source) {
  return MPEG4VideoStreamDiscreteFramer::createNew(env, source);
}

// Creates the sink for `codec`, moving out-of-band configuration from `units` into it as an
// SDP would carry it, and plays the units.
void PlayThroughSink(SinkHarness& harness, Codec codec, std::vector<Unit> units,
                     std::function<void(size_t)> before = nullptr) {
  StreamStatistics* statistics = &harness.context.statistics;
  switch (codec) {
    case Codec::kH264:
    case Codec::kH264SdpOnly: {
      auto* sink = H264DecoderSink::createNew(harness.env(), 500000, statistics);
      if (codec == Codec::kH264SdpOnly) {
        std::string sprop;
        for (uint8_t type : {uint8_t{7}, uint8_t{8}}) {
          for (const Unit& unit : units) {
            if (TypeOf(unit) != type) continue;
            sprop += (sprop.empty() ? "" : ",") + rtsp::Base64Encode(unit.bytes);
            break;
          }
        }
        EXPECT_EQ(sink->SetSdpParameterSets(sprop), 2);
        std::erase_if(units, [](const Unit& u) { return TypeOf(u) == 7 || TypeOf(u) == 8; });
      }
      harness.Play(sink, std::move(units), std::move(before));
      break;
    }
    case Codec::kMpeg4:
    case Codec::kMpeg4SdpConfig: {
      auto* sink = Mpeg4ESDecoderSink::createNew(harness.env(), 500000, statistics);
      if (codec == Codec::kMpeg4SdpConfig) {
        const size_t vop = kit_test::FindVopStart(units[0].bytes);
        std::string hex;
        char digits[3];
        for (size_t i = 0; i < vop; ++i) {
          std::snprintf(digits, sizeof(digits), "%02x", units[0].bytes[i]);
          hex += digits;
        }
        EXPECT_TRUE(sink->SetSdpConfig(hex));
        units[0].bytes.erase(units[0].bytes.begin(), units[0].bytes.begin() + vop);
      }
      harness.Play(sink, std::move(units), std::move(before), MakeFramer);
      break;
    }
    case Codec::kMjpeg:
      harness.Play(MjpegDecoderSink::createNew(harness.env(), 1000000, statistics),
                   std::move(units), std::move(before));
      break;
  }
}

uint8_t CodecCode(Codec codec) {
  switch (codec) {
    case Codec::kH264:
    case Codec::kH264SdpOnly:
      return kVideoCodecH264;
    case Codec::kMpeg4:
    case Codec::kMpeg4SdpConfig:
      return kVideoCodecMpeg4;
    case Codec::kMjpeg:
      return kVideoCodecMotionJpeg;
  }
  return 0;
}

double LastPicturePsnr(const SinkHarness& harness, const Bytes& reference, int width, int height,
                       int frames, bool mirror, bool flip) {
  const size_t frame_bytes = static_cast<size_t>(width) * height * 3;
  if (reference.size() != frame_bytes * frames || harness.lastWidth != width ||
      harness.lastHeight != height || harness.lastPicture.size() < harness.lastStep * height) {
    ADD_FAILURE() << "picture " << harness.lastWidth << "x" << harness.lastHeight
                  << ", reference of " << reference.size() << " bytes";
    return 0;
  }
  return video_test::PresentedPsnr(harness.lastPicture.data(), harness.lastStep,
                                   reference.data() + frame_bytes * (frames - 1), width, height,
                                   mirror, flip);
}

const Clip kClips[] = {
    {"H264InBand640x480", Codec::kH264, 640, 480, 12},
    {"H264InBand1280x720", Codec::kH264, 1280, 720, 4},
    {"H264SdpOnly640x480", Codec::kH264SdpOnly, 640, 480, 12},
    {"Mpeg4InBand352x288", Codec::kMpeg4, 352, 288, 8},
    {"Mpeg4SdpConfig352x288", Codec::kMpeg4SdpConfig, 352, 288, 8},
    {"MjpegOddSize321x241", Codec::kMjpeg, 321, 241, 6},
};

class SinkAgainstFfmpeg : public testing::TestWithParam<Clip> {};

TEST_P(SinkAgainstFfmpeg, ShowsEveryPictureAsFfmpegDecodesIt) {
  const Clip& clip = GetParam();
  Bytes reference;
  const Bytes stream = MakeClip(clip, &reference);
  ASSERT_FALSE(stream.empty());
  SinkHarness harness;
  PlayThroughSink(harness, clip.codec, UnitsOf(clip.codec, stream));

  EXPECT_EQ(CountMessages(kMsgFirstPicture), 1);
  EXPECT_EQ(CountMessages(kMsgRedrawMotionWindows), clip.frames);  // one per picture
  EXPECT_EQ(harness.context.statistics.videoCodec.load(), CodecCode(clip.codec));
  EXPECT_EQ(harness.context.statistics.width.load(), clip.width);
  EXPECT_EQ(harness.context.statistics.height.load(), clip.height);
  const double psnr =
      LastPicturePsnr(harness, reference, clip.width, clip.height, clip.frames, false, false);
  EXPECT_GE(psnr, kMinimumPsnr);
  std::printf("%s: last picture %.1f dB\n", clip.name, psnr);
}

INSTANTIATE_TEST_SUITE_P(Clips, SinkAgainstFfmpeg, testing::ValuesIn(kClips),
                         [](const auto& info) { return std::string(info.param.name); });

// Mirror and VerticalFlip switched on before the last picture's units change that picture.
TEST(SinkOrientation, MirrorAndVerticalFlipTakeEffectOnTheNextPicture) {
  for (const Clip& clip : {kClips[0], kClips[5]}) {
    Bytes reference;
    const Bytes stream = MakeClip(clip, &reference);
    ASSERT_FALSE(stream.empty());
    for (int flags = 0; flags < 4; ++flags) {
      const bool mirror = (flags & 1) != 0;
      const bool flip = (flags & 2) != 0;
      SCOPED_TRACE(std::string(clip.name) + (mirror ? " mirror" : "") + (flip ? " flip" : ""));
      std::vector<Unit> units = UnitsOf(clip.codec, stream);
      const size_t last = units.size() - 1;
      SinkHarness harness;
      PlayThroughSink(harness, clip.codec, std::move(units), [&](size_t index) {
        if (index != last) return;
        harness.mirror.store(mirror);
        harness.verticalFlip.store(flip);
      });
      EXPECT_GE(
          LastPicturePsnr(harness, reference, clip.width, clip.height, clip.frames, mirror, flip),
          kMinimumPsnr);
    }
  }
}

// A larger picture after a smaller one, for the sink with planes and the one with packed rows.
TEST(SinkSizeChange, LargerPicturesMidStreamAreShownWhole) {
  const Clip pairs[][2] = {
      {{"H264Small", Codec::kH264, 320, 240, 3}, {"H264Large", Codec::kH264, 1280, 720, 3}},
      {{"MjpegSmall", Codec::kMjpeg, 176, 144, 3}, {"MjpegLarge", Codec::kMjpeg, 354, 290, 3}},
  };
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair[1].name);
    Bytes first_reference;
    Bytes reference;
    Bytes stream = MakeClip(pair[0], &first_reference);
    const Bytes second = MakeClip(pair[1], &reference);
    ASSERT_FALSE(stream.empty());
    ASSERT_FALSE(second.empty());
    stream.insert(stream.end(), second.begin(), second.end());
    SinkHarness harness;
    PlayThroughSink(harness, pair[1].codec, UnitsOf(pair[1].codec, stream));
    EXPECT_EQ(CountMessages(kMsgRedrawMotionWindows), pair[0].frames + pair[1].frames);
    EXPECT_EQ(CountMessages(kMsgPictureSizeChanged), 2);
    EXPECT_EQ(harness.context.pictureWidth.load(), pair[1].width);
    EXPECT_GE(LastPicturePsnr(harness, reference, pair[1].width, pair[1].height, pair[1].frames,
                              false, false),
              kMinimumPsnr);
  }
}

// 5 % of the units of the first two groups of pictures are lost; the unit after each loss
// is marked as the RTP source marks it. Nothing is shown from a loss to the next IDR picture
// that arrives without the loss word, and the clean last group comes out as ffmpeg decodes it.
TEST(SinkLoss, FivePercentLossHoldsPicturesBackUntilTheNextIdr) {
  const Clip clip = {"H264Lossy640x480", Codec::kH264, 640, 480, 30};
  Bytes reference;
  const Bytes stream = MakeClip(clip, &reference);
  ASSERT_FALSE(stream.empty());
  std::vector<Unit> all = UnitsOf(clip.codec, stream);
  size_t idr_count = 0;
  size_t clean_from = all.size();
  for (size_t i = 0; i < all.size(); ++i) {
    if (TypeOf(all[i]) == 5 && ++idr_count == 3) clean_from = i;
  }
  ASSERT_EQ(idr_count, 3u);
  const unsigned seed = std::random_device{}();
  std::printf("loss seed %u\n", seed);
  std::mt19937 random(seed);
  std::vector<bool> drop(all.size(), false);
  // The unit before the third IDR picture stays, so that picture arrives without the loss word.
  for (size_t i = 1; i + 1 < clean_from; ++i) drop[i] = random() % 100 < 5;
  // A lost slice there must be: if chance spared them all, the second P slice goes.
  bool slice_dropped = false;
  for (size_t i = 0; i < clean_from; ++i) slice_dropped |= drop[i] && TypeOf(all[i]) == 1;
  for (size_t i = 0, slices = 0; i < clean_from && !slice_dropped; ++i) {
    if (TypeOf(all[i]) == 1 && ++slices == 2) drop[i] = slice_dropped = true;
  }
  std::vector<Unit> units;
  bool lost = false;
  for (size_t i = 0; i < all.size(); ++i) {
    if (drop[i]) {
      lost = true;
      continue;
    }
    all[i].loss = lost;
    lost = false;
    units.push_back(all[i]);
  }
  std::vector<int> presented_before(units.size() + 1, 0);
  SinkHarness harness;
  const std::vector<Unit> delivered = units;
  PlayThroughSink(harness, clip.codec, std::move(units), [&](size_t index) {
    presented_before[index] = CountMessages(kMsgRedrawMotionWindows);
  });
  presented_before[delivered.size()] = CountMessages(kMsgRedrawMotionWindows);

  bool holding = false;
  for (size_t i = 0; i < delivered.size(); ++i) {
    const uint8_t type = TypeOf(delivered[i]);
    // An IDR slice with the loss word may have a gap: only one without it ends the wait.
    if (delivered[i].loss) {
      holding = true;
    } else if (type == 5) {
      holding = false;
    }
    if (holding) {
      EXPECT_EQ(presented_before[i + 1], presented_before[i]) << "unit " << i << " after a loss";
    }
  }
  EXPECT_LT(presented_before.back(), clip.frames);
  EXPECT_GE(presented_before.back(), 10);  // the clean last group at least
  EXPECT_GE(LastPicturePsnr(harness, reference, clip.width, clip.height, clip.frames, false, false),
            kMinimumPsnr);
}

// Damage ahead of a whole IDR picture (picture 10 of 20), each delivered with the loss word
// as the RTP source delivers it: nothing is shown from the damage to that picture, and from it
// on the pictures shown are ffmpeg's.
//   - The IDR picture 0 with a lost fragment, the gap closed up. Where the gap falls decides
//     what the damaged picture leaves in the decoder, so it falls in several places.
//   - Picture 3 after its first fragment was lost: the RTP source begins it in its middle,
//     here at a byte that reads as an SPS or PPS header.
TEST(SinkLoss, DamageBeforeAWholeIdrPictureIsNeverShown) {
  const Clip clip = {"H264DamageBeforeIdr320x240", Codec::kH264, 320, 240, 20};
  Bytes reference;
  const Bytes stream = MakeClip(clip, &reference);
  ASSERT_FALSE(stream.empty());
  const std::vector<Unit> units = UnitsOf(clip.codec, stream);
  std::vector<size_t> pictures;  // the unit of each picture's slice
  for (size_t i = 0; i < units.size(); ++i) {
    if (TypeOf(units[i]) == 1 || TypeOf(units[i]) == 5) pictures.push_back(i);
  }
  ASSERT_EQ(pictures.size(), static_cast<size_t>(clip.frames));
  ASSERT_EQ(TypeOf(units[pictures[10]]), 5);

  struct Damage {
    std::string what;
    int picture;  // the damaged one
    Bytes delivered;
  };
  std::vector<Damage> damages;
  constexpr int kPlaces = 8;
  for (int place = 1; place < kPlaces; ++place) {
    Bytes gapped = units[pictures[0]].bytes;
    const auto gap = gapped.begin() + static_cast<long>(gapped.size() * place / kPlaces);
    gapped.erase(gap, gap + static_cast<long>(gapped.size() / kPlaces));
    damages.push_back(
        {"IDR picture, gap at " + std::to_string(place) + "/" + std::to_string(kPlaces), 0,
         gapped});
  }
  for (const uint8_t type : {uint8_t{7}, uint8_t{8}}) {
    const Bytes& whole = units[pictures[3]].bytes;
    Bytes tail(whole.begin() + static_cast<long>(whole.size() / 2), whole.end());
    tail[0] = static_cast<uint8_t>(0x20 | type);  // forbidden bit clear, nal_ref_idc 1
    damages.push_back({"P picture begun in its middle, type " + std::to_string(type), 3, tail});
  }

  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::vector<Unit> lossy = units;
    lossy[pictures[damage.picture]] = {.bytes = damage.delivered, .loss = true};
    SinkHarness harness;
    int presented_before_whole_idr = -1;
    PlayThroughSink(harness, clip.codec, std::move(lossy), [&](size_t index) {
      if (index == pictures[10])
        presented_before_whole_idr = CountMessages(kMsgRedrawMotionWindows);
    });
    EXPECT_EQ(presented_before_whole_idr, damage.picture);
    EXPECT_EQ(CountMessages(kMsgRedrawMotionWindows), damage.picture + clip.frames - 10);
    EXPECT_GE(
        LastPicturePsnr(harness, reference, clip.width, clip.height, clip.frames, false, false),
        kMinimumPsnr);
  }
}

}  // namespace
