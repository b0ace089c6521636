// CImage saved as JPEG and read back by ffmpeg: size, orientation and fidelity of a picture
// with an odd row length whose padding bytes are poisoned; failures leave no file behind.

#include "platform/image/image.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/com/hresult.h"
#include "platform/tests/test_files.h"

namespace {

namespace fs = std::filesystem;
using test_files::Capture;
using test_files::ReadFile;
using test_files::TempFolder;

constexpr int kWidth = 322;  // 966 bytes a row: two bytes of padding
constexpr int kHeight = 242;

// The pixel at (x, y), y counted from the top: a smooth pattern, a red block in the top-left
// corner and a blue one in the bottom-right corner.
void Expected(int x, int y, uint8_t bgr[3]) {
  bgr[0] = static_cast<uint8_t>(60 + 100 * x / kWidth);
  bgr[1] = static_cast<uint8_t>(40 + 150 * y / kHeight);
  bgr[2] = static_cast<uint8_t>(128 + 60 * std::sin(x * 0.03 + y * 0.02));
  if (x < 32 && y < 32) {
    bgr[0] = 0, bgr[1] = 0, bgr[2] = 255;
  }
  if (x >= kWidth - 32 && y >= kHeight - 32) {
    bgr[0] = 255, bgr[1] = 0, bgr[2] = 0;
  }
}

TEST(ImageSave, BottomUpPictureWithPaddedRowsReadsBackUpright) {
  for (const int height : {kHeight, -kHeight}) {  // bottom-up, then top-down
    TempFolder folder("image-test");
    CImage image;
    ASSERT_TRUE(image.Create(kWidth, height, 24));
    auto* top = static_cast<uint8_t*>(image.GetBits());
    const int pitch = image.GetPitch();
    EXPECT_EQ(pitch, height > 0 ? -968 : 968);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = top + static_cast<ptrdiff_t>(pitch) * y;
      for (int x = 0; x < kWidth; ++x) Expected(x, y, row + 3 * x);
      row[3 * kWidth] = 0xAB;  // poisoned padding: never part of the picture
      row[3 * kWidth + 1] = 0xCD;
    }
    const std::string path = (folder.path() / "Shot.JPG").string();
    ASSERT_EQ(image.Save(path.c_str()), S_OK);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator{}), 1);
    EXPECT_EQ(Capture("ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt "
                      "-of csv=p=0 '" +
                      path + "'"),
              "mjpeg,322,242,yuvj420p\n");
    const std::string decoded =
        Capture("ffmpeg -v error -nostdin -i '" + path + "' -f rawvideo -pix_fmt bgr24 -");
    ASSERT_EQ(decoded.size(), static_cast<size_t>(kWidth) * kHeight * 3);
    double squared = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        uint8_t want[3];
        Expected(x, y, want);
        for (int c = 0; c < 3; ++c) {
          const double d = static_cast<uint8_t>(decoded[(y * kWidth + x) * 3 + c]) - want[c];
          squared += d * d;
        }
      }
    }
    const double psnr = 10 * std::log10(255.0 * 255.0 / (squared / (3.0 * kWidth * kHeight)));
    EXPECT_GE(psnr, 35.0);
    // Orientation: the red corner is the top-left one.
    const auto at = [&](int x, int y, int c) {
      return static_cast<uint8_t>(decoded[(y * kWidth + x) * 3 + c]);
    };
    EXPECT_GT(at(10, 10, 2), 200);
    EXPECT_GT(at(kWidth - 10, kHeight - 10, 0), 200);
  }
}

TEST(ImageSave, FailureLeavesNoFileAndKeepsAnExistingOne) {
  TempFolder folder("image-test");
  CImage image;
  const std::string existing = (folder.path() / "keep.jpg").string();
  std::ofstream(existing) << "old";
  EXPECT_EQ(image.Save(existing.c_str()), E_POINTER);  // empty image
  ASSERT_TRUE(image.Create(16, 16, 24));
  EXPECT_FALSE(CImage().Create(16, 16, 32));
  EXPECT_EQ(image.Save((folder.path() / "shot.bmp").c_str()), E_INVALIDARG);
  EXPECT_EQ(image.Save((folder.path() / "missing" / "shot.jpg").c_str()), E_ACCESSDENIED);
  fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
  const bool can_write_anyway = access(folder.path().c_str(), W_OK) == 0;  // running as root
  if (!can_write_anyway) {
    EXPECT_EQ(image.Save(existing.c_str()), E_ACCESSDENIED);
  }
  fs::permissions(folder.path(), fs::perms::owner_all);
  std::ifstream kept(existing);
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "old");
  // Only the file written earlier remains: no temporary is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator{}), 1);
  ASSERT_EQ(image.Save(existing.c_str()), S_OK);
  EXPECT_GT(fs::file_size(existing), 100u);
}

}  // namespace
