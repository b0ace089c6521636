#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text/font_engine.h"
#include "platform/text/utf.h"

namespace {

using platform::text::FontRequest;

std::string FileName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

TEST(TextFonts, FaceNamesMapToTheMetricCompatibleFonts) {
  struct Case {
    const char* face;
    LONG weight;
    const char* file;
  };
  constexpr Case kCases[] = {{"Arial", 400, "LiberationSans-Regular.ttf"},
                             {"Arial", 700, "LiberationSans-Bold.ttf"},
                             {"Courier New", 400, "LiberationMono-Regular.ttf"},
                             {"Courier New Bold", 400, "LiberationMono-Bold.ttf"}};
  for (const Case& c : kCases) {
    FontRequest request{c.face, -16, c.weight, false};
    EXPECT_EQ(FileName(platform::text::ResolvedFontFile(request)), c.file) << c.face;
  }
  // An unknown face still gives a usable font.
  FontRequest unknown{"No Such Face 12345", -16, 400, false};
  EXPECT_GT(platform::text::MeasureText(unknown, "abc"), 0);
}

TEST(TextFonts, HeightsFollowTheLogicalFontConvention) {
  // Negative: the em height; positive: ascent plus descent.
  const auto cell = platform::text::GetFontMetrics({"Arial", 14, 300, false});
  EXPECT_EQ(cell.height, 14);
  const auto em = platform::text::GetFontMetrics({"Arial", -20, 400, false});
  EXPECT_GT(em.height, 20);  // the cell is taller than the em square
  const auto mono = platform::text::GetFontMetrics({"Courier New Bold", -20, 400, false});
  EXPECT_EQ(platform::text::MeasureText({"Courier New Bold", -20, 400, false}, "Off-Line"),
            8 * platform::text::MeasureText({"Courier New Bold", -20, 400, false}, "M"));
  EXPECT_GT(mono.ascent, mono.descent);
}

TEST(TextDrawing, CjkTextIsDrawnFromACjkFont) {
  const FontRequest arial{"Arial", -16, 400, false};
  const std::string volume = "\xE9\x9F\xB3\xE9\x87\x8F";  // 音量
  const int width = platform::text::MeasureText(arial, volume);
  EXPECT_GE(width, 28);  // two full-width ideographs, not two empty boxes of a Latin font
  std::vector<uint32_t> pixels(64 * 24, 0);
  platform::text::GlyphTarget target{pixels.data(), 64, 64, 24, {0, 0, 64, 24}};
  platform::text::DrawText(arial, volume, 2, 18, RGB(255, 255, 255), target);
  int lit = 0;
  for (uint32_t pixel : pixels) lit += pixel != 0 ? 1 : 0;
  EXPECT_GT(lit, 40);
}

// Every script the controls' texts use is drawn from a face that has its glyphs: none of them
// shows as boxes.
TEST(TextDrawing, EveryScriptOfTheBuiltInTextsHasAFace) {
  const FontRequest arial{"Arial", -16, 400, false};
  struct Case {
    char32_t character;
    const char* family;  // expected face, or "" for any
  };
  constexpr Case kCases[] = {
      {U'A', "Liberation Sans"},       {U'\u00E4', "Liberation Sans"},   // Latin
      {U'\u0142', "Liberation Sans"},                                    // Polish
      {U'\u6578', "Noto Sans CJK SC"}, {U'\u30C7', "Noto Sans CJK SC"},  // TC, Japanese
      {U'\uB514', "Noto Sans CJK SC"},                                   // Korean
      {U'\u0627', "DejaVu Sans"},      {U'\u06CC', "DejaVu Sans"},       // Persian
      {U'\u067E', "DejaVu Sans"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(platform::text::FontFamilyForCharacter(arial, c.character), c.family)
        << static_cast<uint32_t>(c.character);
  }
}

TEST(TextDrawing, PersianPhraseIsShapedAsOneRightToLeftRun) {
  const FontRequest arial{"Arial", -16, 400, false};
  // "اطلاعات آماري": two words; joined letters are narrower than the isolated forms.
  const std::string phrase =
      "\u0627\u0637\u0644\u0627\u0639\u0627\u062A \u0622\u0645\u0627\u0631\u064A";
  const std::string first = "\u0627\u0637\u0644\u0627\u0639\u0627\u062A";
  const std::string second = "\u0622\u0645\u0627\u0631\u064A";
  const int whole = platform::text::MeasureText(arial, phrase);
  EXPECT_GT(whole, platform::text::MeasureText(arial, first));
  std::vector<uint32_t> pixels(160 * 24, 0);
  platform::text::GlyphTarget target{pixels.data(), 160, 160, 24, {0, 0, 160, 24}};
  platform::text::DrawText(arial, phrase, 2, 18, RGB(255, 255, 255), target);
  // Right to left: the first (longer) word stands at the right, so the blank between the words
  // begins after the second word's width, not after the first's.
  std::vector<bool> lit(160, false);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 160; ++x) {
      if (pixels[static_cast<size_t>(y) * 160 + x] != 0) lit[x] = true;
    }
  }
  // The blank: the first run of at least three unlit columns after the first lit one (letters
  // that do not join stand closer than that).
  int x = 0;
  while (x < 160 && !lit[x]) ++x;
  int gap = -1;
  for (int run = 0; x < 160 && gap < 0; ++x) {
    run = lit[x] ? 0 : run + 1;
    if (run == 3) gap = x - 2;
  }
  EXPECT_NEAR(gap, 2 + platform::text::MeasureText(arial, second), 3);
  EXPECT_LT(gap, 2 + platform::text::MeasureText(arial, first) - 3);
}

TEST(TextDrawing, NothingIsDrawnOutsideTheClip) {
  std::vector<uint32_t> pixels(40 * 20, 0x00123456);
  platform::text::GlyphTarget target{pixels.data(), 40, 40, 20, {10, 5, 30, 15}};
  platform::text::DrawText({"Arial", -18, 700, false}, "WWWWWWWW", -5, 16, RGB(255, 0, 0), target);
  int changed = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      if (pixels[y * 40 + x] == 0x00123456) continue;
      ++changed;
      EXPECT_TRUE(x >= 10 && x < 30 && y >= 5 && y < 15) << x << "," << y;
    }
  }
  EXPECT_GT(changed, 0);
}

TEST(TextUtf, ConversionsRoundTripAndReplaceBrokenInput) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case kCases[] = {{"Off-Line", u"Off-Line"},
                         {"Schappschuss \xC3\xBC", u"Schappschuss \u00FC"},
                         {"\xEC\x9D\x8C\xEB\x9F\x89", u"\uC74C\uB7C9"},
                         {"\xF0\x9F\x8E\xA5", u"\U0001F3A5"}};
  for (const Case& c : kCases) {
    EXPECT_EQ(platform::Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(platform::Utf16ToUtf8(c.utf16), c.utf8);
  }
  EXPECT_EQ(platform::Utf8ToUtf16("a\xFF"
                                  "b\xE9"),
            u"a\uFFFDb\uFFFD");
  EXPECT_EQ(platform::Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
  // Broken UTF-8 measures without failing.
  EXPECT_GE(platform::text::MeasureText({"Arial", -12, 400, false}, "\xC3"), 0);
}

}  // namespace
