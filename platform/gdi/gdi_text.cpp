// Text output through the font engine.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/internal/gdi_access.h"
#include "platform/gdi/journal.h"
#include "platform/text/font_engine.h"
#include "platform/text/utf.h"

using namespace platform::internal;

namespace {

// Measures, lays out and draws text, handling everything internally as UTF-8. The public A and W
// functions turn their arguments into a view or converted string and pass them to TextOutUtf8,
// DrawTextUtf8 or ExtentUtf8. Each of those captures the target and uses the selected font to
// build the request for the font engine. Both drawing paths end in DrawLine, which records the
// text, aligns it, applies the viewport and clip, and paints under the surface lock.
platform::text::FontRequest RequestFor(const LOGFONT& font) {
  platform::text::FontRequest request;
  // The face name may fill its whole array with no terminator, so the length is bounded by
  // LF_FACESIZE.
  request.face.assign(font.lfFaceName, strnlen(font.lfFaceName, LF_FACESIZE));
  request.height = font.lfHeight;
  request.weight = font.lfWeight == FW_DONTCARE ? FW_NORMAL : font.lfWeight;
  request.italic = font.lfItalic != 0;
  return request;
}

void RecordText(HDC dc, const DrawTarget& target, int x, int y, std::string_view text) {
  // The entry keeps the caller's logical position and the font values as selected, so its weight
  // may be FW_DONTCARE where RequestFor would use FW_NORMAL.
  if (!platform::DrawingJournalEnabled()) return;
  platform::JournalEntry entry;
  entry.kind = platform::JournalKind::kText;
  entry.dc = dc;
  entry.window = target.state.window;
  entry.position = {x, y};
  entry.color = target.state.text_color;
  const LOGFONT& font = target.font.logfont;
  entry.face.assign(font.lfFaceName, strnlen(font.lfFaceName, LF_FACESIZE));
  entry.height = font.lfHeight;
  entry.weight = font.lfWeight;
  entry.text = std::string(text);
  platform::RecordDrawing(std::move(entry));
}

// Draws one line at logical (x, y) honouring the alignment flags; the caller has the target.
BOOL DrawLine(HDC dc, const DrawTarget& target, int x, int y, std::string_view text, UINT align) {
  // Recorded before alignment and clipping, so text that ends up fully clipped is still in the
  // journal.
  RecordText(dc, target, x, y, text);
  const auto request = RequestFor(target.font.logfont);
  const auto metrics = platform::text::GetFontMetrics(request);
  const int width = platform::text::MeasureText(request, text);
  int left = x;
  // TA_CENTER (6) contains the TA_RIGHT bit (2), so all its bits must be compared, and before
  // TA_RIGHT is tested; otherwise centred text would be taken as right-aligned.
  if ((align & TA_CENTER) == TA_CENTER) {
    left -= width / 2;
  } else if (align & TA_RIGHT) {
    left -= width;
  }
  int top = y;
  // The same overlap exists here: TA_BASELINE (24) includes the TA_BOTTOM bit (8).
  if ((align & TA_BASELINE) == TA_BASELINE) {
    top -= metrics.ascent;
  } else if (align & TA_BOTTOM) {
    top -= metrics.height;
  }
  left += target.state.viewport.x;
  top += target.state.viewport.y;
  Surface& surface = *target.surface;
  std::lock_guard lock(surface.mutex);
  RECT clip{0, 0, surface.width, surface.height};
  IntersectRect(&clip, &clip, &target.clip);
  // The background covers the measured width and full font height, and must be painted before the
  // glyphs or it would erase them.
  if (target.state.bk_mode == OPAQUE) {
    FillDeviceRect(surface, clip, {left, top, left + width, top + metrics.height},
                   PixelFromColor(target.state.bk_color));
  }
  platform::text::GlyphTarget glyphs;
  // The glyph target points straight at the surface's pixels, so the lock must stay held until
  // DrawText returns.
  glyphs.top_row = surface.top_row;
  glyphs.stride = surface.stride;
  glyphs.width = surface.width;
  glyphs.height = surface.height;
  glyphs.clip = clip;
  // The engine is given the baseline, which lies the font's ascent below the top of the line.
  platform::text::DrawText(request, text, left, top + metrics.ascent, target.state.text_color,
                           glyphs);
  return TRUE;
}

BOOL TextOutUtf8(HDC dc, int x, int y, std::string_view text) {
  auto target = CaptureTarget(dc);
  if (!target) return FALSE;
  return DrawLine(dc, *target, x, y, text, target->state.text_align);
}

// Removes '&' prefix marks ("&&" stays as one '&').
std::string StripPrefixes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      // Skipping the second '&' stops it from being read as a new mark: "Save && &Exit" becomes
      // "Save & Exit". A single '&' at the very end is dropped.
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out.push_back('&');
        ++i;
      }
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

std::vector<std::string> BreakLines(const platform::text::FontRequest& request,
                                    std::string_view text, int width, bool word_break) {
  std::vector<std::string> lines;
  std::string current;
  auto flush = [&]() {
    lines.push_back(current);
    current.clear();
  };
  size_t i = 0;
  // Runs once at the end position to flush the last line, so empty text yields one empty line and
  // "a\n" yields "a" and an empty line.
  while (i <= text.size()) {
    if (i == text.size()) {
      flush();
      break;
    }
    if (text[i] == '\r' || text[i] == '\n') {
      // A carriage return followed by a line feed counts as one break.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      flush();
      ++i;
      continue;
    }
    if (!word_break) {
      current.push_back(text[i]);
      ++i;
      continue;
    }
    // Take the next word with its trailing blanks.
    size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\r' && text[end] != '\n') ++end;
    while (end < text.size() && text[end] == ' ') ++end;
    // Never empty, since the current character is either part of a word or a blank, so the loop
    // always moves forward.
    std::string_view word = text.substr(i, end - i);
    std::string candidate = current + std::string(word);
    std::string trimmed = candidate;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    // Measured without trailing blanks, so they cannot force a break. With room for seven
    // equal-width characters, "one two three" gives "one two" and "three". A word too wide for the
    // box stays whole because an empty line accepts anything.
    if (!current.empty() && platform::text::MeasureText(request, trimmed) > width) {
      while (!current.empty() && current.back() == ' ') current.pop_back();
      flush();
      current = std::string(word);
    } else {
      current = std::move(candidate);
    }
    i = end;
  }
  // Lines ended by a break character or the end of the text still have their trailing blanks,
  // which would throw off centring and right alignment.
  for (auto& line : lines) {
    while (!line.empty() && line.back() == ' ' && word_break) line.pop_back();
  }
  return lines;
}

int DrawTextUtf8(HDC dc, std::string_view raw, LPRECT rect, UINT format) {
  if (rect == nullptr) return 0;
  auto target = CaptureTarget(dc);
  if (!target) return 0;
  const std::string text = (format & DT_NOPREFIX) ? std::string(raw) : StripPrefixes(raw);
  const auto request = RequestFor(target->font.logfont);
  const auto metrics = platform::text::GetFontMetrics(request);
  const int box_width = rect->right - rect->left;
  std::vector<std::string> lines;
  if (format & DT_SINGLELINE) {
    std::string single;
    // Breaks become blanks one for one, so a carriage return and line feed pair leaves two.
    for (char c : text) single.push_back(c == '\r' || c == '\n' ? ' ' : c);
    lines.push_back(single);
  } else {
    lines = BreakLines(request, text, box_width, (format & DT_WORDBREAK) != 0);
  }
  const int line_height = metrics.height;
  const int total_height = line_height * static_cast<int>(lines.size());
  // Measuring only: the top-left corner stays, right and bottom are set to fit the lines, and
  // nothing is drawn.
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (const auto& line : lines)
      widest = std::max(widest, platform::text::MeasureText(request, line));
    rect->right = rect->left + widest;
    rect->bottom = rect->top + total_height;
    return total_height;
  }
  int y = rect->top;
  if (format & DT_SINGLELINE) {
    // Vertical placement applies only to single-line text: a 30-high box with 16-high text starts
    // 7 below the top.
    if (format & DT_VCENTER) {
      y = rect->top + (rect->bottom - rect->top - line_height) / 2;
    } else if (format & DT_BOTTOM) {
      y = rect->bottom - line_height;
    }
  }
  // The clip is narrowed on a copy, so the limit lasts for this call only and the device context
  // keeps its own clip.
  DrawTarget clipped = *target;
  if (!(format & DT_NOCLIP)) {
    RECT device = *rect;
    // The clip is in device coordinates, so the logical rectangle must be shifted before the two
    // are intersected.
    OffsetRect(&device, target->state.viewport.x, target->state.viewport.y);
    IntersectRect(&clipped.clip, &clipped.clip, &device);
  }
  for (const auto& line : lines) {
    const int width = platform::text::MeasureText(request, line);
    int x = rect->left;
    if (format & DT_CENTER) {
      // A line wider than the box gets a negative offset and overhangs both sides equally.
      x = rect->left + (box_width - width) / 2;
    } else if (format & DT_RIGHT) {
      x = rect->right - width;
    }
    // The position is already final, so fixed flags replace the context's own text alignment,
    // which would shift the line again.
    DrawLine(dc, clipped, x, y, line, TA_LEFT | TA_TOP);
    y += line_height;
  }
  return total_height;
}

BOOL ExtentUtf8(HDC dc, std::string_view text, SIZE* size) {
  if (size == nullptr) return FALSE;
  auto target = CaptureTarget(dc);
  if (!target) return FALSE;
  const auto request = RequestFor(target->font.logfont);
  size->cx = platform::text::MeasureText(request, text);
  // The height comes from the font alone, so empty text still reports a full line height.
  size->cy = platform::text::GetFontMetrics(request).height;
  return TRUE;
}

std::string_view Narrow(LPCSTR text, int length) {
  if (text == nullptr) return {};
  // A negative length means the text is zero-terminated. The view points into the caller's buffer
  // and is valid only as long as that buffer is.
  return length < 0 ? std::string_view(text) : std::string_view(text, static_cast<size_t>(length));
}

std::string Wide(LPCWSTR text, int length) {
  if (text == nullptr) return {};
  // The length counts UTF-16 units, not characters or bytes.
  return platform::Utf16ToUtf8(length < 0 ? std::u16string_view(text)
                                          : std::u16string_view(text, static_cast<size_t>(length)));
}

}  // namespace

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length) {
  // Negative lengths are refused here because Narrow would read them as zero-terminated. Null text
  // is accepted only with length 0.
  if (length < 0 || (text == nullptr && length > 0)) return FALSE;
  return TextOutUtf8(dc, x, y, Narrow(text, length));
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int length) {
  if (length < 0 || (text == nullptr && length > 0)) return FALSE;
  // The converted string is a temporary that lives until the call returns, so the view taken of it
  // stays valid throughout.
  return TextOutUtf8(dc, x, y, Wide(text, length));
}

int DrawTextA(HDC dc, LPCSTR text, int length, LPRECT rect, UINT format) {
  return DrawTextUtf8(dc, Narrow(text, length), rect, format);
}

int DrawTextW(HDC dc, LPCWSTR text, int length, LPRECT rect, UINT format) {
  return DrawTextUtf8(dc, Wide(text, length), rect, format);
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size) {
  if (length < 0) return FALSE;
  return ExtentUtf8(dc, Narrow(text, length), size);
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, SIZE* size) {
  if (length < 0) return FALSE;
  return ExtentUtf8(dc, Wide(text, length), size);
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics) {
  if (metrics == nullptr) return FALSE;
  auto target = CaptureTarget(dc);
  if (!target) return FALSE;
  const auto request = RequestFor(target->font.logfont);
  const auto font = platform::text::GetFontMetrics(request);
  *metrics = {};
  metrics->tmHeight = font.height;
  metrics->tmAscent = font.ascent;
  metrics->tmDescent = font.descent;
  metrics->tmAveCharWidth = font.average_char_width;
  metrics->tmMaxCharWidth = font.max_char_width;
  // Taken from the request, so a font selected with FW_DONTCARE reports FW_NORMAL.
  metrics->tmWeight = request.weight;
  return TRUE;
}
