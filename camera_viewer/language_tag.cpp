/*
 * Picks a resource file name for a language word by searching a fixed table from the top, falling
 * back to the English name.
 */
#include "camera_viewer/language_tag.h"

namespace {
struct LanguageWord {
  std::string_view word;
  std::string_view tag;
};
// Names are written out because they cannot all be joined from the word: "Ex-YU" loses its hyphen.
// "English" has no entry and gets its name from the fallback.
constexpr LanguageWord kLanguageWords[] = {
    {"TC", "ResourceTC.DLL"},
    {"SC", "ResourceSC.DLL"},
    {"Japanese", "ResourceJapanese.DLL"},
    {"Korea", "ResourceKorea.DLL"},
    {"French", "ResourceFrench.DLL"},
    {"Czech", "ResourceCzech.DLL"},
    {"Portuguese", "ResourcePortuguese.DLL"},
    {"Spanish", "ResourceSpanish.DLL"},
    {"Polish", "ResourcePolish.DLL"},
    {"Croatian", "ResourceCroatian.DLL"},
    {"German", "ResourceGerman.DLL"},
    {"Hungarian", "ResourceHungarian.DLL"},
    {"Ex-YU", "ResourceExYU.DLL"},
    {"Persian", "ResourcePersian.DLL"},
    {"Finnish", "ResourceFinnish.DLL"},
};
}  // namespace

std::string LanguageTagFor(std::string_view language) {
  for (const LanguageWord& entry : kLanguageWords) {
    if (entry.word == language) return std::string(entry.tag);
  }
  return "ResourceEnglish.DLL";
}
