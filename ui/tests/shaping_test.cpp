#include "ui/shaping.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tessvane::ui {
namespace {

// Fonts of Debian's packages that scripts/setup.sh installs.
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDevanagari = "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf";
constexpr const char* kTamil = "/usr/share/fonts/truetype/lohit-tamil/Lohit-Tamil.ttf";
constexpr const char* kThai = "/usr/share/fonts/truetype/tlwg/Garuda.ttf";
constexpr const char* kCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

struct LoadedFont {
  std::vector<unsigned char> bytes;
  std::unique_ptr<ShapingFace> face;
};

const ShapingFace& fontFile(const std::string& path) {
  static std::map<std::string, LoadedFont> loaded;
  auto& font = loaded[path];
  if (!font.face) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto size = static_cast<std::streamoff>(in.tellg());
    font.bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(font.bytes.data()), static_cast<std::streamsize>(font.bytes.size()));
    font.face = std::make_unique<ShapingFace>(font.bytes.data(), font.bytes.size(), 0);
  }
  return *font.face;
}

FaceChain chainOf(std::initializer_list<const char*> files) {
  FaceChain chain;
  std::uint16_t id = 0;
  for (const char* file : files) chain.faces.push_back({id++, &fontFile(file)});
  return chain;
}

#ifndef _WIN32
std::vector<std::uint32_t> glyphsOf(const ShapedLine& line) {
  std::vector<std::uint32_t> out;
  for (const auto& g : line.glyphs) out.push_back(g.glyph);
  return out;
}

// HarfBuzz's own command line on the same font and text: the glyph indices in visual order.
std::vector<std::uint32_t> hbShape(const std::string& font, const std::string& text, const char* direction) {
  std::string command = "hb-shape --no-glyph-names --no-positions --no-clusters";
  if (direction != nullptr) command += std::string(" --direction=") + direction;
  command += " '" + font + "' '" + text + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[512];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get()) != nullptr) output += buffer;
  // [12|34|56]
  std::vector<std::uint32_t> glyphs;
  const std::size_t open = output.find('[');
  if (open == std::string::npos) return glyphs;
  for (std::size_t at = open + 1; at < output.size() && output[at] != ']';) {
    std::size_t used = 0;
    glyphs.push_back(static_cast<std::uint32_t>(std::stoul(output.substr(at), &used)));
    at += used;
    if (at < output.size() && output[at] == '|') ++at;
  }
  return glyphs;
}

bool haveReference() {
  return std::system("hb-shape --version >/dev/null 2>&1") == 0 && std::filesystem::exists(kDevanagari) &&
         std::filesystem::exists(kThai) && std::filesystem::exists(kTamil);
}

struct Piece {
  const char* text;
  const char* direction;  // for hb-shape; null: its own guess
};

TEST(Shaping, GlyphsAreHarfBuzzsOwnInVisualOrder) {
  if (!haveReference()) GTEST_SKIP() << "hb-shape (libharfbuzz-bin) or the script fonts are not installed";
  const struct {
    const char* font;
    const char* text;
    std::vector<Piece> visual;  // the pieces hb-shape shapes, left to right on screen
  } cases[] = {
      // Joined Arabic forms, right to left.
      {kDejaVu, "مشروع", {{"مشروع", nullptr}}},
      {kDejaVu, "تقرير_نهائي", {{"تقرير_نهائي", nullptr}}},
      // Hebrew reads right to left, its digits left to right.
      {kDejaVu, "שלום 2024", {{"2024", "ltr"}, {"שלום ", "rtl"}}},
      // A right-to-left name holding Latin: the Latin word keeps its order.
      {kDejaVu, "גרסה final", {{"final", "ltr"}, {"גרסה ", "rtl"}}},
      // A left-to-right name holding Arabic.
      {kDejaVu, "report مشروع.txt", {{"report ", "ltr"}, {"مشروع", "rtl"}, {".txt", "ltr"}}},
      // A path: its components left to right, drive first, each laid out in its own direction.
      {kDejaVu, "C:\\Users\\مشروع\\2024\\report.txt",
       {{"C:", "ltr"}, {"\\", "ltr"}, {"Users", "ltr"}, {"\\", "ltr"}, {"مشروع", "rtl"}, {"\\", "ltr"},
        {"2024", "ltr"}, {"\\", "ltr"}, {"report.txt", "ltr"}}},
      {kDejaVu, "D:/שלום/עולם", {{"D:", "ltr"}, {"/", "ltr"}, {"שלום", "rtl"}, {"/", "ltr"}, {"עולם", "rtl"}}},
      // Devanagari: conjuncts and the i-sign drawn before its consonant.
      {kDevanagari, "हिन्दी", {{"हिन्दी", nullptr}}},
      {kDevanagari, "क्षत्रिय", {{"क्षत्रिय", nullptr}}},
      // Tamil vowel signs drawn before (ெ ே ை) and around (ொ ோ ௌ) their consonant.
      {kTamil, "இல்லை", {{"இல்லை", nullptr}}},
      {kTamil, "சேமி", {{"சேமி", nullptr}}},
      {kTamil, "கோப்பு", {{"கோப்பு", nullptr}}},
      {kTamil, "கௌ", {{"கௌ", nullptr}}},
      {kTamil, "ரத்துசெய்", {{"ரத்துசெய்", nullptr}}},
      // Thai: vowels above and below, a leading vowel.
      {kThai, "ภาษาไทย", {{"ภาษาไทย", nullptr}}},
      {kThai, "ที่นี่", {{"ที่นี่", nullptr}}},
  };
  Shaper shaper;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::uint32_t> expected;
    for (const auto& piece : c.visual) {
      const auto glyphs = hbShape(c.font, piece.text, piece.direction);
      expected.insert(expected.end(), glyphs.begin(), glyphs.end());
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(glyphsOf(shaper.shape(c.text, chainOf({c.font}), 16)), expected);
  }
}

TEST(Shaping, ScriptsMissingFromTheFirstFontComeFromTheNextThatHasThem) {
  if (!haveReference()) GTEST_SKIP() << "hb-shape (libharfbuzz-bin) or the script fonts are not installed";
  Shaper shaper;
  const FaceChain chain = chainOf({kDejaVu, kDevanagari, kThai});
  const std::string text = "files हिन्दी ไทย.txt";
  const ShapedLine line = shaper.shape(text, chain, 16);
  std::vector<std::uint32_t> expected;
  for (const auto& [font, piece] : std::vector<std::pair<const char*, const char*>>{
           {kDejaVu, "files "}, {kDevanagari, "हिन्दी "}, {kThai, "ไทย."}, {kDejaVu, "txt"}}) {
    const auto glyphs = hbShape(font, piece, "ltr");
    expected.insert(expected.end(), glyphs.begin(), glyphs.end());
  }
  EXPECT_EQ(glyphsOf(line), expected);
  // The faces by run: DejaVu, then Lohit (the space after the word stays with it), then Garuda (with the
  // full stop), then DejaVu for the Latin letters.
  std::vector<std::uint16_t> faces;
  for (const auto& g : line.glyphs) {
    if (faces.empty() || faces.back() != g.face) faces.push_back(g.face);
  }
  EXPECT_EQ(faces, (std::vector<std::uint16_t>{0, 1, 2, 0}));
}
#endif

TEST(Shaping, VisualOrderOfMixedDirections) {
  // bidiLevels of one paragraph: the base direction comes from its first strong character.
  const struct {
    std::u32string text;
    std::vector<std::uint8_t> levels;
  } cases[] = {
      {U"abc", {0, 0, 0}},
      {U"שלום", {1, 1, 1, 1}},
      {U"שלום 12", {1, 1, 1, 1, 1, 2, 2}},
      {U"abc שלום", {0, 0, 0, 0, 1, 1, 1, 1}},
      {U"אב cd", {1, 1, 1, 2, 2}},
      {U"12 abc", {0, 0, 0, 0, 0, 0}},
      {U"مشروع 2024 ", {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bidiLevels(c.text), c.levels) << std::string(c.text.begin(), c.text.end()).size();
  }
}

// Where the caret goes and what a selection covers, on a line of mixed directions; offsets are always
// those of the text as stored.
TEST(Shaping, CaretAndSelectionFollowTheLogicalText) {
  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans is not installed";
  Shaper shaper;
  const std::string text = "ab \xD7\xA9\xD7\x9C";  // "ab של": Latin, then Hebrew
  const ShapedLine line = shaper.shape(text, chainOf({kDejaVu}), 16);
  const std::size_t shin = 3;
  const std::size_t lamed = 5;
  ASSERT_EQ(line.clusterStarts, (std::vector<std::uint32_t>{0, 1, 2, 3, 5}));
  // Hebrew's first letter is its rightmost: the caret before it is at the line's right end, and the
  // caret at the text's end is left of the Hebrew word, next to the space.
  EXPECT_FLOAT_EQ(line.caretX(shin), line.width);
  EXPECT_LT(line.caretX(lamed), line.caretX(shin));
  EXPECT_LT(line.caretX(text.size()), line.caretX(lamed));
  EXPECT_GT(line.caretX(text.size()), line.caretX(2));
  // A click just inside the right end lands before the first Hebrew letter; just right of the space,
  // after the last one.
  EXPECT_EQ(line.offsetAt(line.width - 0.5f), shin);
  EXPECT_EQ(line.offsetAt(line.caretX(text.size()) + 0.5f), text.size());
  EXPECT_EQ(line.offsetAt(-5), 0u);
  // Moving by cluster in logical order.
  EXPECT_EQ(line.nextBoundary(2), shin);
  EXPECT_EQ(line.nextBoundary(shin), lamed);
  EXPECT_EQ(line.nextBoundary(lamed), text.size());
  EXPECT_EQ(line.previousBoundary(lamed), shin);
  // Selecting "b ש" (logical) covers two pieces on screen: "b " on the left, ש at the right end.
  const auto spans = line.selectionSpans(1, lamed);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_FLOAT_EQ(spans[0].first, line.caretX(1));
  EXPECT_FLOAT_EQ(spans[0].second, line.caretX(text.size()));  // the space's right edge: the Hebrew word's left
  EXPECT_FLOAT_EQ(spans[1].second, line.width);
}

TEST(Shaping, ClustersAreNeverSplit) {
  if (!std::filesystem::exists(kDevanagari)) GTEST_SKIP() << "Lohit Devanagari is not installed";
  Shaper shaper;
  // क्ष: three code points, one conjunct; ि before its consonant.
  const std::string text = "क्षत्रिय";
  const ShapedLine line = shaper.shape(text, chainOf({kDevanagari}), 16);
  const auto clusters = line.clusters();
  float total = 0;
  for (const auto& c : clusters) {
    total += c.advance;
    EXPECT_GT(c.advance, 0) << c.begin;
  }
  EXPECT_FLOAT_EQ(total, line.width);
  EXPECT_LT(clusters.size(), 8u);  // fewer clusters than code points
  EXPECT_EQ(clusters.front().begin, 0u);
}

TEST(Shaping, CjkFromACollection) {
  if (!std::filesystem::exists(kCjk)) GTEST_SKIP() << "Noto Sans CJK is not installed";
  Shaper shaper;
  const ShapedLine line = shaper.shape("报告.txt", chainOf({kDejaVu, kCjk}), 16);
  ASSERT_EQ(line.glyphs.size(), 6u);
  EXPECT_EQ(line.glyphs[0].face, 1);
  EXPECT_EQ(line.glyphs[1].face, 1);
  EXPECT_NE(line.glyphs[0].glyph, 0u);
  EXPECT_EQ(line.glyphs[2].face, 1);  // punctuation stays with the run before it
  EXPECT_EQ(line.glyphs[3].face, 0);  // Latin from the first font
}

}  // namespace
}  // namespace tessvane::ui
