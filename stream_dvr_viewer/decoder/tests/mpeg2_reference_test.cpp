// The MPEG-2 picture scan against libavcodec on streams ffmpeg's mpeg2video encoder makes at
// test time: every slice parses to its end without error, the macroblock types and quantisers
// equal what `ffmpeg -debug qp+mb_type` reports, and, for intra-only streams, the levels,
// dequantised and transformed here (ITU-T H.262, 7.4 and Annex A), give libavcodec's pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stream_dvr_viewer/decoder/decoder_entry.h"
#include "stream_dvr_viewer/decoder/internal/dsp.h"
#include "stream_dvr_viewer/decoder/internal/mpeg2_scan.h"
#include "stream_dvr_viewer/decoder/internal/mpeg2_tables.h"
#include "stream_dvr_viewer/decoder/stream_split.h"
#include "stream_dvr_viewer/decoder/tests/reference_tools.h"
#include "stream_dvr_viewer/decoder/tests/test_decoder.h"

namespace {

using drelin_decoder::Mpeg2ScanObserver;
using drelin_decoder::SplitElementaryStream;
using drelin_decoder::StreamKind;
using namespace drelin_decoder_test;

constexpr int kWidth = 352;
constexpr int kHeight = 288;
constexpr int kColumns = kWidth / 16;

using Macroblock = ReportedMacroblock;

// Records what the scan parses, and rebuilds intra pictures from the levels.
class Recorder : public Mpeg2ScanObserver {
 public:
  explicit Recorder(const DecoderState& state) : state_(state) {}

  void OnMacroblock(int32_t address, int32_t flags, int32_t quantiser_scale,
                    const DecoderBitstream& bitstream) override {
    char type = '>';
    if ((flags & kSkipped) != 0) type = 'S';
    if ((flags & drelin_decoder::kMpeg2Intra) != 0) type = 'i';
    pictures_.back().push_back({type, quantiser_scale});
    if (type == 'i') Reconstruct(address, quantiser_scale, bitstream);
  }

  void OnSliceEnd(uint64_t end_bits, size_t next_start_code) override {
    slice_ends_.push_back({(end_bits + 7) / 8, next_start_code});
  }

  void StartPicture() {
    pictures_.emplace_back();
    picture_.assign(kWidth * kHeight * 3 / 2, 0);
  }

  const std::vector<std::vector<Macroblock>>& pictures() const { return pictures_; }
  const std::vector<std::pair<uint64_t, size_t>>& slice_ends() const { return slice_ends_; }
  const std::vector<uint8_t>& picture() const { return picture_; }

 private:
  // 7.4.2 to 7.4.4 for intra blocks with the default matrix, then the inverse DCT.
  void Reconstruct(int32_t address, int32_t quantiser_scale, const DecoderBitstream& bitstream) {
    const int mx = address % kColumns;
    const int my = address / kColumns;
    const int dc_multiplier = 8 >> state_.mpeg2.intra_dc_precision;
    for (int b = 0; b < 6; ++b) {
      int16_t block[64];
      int32_t sum = 0;
      for (int i = 0; i < 64; ++i) {
        const int32_t level = bitstream.levels[b][i];
        int32_t value =
            i == 0 ? level * dc_multiplier
                   : level * drelin_decoder::kMpeg2DefaultIntraMatrix[i] * quantiser_scale * 2 / 32;
        value = std::clamp(value, -2048, 2047);
        block[i] = static_cast<int16_t>(value);
        sum += value;
      }
      if ((sum & 1) == 0) block[63] ^= 1;
      drelin_decoder::PlainIdct(block);
      uint8_t* plane;
      int pitch;
      int x;
      int y;
      if (b < 4) {
        plane = picture_.data();
        pitch = kWidth;
        x = mx * 16 + (b & 1) * 8;
        y = my * 16 + (b >> 1) * 8;
      } else {
        plane = picture_.data() + kWidth * kHeight + (b - 4) * (kWidth * kHeight / 4);
        pitch = kWidth / 2;
        x = mx * 8;
        y = my * 8;
      }
      for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
          plane[(y + r) * pitch + x + c] =
              static_cast<uint8_t>(std::clamp<int>(block[r * 8 + c], 0, 255));
        }
      }
    }
  }

  const DecoderState& state_;
  std::vector<std::vector<Macroblock>> pictures_;
  std::vector<std::pair<uint64_t, size_t>> slice_ends_;
  std::vector<uint8_t> picture_;
};

struct Mpeg2Case {
  const char* name;
  const char* encode;
  bool intra_only;
  int height = kHeight;  // the pictures of intra-only cases are rebuilt at kHeight only
};

const Mpeg2Case kMpeg2Cases[] = {
    {"IntraOnly", "-g 1 -q:v 4", true},
    {"IntraVlcAlternateScan", "-g 1 -intra_vlc 1 -alternate_scan 1 -q:v 3", true},
    {"NonLinearDcPrecision", "-g 1 -non_linear_quant 1 -qmax 28 -dc 10 -q:v 8", true},
    {"Predicted", "-g 12 -bf 0 -b:v 800k", false},
    {"TwoBFrames", "-g 12 -bf 2 -q:v 5", false},
    {"Interlaced", "-g 12 -bf 2 -flags +ildct+ilme -top 1 -q:v 4", false},
    {"InterlacedBottomFirst", "-g 12 -bf 0 -flags +ildct+ilme -top 0 -b:v 1M", false},
    {"IntraVlcNonLinearPredicted", "-g 12 -bf 0 -intra_vlc 1 -non_linear_quant 1 -qmax 28 -q:v 6",
     false},
    // 17 rows of macroblocks, coded as 18: an interlaced frame is two fields of 9 (ISO/IEC
    // 13818-2, 6.3.3).
    {"InterlacedOddRows", "-g 12 -bf 0 -flags +ildct+ilme -top 1 -q:v 5", false, 272},
};

class Mpeg2Reference : public ::testing::TestWithParam<Mpeg2Case> {};

TEST_P(Mpeg2Reference, ScanAgreesWithLibavcodec) {
  const Mpeg2Case& c = GetParam();
  const std::string directory = WorkDirectory();
  const std::string path = directory + "/" + c.name + ".m2v";
  const std::string yuv = directory + "/" + c.name + ".yuv";
  ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kWidth) +
                         "x" + std::to_string(c.height) +
                         ":rate=25 -frames:v 8 -threads 1 -c:v mpeg2video " +
                         std::string(c.encode) + " -f mpeg2video " + path));
  ASSERT_TRUE(RunCommand("ffmpeg -v error -y -threads 1 -flags +bitexact -idct simple -i " + path +
                         " -f rawvideo -pix_fmt yuv420p " + yuv));
  const std::vector<uint8_t> stream = ReadFileBytes(path);
  const std::vector<uint8_t> reference = ReadFileBytes(yuv);
  const std::vector<std::vector<Macroblock>> expected = FfmpegMacroblocks(path);
  ASSERT_FALSE(expected.empty());

  TestDecoder decoder(kStreamTypeMpeg2, kWidth, c.height, 3);
  ASSERT_EQ(decoder.Init(), kDecoderOk);
  DecoderState& state = *decoder.params().state;
  Recorder recorder(state);
  size_t picture = 0;
  for (std::span<const uint8_t> call : SplitElementaryStream(StreamKind::kMpeg2, stream)) {
    SCOPED_TRACE("call " + std::to_string(picture));
    recorder.StartPicture();
    const size_t slices_before = recorder.slice_ends().size();
    const drelin_decoder::DecodeOutcome outcome = drelin_decoder::ScanMpeg2(
        state, *decoder.params().tables, *decoder.params().bitstream, call, &recorder);
    EXPECT_FALSE(outcome.error);
    // Each slice's last macroblock ends where the next start code begins.
    for (size_t i = slices_before; i < recorder.slice_ends().size(); ++i) {
      EXPECT_EQ(recorder.slice_ends()[i].first, recorder.slice_ends()[i].second) << "slice " << i;
    }
    if (recorder.pictures().back().empty()) {  // a B-picture: not scanned
      EXPECT_EQ(outcome.result, kDecoderNoResult);
      continue;
    }
    EXPECT_EQ(outcome.result, kDecoderOk);
    // ffmpeg leaves out the report of the last picture.
    if (picture < expected.size()) {
      const std::vector<Macroblock>& ours = recorder.pictures().back();
      const std::vector<Macroblock>& theirs = expected[picture];
      ASSERT_EQ(ours.size(), theirs.size());
      for (size_t m = 0; m < ours.size(); ++m) {
        ASSERT_EQ(ours[m].type, theirs[m].type) << "macroblock " << m;
        ASSERT_EQ(ours[m].quantiser, theirs[m].quantiser) << "macroblock " << m;
      }
    }
    if (c.intra_only) {
      const size_t bytes = kWidth * kHeight * 3 / 2;
      ASSERT_LE((picture + 1) * bytes, reference.size());
      const size_t luma = kWidth * kHeight;
      const uint8_t* theirs_picture = reference.data() + picture * bytes;
      for (int p = 0; p < 3; ++p) {
        const size_t offset = p == 0 ? 0 : luma + (p - 1) * luma / 4;
        const size_t count = p == 0 ? luma : luma / 4;
        EXPECT_GE(Psnr(recorder.picture().data() + offset, theirs_picture + offset, count), 50.0)
            << "plane " << p;
      }
    }
    ++picture;
  }
  EXPECT_GE(picture, 3u);
  EXPECT_GE(expected.size() + 1, picture);
}

INSTANTIATE_TEST_SUITE_P(Streams, Mpeg2Reference, ::testing::ValuesIn(kMpeg2Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Through the entry: the scan runs only while the watermark check is on, and a picture cut
// short or a picture of another size is reported.
TEST(Mpeg2Entry, ServedOnlyWithTheCheckOn) {
  const std::string directory = WorkDirectory();
  const std::string path = directory + "/entry.m2v";
  ASSERT_TRUE(RunCommand(
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 2 -threads 1 "
      "-c:v mpeg2video -g 12 -bf 0 -q:v 4 -f mpeg2video " +
      path));
  const std::vector<uint8_t> stream = ReadFileBytes(path);
  const auto calls = SplitElementaryStream(StreamKind::kMpeg2, stream);
  ASSERT_GE(calls.size(), 2u);
  TestDecoder decoder(kStreamTypeMpeg2, kWidth, kHeight, 3);
  ASSERT_EQ(decoder.Init(), kDecoderOk);
  std::vector<uint8_t> out;
  int32_t error = -1;
  EXPECT_EQ(decoder.Decode(calls[0], &out, &error), kDecoderNoResult);
  EXPECT_EQ(error, 0);
  WatermarkParams params{.switches = 1, .row = 2, .key_words = {}};
  ASSERT_EQ(DecoderEntry(1, kDecoderOptionWatermarkSetup, &decoder.params(), &params), kDecoderOk);
  EXPECT_EQ(decoder.Decode(calls[0], &out, &error), kDecoderOk);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(out.empty());  // nothing is put out
  const std::vector<uint8_t> cut(calls[1].begin(), calls[1].begin() + calls[1].size() / 2);
  EXPECT_EQ(decoder.Decode(cut, &out, &error), kDecoderOk);
  EXPECT_EQ(error, 1);
  int32_t failed_picture = -1;
  int32_t failed_macroblock = -1;
  EXPECT_EQ(DecoderEntry(1, kDecoderOptionWatermarkStatus, &failed_picture, &failed_macroblock),
            kWatermarkFailed);
  EXPECT_EQ(failed_picture, 1);
  EXPECT_GT(failed_macroblock, 0);
  EXPECT_EQ(decoder.Decode(calls[1], &out, &error), kDecoderOk);
  EXPECT_EQ(error, 0);

  TestDecoder other(kStreamTypeMpeg2, 176, 144, 3);
  ASSERT_EQ(other.Init(), kDecoderOk);
  ASSERT_EQ(DecoderEntry(1, kDecoderOptionWatermarkSetup, &other.params(), &params), kDecoderOk);
  EXPECT_EQ(other.Decode(calls[0], &out, &error), kDecoderNoResult);
  EXPECT_EQ(error, 0);
}

// A sequence end code ends the call that holds it with result 3, pictures scanned before it or
// not; the calls before and after it answer 0. The pictures scanned before it count in the
// status as they would in a call without it, and nothing after it in its call is read: each
// call's status equals that of a run without the end codes and without what followed them.
TEST(Mpeg2Entry, ASequenceEndCodeEndsItsCallWithResult3) {
  constexpr int kPictures = 6;
  const std::string path = WorkDirectory() + "/ended.m2v";
  ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v " +
                         std::to_string(kPictures) +
                         " -threads 1 -c:v mpeg2video -g 12 -bf 0 -q:v 4 -f mpeg2video " + path));
  const std::vector<uint8_t> stream = ReadFileBytes(path);
  const auto pictures = SplitElementaryStream(StreamKind::kMpeg2, stream);
  ASSERT_EQ(pictures.size(), static_cast<size_t>(kPictures));
  // ffmpeg ends its streams without the code: the test puts it in.
  constexpr uint8_t kSequenceEndCode[] = {0x00, 0x00, 0x01, 0xB7};
  ASSERT_EQ(std::search(stream.begin(), stream.end(), std::begin(kSequenceEndCode),
                        std::end(kSequenceEndCode)),
            stream.end());

  constexpr int kEnd = -1;
  struct Case {
    const char* name;
    std::vector<std::vector<int>> calls;  // picture numbers and kEnd, the end code
  };
  const Case cases[] = {
      {"AfterTheLastPicture", {{0}, {1}, {2}, {3}, {4}, {5, kEnd}}},
      {"BetweenTwoCalls", {{0}, {1}, {2, kEnd}, {3}, {4}, {5}}},
      {"BeforeAPictureOfItsCall", {{0}, {1}, {2, kEnd, 3}, {4}, {5}}},
      {"AfterTwoPicturesOfItsCall", {{0}, {1, 2, kEnd}, {3}, {4}, {5}}},
  };
  struct Status {
    int32_t result, picture, macroblock;
    bool operator==(const Status&) const = default;
  };
  WatermarkParams params{.switches = 1, .row = 2, .key_words = {}};
  // Each call of `calls` on a new decoder: its result and the status after it.
  auto run = [&](const std::vector<std::vector<uint8_t>>& calls, std::vector<int32_t>* results,
                 std::vector<Status>* statuses) {
    TestDecoder decoder(kStreamTypeMpeg2, kWidth, kHeight, 3);
    ASSERT_EQ(decoder.Init(), kDecoderOk);
    ASSERT_EQ(DecoderEntry(1, kDecoderOptionWatermarkSetup, &decoder.params(), &params),
              kDecoderOk);
    for (const std::vector<uint8_t>& call : calls) {
      int32_t error = -1;
      results->push_back(decoder.Decode(call, nullptr, &error));
      EXPECT_EQ(error, 0);
      Status status{};
      status.result =
          DecoderEntry(1, kDecoderOptionWatermarkStatus, &status.picture, &status.macroblock);
      statuses->push_back(status);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<uint8_t>> calls;
    std::vector<std::vector<uint8_t>> plain_calls;  // up to the end code
    std::vector<int32_t> expected;
    for (const std::vector<int>& parts : c.calls) {
      calls.emplace_back();
      plain_calls.emplace_back();
      bool ended = false;
      for (int part : parts) {
        if (part == kEnd) {
          calls.back().insert(calls.back().end(), std::begin(kSequenceEndCode),
                              std::end(kSequenceEndCode));
          ended = true;
          continue;
        }
        calls.back().insert(calls.back().end(), pictures[part].begin(), pictures[part].end());
        if (!ended) {
          plain_calls.back().insert(plain_calls.back().end(), pictures[part].begin(),
                                    pictures[part].end());
        }
      }
      expected.push_back(ended ? kDecoderNoResult : kDecoderOk);
    }
    std::vector<int32_t> plain_results;
    std::vector<Status> plain_statuses;
    run(plain_calls, &plain_results, &plain_statuses);
    EXPECT_EQ(plain_results, std::vector<int32_t>(calls.size(), kDecoderOk));
    std::vector<int32_t> results;
    std::vector<Status> statuses;
    run(calls, &results, &statuses);
    EXPECT_EQ(results, expected);
    ASSERT_EQ(statuses.size(), plain_statuses.size());
    for (size_t i = 0; i < statuses.size(); ++i) {
      EXPECT_EQ(statuses[i], plain_statuses[i])
          << "call " << i << ": " << statuses[i].result << " picture " << statuses[i].picture
          << " macroblock " << statuses[i].macroblock << ", without the end code "
          << plain_statuses[i].result << " picture " << plain_statuses[i].picture << " macroblock "
          << plain_statuses[i].macroblock;
    }
  }
}

// Pictures the scan cannot parse are never answered as intact: each call of an ISO/IEC 11172-2
// stream, of a stream of another size and of a 4:2:2 stream reports its picture failed from its
// first macroblock, though nothing was decoded wrongly.
TEST(Mpeg2Entry, PicturesItCannotCheckAreReportedFailed) {
  struct Case {
    const char* name;
    const char* size;
    const char* encode;
  };
  const Case cases[] = {
      {"Mpeg1", "352x288", "-c:v mpeg1video -f mpeg1video"},
      {"OtherSize", "176x144", "-c:v mpeg2video -f mpeg2video"},
      {"Chroma422", "352x288", "-c:v mpeg2video -pix_fmt yuv422p -f mpeg2video"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WorkDirectory() + "/" + c.name + ".mpv";
    ASSERT_TRUE(RunCommand(std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=") + c.size +
                           ":rate=25 -frames:v 3 -threads 1 -g 12 -bf 0 -q:v 4 " + c.encode + " " +
                           path));
    const std::vector<uint8_t> stream = ReadFileBytes(path);
    const auto calls = SplitElementaryStream(StreamKind::kMpeg2, stream);
    ASSERT_EQ(calls.size(), 3u);
    TestDecoder decoder(kStreamTypeMpeg2, kWidth, kHeight, 3);
    ASSERT_EQ(decoder.Init(), kDecoderOk);
    WatermarkParams params{.switches = 1, .row = 2, .key_words = {}};
    ASSERT_EQ(DecoderEntry(1, kDecoderOptionWatermarkSetup, &decoder.params(), &params),
              kDecoderOk);
    for (size_t call = 0; call < calls.size(); ++call) {
      SCOPED_TRACE("call " + std::to_string(call));
      int32_t error = -1;
      EXPECT_EQ(decoder.Decode(calls[call], nullptr, &error), kDecoderNoResult);
      EXPECT_EQ(error, 0);
      int32_t picture = -1;
      int32_t macroblock = -1;
      EXPECT_EQ(DecoderEntry(1, kDecoderOptionWatermarkStatus, &picture, &macroblock),
                kWatermarkFailed);
      EXPECT_EQ(picture, static_cast<int32_t>(call));
      EXPECT_EQ(macroblock, 0);
    }
  }
}

}  // namespace
