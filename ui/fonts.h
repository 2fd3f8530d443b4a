// The fonts of the window: DejaVu Sans for text, Symbola for the symbols DejaVu lacks, Material Icons
// for the standard icons, all embedded at build time; system fonts for other scripts. The atlas holds
// only the glyphs the texts use: drawing code reports its texts through require(), and characters no
// font of the atlas has yet are looked up and baked in by the next build, before the next frame.
//
// Names and messages are drawn shaped (ui/shaping.h): shape() gives a text's glyphs by face and index,
// and glyph() where the atlas holds one; a glyph it lacks is rasterised by the next build, as a
// character is. Shaped lines are kept for the texts drawn lately, so that a row costs its shaping once.
#pragma once

#include <bitset>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ui/controls.h"
#include "ui/shaping.h"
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
  [[nodiscard]] bool rebuildNeeded() const { return !pending_.empty() || !pendingGlyphs_.empty(); }

  // The text shaped with the faces of `font` (one of set()'s) at its size. The reference holds until the
  // next call.
  const ShapedLine& shape(ImFont* font, std::string_view text);
  // Where the atlas holds a shaped glyph; null until the next build when it does not yet.
  struct AtlasGlyph {
    float x0, y0, x1, y1;  // from the pen position on the baseline, pixels
    float u0, v0, u1, v1;
  };
  const AtlasGlyph* glyph(const ShapedGlyph& glyph);
  // Memory held by kept shaped lines, for the benchmarks.
  [[nodiscard]] std::size_t shapedBytes() const { return cacheBytes_[0] + cacheBytes_[1]; }

 private:
  struct LoadedFace {
    std::vector<unsigned char> bytes;
    int index = 0;  // the face's in `bytes`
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

  // Shaping.
  const ChainFace* systemFaceFor(char32_t c);
  const FaceChain& chainOf(ImFont* font) const;
  void buildChains(const Theme& theme);
  void placeGlyphs();
  std::vector<std::unique_ptr<ShapingFace>> faces_;  // by id: text, bold, symbols, icons, then system faces
  std::map<FontFace, std::uint16_t> systemFaceIds_;
  std::deque<ChainFace> systemEntries_;
  std::unordered_map<char32_t, const ChainFace*> fallbackOf_;
  FaceChain textChain_, boldChain_, titleChain_;
  Shaper shaper_;
  float shapedAtSize_ = 0;
  // Two generations of shaped lines: the older is dropped when the newer is full, and a line found
  // in the older moves to the newer.
  std::unordered_map<std::string, ShapedLine> cache_[2];
  std::size_t cacheBytes_[2] = {0, 0};
  std::string key_;
  static std::uint64_t glyphKey(const ShapedGlyph& glyph);
  std::unordered_map<std::uint64_t, AtlasGlyph> atlas_;
  std::unordered_set<std::uint64_t> pendingGlyphs_;
  std::vector<int> glyphRects_;
};

}  // namespace tessvane::ui
