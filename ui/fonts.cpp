/*
 * Bakes the ImGui font atlas and gives drawing code shaped lines and the atlas positions of their
 * glyphs. Two queues feed it: require() collects code points that ImGui's own fonts need, and
 * glyph() collects shaped glyphs the atlas lacks. build() drains both: it assigns pending
 * characters to fonts, clears the atlas, adds the font families, renews the face chains and has
 * placeGlyphs() pack and fill the texture. The order matters, since each step reads what the
 * earlier ones left behind. Face ids and, at an unchanged size, cached lines outlive a rebuild;
 * ImFont pointers do not.
 */
#include "ui/fonts.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <cassert>
#include <cstdio>
#include <cmath>
#include <limits>

#include "platform/text.h"
#include "ui/glyph_raster.h"

extern "C" {
extern const unsigned char tessvane_font_text[];
extern const unsigned char tessvane_font_text_end[];
extern const unsigned char tessvane_font_bold[];
extern const unsigned char tessvane_font_bold_end[];
extern const unsigned char tessvane_font_symbols[];
extern const unsigned char tessvane_font_symbols_end[];
extern const unsigned char tessvane_font_icons[];
extern const unsigned char tessvane_font_icons_end[];
}

namespace tessvane::ui {
namespace {

std::size_t sizeOf(const unsigned char* begin, const unsigned char* end) {
  return static_cast<std::size_t>(end - begin);
}

// ImGui takes a font's size as an int: the embedded fonts are a few megabytes and a system font file
// larger than that is never loaded.
int fontBytes(std::size_t size) {
  assert(size <= static_cast<std::size_t>(std::numeric_limits<int>::max()));
  return static_cast<int>(size);
}

// ASCII, the ellipsis and the replacement character. Text is drawn shaped, glyphs by index; Dear ImGui's
// own glyphs only measure what its text fields edit (drawn shaped over them) and draw the icons, so the
// atlas bakes few of them, and other characters when they are first used.
constexpr std::uint32_t kBaseRanges[] = {0x0020, 0x007E, 0x2026, 0x2026, 0xFFFD, 0xFFFD, 0};
// Symbols the program's texts use: ✓ ⚠ ✗ 🔒 📁 📄 (the dashes are in DejaVu).
constexpr std::uint32_t kSymbolRanges[] = {0x2713, 0x2713, 0x26A0, 0x26A0, 0x2717, 0x2717, 0x1F512, 0x1F512,
                                           0x1F4C1, 0x1F4C1, 0x1F4C4, 0x1F4C4, 0};
constexpr float kSymbolScale = 1.3f;
// search, cancel, delete, warning, check, info, error, help, folder, file, arrow_upward.
constexpr std::uint32_t kIconRanges[] = {0xE000, 0xE002, 0xE24D, 0xE24D, 0xE2C7, 0xE2C7, 0xE5C9, 0xE5CA,
                                         0xE5D8, 0xE5D8, 0xE872, 0xE872, 0xE887, 0xE887, 0xE88E, 0xE88E,
                                         0xE8B6, 0xE8B6, 0};

// Walks inclusive low/high pairs and stops at the first pair whose low end is 0, so every table
// needs that terminator.
bool inRanges(const std::uint32_t* ranges, char32_t c) {
  for (; ranges[0] != 0; ranges += 2) {
    if (c >= ranges[0] && c <= ranges[1]) return true;
  }
  return false;
}

}  // namespace

// The views point at string literals, so they stay valid for the program's life. The bytes are the
// three-byte UTF-8 form: U+E8B6 splits into 1110, 100010 and 110110, giving EE A2 B6. A code point
// added here must also be in kIconRanges, or no font bakes it.
std::string_view iconText(Icon icon) {
  switch (icon) {
    case Icon::None: return {};
    case Icon::Search: return "\xEE\xA2\xB6";    // U+E8B6
    case Icon::Cancel: return "\xEE\x97\x89";    // U+E5C9
    case Icon::Delete: return "\xEE\xA1\xB2";    // U+E872
    case Icon::Warning: return "\xEE\x80\x82";   // U+E002
    case Icon::Check: return "\xEE\x97\x8A";     // U+E5CA
    case Icon::Info: return "\xEE\xA2\x8E";      // U+E88E
    case Icon::Error: return "\xEE\x80\x80";     // U+E000
    case Icon::Question: return "\xEE\xA2\x87";  // U+E887
    case Icon::Folder: return "\xEE\x8B\x87";    // U+E2C7
    case Icon::File: return "\xEE\x89\x8D";      // U+E24D
  }
  return {};
}

// The order fixes the face ids: text 0, bold 1, symbols 2, icons 3. build() and buildChains() use
// these numbers directly, and system faces take the ids after them.
Fonts::Fonts() {
  const auto embed = [this](const unsigned char* begin, const unsigned char* end) {
    faces_.push_back(std::make_unique<ShapingFace>(begin, sizeOf(begin, end), 0));
  };
  embed(tessvane_font_text, tessvane_font_text_end);
  embed(tessvane_font_bold, tessvane_font_bold_end);
  embed(tessvane_font_symbols, tessvane_font_symbols_end);
  embed(tessvane_font_icons, tessvane_font_icons_end);
}
Fonts::~Fonts() = default;

void Fonts::require(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      ++i;
      continue;
    }
    const text::Decoded d = text::decode(utf8, i);
    const char32_t c = d.codePoint;
    i += d.length;
    // Each code point passes this test once, so drawing the same text every frame queues nothing
    // new, and a character that no font has is not searched for again. A bitset covers the BMP
    // cheaply; the rarer code points above it go in a set.
    if (c < 0x10000) {
      if (seenBmp_.test(c)) continue;
      seenBmp_.set(c);
    } else if (!seenOther_.insert(c).second) {
      continue;
    }
    // addFamily() supplies these fixed ranges itself, so queuing them would only cause a needless
    // rebuild.
    if (inRanges(kBaseRanges, c) || inRanges(kSymbolRanges, c) || inRanges(kIconRanges, c)) continue;
    pending_.insert(c);
  }
}

// Loads a system face on first use and keeps it. A failed load is kept too, as an entry with empty
// bytes, so it gives null each time without another attempt. ImGui's font configs and the shaping
// faces hold pointers into these bytes, so entries of loaded_ must not be erased or changed while
// those are in use.
const unsigned char* Fonts::faceData(const FontFace& face) {
  auto found = loaded_.find(face);
  if (found == loaded_.end()) {
    FontBytes font = loadSystemFont(face);
    LoadedFace loaded{std::move(font.bytes), font.index};
    found = loaded_.emplace(face, std::move(loaded)).first;
  }
  return found->second.bytes.empty() ? nullptr : found->second.bytes.data();
}

// The first font with the character wins: embedded text, then embedded symbols, then the system
// candidates in their given order. The sets filled here are kept across builds, because every
// build starts from an empty atlas and must add all earlier characters again.
void Fonts::assign(char32_t c) {
  if (fontHasGlyph(tessvane_font_text, 0, c)) {
    embeddedText_.insert(c);
    return;
  }
  if (fontHasGlyph(tessvane_font_symbols, 0, c)) {
    embeddedSymbols_.insert(c);
    return;
  }
  for (const auto& face : systemFontCandidates(c)) {
    const unsigned char* data = faceData(face);
    if (data != nullptr && fontHasGlyph(data, loaded_.at(face).index, c)) {
      systemChars_[face].insert(c);
      return;
    }
  }
  // No font has it: the replacement glyph stands in.
}

// Folds runs of consecutive characters into ImGui's pairs: {0x41, 0x42, 0x43, 0x50} becomes 0x41,
// 0x43, 0x50, 0x50, 0. ImGui keeps the pointer and reads it when the atlas is built, so the array
// lives in rangeStore_; growing that deque does not move the arrays already handed out.
const std::uint32_t* Fonts::ranges(const std::set<char32_t>& characters) {
  auto& out = rangeStore_.emplace_back();
  for (auto it = characters.begin(); it != characters.end();) {
    const char32_t first = *it;
    char32_t last = first;
    for (++it; it != characters.end() && *it == last + 1; ++it) last = *it;
    out.push_back(first);
    out.push_back(last);
  }
  out.push_back(0);
  return out.data();
}

ImFont* Fonts::addFamily(const unsigned char* regular, std::size_t regularSize, float size, bool withIcons,
                         const Theme& theme) {
  ImGuiIO& io = ImGui::GetIO();
  ImFontConfig config;
  // The bytes belong to the executable or to loaded_; the atlas would otherwise free them when
  // cleared.
  config.FontDataOwnedByAtlas = false;
  config.OversampleH = 2;
  config.OversampleV = 1;
  std::set<char32_t> base;
  for (const std::uint32_t* r = kBaseRanges; r[0] != 0; r += 2) {
    for (char32_t c = r[0]; c <= r[1]; ++c) base.insert(c);
  }
  base.insert(embeddedText_.begin(), embeddedText_.end());
  ImFont* font = io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(regular), fontBytes(regularSize),
                                                size, &config, ranges(base));
  ImFontConfig merge = config;
  // Merged fonts join the font added last, so the base font has to come first and nothing
  // unrelated may be added in between.
  merge.MergeMode = true;
  std::set<char32_t> symbols(embeddedSymbols_);
  // Taking only the low end works because each pair in kSymbolRanges is a single code point; a
  // wider pair would lose the rest.
  for (const std::uint32_t* r = kSymbolRanges; r[0] != 0; r += 2) symbols.insert(r[0]);
  // The symbol font draws its pictographs (📁 📄 🔒) well inside the em box, smaller than the letters
  // beside them; a larger size brings them to the text's height, still sitting on its baseline.
  ImFontConfig symbolsConfig = merge;
  // At size 20 the symbols are baked at 26 and moved down by 20 * 0.3 * 0.35 = 2.1 pixels.
  symbolsConfig.GlyphOffset = {0, size * (kSymbolScale - 1.0f) * 0.35f};
  io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(tessvane_font_symbols),
                                 fontBytes(sizeOf(tessvane_font_symbols, tessvane_font_symbols_end)),
                                 size * kSymbolScale, &symbolsConfig, ranges(symbols));
  for (const auto& [face, characters] : systemChars_) {
    ImFontConfig system = merge;
    // The entry exists and has bytes: assign() records a face in systemChars_ only after
    // faceData() has loaded it.
    const LoadedFace& loaded = loaded_.at(face);
    system.FontNo = loaded.index;
    const auto& bytes = loaded.bytes;
    io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes.data()), fontBytes(bytes.size()), size,
                                   &system, ranges(characters));
  }
  if (withIcons) {
    ImFontConfig icons = merge;
    const float iconSize = theme.px(theme.iconSize);
    // Centre the taller icon glyphs on the text's line.
    icons.GlyphOffset = {0, (size - iconSize) * 0.5f + iconSize * 0.35f};
    icons.GlyphMinAdvanceX = iconSize;
    io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(tessvane_font_icons),
                                   fontBytes(sizeOf(tessvane_font_icons, tessvane_font_icons_end)), iconSize,
                                   &icons, kIconRanges);
  }
  return font;
}

void Fonts::build(const Theme& theme) {
  // This fills the character sets that addFamily() reads, so it must precede the families.
  for (const char32_t c : pending_) assign(c);
  pending_.clear();

  ImGuiIO& io = ImGui::GetIO();
  // Clearing destroys the previous ImFont objects, so pointers taken from set() earlier are stale.
  // The range arrays go only afterwards, once no font refers to them.
  io.Fonts->Clear();
  rangeStore_.clear();
  const std::size_t textSize = sizeOf(tessvane_font_text, tessvane_font_text_end);
  const std::size_t boldSize = sizeOf(tessvane_font_bold, tessvane_font_bold_end);
  set_.text = addFamily(tessvane_font_text, textSize, theme.px(theme.textSize), true, theme);
  set_.bold = addFamily(tessvane_font_bold, boldSize, theme.px(theme.textSize), true, theme);
  set_.title = addFamily(tessvane_font_bold, boldSize, theme.px(theme.titleSize), false, theme);
  ImFontConfig large;
  large.FontDataOwnedByAtlas = false;
  set_.largeIcons = io.Fonts->AddFontFromMemoryTTF(
      const_cast<unsigned char*>(tessvane_font_icons),
      fontBytes(sizeOf(tessvane_font_icons, tessvane_font_icons_end)), theme.px(theme.dialogIconSize), &large,
      kIconRanges);
  // Must run before placeGlyphs(): on a size change it empties atlas_ and the glyph queue, which
  // would otherwise bring back glyphs of the old size. It also makes the test below true again, so
  // ASCII is queued afresh.
  buildChains(theme);
  if (atlas_.empty()) {
    // The shaped glyphs of ASCII in the text, bold and title fonts from the start, so that the first
    // frame draws its texts instead of waiting for the next build.
    const auto ascii = [this](std::uint16_t face, float size) {
      for (char32_t c = 0x20; c < 0x7F; ++c) {
        ShapedGlyph g;
        g.face = face;
        g.glyph = faces_[face]->nominalGlyph(c);
        g.size = size;
        // Glyph 0 is a font's missing-glyph entry, so there is nothing to queue for it.
        if (g.glyph != 0) pendingGlyphs_.insert(glyphKey(g));
      }
    };
    ascii(0, theme.px(theme.textSize));
    ascii(1, theme.px(theme.textSize));
    ascii(1, theme.px(theme.titleSize));
  }
  // Runs the atlas build itself, so every font must have been added by now.
  placeGlyphs();
  io.FontDefault = set_.text;
}

void Fonts::buildChains(const Theme& theme) {
  const float size = theme.px(theme.textSize);
  if (size != shapedAtSize_) {
    // Lines shaped at another size are of no use any more, nor are their glyphs.
    for (auto& generation : cache_) generation.clear();
    cacheBytes_[0] = cacheBytes_[1] = 0;
    atlas_.clear();
    pendingGlyphs_.clear();
    shapedAtSize_ = size;
  }
  const auto chain = [&](std::uint16_t face, float fontSize, bool withIcons) {
    FaceChain c;
    c.faces.push_back({face, faces_[face].get()});
    // The scale and offset repeat those addFamily() gives ImGui. Text fields are measured with
    // ImGui's glyphs but drawn shaped, so the two places must change together.
    c.faces.push_back({2, faces_[2].get(), kSymbolScale, fontSize * (kSymbolScale - 1.0f) * 0.35f});
    if (withIcons) {
      const float iconSize = theme.px(theme.iconSize);
      // The last two values bound the BMP's Private Use Area, where the icon code points lie.
      c.faces.push_back({3, faces_[3].get(), iconSize / fontSize, (fontSize - iconSize) * 0.5f + iconSize * 0.35f,
                         0xE000, 0xF8FF});
    }
    c.fallback = [this](char32_t character) { return systemFaceFor(character); };
    return c;
  };
  textChain_ = chain(0, size, true);
  boldChain_ = chain(1, size, true);
  titleChain_ = chain(1, theme.px(theme.titleSize), false);
}

// Picks the system face for a character the chain's own faces cannot supply, and remembers the
// answer, null included, so the system is asked at most once per character. The result points into
// systemEntries_, a deque that only grows at its end, so it stays valid as faces are added.
const ChainFace* Fonts::systemFaceFor(char32_t c) {
  if (const auto found = fallbackOf_.find(c); found != fallbackOf_.end()) return found->second;
  const ChainFace* chosen = nullptr;
  // A font already in use is asked first: a script's next letter is most likely in the font of its
  // first, and asking the system costs far more.
  for (const auto& entry : systemEntries_) {
    if (entry.face->hasGlyph(c)) {
      chosen = &entry;
      break;
    }
  }
  if (chosen == nullptr) {
    for (const auto& candidate : systemFontCandidates(c)) {
      auto id = systemFaceIds_.find(candidate);
      if (id == systemFaceIds_.end()) {
        const unsigned char* data = faceData(candidate);
        // Face ids are 16 bits wide, both here and in glyphKey(), so no face is added beyond that
        // range.
        if (data == nullptr || faces_.size() >= std::numeric_limits<std::uint16_t>::max()) continue;
        const LoadedFace& loaded = loaded_.at(candidate);
        auto face = std::make_unique<ShapingFace>(loaded.bytes.data(), loaded.bytes.size(), loaded.index);
        if (!face->valid()) continue;
        const auto faceId = static_cast<std::uint16_t>(faces_.size());
        faces_.push_back(std::move(face));
        ChainFace entry{faceId, faces_.back().get()};
        entry.sameEm = true;
        systemEntries_.push_back(entry);
        id = systemFaceIds_.emplace(candidate, faceId).first;
      }
      const ShapingFace& face = *faces_[id->second];
      if (face.hasGlyph(c)) {
        // systemFaceIds_ gives only the id; this finds the matching entry, whose address is what
        // callers keep.
        for (const auto& entry : systemEntries_) {
          if (entry.id == id->second) chosen = &entry;
        }
        break;
      }
    }
  }
  fallbackOf_.emplace(c, chosen);
  return chosen;
}

// Any font other than bold and title, null included, is shaped as regular text; shape() makes the
// same choice for its key.
const FaceChain& Fonts::chainOf(ImFont* font) const {
  if (font == set_.bold) return boldChain_;
  if (font == set_.title) return titleChain_;
  return textChain_;
}

const ShapedLine& Fonts::shape(ImFont* font, std::string_view text) {
  // Each generation holds about this much; the lines on screen fit many times over.
  constexpr std::size_t kGenerationBytes = 2u << 20;
  key_.clear();
  // The letter keeps the same text in different fonts apart. It stands in for the ImFont pointer,
  // which changes with each build while the cached lines remain.
  key_.push_back(font == set_.bold ? 'b' : font == set_.title ? 't' : 'r');
  key_.append(text);
  if (const auto found = cache_[0].find(key_); found != cache_[0].end()) return found->second;
  ShapedLine line;
  if (auto older = cache_[1].find(key_); older != cache_[1].end()) {
    // The line is moved out before the swap below, which discards whatever is left in the older
    // generation.
    line = std::move(older->second);
    cache_[1].erase(older);
  } else {
    line = shaper_.shape(text, chainOf(font), font != nullptr ? font->FontSize : shapedAtSize_);
  }
  const std::size_t bytes = line.memoryBytes() + key_.size() + 64;
  // With 2,097,000 bytes held, a line of 400 would pass the limit of 2,097,152, so the newer
  // generation becomes the older one and the line starts a fresh one. A line larger than the limit
  // is still stored.
  if (cacheBytes_[0] + bytes > kGenerationBytes) {
    cache_[1] = std::move(cache_[0]);
    cacheBytes_[1] = cacheBytes_[0];
    cache_[0] = {};
    cacheBytes_[0] = 0;
  }
  cacheBytes_[0] += bytes;
  return cache_[0].emplace(key_, std::move(line)).first->second;
}

// Packs glyph index, face id and size in quarter pixels into bits 32-63, 16-31 and 0-15. Glyph 5
// of face 1 at 16.25 gives size 65 and key 0x500010041. Sizes that round to the same quarter share
// one bitmap. placeGlyphs() unpacks the same layout.
std::uint64_t Fonts::glyphKey(const ShapedGlyph& glyph) {
  const auto size = static_cast<std::uint64_t>(std::lround(glyph.size * 4.0f)) & 0xFFFF;
  return (static_cast<std::uint64_t>(glyph.glyph) << 32) | (static_cast<std::uint64_t>(glyph.face) << 16) | size;
}

const Fonts::AtlasGlyph* Fonts::glyph(const ShapedGlyph& glyph) {
  const std::uint64_t key = glyphKey(glyph);
  if (const auto found = atlas_.find(key); found != atlas_.end()) return &found->second;
  // placeGlyphs() indexes faces_ with this id unchecked, so an id out of range must not enter the
  // queue.
  if (glyph.face < faces_.size()) pendingGlyphs_.insert(key);
  return nullptr;
}

void Fonts::placeGlyphs() {
  ImGuiIO& io = ImGui::GetIO();
  struct Placed {
    std::uint64_t key;
    const ShapingFace* face;
    std::uint32_t glyph;
    float scale;
    GlyphBox box;
    int rect;
  };
  std::vector<Placed> placed;
  std::unordered_set<std::uint64_t> keys(std::move(pendingGlyphs_));
  pendingGlyphs_.clear();
  // Glyphs already held are placed again as well, since clearing the atlas dropped their
  // rectangles and pixels. Pointers returned by glyph() end here.
  for (const auto& [key, unused] : atlas_) keys.insert(key);
  atlas_.clear();
  for (const std::uint64_t key : keys) {
    const auto glyphIndex = static_cast<std::uint32_t>(key >> 32);
    const auto faceId = static_cast<std::size_t>((key >> 16) & 0xFFFF);
    const float size = static_cast<float>(key & 0xFFFF) / 4.0f;
    const ShapingFace* face = faces_[faceId].get();
    const float scale = face->scaleForPixelHeight(size);
    const GlyphBox box = glyphBox(face->data(), face->index(), glyphIndex, scale);
    if (box.width() <= 0 || box.height() <= 0) {
      // The empty entry lets glyph() find the key; without it a space would be queued on every
      // draw and rebuildNeeded() would stay true.
      atlas_.emplace(key, AtlasGlyph{0, 0, 0, 0, 0, 0, 0, 0});  // nothing to draw (a space)
      continue;
    }
    // A pixel of room on the right and below, so that filtering never reads a neighbour.
    placed.push_back({key, face, glyphIndex, scale, box, io.Fonts->AddCustomRectRegular(box.width() + 1, box.height() + 1)});
  }
  // Rectangles have positions, and the texture has pixels, only after this call, hence the two
  // passes.
  io.Fonts->Build();
  unsigned char* pixels = io.Fonts->TexPixelsAlpha8;
  const int stride = io.Fonts->TexWidth;
  const ImVec2 uvScale = io.Fonts->TexUvScale;
  for (const auto& p : placed) {
    const ImFontAtlasCustomRect* rect = io.Fonts->GetCustomRectByIndex(p.rect);
    // A glyph skipped here stays out of atlas_, so glyph() returns null and queues it again when
    // asked.
    if (pixels == nullptr || !rect->IsPacked()) continue;
    rasteriseGlyph(p.face->data(), p.face->index(), p.glyph, p.scale, pixels + rect->Y * stride + rect->X, p.box,
                   stride);
    const auto u0 = static_cast<float>(rect->X);
    const auto v0 = static_cast<float>(rect->Y);
    // The texture coordinates leave out the spare pixel: a box 8 wide at X 100 in a texture 512
    // wide spans 100/512 to 108/512.
    atlas_.emplace(p.key, AtlasGlyph{static_cast<float>(p.box.x0), static_cast<float>(p.box.y0),
                                     static_cast<float>(p.box.x1), static_cast<float>(p.box.y1), u0 * uvScale.x,
                                     v0 * uvScale.y, (u0 + static_cast<float>(p.box.width())) * uvScale.x,
                                     (v0 + static_cast<float>(p.box.height())) * uvScale.y});
  }
}

}  // namespace tessvane::ui
