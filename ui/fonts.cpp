#include "ui/fonts.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <cassert>
#include <fstream>
#include <limits>

#include "platform/text.h"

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

// Latin, Latin-1, Latin Extended-A, Greek and Cyrillic, general punctuation, the arrows a move's log
// uses (← →) and the replacement character: baked from the start so that ordinary texts never wait for
// a rebuild.
constexpr std::uint32_t kBaseRanges[] = {0x0020, 0x017F, 0x0370, 0x03FF, 0x0400, 0x04FF,
                                         0x2000, 0x206F, 0x2190, 0x2192, 0xFFFD, 0xFFFD, 0};
// Symbols the program's texts use: ✓ ⚠ ✗ 🔒 📁 📄 (the dashes are in DejaVu).
constexpr std::uint32_t kSymbolRanges[] = {0x2713, 0x2713, 0x26A0, 0x26A0, 0x2717, 0x2717, 0x1F512, 0x1F512,
                                           0x1F4C1, 0x1F4C1, 0x1F4C4, 0x1F4C4, 0};
constexpr float kSymbolScale = 1.3f;
// search, cancel, delete, warning, check, info, error, help, folder, file, arrow_upward.
constexpr std::uint32_t kIconRanges[] = {0xE000, 0xE002, 0xE24D, 0xE24D, 0xE2C7, 0xE2C7, 0xE5C9, 0xE5CA,
                                         0xE5D8, 0xE5D8, 0xE872, 0xE872, 0xE887, 0xE887, 0xE88E, 0xE88E,
                                         0xE8B6, 0xE8B6, 0};

bool inRanges(const std::uint32_t* ranges, char32_t c) {
  for (; ranges[0] != 0; ranges += 2) {
    if (c >= ranges[0] && c <= ranges[1]) return true;
  }
  return false;
}

}  // namespace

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

Fonts::Fonts() = default;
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
    if (c < 0x10000) {
      if (seenBmp_.test(c)) continue;
      seenBmp_.set(c);
    } else if (!seenOther_.insert(c).second) {
      continue;
    }
    if (inRanges(kBaseRanges, c) || inRanges(kSymbolRanges, c) || inRanges(kIconRanges, c)) continue;
    pending_.insert(c);
  }
}

const unsigned char* Fonts::faceData(const FontFace& face) {
  auto found = loaded_.find(face);
  if (found == loaded_.end()) {
    LoadedFace loaded;
    std::ifstream in(face.file, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    // ImGui takes a font's size as an int: a larger file is no font it can use.
    if (size > 0 && size <= std::numeric_limits<int>::max()) {
      loaded.bytes.resize(static_cast<std::size_t>(size));
      in.seekg(0);
      in.read(reinterpret_cast<char*>(loaded.bytes.data()), size);
      if (!in) loaded.bytes.clear();
    }
    found = loaded_.emplace(face, std::move(loaded)).first;
  }
  return found->second.bytes.empty() ? nullptr : found->second.bytes.data();
}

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
    if (data != nullptr && fontHasGlyph(data, face.index, c)) {
      systemChars_[face].insert(c);
      return;
    }
  }
  // No font has it: the replacement glyph stands in.
}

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
  merge.MergeMode = true;
  std::set<char32_t> symbols(embeddedSymbols_);
  for (const std::uint32_t* r = kSymbolRanges; r[0] != 0; r += 2) symbols.insert(r[0]);
  // The symbol font draws its pictographs (📁 📄 🔒) well inside the em box, smaller than the letters
  // beside them; a larger size brings them to the text's height, still sitting on its baseline.
  ImFontConfig symbolsConfig = merge;
  symbolsConfig.GlyphOffset = {0, size * (kSymbolScale - 1.0f) * 0.35f};
  io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(tessvane_font_symbols),
                                 fontBytes(sizeOf(tessvane_font_symbols, tessvane_font_symbols_end)),
                                 size * kSymbolScale, &symbolsConfig, ranges(symbols));
  for (const auto& [face, characters] : systemChars_) {
    ImFontConfig system = merge;
    system.FontNo = face.index;
    const auto& bytes = loaded_.at(face).bytes;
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
  for (const char32_t c : pending_) assign(c);
  pending_.clear();

  ImGuiIO& io = ImGui::GetIO();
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
  io.Fonts->Build();
  io.FontDefault = set_.text;
}

}  // namespace tessvane::ui
