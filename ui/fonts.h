// The fonts of the window: DejaVu Sans for text, Symbola for the symbols DejaVu lacks, Material Icons
// for the standard icons, all embedded at build time; system fonts for other scripts. The atlas holds
// only the glyphs the texts use: drawing code reports its texts through require(), and characters no
// font of the atlas has yet are looked up and baked in by the next build, before the next frame.
#pragma once

#include <bitset>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "ui/controls.h"
#include "ui/system_fonts.h"
#include "ui/theme.h"

struct ImFont;

namespace tessvane::ui {

struct FontSet {
  ImFont* text = nullptr;         // theme text size, with symbols and inline icons
  ImFont* bold = nullptr;         // text size, bold (dialog titles)
  ImFont* title = nullptr;        // card titles
  ImFont* largeIcons = nullptr;   // dialog icons
};

// UTF-8 of an icon's glyph in the Material Icons font (empty for Icon::None).
[[nodiscard]] std::string_view iconText(Icon icon);
inline constexpr std::string_view kIconUp = "\xEE\x97\x98";  // arrow_upward, for the pickers

class Fonts {
 public:
  Fonts();
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  // (Re)builds the atlas of the current ImGui context; the renderer's texture must be recreated after.
  void build(const Theme& theme);
  [[nodiscard]] const FontSet& set() const { return set_; }

  void require(std::string_view utf8);
  [[nodiscard]] bool rebuildNeeded() const { return !pending_.empty(); }

 private:
  struct LoadedFace {
    std::vector<unsigned char> bytes;
  };
  void assign(char32_t c);
  const unsigned char* faceData(const FontFace& face);
  ImFont* addFamily(const unsigned char* regular, std::size_t regularSize, float size, bool withIcons,
                    const Theme& theme);
  const std::uint32_t* ranges(const std::set<char32_t>& characters);

  FontSet set_;
  std::bitset<0x10000> seenBmp_;
  std::set<char32_t> seenOther_;
  std::set<char32_t> pending_;
  std::set<char32_t> embeddedText_;    // needed characters DejaVu has (beyond the base ranges)
  std::set<char32_t> embeddedSymbols_; // needed characters Symbola has
  std::map<FontFace, std::set<char32_t>> systemChars_;
  std::map<FontFace, LoadedFace> loaded_;
  std::deque<std::vector<std::uint32_t>> rangeStore_;
};

}  // namespace tessvane::ui
