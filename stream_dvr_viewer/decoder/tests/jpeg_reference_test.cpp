// Baseline JPEG pictures against libavcodec's decode of the same files, written at test time by
// ffmpeg's encoder (the Annex K tables, and its own optimal tables) and by libjpeg-turbo's cjpeg
// (restart intervals, optimised tables). Ours: format 3, no deblocking; theirs: planar 4:2:0.
// Every plane must reach 50 dB PSNR.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "stream_dvr_viewer/decoder/decoder_entry.h"
#include "stream_dvr_viewer/decoder/tests/reference_tools.h"
#include "stream_dvr_viewer/decoder/tests/test_decoder.h"

namespace {

using namespace drelin_decoder_test;

// A testsrc2 picture as PPM, the input cjpeg takes.
std::string SourcePicture(const std::string& directory, int width, int height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string path = directory + "/source_" + size + ".ppm";
  EXPECT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size +
                         ":rate=25 -frames:v 1 " + path));
  return path;
}

// libavcodec's picture of a JPEG file, cropped to nothing: width x height planar 4:2:0.
std::vector<uint8_t> ReferencePicture(const std::string& path) {
  const std::string yuv = path + ".yuv";
  EXPECT_TRUE(RunCommand("ffmpeg -v error -y -threads 1 -flags +bitexact -idct simple -i " + path +
                         " -f rawvideo -pix_fmt yuvj420p " + yuv));
  return ReadFileBytes(yuv);
}

// Compares our format-3 picture (stores of decoder_width x decoder_height) with the reference
// of the visible width x height.
void ExpectPictureMatches(const std::vector<uint8_t>& yv12, int decoder_width, int decoder_height,
                          const std::vector<uint8_t>& reference, int width, int height) {
  ASSERT_EQ(yv12.size(), static_cast<size_t>(decoder_width) * decoder_height * 3 / 2);
  const int chroma_width = (width + 1) / 2;
  const int chroma_height = (height + 1) / 2;
  ASSERT_EQ(reference.size(),
            static_cast<size_t>(width) * height + 2u * chroma_width * chroma_height);
  const std::vector<uint8_t> i420 = Yv12ToI420(yv12, decoder_width, decoder_height);
  const uint8_t* ours = i420.data();
  const uint8_t* theirs = reference.data();
  for (int p = 0; p < 3; ++p) {
    const int w = p == 0 ? width : chroma_width;
    const int h = p == 0 ? height : chroma_height;
    const int pitch = p == 0 ? decoder_width : decoder_width / 2;
    std::vector<uint8_t> visible;
    for (int y = 0; y < h; ++y)
      visible.insert(visible.end(), ours + y * pitch, ours + y * pitch + w);
    const double psnr = Psnr(visible.data(), theirs, visible.size());
    EXPECT_GE(psnr, 50.0) << "plane " << p;
    ours += static_cast<size_t>(pitch) * (p == 0 ? decoder_height : decoder_height / 2);
    theirs += static_cast<size_t>(w) * h;
  }
}

struct JpegCase {
  const char* name;
  // {in}: a PPM source, {out}: the JPEG; run through the shell.
  const char* command;
  int width;
  int height;
};

const JpegCase kJpegCases[] = {
    {"FfmpegQcif",
     "ffmpeg -v error -y -i {in} -c:v mjpeg -huffman default -pix_fmt yuvj420p -q:v 2 -f mjpeg "
     "{out}",
     176, 144},
    {"FfmpegCoarse",
     "ffmpeg -v error -y -i {in} -c:v mjpeg -huffman default -pix_fmt yuvj420p -q:v 25 -f mjpeg "
     "{out}",
     352, 288},
    {"FfmpegOddSize",
     "ffmpeg -v error -y -i {in} -c:v mjpeg -huffman default -pix_fmt yuvj420p -q:v 4 -f mjpeg "
     "{out}",
     202, 150},
    {"CjpegRestartRows", "cjpeg -quality 90 -restart 1 -outfile {out} {in}", 352, 288},
    {"CjpegRestartUnits", "cjpeg -quality 60 -restart 7B -outfile {out} {in}", 640, 480},
    {"CjpegFine", "cjpeg -quality 98 -outfile {out} {in}", 320, 240},
    // Pictures with Huffman tables of their own (ffmpeg's default, and cjpeg -optimize).
    {"FfmpegOwnTablesQcif",
     "ffmpeg -v error -y -i {in} -c:v mjpeg -pix_fmt yuvj420p -q:v 3 -f mjpeg {out}", 176, 144},
    {"FfmpegOwnTablesOddSize",
     "ffmpeg -v error -y -i {in} -c:v mjpeg -pix_fmt yuvj420p -q:v 8 -f mjpeg {out}", 202, 150},
    {"FfmpegOwnTablesVga",
     "ffmpeg -v error -y -i {in} -c:v mjpeg -pix_fmt yuvj420p -q:v 2 -f mjpeg {out}", 640, 480},
    {"CjpegOptimizedTiny", "cjpeg -quality 75 -optimize -outfile {out} {in}", 48, 32},
    {"CjpegOptimizedQcif", "cjpeg -quality 75 -optimize -outfile {out} {in}", 176, 144},
    {"CjpegOptimizedRestarts", "cjpeg -quality 90 -optimize -restart 2 -outfile {out} {in}", 352,
     288},
};

std::string Substitute(std::string text, const std::string& in, const std::string& out) {
  text.replace(text.find("{in}"), 4, in);
  text.replace(text.find("{out}"), 5, out);
  return text;
}

class JpegReference : public ::testing::TestWithParam<JpegCase> {};

TEST_P(JpegReference, PictureMatchesLibavcodec) {
  const JpegCase& c = GetParam();
  const std::string directory = WorkDirectory();
  const std::string source = SourcePicture(directory, c.width, c.height);
  const std::string path = directory + "/" + c.name + ".jpg";
  ASSERT_TRUE(RunCommand(Substitute(c.command, source, path)));
  const std::vector<uint8_t> jpeg = ReadFileBytes(path);
  const std::vector<uint8_t> reference = ReferencePicture(path);
  const int width = (c.width + 15) / 16 * 16;
  const int height = (c.height + 15) / 16 * 16;
  TestDecoder decoder(kStreamTypeJpeg, width, height, 3);
  ASSERT_EQ(decoder.Init(), kDecoderOk);
  // Twice through the same decoder: nothing of the first picture may leak into the second.
  for (int round = 0; round < 2; ++round) {
    std::vector<uint8_t> out;
    int32_t error = -1;
    ASSERT_EQ(decoder.Decode(jpeg, &out, &error), kDecoderOk);
    EXPECT_EQ(error, 0);
    ExpectPictureMatches(out, width, height, reference, c.width, c.height);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, JpegReference, ::testing::ValuesIn(kJpegCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A picture with restarts and then one without in the same decoder: the second picture's SOI
// switches restarts off, so its units are not cut at phantom restart points.
TEST(JpegRestarts, LaterPictureWithoutRestartsDecodesWhole) {
  const std::string directory = WorkDirectory();
  const std::string source = SourcePicture(directory, 320, 240);
  const std::string with = directory + "/restart_with.jpg";
  const std::string without = directory + "/restart_without.jpg";
  ASSERT_TRUE(RunCommand("cjpeg -quality 85 -restart 3B -outfile " + with + " " + source));
  ASSERT_TRUE(RunCommand("cjpeg -quality 85 -outfile " + without + " " + source));
  TestDecoder decoder(kStreamTypeJpeg, 320, 240, 3);
  ASSERT_EQ(decoder.Init(), kDecoderOk);
  for (const std::string& path : {with, without, with}) {
    SCOPED_TRACE(path);
    std::vector<uint8_t> out;
    int32_t error = -1;
    ASSERT_EQ(decoder.Decode(ReadFileBytes(path), &out, &error), kDecoderOk);
    EXPECT_EQ(error, 0);
    ExpectPictureMatches(out, 320, 240, ReferencePicture(path), 320, 240);
  }
}

// Where the segment of `marker` (FF xx) begins among the markers before the scan, or npos.
size_t FindSegment(const std::vector<uint8_t>& jpeg, uint8_t marker) {
  size_t i = 2;  // after SOI
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    if (jpeg[i + 1] == marker) return i;
    if (jpeg[i + 1] == 0xDA) break;
    i += 2 + (size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
  }
  return std::string::npos;
}

// The picture without its DHT segments: the Annex K tables must stand in for them.
std::vector<uint8_t> WithoutHuffmanTables(std::vector<uint8_t> jpeg) {
  for (size_t at = FindSegment(jpeg, 0xC4); at != std::string::npos; at = FindSegment(jpeg, 0xC4)) {
    const size_t length = 2 + (size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
    jpeg.erase(jpeg.begin() + static_cast<ptrdiff_t>(at),
               jpeg.begin() + static_cast<ptrdiff_t>(at + length));
  }
  return jpeg;
}

// Optimised tables, the Annex K ones (cjpeg writes them out), the same without any DHT
// segment, and optimised again, all through one decoder: each picture is decoded with its own
// tables, and a table of one picture never stays for the next.
TEST(JpegHuffmanTables, EachPictureDecodesWithItsOwnTables) {
  const std::string directory = WorkDirectory();
  const std::string source = SourcePicture(directory, 176, 144);
  const std::string optimised = directory + "/tables_optimised.jpg";
  const std::string standard = directory + "/tables_standard.jpg";
  const std::string bare = directory + "/tables_none.jpg";
  ASSERT_TRUE(RunCommand("cjpeg -quality 80 -optimize -outfile " + optimised + " " + source));
  ASSERT_TRUE(RunCommand("cjpeg -quality 80 -outfile " + standard + " " + source));
  const std::vector<uint8_t> without = WithoutHuffmanTables(ReadFileBytes(standard));
  ASSERT_EQ(FindSegment(without, 0xC4), std::string::npos);
  ASSERT_NE(FindSegment(without, 0xDB), std::string::npos);
  {
    std::ofstream out(bare, std::ios::binary);
    out.write(reinterpret_cast<const char*>(without.data()),
              static_cast<std::streamsize>(without.size()));
  }
  TestDecoder decoder(kStreamTypeJpeg, 176, 144, 3);
  ASSERT_EQ(decoder.Init(), kDecoderOk);
  for (const std::string& path : {optimised, standard, optimised, bare, optimised}) {
    SCOPED_TRACE(path);
    std::vector<uint8_t> out;
    int32_t error = -1;
    ASSERT_EQ(decoder.Decode(ReadFileBytes(path), &out, &error), kDecoderOk);
    EXPECT_EQ(error, 0);
    // The picture without tables is the standard one's: libavcodec decodes the file with them.
    ExpectPictureMatches(out, 176, 144, ReferencePicture(path == bare ? standard : path), 176, 144);
  }
}

// A DHT segment of `class_and_id` (Tc << 4 | Th) with these code-length counts and as many
// symbols as they sum to (or `symbols` when given), its length field counting them.
std::vector<uint8_t> HuffmanSegment(uint8_t class_and_id, const std::array<uint8_t, 16>& counts,
                                    int symbols = -1) {
  int total = 0;
  for (uint8_t count : counts) total += count;
  if (symbols < 0) symbols = total;
  const size_t length = 2 + 1 + 16 + static_cast<size_t>(total);
  std::vector<uint8_t> segment = {0xFF, 0xC4, static_cast<uint8_t>(length >> 8),
                                  static_cast<uint8_t>(length & 0xFF), class_and_id};
  segment.insert(segment.end(), counts.begin(), counts.end());
  for (int i = 0; i < symbols; ++i) segment.push_back(static_cast<uint8_t>(i % 12));
  return segment;
}

// Tables that cannot be built refuse the picture with the error flag, and nothing is written:
// not the picture, not the bytes past it. Each bad table comes after the picture's good ones,
// just before its scan.
TEST(JpegHuffmanTables, InvalidTablesRefuseThePicture) {
  const std::string directory = WorkDirectory();
  const std::string source = SourcePicture(directory, 48, 32);
  const std::string path = directory + "/tables_base.jpg";
  ASSERT_TRUE(RunCommand("cjpeg -quality 75 -optimize -outfile " + path + " " + source));
  const std::vector<uint8_t> jpeg = ReadFileBytes(path);
  const size_t scan = FindSegment(jpeg, 0xDA);
  ASSERT_NE(scan, std::string::npos);
  // Table K.5's code lengths fill the 16-bit codes but for one; two more overfill them.
  constexpr std::array<uint8_t, 16> kAcLuminanceTwoMore = {0, 2, 1, 3, 3, 2, 4, 3,
                                                           5, 5, 4, 4, 0, 0, 1, 0x7f};
  constexpr std::array<uint8_t, 16> kThreeOneBitCodes = {3};
  constexpr std::array<uint8_t, 16> kDcLuminance = {0, 1, 5, 1, 1, 1, 1, 1, 1};
  // 2 codes of 9 bits and 255 of 16 bits fit, but are 257 symbols.
  constexpr std::array<uint8_t, 16> k257Symbols = {0, 0, 0, 0, 0, 0, 0, 0,
                                                   2, 0, 0, 0, 0, 0, 0, 255};
  const struct {
    const char* name;
    std::vector<uint8_t> segment;
  } kCases[] = {
      {"three one-bit codes", HuffmanSegment(0x00, kThreeOneBitCodes)},
      {"one code too many at 16 bits", HuffmanSegment(0x10, kAcLuminanceTwoMore)},
      {"257 symbols", HuffmanSegment(0x11, k257Symbols)},
      {"identifier 2", HuffmanSegment(0x02, kDcLuminance)},
      {"class 2", HuffmanSegment(0x20, kDcLuminance)},
      {"symbols past the segment",
       [&] {
         std::vector<uint8_t> segment = HuffmanSegment(0x00, kDcLuminance);
         segment[3] -= 4;  // the length leaves out the last four symbols
         segment.resize(segment.size() - 4);
         return segment;
       }()},
  };
  const size_t picture = 48 * 32 * 3 / 2;
  const size_t guard = 4096;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad(jpeg);
    bad.insert(bad.begin() + static_cast<ptrdiff_t>(scan), c.segment.begin(), c.segment.end());
    TestDecoder decoder(kStreamTypeJpeg, 48, 32, 3);
    ASSERT_EQ(decoder.Init(), kDecoderOk);
    std::vector<uint8_t> destination(picture + guard, 0xA7);
    DecodeFrameParams frame{};
    frame.destination = destination.data();
    frame.data = bad.data();
    frame.length = static_cast<int32_t>(bad.size());
    frame.render_flags = 1;
    frame.pitch = 48;
    frame.error = -1;
    EXPECT_EQ(DecoderEntry(1, 0, &frame, &decoder.params()), kDecoderNoResult);
    EXPECT_EQ(frame.error, 1);
    EXPECT_TRUE(
        std::all_of(destination.begin(), destination.end(), [](uint8_t b) { return b == 0xA7; }));
    // The same decoder takes the good picture afterwards.
    std::vector<uint8_t> out;
    int32_t error = -1;
    EXPECT_EQ(decoder.Decode(jpeg, &out, &error), kDecoderOk);
    EXPECT_EQ(error, 0);
    ExpectPictureMatches(out, 48, 32, ReferencePicture(path), 48, 32);
  }
}

// A scan that names a table identifier above 1 is refused the same way.
TEST(JpegHuffmanTables, ScanNamingAMissingTableIsRefused) {
  const std::string directory = WorkDirectory();
  const std::string source = SourcePicture(directory, 48, 32);
  const std::string path = directory + "/tables_scan.jpg";
  ASSERT_TRUE(RunCommand("cjpeg -quality 75 -outfile " + path + " " + source));
  std::vector<uint8_t> jpeg = ReadFileBytes(path);
  const size_t scan = FindSegment(jpeg, 0xDA);
  ASSERT_NE(scan, std::string::npos);
  ASSERT_EQ(jpeg[scan + 4], 3);  // three components, each a selector and its Td << 4 | Ta
  jpeg[scan + 8] = 0x21;         // Cb: DC table 2
  TestDecoder decoder(kStreamTypeJpeg, 48, 32, 3);
  ASSERT_EQ(decoder.Init(), kDecoderOk);
  std::vector<uint8_t> out;
  int32_t error = -1;
  EXPECT_EQ(decoder.Decode(jpeg, &out, &error), kDecoderNoResult);
  EXPECT_EQ(error, 1);
  EXPECT_TRUE(out.empty());
}

// One PES packet header (ISO/IEC 13818-1, 2.4.3.6) of stream id 0xD0: `header_bytes` bytes of
// header data (stuffing), the packet length field as given.
std::vector<uint8_t> PesHeader(uint16_t packet_length, uint8_t header_bytes) {
  std::vector<uint8_t> header = {0x00,
                                 0x00,
                                 0x01,
                                 0xD0,
                                 static_cast<uint8_t>(packet_length >> 8),
                                 static_cast<uint8_t>(packet_length & 0xFF),
                                 0x80,
                                 0x00,
                                 header_bytes};
  header.insert(header.end(), header_bytes, 0xFF);
  return header;
}

std::vector<uint8_t> Packet(std::span<const uint8_t> payload, uint8_t header_bytes) {
  std::vector<uint8_t> packet =
      PesHeader(static_cast<uint16_t>(payload.size() + header_bytes + 3), header_bytes);
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
}

// The same JPEG bare and in PES packets gives the same picture, and the caller's data is never
// written (stuffed bytes are dropped while reading, across packet boundaries too).
TEST(JpegPackets, PayloadsAreJoinedWhereTheyLie) {
  const std::string directory = WorkDirectory();
  const std::string source = SourcePicture(directory, 176, 144);
  const std::string path = directory + "/packets.jpg";
  ASSERT_TRUE(RunCommand("ffmpeg -v error -y -i " + source +
                         " -c:v mjpeg -huffman default -pix_fmt yuvj420p -q:v 3 -f mjpeg " + path));
  const std::vector<uint8_t> jpeg = ReadFileBytes(path);
  ASSERT_GT(jpeg.size(), 2000u);
  // Split between an FF and its stuffed 00 inside the scan, where one exists.
  size_t split = jpeg.size() / 2;
  for (size_t i = jpeg.size() / 3; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0x00) {
      split = i + 1;
      break;
    }
  }
  const std::span<const uint8_t> all(jpeg);
  std::vector<uint8_t> two = Packet(all.first(split), 5);
  const std::vector<uint8_t> second = Packet(all.subspan(split), 0);
  two.insert(two.end(), {0x12, 0x34, 0x00});  // bytes between packets
  two.insert(two.end(), second.begin(), second.end());
  std::vector<uint8_t> unbounded = PesHeader(0, 2);  // length 0: to the end of the data
  unbounded.insert(unbounded.end(), jpeg.begin(), jpeg.end());
  std::vector<uint8_t> oversized = PesHeader(0xFFFF, 1);  // clipped to the data
  oversized.insert(oversized.end(), jpeg.begin(), jpeg.end());
  std::vector<uint8_t> impossible = PesHeader(2, 8);  // shorter than its own header: skipped
  impossible.insert(impossible.end(), two.begin(), two.end());
  const struct {
    const char* name;
    const std::vector<uint8_t>& data;
  } kWrappings[] = {
      {"two packets", two},
      {"length 0", unbounded},
      {"oversized length", oversized},
      {"impossible packet first", impossible},
  };

  TestDecoder decoder(kStreamTypeJpeg, 176, 144, 3);
  ASSERT_EQ(decoder.Init(), kDecoderOk);
  std::vector<uint8_t> bare;
  int32_t error = -1;
  ASSERT_EQ(decoder.Decode(jpeg, &bare, &error), kDecoderOk);
  ASSERT_EQ(error, 0);
  for (const auto& wrapping : kWrappings) {
    SCOPED_TRACE(wrapping.name);
    std::vector<uint8_t> caller(wrapping.data);
    std::vector<uint8_t> picture(176 * 144 * 3 / 2, 0xA7);
    DecodeFrameParams frame{};
    frame.destination = picture.data();
    frame.data = caller.data();
    frame.length = static_cast<int32_t>(caller.size());
    frame.render_flags = 1;
    frame.pitch = 176;
    frame.error = -1;
    EXPECT_EQ(DecoderEntry(1, 0, &frame, &decoder.params()), kDecoderOk);
    EXPECT_EQ(frame.error, 0);
    EXPECT_TRUE(picture == bare);
    EXPECT_TRUE(caller == wrapping.data);
  }
}

// Pictures the decoder does not take: no picture and the error flag, before any unit is
// written; a picture cut short: the error flag; no SOI near the start: no picture at all.
TEST(JpegRefusals, UnsupportedPicturesAndDamage) {
  const std::string directory = WorkDirectory();
  const std::string source = SourcePicture(directory, 176, 144);
  const struct {
    const char* name;
    const char* command;
    int32_t result;
    int32_t error;
  } kCases[] = {
      {"progressive", "cjpeg -progressive -outfile {out} {in}", kDecoderNoResult, 1},
      {"grayscale", "cjpeg -grayscale -outfile {out} {in}", kDecoderNoResult, 1},
      {"four_four_four", "cjpeg -sample 1x1 -outfile {out} {in}", kDecoderNoResult, 1},
      {"arithmetic", "cjpeg -arithmetic -outfile {out} {in}", kDecoderNoResult, 1},
      {"sixteen_bit_tables", "cjpeg -quality 5 -outfile {out} {in}", kDecoderNoResult, 1},
      {"cut_short", "cjpeg -outfile {out} {in} && truncate -s 1500 {out}", kDecoderOk, 1},
      {"junk_before_soi", "(head -c 200 /dev/zero; cjpeg {in}) > {out}", kDecoderNoResult, 0},
      {"other_size",
       "ffmpeg -v error -y -i {in} -vf scale=160:128 -c:v mjpeg -pix_fmt yuvj420p -f mjpeg {out}",
       kDecoderNoResult, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = directory + "/" + c.name + ".jpg";
    std::string command = Substitute(c.command, source, path);
    const size_t second_out = command.find("{out}");
    if (second_out != std::string::npos) command.replace(second_out, 5, path);
    ASSERT_TRUE(RunCommand("sh -c '" + command + "'"));
    TestDecoder decoder(kStreamTypeJpeg, 176, 144, 3);
    ASSERT_EQ(decoder.Init(), kDecoderOk);
    std::vector<uint8_t> out;
    int32_t error = -1;
    EXPECT_EQ(decoder.Decode(ReadFileBytes(path), &out, &error), c.result);
    EXPECT_EQ(error, c.error);
    if (c.result == kDecoderNoResult) {
      EXPECT_TRUE(out.empty());
    }
  }
}

// JPEG pictures carry no macroblock quantisers: the filter takes half the mean AC step of the
// luminance table, so a coarse picture still comes closer to its source deblocked.
TEST(JpegDeblocking, CoarsePictureComesCloserToItsSource) {
  const std::string directory = WorkDirectory();
  const std::string source = SourcePicture(directory, 352, 288);
  const std::string coarse = directory + "/coarse.jpg";
  const std::string original = directory + "/coarse_source.yuv";
  ASSERT_TRUE(RunCommand("cjpeg -quality 8 -baseline -outfile " + coarse + " " + source));
  ASSERT_TRUE(
      RunCommand("ffmpeg -v error -y -i " + source + " -f rawvideo -pix_fmt yuvj420p " + original));
  const std::vector<uint8_t> reference = ReadFileBytes(original);
  const size_t luma = 352 * 288;
  ASSERT_GE(reference.size(), luma);
  double psnr[2];
  for (int level : {0, 50}) {
    TestDecoder decoder(kStreamTypeJpeg, 352, 288, 3);
    ASSERT_EQ(decoder.Init(), kDecoderOk);
    int32_t value = level;
    ASSERT_EQ(DecoderEntry(1, kDecoderOptionDeblock, &value, nullptr), kDecoderOk);
    std::vector<uint8_t> out;
    int32_t error = -1;
    ASSERT_EQ(decoder.Decode(ReadFileBytes(coarse), &out, &error), kDecoderOk);
    ASSERT_EQ(out.size(), luma * 3 / 2);
    psnr[level == 0 ? 0 : 1] = Psnr(out.data(), reference.data(), luma);
  }
  EXPECT_GT(psnr[1], psnr[0]) << "without " << psnr[0] << " dB, deblocked " << psnr[1] << " dB";
}

}  // namespace
