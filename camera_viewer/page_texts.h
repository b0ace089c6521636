#pragma once
// The side panel's texts (UTF-16) of a language tag, grouped from the built-in text table.

#include <string>
#include <string_view>

struct PageTexts {
  std::u16string_view volumeTitle;
  std::u16string_view speakerLabel;
  std::u16string_view microphoneLabel;
  std::u16string_view mute;
  std::u16string_view zoomTitle;
  std::u16string_view snapshotTitle;
  std::u16string_view snapshotButton;
  std::u16string_view snapshotBrowse;
  std::u16string_view recordTitle;
  std::u16string_view recordButton;      // while not recording
  std::u16string_view recordStopButton;  // while recording
  std::u16string_view recordBrowse;
};

// The texts of a language tag ("ResourceGerman.DLL" ...); English for any tag not known.
const PageTexts& PageTextsFor(std::string_view language_tag);
