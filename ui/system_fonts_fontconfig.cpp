/*
 * Asks fontconfig for up to four font files that cover a character, and loads the bytes of a
 * chosen one. The character becomes a pattern, which is completed by substitutions, sorted against
 * the installed fonts and filtered by their character sets.
 */
#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <memory>

#include "ui/system_fonts.h"

namespace tessvane::ui {
namespace {

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct CharSetDeleter {
  void operator()(FcCharSet* c) const { FcCharSetDestroy(c); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};

}  // namespace

std::vector<FontFace> systemFontCandidates(char32_t character) {
  // Fontconfig keeps its configuration for the process; hand it back at exit.
  static const bool released = [] { return std::atexit(FcFini) == 0; }();
  (void)released;
  std::vector<FontFace> faces;
  std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
  std::unique_ptr<FcCharSet, CharSetDeleter> wanted(FcCharSetCreate());
  if (!pattern || !wanted) return faces;
  FcCharSetAddChar(wanted.get(), static_cast<FcChar32>(character));
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  // Both substitutions must come before the sort, which expects a pattern with the configured
  // rules and defaults filled in.
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  // FcFalse turns trimming off, so fonts adding no new coverage to those before them stay in as
  // candidates.
  std::unique_ptr<FcFontSet, FontSetDeleter> sorted(FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result));
  if (!sorted) return faces;
  for (int i = 0; i < sorted->nfont && faces.size() < 4; ++i) {
    FcPattern* font = sorted->fonts[i];
    FcCharSet* has = nullptr;
    // Sorting ranks by closeness and does not exclude, so fonts lacking the character are dropped
    // here.
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch ||
        !FcCharSetHasChar(has, static_cast<FcChar32>(character))) {
      continue;
    }
    // The string belongs to the font's pattern: it isn't freed here, and the path copies it before
    // the set goes.
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    faces.push_back({std::filesystem::path(reinterpret_cast<const char*>(file)), {}, index});
  }
  return faces;
}

FontBytes loadSystemFont(const FontFace& face) { return {readFontFile(face.file), face.index}; }

}  // namespace tessvane::ui
