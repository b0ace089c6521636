// Lumivo through the built container: a headless run writes the control's window as the user
// sees it, and "Off-Line" stands in the status colour on the black status picture, where the
// control's centring puts it.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gdi/resources.h"
#include "platform/tests/registry_sandbox.h"

namespace {

const std::string kHost = std::string(PROJECT_BINARY_DIR) + "/bin/controlhost";
const std::string kLumivo = std::string(PROJECT_BINARY_DIR) + "/lib/Lumivo.so";

int RunHost(const RegistrySandbox& sandbox, const std::string& arguments,
            const std::string& script) {
  const std::string script_file = sandbox.directory() + "/script.txt";
  std::ofstream(script_file) << script;
  const std::string command = "env PLATFORM_REGISTRY_DIR='" + sandbox.directory() + "' HOME='" +
                              sandbox.directory() + "' timeout -k 5 30 " + kHost + " " + arguments +
                              " < " + script_file + " > /dev/null";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MovaniScreen, HeadlessScreenshotShowsOffLineCentredInTheStatusColour) {
  RegistrySandbox sandbox;
  ASSERT_EQ(RunHost(sandbox, "register " + kLumivo, ""), 0);
  const std::string shot = sandbox.directory() + "/shot.png";
  ASSERT_EQ(RunHost(sandbox, "run Lumivo.MovaniCtrl.1 --headless --script -",
                    "size 640 480\nscreenshot " + shot + "\n"),
            0);

  std::ifstream file(shot, std::ios::binary);
  std::vector<uint8_t> png((std::istreambuf_iterator<char>(file)), {});
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
  ASSERT_TRUE(platform::DecodePng(png, &width, &height, &argb));
  ASSERT_EQ(width, 640);
  ASSERT_EQ(height, 480);

  // The text's box: every pixel that is not black. Exact status-colour pixels are the
  // glyphs' inner parts (the edges blend with the black).
  constexpr uint32_t kBlack = 0xFF000000;
  constexpr uint32_t kStatus = 0xFFE4E4FF;  // red 228, green 228, blue 255
  int left = width, top = height, right = -1, bottom = -1, exact = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t pixel = argb[static_cast<size_t>(y) * width + x];
      if (pixel == kBlack) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      if (pixel == kStatus) ++exact;
      // Blends of the status colour with black only: blue at least as strong as red.
      EXPECT_GE(pixel & 0xFF, (pixel >> 16) & 0xFF) << x << "," << y;
    }
  }
  ASSERT_GE(right, 0) << "nothing drawn";
  EXPECT_GT(exact, 100);
  // Drawn at x = (640 - 20 * 8) / 2 + 10 = 250, y = (480 - 40) / 2 = 220: the glyphs start
  // within a few pixels of that corner and stay inside the estimated 8 x 20 pixels.
  EXPECT_GE(left, 250);
  EXPECT_LE(left, 256);
  EXPECT_GE(top, 220);
  EXPECT_LE(top, 232);
  EXPECT_LE(right, 250 + 8 * 20);
  EXPECT_LE(bottom, 220 + 40);
  // Centred: the box's middle is the picture's middle, within a character's slack.
  EXPECT_NEAR((left + right) / 2.0, 320.0, 16.0);
}

}  // namespace
