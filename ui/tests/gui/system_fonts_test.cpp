// The fonts of the system that draw the scripts the embedded fonts lack: on Linux as fontconfig finds
// them, on Windows as GDI lists the installed families (under Wine: the host's fonts, which Wine finds
// through fontconfig). scripts/setup.sh installs a font for each of these scripts.
#include <gtest/gtest.h>

#include <string>

#include "ui/system_fonts.h"

namespace tessvane::ui {
namespace {

TEST(SystemFonts, ScriptsTheEmbeddedFontsLackComeFromAnInstalledFontThatHasThem) {
  const struct {
    const char* script;
    char32_t character;
  } cases[] = {
      {"Devanagari", U'\u0939'}, {"Tamil", U'\u0B95'}, {"Thai", U'\u0E44'}, {"CJK", U'\u62A5'}, {"Hangul", U'\uD55C'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const auto candidates = systemFontCandidates(c.character);
    bool drawn = false;
    std::string tried;
    for (const auto& face : candidates) {
      tried += " [" + face.family + face.file.string() + "]";
      const FontBytes font = loadSystemFont(face);
      if (!font.bytes.empty() && fontHasGlyph(font.bytes.data(), font.index, c.character)) {
        drawn = true;
        break;
      }
    }
    EXPECT_TRUE(drawn) << "none of these has the character:" << tried;
  }
}

TEST(SystemFonts, AFontThatIsNotThereGivesNoBytes) {
  // GDI would hand out another family's font for an unknown name; fontconfig's file does not exist.
  const FontFace missing[] = {{"/nonexistent/tessvane-missing.ttf", {}, 0}, {{}, "Tessvane Missing Family", 0}};
  for (const auto& face : missing) EXPECT_TRUE(loadSystemFont(face).bytes.empty()) << face.family;
}

}  // namespace
}  // namespace tessvane::ui
