// Fonts of the system for scripts the embedded fonts lack (CJK, Tamil, ...).
#pragma once

#include <filesystem>
#include <vector>

namespace tessvane::ui {

struct FontFace {
  std::filesystem::path file;
  int index = 0;  // face inside a collection (.ttc)
  friend bool operator<(const FontFace& a, const FontFace& b) {
    return a.file != b.file ? a.file < b.file : a.index < b.index;
  }
  friend bool operator==(const FontFace&, const FontFace&) = default;
};

// Faces that may have the character, best first; the caller checks which one really has it.
// Linux asks fontconfig; Windows offers the usual fonts of %WINDIR%\Fonts that exist.
[[nodiscard]] std::vector<FontFace> systemFontCandidates(char32_t character);

// Whether a font (file bytes, face index) has a glyph for the character.
[[nodiscard]] bool fontHasGlyph(const unsigned char* data, int faceIndex, char32_t character);

}  // namespace tessvane::ui
