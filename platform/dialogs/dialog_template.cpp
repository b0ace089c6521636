#include "platform/dialogs/dialog_template.h"

#include <cstring>

#include "platform/gdi/gdi.h"

HFONT CreateDialogFont(const DialogTemplate& dialog_template) {
  LOGFONT font{};
  // Points to pixels at 96 per inch; negative: character height without internal leading.
  font.lfHeight = -MulDiv(dialog_template.font_points, 96, 72);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  std::strncpy(font.lfFaceName, dialog_template.font_face.c_str(), LF_FACESIZE - 1);
  return CreateFontIndirect(&font);
}

SIZE DialogBaseUnits(HFONT font) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, font);
  // The average width of the 52 Latin letters, rounded, as the classic dialog manager
  // measures it; the height from the font's metrics.
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE extent{0, 0};
  GetTextExtentPoint32A(dc, kLetters, 52, &extent);
  TEXTMETRIC metrics{};
  GetTextMetrics(dc, &metrics);
  if (previous != nullptr) SelectObject(dc, previous);
  DeleteDC(dc);
  SIZE units{(extent.cx + 26) / 52, metrics.tmHeight};
  if (units.cx <= 0) units.cx = 1;
  if (units.cy <= 0) units.cy = 1;
  return units;
}

RECT DialogUnitsToPixels(const RECT& units, SIZE base_units) {
  return RECT{MulDiv(units.left, base_units.cx, 4), MulDiv(units.top, base_units.cy, 8),
              MulDiv(units.right, base_units.cx, 4), MulDiv(units.bottom, base_units.cy, 8)};
}
