// The language tag and the built-in text table: which tag a Language text gives, which column a
// tag reads, and the texts whose wording is fixed.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "camera_viewer/built_in_texts.h"
#include "camera_viewer/language_tag.h"

namespace {

// Follows a Language text through both steps, text to tag and tag to column. The match is
// case-sensitive and takes the whole text: "german", "German " and "ExYU" fall back to the English
// tag, although "Ex-YU" itself gives a tag without the hyphen.
TEST(LanguageTag, WordsMatchExactlyAndEverythingElseIsEnglish) {
  struct Case {
    std::string_view language;
    std::string_view tag;
    int column;  // of the text table; 0 is English
  };
  // Has to outlive the table below, whose string_view members only point into it.
  const std::string long_text(300, 'G');
  const Case cases[] = {
      {"TC", "ResourceTC.DLL", 1},
      {"SC", "ResourceSC.DLL", 0},  // no user asks for it: English everywhere
      {"Japanese", "ResourceJapanese.DLL", 2},
      {"Korea", "ResourceKorea.DLL", 4},
      {"French", "ResourceFrench.DLL", 3},
      {"Czech", "ResourceCzech.DLL", 5},
      {"Portuguese", "ResourcePortuguese.DLL", 6},
      {"Spanish", "ResourceSpanish.DLL", 7},
      {"Polish", "ResourcePolish.DLL", 8},
      {"Croatian", "ResourceCroatian.DLL", 9},
      {"German", "ResourceGerman.DLL", 10},
      {"Hungarian", "ResourceHungarian.DLL", 11},
      {"Ex-YU", "ResourceExYU.DLL", 12},
      {"Persian", "ResourcePersian.DLL", 13},
      {"Finnish", "ResourceFinnish.DLL", 14},
      {"English", "ResourceEnglish.DLL", 0},
      {"", "ResourceEnglish.DLL", 0},
      {"german", "ResourceEnglish.DLL", 0},
      {"EX-YU", "ResourceEnglish.DLL", 0},
      {"ExYU", "ResourceEnglish.DLL", 0},
      {"German ", "ResourceEnglish.DLL", 0},
      {long_text, "ResourceEnglish.DLL", 0},
  };
  for (const Case& c : cases) {
    // The column is looked up from the tag just produced, not from the expected one, so the two
    // functions are tested as a chain and a wrong tag can fail both checks.
    const std::string tag = LanguageTagFor(c.language);
    EXPECT_EQ(tag, c.tag) << c.language;
    EXPECT_EQ(LanguageColumn(tag), c.column) << c.language;
  }
}

// Walks the whole table by number, which relies on the TextItem values running from 0 without gaps
// up to kCount. A new item or column is therefore covered without touching this test, and a
// missing text fails with its item and column number.
TEST(BuiltInTexts, EveryItemHasATextInEveryLanguage) {
  for (int item = 0; item < static_cast<int>(TextItem::kCount); ++item) {
    for (int column = 0; column < kLanguageColumnCount; ++column) {
      EXPECT_FALSE(BuiltInTextInColumn(static_cast<TextItem>(item), column).empty())
          << item << " " << column;
    }
  }
}

TEST(BuiltInTexts, FixedWordingsByTag) {
  struct Case {
    TextItem item;
    std::string_view tag;
    std::u16string_view text;
  };
  // Comparison is exact, so the leading spaces of the Persian menu texts count. Some rows pin
  // English wording inside another language's column, such as "Build Time" for Czech, and Spanish
  // has "Formato" for video but "Format" for audio, so these two items cannot share one text.
  const Case cases[] = {
      {TextItem::kMenuDigitalZoom, "ResourceTC.DLL", u"數位變焦"},
      {TextItem::kMenuSnapshot, "ResourceJapanese.DLL", u"スナップショット"},
      {TextItem::kMenuVolume, "ResourceGerman.DLL", u"Lautstärke"},
      {TextItem::kMenuStatistics, "ResourceFinnish.DLL", u"Tilastotiedot"},
      {TextItem::kMenuAbout, "ResourceSC.DLL", u"About"},
      {TextItem::kMenuAbout, "ResourceExYU.DLL", u"Objašnjenje"},
      {TextItem::kMenuRecord, "ResourcePersian.DLL", u"           ضبط"},
      {TextItem::kMenuSnapshot, "ResourcePersian.DLL", u"     عکس فوری"},
      {TextItem::kContextStatistics, "ResourceEnglish.DLL", u"Statistic Information"},
      {TextItem::kContextStatistics, "ResourceKorea.DLL", u"상태표시"},
      {TextItem::kStatsCaption, "ResourceGerman.DLL", u"Statistiken"},
      {TextItem::kStatsVideoFormat, "ResourceSpanish.DLL", u"Formato"},
      {TextItem::kStatsAudioFormat, "ResourceSpanish.DLL", u"Format"},
      {TextItem::kStatsNetworkGroup, "ResourceCroatian.DLL", u"Network"},
      {TextItem::kAboutBuildTime, "ResourceCzech.DLL", u"Build Time"},
      {TextItem::kAboutBuildTime, "ResourcePortuguese.DLL", u"Data Construção"},
      {TextItem::kVolumeTitle, "ResourceFrench.DLL", u"Volume"},
  };
  for (const Case& c : cases) {
    // EXPECT_TRUE shows only the expression, so the item number and tag are streamed to identify
    // the failing row.
    EXPECT_TRUE(BuiltInText(c.item, c.tag) == c.text) << static_cast<int>(c.item) << " " << c.tag;
  }
  // The Persian right-click item is the statistics caption's full form, not a cut one.
  EXPECT_TRUE(BuiltInText(TextItem::kContextStatistics, "ResourcePersian.DLL") ==
              BuiltInText(TextItem::kStatsCaption, "ResourcePersian.DLL"));
  // Equality with the caption alone would still hold if both were cut the same way, so the full
  // wording is pinned too.
  EXPECT_TRUE(BuiltInText(TextItem::kContextStatistics, "ResourcePersian.DLL") ==
              u"اطلاعات آماري مشخصه ها");
}

}  // namespace
