#pragma once
// Text through FreeType: faces found with fontconfig, shaped with HarfBuzz, drawn as
// anti-aliased coverage blended in one colour into a 32-bit surface.
//
// Face names as the controls write them are mapped to installed fonts: "Arial" to Liberation
// Sans, "Courier New" to Liberation Mono, a trailing " Bold" in the name asks for the bold
// weight. Characters the face lacks are drawn from a CJK font (CJK texts) or an Arabic-script
// font (Persian texts), and when fontconfig cannot name any font the engine uses one fixed font
// file.
//
// Thread contract: every call may come from any thread; the engine serialises its FreeType
// work behind one lock.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base_types.h"

#pragma GCC visibility push(default)

namespace platform::text {

// What a logical font asks for. Heights follow the logical-font convention: negative is the
// character (em) height in pixels, positive the cell height (ascent plus descent), 0 the
// default height.
struct FontRequest {
  std::string face;
  LONG height = 0;
  LONG weight = 400;
  bool italic = false;
};

struct FontMetrics {
  int ascent = 0;   // pixels above the baseline
  int descent = 0;  // pixels below the baseline
  int height = 0;   // ascent + descent
  int average_char_width = 0;
  int max_char_width = 0;
};

// Where glyphs land: 32-bit pixels 0x00RRGGBB, `top_row` is the first (top) row and `stride`
// the distance in pixels from one row to the next (negative for bottom-up memory). Nothing
// outside `clip` (in pixel coordinates, right and bottom exclusive) is touched.
struct GlyphTarget {
  uint32_t* top_row = nullptr;
  ptrdiff_t stride = 0;
  int width = 0;
  int height = 0;
  RECT clip{};
};

// Metrics of the font the request resolves to. Never fails: a face that cannot be found
// falls back to the fixed font.
FontMetrics GetFontMetrics(const FontRequest& font);

// Advance width in pixels of UTF-8 `text` laid out on one line. Invalid UTF-8 bytes count as
// U+FFFD.
int MeasureText(const FontRequest& font, std::string_view text);

// Draws UTF-8 `text` on one line with its baseline at `baseline_y` and its pen starting at
// `x`, blending glyph coverage with `color` (a COLORREF). Returns the advance width.
int DrawText(const FontRequest& font, std::string_view text, int x, int baseline_y, COLORREF color,
             const GlyphTarget& target);

// The font file a request resolves to, for diagnostics and tests.
std::string ResolvedFontFile(const FontRequest& font);

// The family name of the face that draws `character` in a text of `font` (the font's own, the
// CJK face, the Arabic-script face or the fixed fallback); empty when none has a glyph for it
// and the character would show as a box.
std::string FontFamilyForCharacter(const FontRequest& font, char32_t character);

}  // namespace platform::text

#pragma GCC visibility pop
