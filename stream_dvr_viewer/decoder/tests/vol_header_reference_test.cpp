// The MPEG-4 header probe on the headers of ffmpeg's own MPEG-4 encoder and of libxvid, made at
// test time, against the size ffprobe reads from the same stream.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "stream_dvr_viewer/decoder/decoder_entry.h"
#include "stream_dvr_viewer/decoder/tests/reference_tools.h"

namespace {

using drelin_decoder_test::CommandOutput;
using drelin_decoder_test::FindStartCode;
using drelin_decoder_test::ReadFileBytes;
using drelin_decoder_test::RunCommand;
using drelin_decoder_test::WorkDirectory;

struct SizeCase {
  int width;
  int height;
};

// Sizes of cameras, odd sizes, the largest the packing keeps and the first it cannot.
constexpr SizeCase kSizes[] = {{176, 144},   {352, 288}, {704, 576}, {354, 286}, {720, 480}, {8, 8},
                               {1920, 1080}, {4080, 32}, {4094, 16}, {4096, 64}, {64, 4096}};

std::string Dimensions(const SizeCase& size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

void CheckEncoder(const std::string& encoder) {
  const std::string directory = WorkDirectory();
  // One ffmpeg run writes a one-picture stream per size; one shell loop asks ffprobe for the
  // size of each ("WIDTH,HEIGHT" lines, in the same order).
  std::string encode = "ffmpeg -v error -y";
  std::string outputs;
  std::string files;
  int index = 0;
  for (const SizeCase& size : kSizes) {
    const std::string path = directory + "/" + encoder + "_" + Dimensions(size) + ".m4v";
    encode += " -f lavfi -i testsrc2=size=" + Dimensions(size) + ":rate=25";
    outputs +=
        " -map " + std::to_string(index++) + " -frames:v 1 -c:v " + encoder + " -f m4v " + path;
    files += " " + path;
  }
  ASSERT_TRUE(RunCommand(encode + outputs));
  std::istringstream probed(CommandOutput(
      "sh -c 'for f in" + files +
      "; do ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "
      "$f; done'"));

  for (const SizeCase& size : kSizes) {
    SCOPED_TRACE(encoder + " " + Dimensions(size));
    std::string reference;
    ASSERT_TRUE(std::getline(probed, reference));
    ASSERT_EQ(reference, std::to_string(size.width) + "," + std::to_string(size.height));

    std::vector<uint8_t> stream =
        ReadFileBytes(directory + "/" + encoder + "_" + Dimensions(size) + ".m4v");
    size_t vo = FindStartCode(stream, 0x00, 0x1F);
    ASSERT_NE(vo, std::string::npos);
    ASSERT_GE(stream.size() - vo, static_cast<size_t>(kProbeSpanBytes));
    int32_t packed = 0x5A5A5A5A;
    int32_t result = DecoderEntry(1, kDecoderOptionProbe, stream.data() + vo, &packed);
    if (size.width > kProbeMaxDimension || size.height > kProbeMaxDimension) {
      EXPECT_EQ(result, kDecoderNoResult);
      EXPECT_EQ(packed, 0x5A5A5A5A);
    } else {
      ASSERT_EQ(result, kDecoderOk);
      std::ostringstream ours;
      ours << ((packed >> 12) & 0xFFF) << "," << (packed & 0xFFF);
      EXPECT_EQ(ours.str(), reference);
    }
    // The stream as written, from its visual object sequence header on, is no place to probe.
    EXPECT_EQ(DecoderEntry(1, kDecoderOptionProbe, stream.data(), &packed),
              vo == 0 ? result : kDecoderNoResult);
  }
}

TEST(HeaderProbeReference, FfmpegMpeg4HeadersAgreeWithFfprobe) { CheckEncoder("mpeg4"); }

TEST(HeaderProbeReference, LibxvidHeadersAgreeWithFfprobe) { CheckEncoder("libxvid"); }

}  // namespace
