// The recorder table and its files: creation codes, the table's limits, frames written as
// MPEG-4 pictures that decode upright, a dropped frame after a failed write, and the measured
// frame rate written over the nominal one on the injected clock.

#include "pull_dvr_viewer/recorder/avi_recorder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/avifile/avifile_testing.h"
#include "platform/tests/test_files.h"
#include "platform/window/clock.h"
#include "pull_dvr_viewer/recorder/avi_rate.h"

namespace {

namespace fs = std::filesystem;
using test_files::Le32;
using test_files::ReadFile;
using test_files::TempFolder;

// Size for which these tests get a working recorder. The creation test has 640x480, 352x288 and
// 200x100 refused, so changing these two numbers would make the write tests fail at creation.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
// 320 * 240 * 3 = 230400 bytes. A row takes 960 bytes, a multiple of 4, so the bitmap rows need no
// padding and row r starts at r * 960.
constexpr size_t kFrameBytes = kWidth * kHeight * 3;

// A bottom-up 24-bit frame whose upper half (as shown) is white and lower half black, with
// a grey level that moves with `index` in the lower half so that frames differ.
std::vector<uint8_t> Frame(int index) {
  std::vector<uint8_t> frame(kFrameBytes);
  for (int row = 0; row < kHeight; ++row) {
    // Row 0 in memory is the bottom row of the picture.
    const bool upper = row >= kHeight / 2;
    // The dark level stays within 16 .. 55: index 0 gives 16, index 5 gives 16 + 35 = 51, and
    // index 6 wraps to 16 + 42 % 40 = 18. That keeps every lower half far below the white level.
    const uint8_t level = upper ? 235 : static_cast<uint8_t>(16 + (index * 7) % 40);
    std::memset(frame.data() + static_cast<size_t>(row) * kWidth * 3, level, kWidth * 3);
  }
  return frame;
}

struct Chunk {
  std::string id;
  std::vector<uint8_t> bytes;
};

// What the checks need from one file. The header fields are overwritten by each stream header met,
// which suits a file with a single video stream.
struct ParsedAvi {
  std::string handler;      // strh
  std::string compression;  // strf
  uint32_t length = 0;
  std::vector<Chunk> movi;
  // Filled in step with index_sizes, one value each per index entry, so position i in both
  // describes frame i.
  std::vector<uint32_t> index_flags;
  std::vector<uint32_t> index_sizes;
};

// Walks the RIFF tree of a file the platform's writer made.
ParsedAvi Parse(const std::vector<uint8_t>& file) {
  ParsedAvi parsed;
  // A file too short for the 12-byte RIFF header gives an empty result, which the caller's
  // comparisons then fail on.
  if (file.size() < 12) return parsed;
  // The lambda takes itself as `self` because it cannot name itself inside its own initializer;
  // nested lists are walked by calling it again with narrower bounds.
  auto walk = [&](auto&& self, size_t at, size_t end) -> void {
    while (at + 8 <= end) {
      const std::string id(file.begin() + static_cast<long>(at),
                           file.begin() + static_cast<long>(at) + 4);
      const uint32_t size = Le32(file, at + 4);
      const size_t body = at + 8;
      // A chunk that claims to run past its parent ends the walk of this level; whatever was
      // parsed before it is kept.
      if (body + size > end) return;
      if (id == "LIST") {
        // A list's body opens with a four-character list type, so its child chunks start 4 bytes
        // further on.
        self(self, body + 4, body + size);
      } else if (id == "strh") {
        // The stream header holds the stream type in bytes 0 .. 3, the handler in bytes 4 .. 7 and
        // the length in frames at byte 32.
        parsed.handler.assign(file.begin() + static_cast<long>(body) + 4,
                              file.begin() + static_cast<long>(body) + 8);
        parsed.length = Le32(file, body + 32);
      } else if (id == "strf") {
        // For video the format chunk is a BITMAPINFOHEADER, whose compression code sits at byte
        // 16.
        parsed.compression.assign(file.begin() + static_cast<long>(body) + 16,
                                  file.begin() + static_cast<long>(body) + 20);
      } else if (id == "00dc") {
        // An empty chunk is stored too, so a dropped frame keeps its place and the chunk count
        // equals the number of write attempts.
        parsed.movi.push_back(
            {id, std::vector<uint8_t>(file.begin() + static_cast<long>(body),
                                      file.begin() + static_cast<long>(body) + size)});
      } else if (id == "idx1") {
        // Each index entry is 16 bytes: id, flags at +4, offset at +8 and size at +12. A partial
        // entry at the end is not read.
        for (size_t entry = body; entry + 16 <= body + size; entry += 16) {
          parsed.index_flags.push_back(Le32(file, entry + 4));
          parsed.index_sizes.push_back(Le32(file, entry + 12));
        }
      }
      // RIFF chunks are padded to an even length and the size field leaves the pad byte out. A
      // 5-byte chunk advances by 8 + 5 + 1 = 14.
      at = body + size + (size % 2);
    }
  };
  walk(walk, 12, file.size());
  return parsed;
}

// The mean luminance of the top and bottom rows of the first picture, decoded by libavcodec.
std::pair<double, double> TopAndBottomLuma(const std::vector<uint8_t>& picture) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->thread_count = 1;
  // Stays at -1 when the decoder does not open or gives no picture, so the caller's lower limit on
  // the top row fails.
  std::pair<double, double> result{-1, -1};
  if (avcodec_open2(context, codec, nullptr) == 0) {
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<uint8_t> padded(picture);
    // libavcodec may read beyond the end of the packet, so zeroed padding follows the data. The
    // packet size below leaves the padding out.
    padded.resize(picture.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet->data = padded.data();
    packet->size = static_cast<int>(picture.size());
    avcodec_send_packet(context, packet);
    // The null packet starts draining: a decoder that holds a picture back for reordering then
    // delivers it without further input.
    avcodec_send_packet(context, nullptr);
    if (avcodec_receive_frame(context, frame) == 0) {
      auto mean = [&](int row) {
        double sum = 0;
        // Rows are found by linesize, which may be larger than the width because of alignment.
        for (int x = 0; x < frame->width; ++x) sum += frame->data[0][row * frame->linesize[0] + x];
        return sum / frame->width;
      };
      // Both samples lie two rows in from their edge: rows 2 and 237 of a 240-row picture.
      result = {mean(2), mean(frame->height - 3)};
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
  }
  avcodec_free_context(&context);
  return result;
}

class AviRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override { InitRecorders(); }
  void TearDown() override {
    ExitRecorders();
    // Resets the write failure hook, so a failure armed by one test does not reach the next.
    AviTestFailWrite(0);
  }
  std::string Path(const std::string& name) const { return (folder_.path() / name).string(); }

  // Destroyed after TearDown has run, so the recorders are shut down while the folder object still
  // exists.
  TempFolder folder_{"kavrin-recorder"};
};

// Invalid arguments and unusable paths give the file code, while an unsupported size gives one of
// two other codes. Whatever the reason, no file may remain at the path.
TEST_F(AviRecorderTest, CreationCodesLeaveNoFileBehind) {
  struct Case {
    const char* name;
    std::string path;
    int width;
    int height;
    double rate;
    int code;
  };
  const Case cases[] = {
      {"no path", "", 320, 240, 24.0, kRecorderFileFailed},
      {"no width", Path("w.avi"), 0, 240, 24.0, kRecorderFileFailed},
      {"no height", Path("h.avi"), 320, 0, 24.0, kRecorderFileFailed},
      {"no rate", Path("r.avi"), 320, 240, 0.0, kRecorderFileFailed},
      {"unwritable path", Path("missing/folder/u.avi"), 320, 240, 24.0, kRecorderFileFailed},
      {"wide: no compressor", Path("wide.avi"), 640, 480, 24.0, kRecorderNoCompressor},
      {"known size without a format", Path("cif.avi"), 352, 288, 24.0, kRecorderFormatRefused},
      {"unknown size", Path("odd.avi"), 200, 100, 24.0, kRecorderFormatRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CreateRecorder(c.path, c.width, c.height, c.rate, 100), c.code);
    if (!c.path.empty()) {
      EXPECT_FALSE(fs::exists(c.path));
    }
  }
}

TEST_F(AviRecorderTest, WriteAndCloseCodes) {
  const int id = CreateRecorder(Path("codes.avi"), kWidth, kHeight, 24.0, 100);
  ASSERT_GE(id, 1);
  const std::vector<uint8_t> frame = Frame(0);
  struct Case {
    const char* name;
    int id;
    size_t bytes;
    int write;
    int close;
  };
  // The order matters. Each row writes and then closes, so the last row closes the real recorder.
  // It also shows that an empty frame is turned away without ending the recorder, since the close
  // that follows still reports done. Ids outside the table give an error, while id 0 and a free
  // slot give none.
  const Case cases[] = {
      {"id past the table", kRecorderSlots + 1, kFrameBytes, kRecorderBadIdOrIo,
       kRecorderBadIdOrIo},
      {"negative id", -1, kFrameBytes, kRecorderBadIdOrIo, kRecorderBadIdOrIo},
      {"id 0", 0, kFrameBytes, kRecorderNone, kRecorderNone},
      {"free slot", id + 1, kFrameBytes, kRecorderNone, kRecorderNone},
      {"no frame", id, 0, kRecorderNone, kRecorderDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WriteRecorderFrame(c.id, std::span(frame.data(), c.bytes), false), c.write);
    EXPECT_EQ(CloseRecorder(c.id), c.close);
  }
  EXPECT_EQ(CloseRecorder(id), kRecorderNone);  // closed above
  EXPECT_EQ(FindRecorder(id), nullptr);
}

TEST_F(AviRecorderTest, SeventeenthRecorderIsRefusedAndMakesNoFile) {
  std::vector<int> ids;
  for (int i = 0; i < kRecorderSlots; ++i) {
    ids.push_back(
        CreateRecorder(Path("slot" + std::to_string(i) + ".avi"), kWidth, kHeight, 24.0, 100));
    // Ids count from 1 in slot order, so the recorder made at i = 0 has id 1.
    EXPECT_EQ(ids.back(), i + 1);
  }
  EXPECT_EQ(CreateRecorder(Path("seventeenth.avi"), kWidth, kHeight, 24.0, 100), kRecorderNoSlot);
  EXPECT_FALSE(fs::exists(Path("seventeenth.avi")));
  // A freed slot is taken again.
  EXPECT_EQ(CloseRecorder(5), kRecorderDone);
  // Slot 5 is the only free one in a full table, so the new recorder must get id 5.
  EXPECT_EQ(CreateRecorder(Path("again.avi"), kWidth, kHeight, 24.0, 100), 5);
  // The list still holds 5, which now names the recorder of again.avi, so this closes that one as
  // well.
  for (int id : ids) CloseRecorder(id);
}

TEST_F(AviRecorderTest, FramesAreWrittenUprightAsMpeg4AndAFailedWriteLeavesADroppedFrame) {
  const std::string path = Path("frames.avi");
  const int id = CreateRecorder(path, kWidth, kHeight, 24.0, 100);
  ASSERT_GE(id, 1);
  constexpr int kFrames = 30;
  constexpr int kFailing = 10;  // the 11th write fails
  for (int i = 0; i < kFrames; ++i) {
    // Armed just before the write, with a count of 1, so that this iteration's write is the one
    // that fails.
    if (i == kFailing) AviTestFailWrite(1);
    const std::vector<uint8_t> frame = Frame(i);
    EXPECT_EQ(WriteRecorderFrame(id, frame, false), i == kFailing ? kRecorderBadIdOrIo : 1) << i;
  }
  // One failed write does not end the recorder: the later frames are accepted and the close
  // succeeds.
  ASSERT_EQ(CloseRecorder(id), kRecorderDone);

  const std::vector<uint8_t> file = ReadFile(path);
  const ParsedAvi parsed = Parse(file);
  EXPECT_EQ(parsed.handler, "FMP4");
  EXPECT_EQ(parsed.compression, "FMP4");
  // The failed write counts as a frame. The length is 30 and not 29, which keeps later frames at
  // their proper time.
  EXPECT_EQ(parsed.length, static_cast<uint32_t>(kFrames));
  ASSERT_EQ(parsed.movi.size(), static_cast<size_t>(kFrames));
  // Stops the test on a mismatch, because the checks below index these vectors up to the last
  // frame.
  ASSERT_EQ(parsed.index_sizes.size(), static_cast<size_t>(kFrames));
  // The failed position is an empty chunk; the frame after it a key frame.
  EXPECT_EQ(parsed.index_sizes[kFailing], 0u);
  // A key frame here means the picture does not depend on the one that was lost.
  EXPECT_NE(parsed.index_flags[kFailing + 1] & AVIIF_KEYFRAME, 0u);
  EXPECT_NE(parsed.index_flags[0] & AVIIF_KEYFRAME, 0u);
  for (int i = 0; i < kFrames; ++i) {
    if (i != kFailing) {
      EXPECT_GT(parsed.index_sizes[i], 0u) << i;
    }
  }
  // The first chunk is a key frame, so it can be decoded without any other. Grey 235 becomes a
  // luma of about 218 in limited range and grey 16 about 30; the limits 200 and 70 leave room for
  // coding loss.
  const auto [top, bottom] = TopAndBottomLuma(parsed.movi[0].bytes);
  EXPECT_GT(top, 200.0);  // the white half is on top
  EXPECT_LT(bottom, 70.0);

  const std::optional<AviRateFields> fields = ReadAviRateFields(file);
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(fields->rate, 240000u);  // nominal: 24 frames per second at scale 10000
  EXPECT_EQ(fields->scale, 10000u);
  EXPECT_EQ(fields->length, static_cast<uint32_t>(kFrames));
}

TEST_F(AviRecorderTest, MeasuredRateReplacesTheNominalOneOnTheInjectedClock) {
  // Time moves only by AdvanceClock from here on, so the elapsed milliseconds are exact however
  // long the encoding takes.
  platform::SetManualClock(true);
  struct Case {
    const char* name;
    int frames;
    DWORD elapsed_ms;
    bool patched;
    uint32_t rate;
  };
  // The rate is frames * 1000 * 10000 / milliseconds at scale 10000. 240 frames over 20000 ms give
  // 120000, which is 12 per second; 25 over 2500 ms give 100000, which is 10 per second. The other
  // rows keep the nominal 24 per second, 240000.
  const Case cases[] = {
      {"240 frames over 20 s", 240, 20000, true, 120000},
      {"25 frames over 2.5 s", 25, 2500, true, 100000},
      {"under a second: nominal", 10, 999, false, 240000},
      {"no time at all: nominal", 10, 0, false, 240000},
      {"no frames: nominal", 0, 5000, false, 240000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both numbers go into the name because two cases have the same frame count.
    const std::string path = Path(std::string("rate-") + std::to_string(c.frames) + "-" +
                                  std::to_string(c.elapsed_ms) + ".avi");
    const int id = CreateRecorder(path, kWidth, kHeight, 24.0, 100);
    ASSERT_GE(id, 1);
    const std::vector<uint8_t> frame = Frame(0);
    for (int i = 0; i < c.frames; ++i) ASSERT_EQ(WriteRecorderFrame(id, frame, false), 1);
    const ULONGLONG start = GetTickCount64();
    platform::AdvanceClock(c.elapsed_ms);
    ASSERT_EQ(CloseRecorder(id), kRecorderDone);
    // Runs after the close, since it patches the finished file on disk. The result tells whether
    // the rate was replaced.
    EXPECT_EQ(FixAviFrameRate(path, start, GetTickCount64()), c.patched);
    const std::vector<uint8_t> file = ReadFile(path);
    const std::optional<AviRateFields> fields = ReadAviRateFields(file);
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->rate, c.rate);
    // Byte 135, the field's high byte, is written with the rest of it.
    EXPECT_EQ(file[kAviStrhRateOffset + 3], static_cast<uint8_t>(c.rate >> 24));
  }
  platform::SetManualClock(false);
}

TEST_F(AviRecorderTest, RateFixLeavesOtherFilesAlone) {
  // A file that is not laid out as the writer lays it out is not patched.
  std::vector<uint8_t> other(512, 0x5A);
  // The RIFF tag is right and only the form type differs, so the tag alone must not be enough for
  // a patch.
  std::memcpy(other.data(), "RIFF", 4);
  std::memcpy(other.data() + 8, "WAVE", 4);
  const std::string path = Path("other.wav");
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(other.data(), 1, other.size(), file);
    std::fclose(file);
  }
  // The interval is 20 seconds, well over the one-second minimum, so the refusal comes from the
  // file and not from the time.
  EXPECT_FALSE(FixAviFrameRate(path, 0, 20000));
  EXPECT_EQ(ReadFile(path), other);
  EXPECT_FALSE(FixAviFrameRate(Path("missing.avi"), 0, 20000));
  // A rate that would not fit 32 bits keeps the nominal one.
  EXPECT_FALSE(MeasuredAviRate(UINT32_MAX, 10000, 1000).has_value());
}

}  // namespace
