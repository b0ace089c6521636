#pragma once
// Dialog templates written in C++ instead of a compiled resource: the dialog's id, caption,
// size in dialog units, font, styles and its controls. A library declares its templates as
// static objects next to the dialog classes that use them.
//
// Dialog units: a horizontal unit is a quarter of the font's average character width, a
// vertical unit an eighth of its character height (the classic base units).

#include <string>
#include <vector>

#include "platform/base_types.h"
#include "platform/window/window.h"

#pragma GCC visibility push(default)

// Dialog styles (the low bits of the template's style).
inline constexpr DWORD DS_ABSALIGN = 0x01;
inline constexpr DWORD DS_SYSMODAL = 0x02;
inline constexpr DWORD DS_SETFONT = 0x40;
inline constexpr DWORD DS_MODALFRAME = 0x80;
inline constexpr DWORD DS_3DLOOK = 0x0004;
inline constexpr DWORD DS_CONTROL = 0x0400;
inline constexpr DWORD DS_CENTER = 0x0800;

struct DialogControlTemplate {
  std::string class_name{};  // "BUTTON", "EDIT", "STATIC" or any registered class
  int id = 0;
  std::string text{};  // UTF-8
  DWORD style = 0;     // WS_CHILD is always added; WS_VISIBLE when the template says so
  int x = 0;           // position and size in dialog units
  int y = 0;
  int cx = 0;
  int cy = 0;
  DWORD ex_style = 0;
};

struct DialogTemplate {
  UINT id = 0;
  std::string caption{};
  DWORD style = 0;  // WS_POPUP or WS_CHILD, WS_CAPTION, WS_SYSMENU, DS_MODALFRAME ...
  DWORD ex_style = 0;
  int x = 0;  // dialog units
  int y = 0;
  int cx = 0;
  int cy = 0;
  std::string font_face = "MS Sans Serif";
  int font_points = 8;
  std::vector<DialogControlTemplate> controls{};
};

// The font a template names, at 96 pixels per inch. The caller deletes it.
HFONT CreateDialogFont(const DialogTemplate& dialog_template);
// The base units of a font: average character width and character height in pixels.
SIZE DialogBaseUnits(HFONT font);
// Dialog units to pixels with the base units of `font` (rounded to nearest).
RECT DialogUnitsToPixels(const RECT& units, SIZE base_units);

#pragma GCC visibility pop
