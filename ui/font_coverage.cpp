// stb_truetype (the copy Dear ImGui carries) answers which glyphs a font file has.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <imstb_truetype.h>

#include "ui/system_fonts.h"

namespace tessvane::ui {

bool fontHasGlyph(const unsigned char* data, int faceIndex, char32_t character) {
  const int offset = stbtt_GetFontOffsetForIndex(data, faceIndex);
  if (offset < 0) return false;
  stbtt_fontinfo info;
  if (stbtt_InitFont(&info, data, offset) == 0) return false;
  return stbtt_FindGlyphIndex(&info, static_cast<int>(character)) != 0;
}

}  // namespace tessvane::ui
