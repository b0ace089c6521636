/*
 * Resolves a font request to a font file through fontconfig, then measures or draws UTF-8 text
 * with HarfBuzz and FreeType. The public functions hold the single engine's mutex for the whole
 * call, because the cached faces are shared and their pixel size is changed in place. Prepare
 * picks the primary face and scale, SplitRuns divides the text by which face has each glyph, and
 * LayOut shapes each run and adds up the advances. Measuring and drawing share LayOut, so a
 * measured width matches the drawn one.
 */
#include "platform/text/font_engine.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/text/utf.h"

namespace platform::text {
namespace {

// Used when fontconfig names nothing at all; fonts-liberation is part of the setup.
constexpr char kFixedFallbackFile[] =
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
constexpr char kCjkFamily[] = "Noto Sans CJK SC";
// Arabic-script texts (Persian) are drawn from this face (fonts-dejavu-core).
constexpr char kArabicFamily[] = "DejaVu Sans";
// A logical font of height 0 gets this cell height in pixels.
constexpr int kDefaultCellHeight = 16;
// Guards against absurd heights from page-set properties.
constexpr int kMaxPixelHeight = 2048;

// One font file can hold several faces, so the index is part of the key. The defaulted comparison
// supplies the ordering std::map needs.
struct FaceKey {
  std::string file;
  int index = 0;
  auto operator<=>(const FaceKey&) const = default;
};

// Both pointers belong to the engine's cache and are null when the file could not be opened. The
// flags say what the face itself offers, which LayOut compares with the wanted style.
struct LoadedFace {
  FT_Face face = nullptr;
  hb_font_t* hb_font = nullptr;
  bool is_bold = false;
  bool is_italic = false;
};

// The wanted style is kept apart from the matched face, which may lack it; LayOut then imitates
// what is missing.
struct ResolvedFont {
  FaceKey primary;
  bool want_bold = false;
  bool want_italic = false;
};

// One process-wide engine: FreeType's library object and the face cache are not thread-safe,
// and a face loaded once serves every control in the process.
class Engine {
 public:
  static Engine& Get() {
    static Engine engine;
    return engine;
  }

  std::mutex& mutex() { return mutex_; }

  // All the calls below need mutex() held.
  ResolvedFont Resolve(const FontRequest& request);
  // The returned pointer stays valid until the engine is destroyed, since map nodes do not move
  // and no entry is erased.
  LoadedFace* Load(const FaceKey& key);
  LoadedFace* CjkFace();
  LoadedFace* ArabicFace();
  LoadedFace* FallbackFace() { return Load({kFixedFallbackFile, 0}); }

 private:
  Engine() {
    // With a null library, Load returns null for every key, and the public functions fall back to
    // fixed metrics or zero widths.
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    FcInit();
  }
  ~Engine() {
    for (auto& [key, face] : faces_) {
      // The HarfBuzz font holds a reference to its face, and faces live inside the library, so
      // they are released in that order.
      if (face.hb_font != nullptr) hb_font_destroy(face.hb_font);
      if (face.face != nullptr) FT_Done_Face(face.face);
    }
    if (library_ != nullptr) FT_Done_FreeType(library_);
    FcFini();
  }

  std::optional<FaceKey> Match(const std::string& family, bool bold, bool italic);

  std::mutex mutex_;
  FT_Library library_ = nullptr;
  std::map<FaceKey, LoadedFace> faces_;                  // guarded by mutex_
  std::map<std::string, std::optional<FaceKey>> match_;  // guarded by mutex_
  // The outer optional tells whether the lookup was made, the inner one whether it found a file.
  std::optional<std::optional<FaceKey>> cjk_;            // guarded by mutex_
  std::optional<std::optional<FaceKey>> arabic_;         // guarded by mutex_
};

std::optional<FaceKey> Engine::Match(const std::string& family, bool bold, bool italic) {
  // Style is part of the key: Arial gives "Arial|r" when regular and "Arial|bi" when bold italic.
  std::string key = family + (bold ? "|b" : "|r") + (italic ? "i" : "");
  auto found = match_.find(key);
  if (found != match_.end()) return found->second;
  std::optional<FaceKey> result;
  FcPattern* pattern = FcPatternCreate();
  if (pattern != nullptr) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // FcFontMatch expects the configured aliases and the defaults to be filled in first. It
    // returns the nearest font, which may belong to another family.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult fc_result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &fc_result);
    if (match != nullptr) {
      FcChar8* file = nullptr;
      int index = 0;
      // The file name belongs to the match pattern, so it is copied into the key before the
      // pattern is destroyed.
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        result = FaceKey{reinterpret_cast<const char*>(file), index};
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  // Misses are stored as well, so a family without a match is not searched for again.
  match_[key] = result;
  return result;
}

ResolvedFont Engine::Resolve(const FontRequest& request) {
  ResolvedFont resolved;
  std::string family = request.face;
  resolved.want_bold = request.weight >= 600;
  resolved.want_italic = request.italic;
  // "Courier New Bold" names the bold member of a family.
  constexpr std::string_view kBoldSuffix = " Bold";
  // "Courier New Bold" is cut from 16 characters to 11. The size must exceed the suffix, so a name
  // that is only " Bold" is not cut to nothing.
  if (family.size() > kBoldSuffix.size() &&
      family.compare(family.size() - kBoldSuffix.size(), kBoldSuffix.size(), kBoldSuffix) == 0) {
    family.resize(family.size() - kBoldSuffix.size());
    resolved.want_bold = true;
  }
  if (family.empty()) family = "Arial";
  std::optional<FaceKey> key = Match(family, resolved.want_bold, resolved.want_italic);
  resolved.primary = key ? *key : FaceKey{kFixedFallbackFile, 0};
  return resolved;
}

LoadedFace* Engine::Load(const FaceKey& key) {
  auto found = faces_.find(key);
  if (found != faces_.end()) return found->second.face != nullptr ? &found->second : nullptr;
  // The entry is made before the file is opened. A failure leaves a null face there, so later
  // calls return null without another attempt or message.
  LoadedFace& loaded = faces_[key];
  if (library_ == nullptr) return nullptr;
  if (FT_New_Face(library_, key.file.c_str(), key.index, &loaded.face) != 0) {
    loaded.face = nullptr;
    std::fprintf(stderr, "text: cannot open font %s\n", key.file.c_str());
    return nullptr;
  }
  loaded.is_bold = (loaded.face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  loaded.is_italic = (loaded.face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  // HarfBuzz takes its scale from the face's current size, so some size must be set before its
  // font is created. SetSize replaces it before a run is shaped.
  FT_Set_Pixel_Sizes(loaded.face, 0, 16);
  // This call takes its own reference to the face, which is why the destructor releases both
  // objects.
  loaded.hb_font = hb_ft_font_create_referenced(loaded.face);
  return &loaded;
}

LoadedFace* Engine::CjkFace() {
  // The lookup waits until a character first needs it. Fontconfig may answer with a different
  // family, so callers still check for the glyph.
  if (!cjk_) cjk_ = Match(kCjkFamily, false, false);
  return *cjk_ ? Load(**cjk_) : nullptr;
}

LoadedFace* Engine::ArabicFace() {
  if (!arabic_) arabic_ = Match(kArabicFamily, false, false);
  return *arabic_ ? Load(**arabic_) : nullptr;
}

struct Scaled {
  int em_pixels = 16;
  int ascent = 0;
  int descent = 0;
};

// Windows-compatible metrics come from the OS/2 table's winAscent and winDescent, which the
// metric-compatible fonts carry with the same values as the fonts they replace.
Scaled ScaleFor(FT_Face face, LONG height) {
  // FreeType gives the descender as a negative number below the baseline; it is negated so both
  // values are distances.
  double ascender = face->ascender;
  double descender = -static_cast<double>(face->descender);
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
    ascender = os2->usWinAscent;
    descender = os2->usWinDescent;
  }
  const double units = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  double em = 0;
  // A negative height asks for the em size itself, a positive one for the whole cell. With 2048
  // units, ascender 1854 and descender 434, height -16 gives em 16, while height 16 gives 16 *
  // 2048 / 2288 = 14.32.
  if (height < 0) {
    em = std::min<double>(-static_cast<double>(height), kMaxPixelHeight);
  } else {
    const double cell = height == 0 ? kDefaultCellHeight : std::min<LONG>(height, kMaxPixelHeight);
    em = cell * units / std::max(1.0, ascender + descender);
  }
  // Ascent and descent use the unrounded em: the 14.32 above gives 13 and 3, which add up to the
  // cell of 16, while the glyphs are drawn at 14 pixels.
  Scaled scaled;
  scaled.em_pixels = std::max(1, static_cast<int>(std::lround(em)));
  scaled.ascent = static_cast<int>(std::lround(ascender * em / units));
  scaled.descent = static_cast<int>(std::lround(descender * em / units));
  return scaled;
}

// The range is half-open and counts decoded code points, not UTF-8 bytes.
struct Run {
  LoadedFace* face;
  size_t begin;
  size_t end;
};

// FreeType returns index 0 for a character the face does not map.
bool HasGlyph(const LoadedFace* face, char32_t cp) {
  return face != nullptr && FT_Get_Char_Index(face->face, cp) != 0;
}

// Blanks and the zero-width joiners and marks between words join the run before them when
// its face has them, so that a right-to-left phrase is shaped as one run in its own order.
bool JoinsPreviousRun(char32_t cp) { return cp == U' ' || (cp >= 0x200B && cp <= 0x200F); }

// Splits the text into runs of one face each: the primary face where it has the glyph, else
// the CJK face, else the Arabic-script face, else the fixed fallback.
std::vector<Run> SplitRuns(Engine& engine, LoadedFace* primary, const std::u32string& text) {
  std::vector<Run> runs;
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t cp = text[i];
    // The primary face also keeps control characters below 0x20 and characters that none of the
    // faces has.
    LoadedFace* face = primary;
    // Only a run in another face pulls in a blank. A space between two Arabic words stays in their
    // run, while one after Latin text goes to the primary face.
    if (!runs.empty() && runs.back().face != primary && JoinsPreviousRun(cp) &&
        HasGlyph(runs.back().face, cp)) {
      face = runs.back().face;
    } else if (cp >= 0x20 && !HasGlyph(primary, cp)) {
      if (LoadedFace* cjk = engine.CjkFace(); HasGlyph(cjk, cp)) {
        face = cjk;
      } else if (LoadedFace* arabic = engine.ArabicFace(); HasGlyph(arabic, cp)) {
        face = arabic;
      } else if (LoadedFace* fallback = engine.FallbackFace(); HasGlyph(fallback, cp)) {
        face = fallback;
      }
    }
    // Neighbours with the same face share a run: two Latin letters, a Chinese character and a
    // Latin letter give the ranges 0-2, 2-3 and 3-4.
    if (!runs.empty() && runs.back().face == face) {
      runs.back().end = i + 1;
    } else {
      runs.push_back({face, i, i + 1});
    }
  }
  return runs;
}

struct Context {
  LoadedFace* primary = nullptr;
  ResolvedFont resolved;
  Scaled scaled;
};

// Returns false only when neither the matched file nor the fixed fallback opens. The wanted style
// survives a switch to the fallback, so bold and italic still apply.
bool Prepare(Engine& engine, const FontRequest& request, Context* context) {
  context->resolved = engine.Resolve(request);
  context->primary = engine.Load(context->resolved.primary);
  if (context->primary == nullptr) context->primary = engine.FallbackFace();
  if (context->primary == nullptr) return false;
  context->scaled = ScaleFor(context->primary->face, request.height);
  return true;
}

// A cached face keeps the size of its last use, so this must come before shaping. Without the
// change notice, HarfBuzz would go on using the old scale.
void SetSize(LoadedFace* face, int em_pixels) {
  FT_Set_Pixel_Sizes(face->face, 0, static_cast<FT_UInt>(em_pixels));
  hb_ft_font_changed(face->hb_font);
}

// Left and top place the bitmap's upper left corner in target pixels. Coverage serves as alpha
// between the old pixel and the color.
void BlendGlyph(const FT_Bitmap& bitmap, int left, int top, COLORREF color,
                const GlyphTarget& target) {
  const int red = GetRValue(color);
  const int green = GetGValue(color);
  const int blue = GetBValue(color);
  const RECT& clip = target.clip;
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const int y = top + static_cast<int>(row);
    // Both the clip and the surface bounds are tested, so a clip reaching past the surface cannot
    // cause writes outside it.
    if (y < clip.top || y >= clip.bottom || y < 0 || y >= target.height) continue;
    const uint8_t* coverage = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
    // Stride counts 32-bit pixels, whereas the bitmap's pitch counts bytes.
    uint32_t* line = target.top_row + static_cast<ptrdiff_t>(y) * target.stride;
    for (unsigned column = 0; column < bitmap.width; ++column) {
      const int x = left + static_cast<int>(column);
      if (x < clip.left || x >= clip.right || x < 0 || x >= target.width) continue;
      int alpha = 0;
      if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        // Eight pixels share a byte, leftmost in the high bit: column 10 is byte 1, mask 0x20.
        alpha = (coverage[column >> 3] & (0x80 >> (column & 7))) != 0 ? 255 : 0;
      } else {
        alpha = coverage[column];
      }
      if (alpha == 0) continue;
      const uint32_t old = line[x];
      const int old_red = (old >> 16) & 0xff;
      const int old_green = (old >> 8) & 0xff;
      const int old_blue = old & 0xff;
      const auto mix = [alpha](int from, int to) {
        // Adding 127 rounds to the nearest value. Full coverage gives exactly the new color, and
        // alpha 128 from 255 to 0 gives 127.
        return (from * (255 - alpha) + to * alpha + 127) / 255;
      };
      // COLORREF keeps red in its low byte, but the target keeps blue there, so the channels are
      // repacked; the top byte becomes zero.
      line[x] = (static_cast<uint32_t>(mix(old_red, red)) << 16) |
                (static_cast<uint32_t>(mix(old_green, green)) << 8) |
                static_cast<uint32_t>(mix(old_blue, blue));
    }
  }
}

// Lays out (and, with a target, draws) one line. Returns the advance in pixels.
int LayOut(Engine& engine, const Context& context, std::string_view utf8, int x, int baseline,
           COLORREF color, const GlyphTarget* target) {
  const std::u32string text = platform::DecodeUtf8(utf8);
  if (text.empty()) return 0;
  // The pen stays fractional and is rounded once at the end: three advances of 6.5 give 20, where
  // rounding each would give 21.
  double pen = 0;
  for (const Run& run : SplitRuns(engine, context.primary, text)) {
    SetSize(run.face, context.scaled.em_pixels);
    hb_buffer_t* buffer = hb_buffer_create();
    // The whole text is passed with the run's range, so HarfBuzz can see the neighbouring
    // characters when it chooses joined forms.
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.data()),
                        static_cast<int>(text.size()), static_cast<unsigned>(run.begin),
                        static_cast<int>(run.end - run.begin));
    // Shaping needs a direction and script, guessed here from the run's characters. Glyphs come
    // back in visual order, so the pen moves rightwards even through right-to-left text.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(run.face->hb_font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    const bool embolden = context.resolved.want_bold && !run.face->is_bold;
    const bool slant = context.resolved.want_italic && !run.face->is_italic;
    for (unsigned i = 0; i < count; ++i) {
      if (target != nullptr) {
        const FT_Int32 flags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT;
        // After shaping, codepoint holds a glyph index, not a character. A glyph that fails to
        // load is left out, but its advance still counts.
        if (FT_Load_Glyph(run.face->face, infos[i].codepoint, flags) == 0) {
          FT_GlyphSlot slot = run.face->face->glyph;
          // Both effects alter the outline, so they must come before rendering.
          if (embolden) FT_GlyphSlot_Embolden(slot);
          if (slant) FT_GlyphSlot_Oblique(slot);
          if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
            // HarfBuzz positions are in 1/64 pixel. Its y axis points up and the target's points
            // down, so vertical offsets are subtracted.
            const double glyph_x = x + pen + positions[i].x_offset / 64.0;
            const double glyph_y = baseline - positions[i].y_offset / 64.0;
            BlendGlyph(slot->bitmap, static_cast<int>(std::lround(glyph_x)) + slot->bitmap_left,
                       static_cast<int>(std::lround(glyph_y)) - slot->bitmap_top, color, *target);
          }
        }
      }
      pen += positions[i].x_advance / 64.0;
    }
    hb_buffer_destroy(buffer);
  }
  return static_cast<int>(std::lround(pen));
}

}  // namespace

FontMetrics GetFontMetrics(const FontRequest& font) {
  Engine& engine = Engine::Get();
  std::lock_guard lock(engine.mutex());
  Context context;
  FontMetrics metrics;
  // Without a usable face, callers still get nonzero metrics that agree with each other: 13 + 3 =
  // 16.
  if (!Prepare(engine, font, &context)) {
    metrics.ascent = 13;
    metrics.descent = 3;
    metrics.height = 16;
    metrics.average_char_width = 7;
    metrics.max_char_width = 16;
    return metrics;
  }
  metrics.ascent = context.scaled.ascent;
  metrics.descent = context.scaled.descent;
  metrics.height = metrics.ascent + metrics.descent;
  SetSize(context.primary, context.scaled.em_pixels);
  // The average is the advance of a lone "x" at the chosen size, raised to at least 1.
  const int x_width = LayOut(engine, context, "x", 0, 0, 0, nullptr);
  metrics.average_char_width = std::max(1, x_width);
  const FT_Face face = context.primary->face;
  // The face's widest advance is in font units: 2048 units at em 16 with 2048 units per em gives
  // 16 pixels.
  metrics.max_char_width = static_cast<int>(
      std::lround(static_cast<double>(face->max_advance_width) * context.scaled.em_pixels /
                  std::max<int>(1, face->units_per_EM)));
  return metrics;
}

// The result is 0 for empty text and also when no face can be opened.
int MeasureText(const FontRequest& font, std::string_view text) {
  Engine& engine = Engine::Get();
  std::lock_guard lock(engine.mutex());
  Context context;
  if (!Prepare(engine, font, &context)) return 0;
  return LayOut(engine, context, text, 0, 0, 0, nullptr);
}

// The text starts at x on the baseline, not at a top left corner. The clip limits which pixels are
// written, not the returned advance.
int DrawText(const FontRequest& font, std::string_view text, int x, int baseline_y, COLORREF color,
             const GlyphTarget& target) {
  Engine& engine = Engine::Get();
  std::lock_guard lock(engine.mutex());
  Context context;
  if (!Prepare(engine, font, &context)) return 0;
  return LayOut(engine, context, text, x, baseline_y, color, &target);
}

// Only the lookup is done and the file is not opened, so the name can differ from the face drawn
// when Prepare has to use the fallback.
std::string ResolvedFontFile(const FontRequest& font) {
  Engine& engine = Engine::Get();
  std::lock_guard lock(engine.mutex());
  return engine.Resolve(font).primary.file;
}

std::string FontFamilyForCharacter(const FontRequest& font, char32_t character) {
  Engine& engine = Engine::Get();
  std::lock_guard lock(engine.mutex());
  Context context;
  if (!Prepare(engine, font, &context)) return "";
  const std::vector<Run> runs = SplitRuns(engine, context.primary, std::u32string(1, character));
  // SplitRuns assigns the primary face even when it lacks the glyph, so the glyph is checked again
  // before a family is named.
  if (runs.empty() || !HasGlyph(runs.front().face, character)) return "";
  return runs.front().face->face->family_name != nullptr ? runs.front().face->face->family_name
                                                         : "";
}

}  // namespace platform::text
