/*
 * Groups the built-in texts into one PageTexts per language column, then answers each lookup by
 * column index without copying any text.
 */
#include "camera_viewer/page_texts.h"

#include <array>

#include "camera_viewer/built_in_texts.h"

namespace {

PageTexts PageTextsOfColumn(int column) {
  const auto text = [column](TextItem item) { return BuiltInTextInColumn(item, column); };
  // The fields are filled by position and share one type, so this order must follow the struct's:
  // a swap would still compile.
  return PageTexts{text(TextItem::kVolumeTitle),      text(TextItem::kSpeakerLabel),
                   text(TextItem::kMicrophoneLabel),  text(TextItem::kMute),
                   text(TextItem::kZoomTitle),        text(TextItem::kSnapshotTitle),
                   text(TextItem::kSnapshotButton),   text(TextItem::kSnapshotBrowse),
                   text(TextItem::kRecordTitle),      text(TextItem::kRecordButton),
                   text(TextItem::kRecordStopButton), text(TextItem::kRecordBrowse)};
}

}  // namespace

// The table is built once, on the first call, and the returned reference stays valid afterwards.
const PageTexts& PageTextsFor(std::string_view language_tag) {
  // The texts are views of the one built-in table; this is only their grouping per column.
  static const std::array<PageTexts, kLanguageColumnCount> kColumns = [] {
    std::array<PageTexts, kLanguageColumnCount> columns{};
    for (int column = 0; column < kLanguageColumnCount; ++column) {
      columns[column] = PageTextsOfColumn(column);
    }
    return columns;
  }();
  // The index is not checked here: LanguageColumn has to return a value from 0 to
  // kLanguageColumnCount - 1.
  return kColumns[LanguageColumn(language_tag)];
}
