// The decoder glue over xvidcore, against ffmpeg's decode of the same stream: the colour
// space table, pictures in coded row order, a stream header and picture in one buffer, the
// end of a decoder, refused sizes and broken input.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/window/clock.h"
#include "pull_dvr_viewer/decoder/xvid_glue.h"

namespace {

using namespace kavrin;
using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
// Rows of 320 * 3 = 960 bytes are already a multiple of four, so a 24-bit picture has no row
// padding and compares byte for byte with ffmpeg's packed output.
constexpr size_t kPictureBytes = kWidth * kHeight * 3;

class TempDir {
 public:
  // mkdtemp writes the chosen name into its argument, so the pattern has to be a writable array
  // and not a literal.
  TempDir() {
    char pattern[] = "/tmp/xvid-glue-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  // Runs on an early return from a failed ASSERT too, so clips and frames don't outlive the test.
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A file that can't be opened gives an empty result, which the callers' size checks then report.
Bytes ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(file)), {});
}

// An MPEG-4 part 2 stream of generated pictures, made by ffmpeg.
Bytes MakeStream(const TempDir& dir, const std::string& size, int frames) {
  const std::string path = dir.path() + "/clip-" + size + ".m4v";
  // Without B-frames (-bf 0) coded order is display order, so buffer k decodes to picture k. The
  // m4v format is a bare elementary stream, which leaves the start codes for SplitFrames to find.
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=size=" + size +
      ":rate=25 -frames:v " + std::to_string(frames) +
      " -pix_fmt yuv420p -c:v mpeg4 -bf 0 -q:v 3 -f m4v " + path;
  EXPECT_EQ(std::system(command.c_str()), 0);
  return ReadFile(path);
}

// ffmpeg's decode of frame `index` as 24-bit blue-green-red rows, top row first.
Bytes ReferenceBgr(const TempDir& dir, const std::string& size, int index) {
  // Reads the clip MakeStream left in the same directory, so that call must come first with the
  // same size text.
  const std::string in = dir.path() + "/clip-" + size + ".m4v";
  const std::string out = dir.path() + "/frame.bgr";
  // The shell strips the single quotes; the backslash then keeps ffmpeg from taking the comma
  // inside eq() as the end of the filter.
  const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -i " + in +
                              " -vf 'select=eq(n\\," + std::to_string(index) +
                              ")' -frames:v 1 -f rawvideo -pix_fmt bgr24 " + out;
  EXPECT_EQ(std::system(command.c_str()), 0);
  return ReadFile(out);
}

// Splits at VOP start codes; the stream header joins the first frame.
std::vector<Bytes> SplitFrames(const Bytes& stream) {
  std::vector<size_t> starts;
  // Adding to i instead of subtracting from the size keeps streams under four bytes from wrapping
  // the unsigned bound.
  for (size_t i = 0; i + 3 < stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0xB6) {
      starts.push_back(i);
    }
  }
  std::vector<Bytes> frames;
  for (size_t k = 0; k < starts.size(); ++k) {
    // With start codes at 40 and 900 in 1500 bytes, the buffers are 0 to 899 and 900 to 1499.
    const size_t begin = k == 0 ? 0 : starts[k];
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
    frames.emplace_back(stream.begin() + static_cast<ptrdiff_t>(begin),
                        stream.begin() + static_cast<ptrdiff_t>(end));
  }
  return frames;
}

// Peak signal-to-noise ratio in decibels. Identical buffers would divide by zero, so they score
// 99; the 40 asked for below allows a mean squared error of about 6.5.
double Psnr(const uint8_t* a, const uint8_t* b, size_t size) {
  double total = 0;
  for (size_t i = 0; i < size; ++i) total += (a[i] - b[i]) * (a[i] - b[i]);
  return total == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(size) / total);
}

BITMAPINFOHEADER Header(int width, int height, WORD bits, DWORD compression) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = bits;
  header.biCompression = compression;
  return header;
}

// A codec context begun for 320x240 and closed with its scope. Tests may change `output` between
// calls, because Decode passes the current headers each time.
struct Decoder {
  Decoder() {
    codec = XvidOpen(75, 30);
    input = Header(kWidth, kHeight, 24, FourCc("XVID"));
    output = Header(kWidth, kHeight, 24, BI_RGB);
    // Kept for the test to check, since a fatal gtest assertion can't be used in a constructor.
    begin = XvidDecompressBegin(codec, &input, &output);
  }
  ~Decoder() {
    XvidDecompressEnd(codec);
    XvidClose(codec);
  }
  int Decode(const Bytes& data, uint8_t* out) {
    // The compressed length travels in the input header, so it must be set anew for every buffer.
    input.biSizeImage = static_cast<DWORD>(data.size());
    DecodeRequest request{
        .input_header = &input, .input = data.data(), .output_header = &output, .output = out};
    return XvidDecompress(codec, request);
  }
  XvidCodec* codec;
  BITMAPINFOHEADER input;
  BITMAPINFOHEADER output;
  int begin;
};

TEST(XvidGlue, ColourSpaceTable) {
  struct Case {
    BITMAPINFOHEADER header;
    int colorspace;
  };
  // For BI_RGB the bit count picks the colour space, and a negative height is refused even at 24
  // bits. Other formats go by their code: V422 shares the YUY2 layout, and IYUV that of I420.
  const Case cases[] = {
      {Header(320, -240, 24, BI_RGB), kColorspaceRefused},
      {Header(320, 240, 16, BI_RGB), kColorspaceRgb555},
      {Header(320, 240, 24, BI_RGB), kColorspaceRgb24},
      {Header(320, 240, 32, BI_RGB), kColorspaceRgb32},
      {Header(320, 240, 8, BI_RGB), kColorspaceRefused},
      {Header(320, 240, 12, FourCc("YV12")), kColorspaceYv12},
      {Header(320, 240, 16, FourCc("YUY2")), kColorspaceYuy2},
      {Header(320, 240, 16, FourCc("V422")), kColorspaceYuy2},
      {Header(320, 240, 16, FourCc("UYVY")), kColorspaceUyvy},
      {Header(320, 240, 16, FourCc("YVYU")), kColorspaceYvyu},
      {Header(320, 240, 12, FourCc("IYUV")), kColorspaceI420},
      {Header(320, 240, 12, FourCc("I420")), kColorspaceI420},
      {Header(320, 240, 12, FourCc("MJPG")), kColorspaceRefused},
  };
  for (const Case& c : cases) EXPECT_EQ(XvidGetColorspace(&c.header), c.colorspace);
  // A refused output format never reaches the library.
  Decoder decoder;
  // Begin already succeeded with a positive height, so this refusal comes from the header passed
  // with the call.
  decoder.output = Header(kWidth, -kHeight, 24, BI_RGB);
  Bytes picture(kPictureBytes);
  EXPECT_EQ(decoder.Decode(Bytes(100, 1), picture.data()), kXvidBadFormat);
  EXPECT_EQ(XvidLibraryDecodeCalls(decoder.codec), 0);
}

TEST(XvidGlue, PicturesMatchFfmpegInCodedRowOrder) {
  TempDir dir;
  const std::vector<Bytes> frames = SplitFrames(MakeStream(dir, "320x240", 3));
  // Fatal, because the loop below indexes three frames.
  ASSERT_EQ(frames.size(), 3u);
  Decoder decoder;
  ASSERT_EQ(decoder.begin, kXvidOk);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    Bytes picture(kPictureBytes + 64, 0xA5);  // junk, and guard bytes past the picture
    // The first buffer holds the stream header and the first picture: one call, one picture.
    ASSERT_EQ(decoder.Decode(frames[k], picture.data()), kXvidOk);
    const Bytes reference = ReferenceBgr(dir, "320x240", k);
    ASSERT_EQ(reference.size(), kPictureBytes);
    // Both buffers are compared from their first byte, so the glue must put the top row first
    // although biHeight is positive. A flipped picture would fall far below the limit, while
    // rounding differences between the decoders pass.
    EXPECT_GE(Psnr(picture.data(), reference.data(), kPictureBytes), 40.0);
    for (size_t i = kPictureBytes; i < picture.size(); ++i) ASSERT_EQ(picture[i], 0xA5);
  }
}

TEST(XvidGlue, AStreamOfAnotherSizeIsRefusedAndWritesNothing) {
  TempDir dir;
  const std::vector<Bytes> frames = SplitFrames(MakeStream(dir, "352x288", 2));
  ASSERT_EQ(frames.size(), 2u);
  Decoder decoder;
  // A 352x288 picture needs 304128 bytes and this buffer has 234496, so the glue must refuse
  // before any row is written.
  Bytes picture(kPictureBytes + 4096, 0x5A);
  EXPECT_EQ(decoder.Decode(frames[0], picture.data()), kXvidBadFormat);
  // This buffer carries no stream header; the refusal has to persist from the one before.
  EXPECT_EQ(decoder.Decode(frames[1], picture.data()), kXvidBadFormat);
  for (uint8_t b : picture) ASSERT_EQ(b, 0x5A);
  // A right-sized stream header afterwards is taken again.
  const std::vector<Bytes> good = SplitFrames(MakeStream(dir, "320x240", 1));
  EXPECT_EQ(decoder.Decode(good[0], picture.data()), kXvidOk);
}

// A DVR that answers every request with a picture of another size: the first refusal is
// printed, the rest are counted, a summary at most once a second and the remainder when the
// context closes.
TEST(XvidGlue, RefusedSizesPrintTheFirstLineThenACountASecond) {
  TempDir dir;
  const std::vector<Bytes> frames = SplitFrames(MakeStream(dir, "352x288", 1));
  ASSERT_EQ(frames.size(), 1u);
  // Time now moves only through AdvanceClock, which makes the seconds in the expected text exact.
  platform::SetManualClock(true);
  Bytes picture(kPictureBytes);
  testing::internal::CaptureStderr();
  {
    // The inner scope closes the context while stderr is still captured, so the remainder line is
    // included.
    Decoder decoder;
    for (int i = 0; i < 200; ++i)
      ASSERT_EQ(decoder.Decode(frames[0], picture.data()), kXvidBadFormat);
    // The first call printed its own line and 199 are pending. The next refusal makes 200 and
    // finds a second gone, so it prints the summary; the other 49 wait for the close.
    platform::AdvanceClock(1000);
    for (int i = 0; i < 50; ++i)
      ASSERT_EQ(decoder.Decode(frames[0], picture.data()), kXvidBadFormat);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  platform::SetManualClock(false);
  EXPECT_EQ(said,
            "Kavrin: a 352x288 stream is refused for a 320x240 picture\n"
            "Kavrin pictures of a refused size: 200 more in 1.0 s (201 in all)\n"
            "Kavrin pictures of a refused size: 49 more in 0.0 s (250 in all)\n");
}

TEST(XvidGlue, WithoutADecoderEveryPictureFails) {
  Bytes picture(kPictureBytes);
  Decoder decoder;
  EXPECT_EQ(XvidDecompressEnd(decoder.codec), kXvidOk);
  EXPECT_EQ(XvidDecompressEnd(decoder.codec), kXvidOk);  // ending twice ends once
  EXPECT_EQ(decoder.Decode(Bytes(64, 0), picture.data()), kXvidError);
  // A failed begin must leave the context without a decoder, so the next decode fails as before.
  EXPECT_EQ(XvidDecompressBegin(decoder.codec, nullptr, &decoder.output), kXvidError);
  EXPECT_EQ(decoder.Decode(Bytes(64, 0), picture.data()), kXvidError);
  // Zero calls show that the glue itself rejected both buffers.
  EXPECT_EQ(XvidLibraryDecodeCalls(decoder.codec), 0);
  XvidClose(nullptr);
}

TEST(XvidGlue, TruncatedAndRandomInputFailOrDecodeCleanly) {
  TempDir dir;
  const std::vector<Bytes> frames = SplitFrames(MakeStream(dir, "320x240", 2));
  Decoder decoder;
  Bytes picture(kPictureBytes);
  // A fixed seed repeats the same noise on each run, so a failure can be reproduced.
  std::mt19937 random(7);
  // One decoder takes all the broken input, so damage left by one buffer would show in a later
  // one. The results are ignored because either outcome is allowed.
  for (size_t cut : {size_t{1}, size_t{4}, size_t{20}, frames[0].size() / 2}) {
    Bytes part(frames[0].begin(), frames[0].begin() + static_cast<ptrdiff_t>(cut));
    (void)decoder.Decode(part, picture.data());
  }
  for (int round = 0; round < 50; ++round) {
    // At least one byte, as empty input has its own check below.
    Bytes noise(std::uniform_int_distribution<size_t>(1, 4000)(random));
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    (void)decoder.Decode(noise, picture.data());
  }
  EXPECT_EQ(decoder.Decode(Bytes(), picture.data()), kXvidError);
  // The context must still decode a whole picture after everything above.
  EXPECT_EQ(decoder.Decode(frames[0], picture.data()), kXvidOk);
}

}  // namespace
