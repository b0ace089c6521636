#pragma once
// The control's built-in texts: one table of UTF-16 texts, one row per item and one column per
// language, which every part that shows a translated text asks by the language tag.

#include <string_view>

// The rows of the table.
enum class TextItem : int {
  // The side panel's pages.
  kVolumeTitle,
  kSpeakerLabel,
  kMicrophoneLabel,
  kMute,
  kZoomTitle,
  kSnapshotTitle,
  kSnapshotButton,
  kSnapshotBrowse,
  kRecordTitle,
  kRecordButton,      // while not recording
  kRecordStopButton,  // while recording
  kRecordBrowse,
  // The menu button's popup menu.
  kMenuDigitalZoom,
  kMenuSnapshot,
  kMenuRecord,
  kMenuVolume,
  kMenuStatistics,
  kMenuAbout,  // also the about box's caption
  // The right-click menu's one item.
  kContextStatistics,
  // The statistics dialog: the twelve labels in the order of its label members, then its
  // caption.
  kStatsVideoGroup,
  kStatsVideoFormat,
  kStatsPictureSize,
  kStatsFrameRate,
  kStatsDataRate,
  kStatsAudioGroup,
  kStatsAudioFormat,
  kStatsBitRate,
  kStatsNetworkGroup,
  kStatsPackets,
  kStatsTimeGroup,
  kStatsTimeConnected,
  kStatsCaption,
  // The about box: the word in front of the build time.
  kAboutBuildTime,
  kCount,
};

// Columns: English first, then the fourteen languages that have texts of their own.
inline constexpr int kLanguageColumnCount = 15;

// The column of a language tag: the fourteen tags "ResourceTC.DLL", "ResourceJapanese.DLL",
// "ResourceFrench.DLL", "ResourceKorea.DLL", "ResourceCzech.DLL", "ResourcePortuguese.DLL",
// "ResourceSpanish.DLL", "ResourcePolish.DLL", "ResourceCroatian.DLL", "ResourceGerman.DLL",
// "ResourceHungarian.DLL", "ResourceExYU.DLL", "ResourcePersian.DLL" and
// "ResourceFinnish.DLL", compared exactly, give 1 to 14; every other tag ("ResourceSC.DLL" and
// "ResourceEnglish.DLL" among them) gives 0, English.
int LanguageColumn(std::string_view language_tag);

// The text of an item in the language of a tag; never empty.
std::u16string_view BuiltInText(TextItem item, std::string_view language_tag);

// The text of an item in a column (0 to 14); English for a column out of range.
std::u16string_view BuiltInTextInColumn(TextItem item, int column);
