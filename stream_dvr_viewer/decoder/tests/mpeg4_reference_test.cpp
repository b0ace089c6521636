// The MPEG-4 decoder against libavcodec's decode of the same streams, made at test time by
// ffmpeg's mpeg4 encoder and by libxvid. Ours: format 3, one call per VOP, no deblocking; the
// reference: ffmpeg's planar 4:2:0 output. Each picture must match exactly or reach 50 dB PSNR
// in every plane. Deblocking on coarse pictures: closer to the source, each level on its planes
// and edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "stream_dvr_viewer/decoder/decoder_entry.h"
#include "stream_dvr_viewer/decoder/stream_split.h"
#include "stream_dvr_viewer/decoder/tests/reference_tools.h"
#include "stream_dvr_viewer/decoder/tests/test_decoder.h"

namespace {

using drelin_decoder::SplitElementaryStream;
using drelin_decoder::StreamKind;
using namespace drelin_decoder_test;

struct StreamCase {
  const char* name;
  const char* encode;  // ffmpeg output options
  int width;
  int height;
  int frames;
};

const StreamCase kStreams[] = {
    {"Mpeg4IntraOnly", "-c:v mpeg4 -g 1 -q:v 3", 176, 144, 4},
    {"Mpeg4IP", "-c:v mpeg4 -bf 0 -g 12 -q:v 4", 176, 144, 15},
    {"Mpeg4IPCif", "-c:v mpeg4 -bf 0 -g 30 -b:v 400k", 352, 288, 12},
    {"Mpeg4FourVectors", "-c:v mpeg4 -bf 0 -flags +mv4 -g 10 -q:v 5", 352, 288, 12},
    {"Mpeg4MpegQuant", "-c:v mpeg4 -bf 0 -mpeg_quant 1 -g 10 -q:v 4", 352, 288, 10},
    // Matrices carried in the layer header: all 64 values (ffmpeg), and cut short by a 0 after
    // the last change, the last value filling the rest (libxvid).
    {"Mpeg4MatricesInTheStream",
     "-c:v mpeg4 -bf 0 -mpeg_quant 1 -g 10 -q:v 4 -intra_matrix "
     "8,11,14,17,20,23,26,29,10,13,16,19,22,25,28,31,12,15,18,21,24,27,30,33,14,17,20,23,26,29,32,"
     "35,16,19,22,25,28,31,34,37,18,21,24,27,30,33,36,39,20,23,26,29,32,35,38,41,22,25,28,31,34,37,"
     "40,43 -inter_matrix "
     "16,18,20,22,24,26,28,30,19,21,23,25,27,29,31,33,22,24,26,28,30,32,34,36,25,27,29,31,33,35,37,"
     "39,28,30,32,34,36,38,40,42,31,33,35,37,39,41,43,45,34,36,38,40,42,44,46,48,37,39,41,43,45,47,"
     "49,51",
     352, 288, 10},
    {"XvidMatricesCutShortInTheStream",
     "-c:v libxvid -bf 0 -g 10 -intra_matrix "
     "8,9,13,14,22,23,31,31,10,12,15,21,24,31,31,31,11,16,20,25,31,31,31,31,17,19,26,31,31,31,31,"
     "31,18,27,31,31,31,31,31,31,28,30,31,31,31,31,31,31,29,31,31,31,31,31,31,31,31,31,31,31,31,31,"
     "31,31 -inter_matrix "
     "12,14,22,24,33,33,33,33,16,20,26,33,33,33,33,33,18,28,33,33,33,33,33,33,30,33,33,33,33,33,33,"
     "33,33,33,33,33,33,33,33,33,33,33,33,33,33,33,33,33,33,33,33,33,33,33,33,33,33,33,33,33,33,33,"
     "33,33",
     352, 288, 10},
    {"Mpeg4AcPredHighQ", "-c:v mpeg4 -bf 0 -g 8 -q:v 20", 640, 480, 8},
    {"Mpeg4Large", "-c:v mpeg4 -bf 0 -g 25 -b:v 2M", 1280, 720, 6},
    {"Mpeg4TwoBFrames", "-c:v mpeg4 -bf 2 -g 12 -q:v 4", 352, 288, 14},
    {"Mpeg4BFramesFourVectors", "-c:v mpeg4 -bf 2 -flags +mv4 -mpeg_quant 1 -g 12 -b:v 600k", 640,
     480, 12},
    {"XvidIP", "-c:v libxvid -bf 0 -g 12", 352, 288, 12},
    {"XvidFourVectors", "-c:v libxvid -bf 0 -g 12 -flags +mv4", 720, 576, 6},
    {"XvidBFramesPacked", "-c:v libxvid -bf 2 -g 12", 176, 144, 12},
    {"XvidBFramesUnpacked", "-c:v libxvid -bf 2 -g 12 -bsf:v mpeg4_unpack_bframes", 352, 288, 12},
    // Interlaced: field DCT, field prediction and field direct mode, in both field orders.
    // Woven fields (tinterlace) make field DCT and field vectors the encoder's usual choice.
    {"InterlacedIntraTop",
     "-vf tinterlace=interleave_top -c:v mpeg4 -flags +ildct+ilme -top 1 -g 1 -q:v 3", 352, 288, 4},
    {"InterlacedIPTop",
     "-vf tinterlace=interleave_top -c:v mpeg4 -flags +ildct+ilme -top 1 -bf 0 -g 12 -q:v 4", 352,
     288, 12},
    {"InterlacedIPBottomAlternateScan",
     "-vf tinterlace=interleave_bottom -c:v mpeg4 -flags +ildct+ilme -top 0 -bf 0 -alternate_scan "
     "1 "
     "-g 12 -b:v 1M",
     720, 576, 8},
    {"InterlacedBFramesTop",
     "-vf tinterlace=interleave_top -c:v mpeg4 -flags +ildct+ilme -top 1 -bf 2 -g 12 -q:v 4", 720,
     576, 10},
    {"InterlacedBFramesBottom",
     "-vf tinterlace=interleave_bottom -c:v mpeg4 -flags +ildct+ilme -top 0 -bf 2 -g 12 -b:v 600k",
     352, 288, 14},
    {"InterlacedBFramesProgressiveSource",
     "-c:v mpeg4 -flags +ildct+ilme -top 0 -bf 1 -mpeg_quant 1 -g 12 -q:v 5", 640, 480, 12},
};

class Mpeg4Reference : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Mpeg4Reference, PicturesMatchLibavcodec) {
  const StreamCase& c = GetParam();
  const std::string directory = WorkDirectory();
  const std::string stream_path = directory + "/" + c.name + ".m4v";
  const std::string reference_path = directory + "/" + c.name + ".yuv";
  const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
  ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size +
                         ":rate=25 -frames:v " + std::to_string(c.frames) + " -threads 1 " +
                         c.encode + " -f m4v " + stream_path));
  ASSERT_TRUE(RunCommand("ffmpeg -v error -y -threads 1 -flags +bitexact -idct simple -i " +
                         stream_path + " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " +
                         reference_path));
  const std::vector<uint8_t> stream = ReadFileBytes(stream_path);
  const std::vector<uint8_t> reference = ReadFileBytes(reference_path);
  const size_t picture = static_cast<size_t>(c.width) * c.height * 3 / 2;
  // An encoder with B-pictures may keep the last pictures back.
  const size_t frames = reference.size() / picture;
  ASSERT_EQ(reference.size(), picture * frames);
  ASSERT_GE(frames + 2, static_cast<size_t>(c.frames));

  TestDecoder decoder(kStreamTypeMpeg4, c.width, c.height, 3);
  ASSERT_EQ(decoder.sizes_result(), kDecoderOk);
  ASSERT_EQ(decoder.Init(), kDecoderOk);
  auto calls = SplitElementaryStream(StreamKind::kMpeg4, stream);
  ASSERT_GE(calls.size(), frames);
  size_t next = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    std::vector<uint8_t> out;
    int32_t error = 0;
    const int32_t result = decoder.Decode(calls[i], &out, &error);
    ASSERT_EQ(error, 0);
    if (result == kDecoderNoResult) {  // a VOP that is not coded: nothing changes
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(result, kDecoderOk);
    if (out.empty()) continue;
    ASSERT_LT(next, frames);
    std::vector<uint8_t> ours = Yv12ToI420(out, c.width, c.height);
    const uint8_t* theirs = reference.data() + next * picture;
    const size_t luma = static_cast<size_t>(c.width) * c.height;
    const double y = Psnr(ours.data(), theirs, luma);
    const double u = Psnr(ours.data() + luma, theirs + luma, luma / 4);
    const double v = Psnr(ours.data() + luma * 5 / 4, theirs + luma * 5 / 4, luma / 4);
    EXPECT_GE(std::min({y, u, v}), 50.0)
        << "picture " << next << ": Y " << y << " Cb " << u << " Cr " << v;
    ++next;
  }
  // Anchors come out one anchor late: all but the last picture.
  EXPECT_EQ(next, frames - 1);
}

// The lowest PSNR of the three planes of each picture of two I420 sequences.
std::vector<double> PicturePsnrs(const std::vector<uint8_t>& ours,
                                 const std::vector<uint8_t>& theirs, int width, int height) {
  const size_t luma = static_cast<size_t>(width) * height;
  const size_t picture = luma * 3 / 2;
  std::vector<double> psnrs;
  for (size_t offset = 0; offset + picture <= std::min(ours.size(), theirs.size());
       offset += picture) {
    const uint8_t* a = ours.data() + offset;
    const uint8_t* b = theirs.data() + offset;
    psnrs.push_back(std::min({Psnr(a, b, luma), Psnr(a + luma, b + luma, luma / 4),
                              Psnr(a + luma * 5 / 4, b + luma * 5 / 4, luma / 4)}));
  }
  return psnrs;
}

double Mean(std::span<const double> values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// Drift over one 300-picture GOP. No IDCT of libavcodec gives exactly ours, so an error of one
// in a sample now and then is carried from picture to picture, as it is between libavcodec's
// own IDCTs. Every picture stays at 50 dB or above, and over the last tenth ours lies no
// further from libavcodec's simple IDCT than libavcodec's integer IDCTs do.
TEST(Mpeg4Drift, LongGopDriftsNoMoreThanLibavcodecsOwnIdcts) {
  constexpr int kWidth = 352;
  constexpr int kHeight = 288;
  constexpr int kFrames = 300;
  const std::string directory = WorkDirectory();
  const std::string stream_path = directory + "/drift.m4v";
  ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v " +
                         std::to_string(kFrames) +
                         " -threads 1 -c:v mpeg4 -bf 0 -g 300 -q:v 3 -f m4v " + stream_path));
  std::vector<uint8_t> references[3];
  const char* kIdcts[3] = {"simple", "int", "xvid"};
  for (int i = 0; i < 3; ++i) {
    const std::string path = directory + "/drift_" + kIdcts[i] + ".yuv";
    ASSERT_TRUE(RunCommand(std::string("ffmpeg -v error -y -threads 1 -flags +bitexact -idct ") +
                           kIdcts[i] + " -i " + stream_path +
                           " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + path));
    references[i] = ReadFileBytes(path);
    ASSERT_EQ(references[i].size(), size_t{kWidth} * kHeight * 3 / 2 * kFrames);
  }

  TestDecoder decoder(kStreamTypeMpeg4, kWidth, kHeight, 3);
  ASSERT_EQ(decoder.Init(), kDecoderOk);
  std::vector<uint8_t> ours;
  const std::vector<uint8_t> stream = ReadFileBytes(stream_path);
  for (const auto& call : SplitElementaryStream(StreamKind::kMpeg4, stream)) {
    std::vector<uint8_t> out;
    int32_t error = -1;
    const int32_t result = decoder.Decode(call, &out, &error);
    ASSERT_EQ(error, 0);
    ASSERT_TRUE(result == kDecoderOk || (result == kDecoderNoResult && out.empty()));
    if (out.empty()) continue;
    const std::vector<uint8_t> picture = Yv12ToI420(out, kWidth, kHeight);
    ours.insert(ours.end(), picture.begin(), picture.end());
  }
  // Anchors come out one anchor late: all but the last picture.
  const std::vector<double> psnrs = PicturePsnrs(ours, references[0], kWidth, kHeight);
  ASSERT_EQ(psnrs.size(), size_t{kFrames - 1});
  for (size_t i = 0; i < psnrs.size(); ++i) EXPECT_GE(psnrs[i], 50.0) << "picture " << i;

  constexpr size_t kTenth = kFrames / 10;
  const std::span<const double> all(psnrs);
  const double first = Mean(all.first(kTenth));
  const double last = Mean(all.last(kTenth));
  double peer_last = 99.0;
  for (int i = 1; i < 3; ++i) {
    const std::vector<double> peer = PicturePsnrs(references[i], references[0], kWidth, kHeight);
    peer_last = std::min(peer_last,
                         Mean(std::span<const double>(peer).subspan(kFrames - 1 - kTenth, kTenth)));
  }
  std::printf(
      "drift: first tenth %.2f dB, last tenth %.2f dB; libavcodec's integer IDCTs %.2f dB\n", first,
      last, peer_last);
  EXPECT_GE(last, peer_last);
}

// Streams with tools the decoder does not build: the layer is refused (no picture), or, for
// video packets, each picture reports the error flag at its first resync marker.
TEST(Mpeg4Refusals, UnsupportedToolsGiveNoPictureOrTheErrorFlag) {
  const struct {
    const char* name;
    const char* encode;
    int32_t result;
    int32_t error;
  } kCases[] = {
      {"QuarterSample", "-c:v mpeg4 -flags +qpel -bf 0", kDecoderNoResult, 0},
      {"GlobalMotion", "-c:v libxvid -gmc 1 -bf 0", kDecoderNoResult, 0},
      {"DataPartitioning", "-c:v mpeg4 -data_partitioning 1 -ps 1000 -bf 0", kDecoderNoResult, 0},
      {"H263", "-c:v h263", kDecoderNoResult, 0},
      {"VideoPackets", "-c:v mpeg4 -ps 1000 -bf 0", kDecoderOk, 1},
  };
  const std::string directory = WorkDirectory();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = directory + "/" + c.name + ".bit";
    ASSERT_TRUE(
        RunCommand(std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=352x288:rate=25 "
                               "-frames:v 3 -threads 1 ") +
                   c.encode + " -f " + (std::string(c.name) == "H263" ? "h263 " : "m4v ") + path));
    const std::vector<uint8_t> stream = ReadFileBytes(path);
    TestDecoder decoder(kStreamTypeMpeg4, 352, 288, 3);
    ASSERT_EQ(decoder.Init(), kDecoderOk);
    auto calls = SplitElementaryStream(StreamKind::kMpeg4, stream);
    if (calls.empty()) calls.push_back(stream);  // no VOP start code at all
    std::vector<uint8_t> out;
    int32_t error = -1;
    EXPECT_EQ(decoder.Decode(calls[0], &out, &error), c.result);
    EXPECT_EQ(error, c.error);
  }
}

// A coarsely quantised picture is closer to its source after deblocking than without.
TEST(Mpeg4Deblocking, CoarsePictureComesCloserToItsSource) {
  const std::string directory = WorkDirectory();
  const std::string source = directory + "/deblock_source.yuv";
  const std::string coded = directory + "/deblock_q31.m4v";
  ASSERT_TRUE(
      RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=352x288:rate=25 "
                 "-frames:v 1 -f rawvideo -pix_fmt yuv420p " +
                 source));
  ASSERT_TRUE(
      RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=352x288:rate=25 "
                 "-frames:v 1 -threads 1 -c:v mpeg4 -qmin 31 -q:v 31 -f m4v " +
                 coded));
  const std::vector<uint8_t> original = ReadFileBytes(source);
  const std::vector<uint8_t> stream = ReadFileBytes(coded);
  const size_t luma = 352 * 288;
  ASSERT_GE(original.size(), luma);
  double psnr[2];
  for (int level : {0, 50}) {
    TestDecoder decoder(kStreamTypeMpeg4, 352, 288, 3);
    const int32_t kFixed = 1;
    ASSERT_EQ(decoder.Init(&kFixed), kDecoderOk);
    int32_t value = level;
    ASSERT_EQ(DecoderEntry(1, kDecoderOptionDeblock, &value, nullptr), kDecoderOk);
    std::vector<uint8_t> out;
    int32_t error = -1;
    ASSERT_EQ(decoder.Decode(stream, &out, &error), kDecoderOk);
    ASSERT_EQ(out.size(), luma * 3 / 2);
    psnr[level == 0 ? 0 : 1] = Psnr(out.data(), original.data(), luma);
  }
  EXPECT_GT(psnr[1], psnr[0]) << "without " << psnr[0] << " dB, deblocked " << psnr[1] << " dB";
}

// The deblocking levels seen in the output, on two coarse pictures of ramps: one that changes
// only from left to right (its block edges stand between horizontally adjacent blocks) and one
// that changes only from top to bottom. Each level's flags filter just their planes and edges:
// 1 the luminance's vertical edges, 2 its horizontal ones, 4 and 8 the same for chrominance;
// 16 and 32 change nothing.
TEST(Mpeg4Deblocking, EachLevelFiltersThePlanesAndEdgesOfItsFlags) {
  constexpr int kWidth = 352;
  constexpr int kHeight = 288;
  constexpr size_t kLuma = size_t{kWidth} * kHeight;
  const std::string directory = WorkDirectory();
  // The two pictures decoded at a level: [0] the left-to-right ramp, [1] the top-to-bottom one.
  auto decode = [&](int32_t level, std::vector<uint8_t> out[2]) {
    for (int ramp = 0; ramp < 2; ++ramp) {
      const std::string along = ramp == 0 ? "X" : "Y";
      const std::string coded = directory + "/ramp_" + along + ".m4v";
      if (!std::filesystem::exists(coded)) {
        ASSERT_TRUE(
            RunCommand("ffmpeg -v error -y -f lavfi -i \"nullsrc=s=352x288:r=25,"
                       "format=yuv420p,geq=lum='30+0.5*" +
                       along + "':cb='80+0.4*" + along + "':cr='170-0.3*" + along +
                       "'\" -frames:v 1 -threads 1 -c:v mpeg4 -qmin 31 -q:v 31 -f m4v " + coded));
      }
      TestDecoder decoder(kStreamTypeMpeg4, kWidth, kHeight, 3);
      const int32_t kFixed = 1;
      ASSERT_EQ(decoder.Init(&kFixed), kDecoderOk);
      int32_t value = level;
      ASSERT_EQ(DecoderEntry(1, kDecoderOptionDeblock, &value, nullptr), kDecoderOk);
      int32_t error = -1;
      ASSERT_EQ(decoder.Decode(ReadFileBytes(coded), &out[ramp], &error), kDecoderOk);
      ASSERT_EQ(error, 0);
      ASSERT_EQ(out[ramp].size(), kLuma * 3 / 2);
    }
  };
  std::vector<uint8_t> plain[2];
  decode(0, plain);
  ASSERT_EQ(plain[1].size(), kLuma * 3 / 2);
  struct LevelCase {
    int32_t level;
    int32_t flags;  // what the level turns on
  };
  constexpr LevelCase kLevels[] = {{5, 1}, {15, 3}, {25, 19}, {35, 23}, {45, 31}, {75, 63}};
  for (const LevelCase& c : kLevels) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    std::vector<uint8_t> out[2];
    decode(c.level, out);
    ASSERT_EQ(out[1].size(), kLuma * 3 / 2);  // both decoded
    for (int ramp = 0; ramp < 2; ++ramp) {
      // The left-to-right ramp has only vertical block edges to filter, the other only
      // horizontal ones.
      const int32_t luma_flag = ramp == 0 ? 1 : 2;
      const int32_t chroma_flag = ramp == 0 ? 4 : 8;
      const bool luma_same =
          std::equal(out[ramp].begin(), out[ramp].begin() + kLuma, plain[ramp].begin());
      const bool chroma_same =
          std::equal(out[ramp].begin() + kLuma, out[ramp].end(), plain[ramp].begin() + kLuma);
      EXPECT_EQ(luma_same, (c.flags & luma_flag) == 0) << (ramp == 0 ? "along X" : "along Y");
      EXPECT_EQ(chroma_same, (c.flags & chroma_flag) == 0) << (ramp == 0 ? "along X" : "along Y");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, Mpeg4Reference, ::testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
