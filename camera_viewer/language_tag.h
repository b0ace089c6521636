#pragma once
// The language tag: which built-in texts the control shows, chosen from its Language
// property at the end of every property exchange.

#include <string>
#include <string_view>

// "Resource" + the word + ".DLL" for the fifteen words known ("ResourceExYU.DLL" for
// "Ex-YU"); "ResourceEnglish.DLL" for anything else. Words match exactly, case included.
std::string LanguageTagFor(std::string_view language);
