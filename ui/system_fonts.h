// Fonts of the system for scripts the embedded fonts lack (CJK, Tamil, ...).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tessvane::ui {

struct FontFace {
  std::filesystem::path file;  // where the system names the font's file (fontconfig)
  std::string family;          // where it names only a family (Windows' GDI), whose bytes it hands out
  int index = 0;               // face inside a collection (.ttc) of `file`
  friend bool operator<(const FontFace& a, const FontFace& b) {
    if (a.file != b.file) return a.file < b.file;
    if (a.family != b.family) return a.family < b.family;
    return a.index < b.index;
  }
  friend bool operator==(const FontFace&, const FontFace&) = default;
};

// Faces that may have the character, best first; the caller checks which one really has it.
// Linux asks fontconfig; Windows asks GDI which installed families cover the character, the user's own
// fonts among them (and under Wine the host's fonts, which Wine finds through fontconfig).
[[nodiscard]] std::vector<FontFace> systemFontCandidates(char32_t character);

// The bytes of a face's font file (a whole collection for a face inside one) and the face's index in
// them; no bytes when it cannot be read.
struct FontBytes {
  std::vector<unsigned char> bytes;
  int index = 0;
};
[[nodiscard]] FontBytes loadSystemFont(const FontFace& face);

// The bytes of a font file; none when it cannot be read or is too large for a font (over 2 GiB).
[[nodiscard]] std::vector<unsigned char> readFontFile(const std::filesystem::path& file);

// Whether a font (file bytes, face index) has a glyph for the character.
[[nodiscard]] bool fontHasGlyph(const unsigned char* data, int faceIndex, char32_t character);

}  // namespace tessvane::ui
