#include "ui/shaping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
constexpr const char* kSymbola = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";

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
      // Hebrew with digits: the number keeps its order and stands left of the word before it.
      {kDejaVu, "דוח 2024", {{"2024", "ltr"}, {"דוח ", "rtl"}}},
      // A name is a left-to-right paragraph, as Explorer lays it out: an Arabic name's extension stays
      // at its right end, and a name that starts right to left and goes on in Latin reads on to the
      // right.
      {kDejaVu, "تقرير نهائي.txt", {{"تقرير نهائي", "rtl"}, {".txt", "ltr"}}},
      {kDejaVu, "مشروع 2024.txt", {{"2024", "ltr"}, {"مشروع ", "rtl"}, {".txt", "ltr"}}},
      {kDejaVu, "גרסה final", {{"גרסה", "rtl"}, {" final", "ltr"}}},
      {kDejaVu, "تقرير v2 final.txt", {{"تقرير", "rtl"}, {" v2 final.txt", "ltr"}}},
      // A left-to-right name holding Arabic.
      {kDejaVu, "report مشروع.txt", {{"report ", "ltr"}, {"مشروع", "rtl"}, {".txt", "ltr"}}},
      // A path: its components left to right, drive first, each laid out in its own direction.
      {kDejaVu, "C:\\Users\\…\\مشروع\\2024\\report.txt",
       {{"C:", "ltr"}, {"\\", "ltr"}, {"Users", "ltr"}, {"\\", "ltr"}, {"…", "ltr"}, {"\\", "ltr"},
        {"مشروع", "rtl"}, {"\\", "ltr"}, {"2024", "ltr"}, {"\\", "ltr"}, {"report.txt", "ltr"}}},
      // A folder whose Arabic name holds digits and Latin, inside a path.
      {kDejaVu, "D:\\مشروع 2024 final\\a.txt",
       {{"D:", "ltr"}, {"\\", "ltr"}, {"2024", "ltr"}, {"مشروع ", "rtl"}, {" final", "ltr"}, {"\\", "ltr"},
        {"a.txt", "ltr"}}},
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

// Digits and punctuation take the face of the text they stand in, not that of a symbol before them: a
// row's folder icon comes from a fallback font, its "[262 chars]" from the text font.
TEST(Shaping, NeutralCharactersAfterASymbolGoBackToTheTextFont) {
  if (!std::filesystem::exists(kDejaVu) || !std::filesystem::exists(kSymbola) || !std::filesystem::exists(kDevanagari)) {
    GTEST_SKIP() << "DejaVu Sans, Symbola or Lohit Devanagari is not installed";
  }
  Shaper shaper;
  const FaceChain chain = chainOf({kDejaVu, kSymbola, kDevanagari});
  const struct {
    const char* text;
    std::vector<std::uint16_t> faces;  // by run
  } cases[] = {
      {"\xF0\x9F\x93\x81 [262 chars]", {1, 0}},
      // Inside a script's text they stay with that script's face.
      {"\xE0\xA4\xB9\xE0\xA4\xBF 12 \xE0\xA4\xB9\xE0\xA4\xBF", {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ShapedLine line = shaper.shape(c.text, chain, 16);
    std::vector<std::uint16_t> faces;
    for (const auto& g : line.glyphs) {
      if (faces.empty() || faces.back() != g.face) faces.push_back(g.face);
    }
    EXPECT_EQ(faces, c.faces);
  }
}

TEST(Shaping, VisualOrderOfMixedDirections) {
  // bidiLevels of one name: a left-to-right paragraph whatever its first letter, right-to-left writing
  // at odd levels, numbers inside it at the even level above.
  const struct {
    std::u32string text;
    std::vector<std::uint8_t> levels;
  } cases[] = {
      {U"abc", {0, 0, 0}},
      {U"שלום", {1, 1, 1, 1}},
      {U"שלום 12", {1, 1, 1, 1, 1, 2, 2}},
      {U"abc שלום", {0, 0, 0, 0, 1, 1, 1, 1}},
      // The space between a right-to-left word and a Latin one belongs to the paragraph.
      {U"אב cd", {1, 1, 0, 0, 0}},
      {U"12 abc", {0, 0, 0, 0, 0, 0}},
      // Trailing white space goes back to the paragraph's level.
      {U"مشروع 2024 ", {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 0}},
      // The extension of an Arabic name is left to right, at its right end.
      {U"تقرير.txt", {1, 1, 1, 1, 1, 0, 0, 0, 0}},
      {U"12 אב", {0, 0, 0, 1, 1}},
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

// Where a position that has two places on screen draws its caret: after the character the caret last
// passed over (typing, moving forward), before the one it passed moving back, at the line's ends for Home
// and End; and where a click puts it.
TEST(Shaping, CaretIsDrawnBesideTheCharacterItPassed) {
  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans is not installed";
  Shaper shaper;
  enum Edge { kLeft, kRight };
  struct At {
    std::size_t character;  // byte offset of a character whose edge the caret is at
    Edge edge;
  };
  const struct {
    const char* text;
    std::size_t offset;
    CaretSide side;
    At expected;
  } cases[] = {
      // "ab של": the Hebrew word at the right end, its first letter rightmost.
      {"ab של", 3, CaretSide::AfterPrevious, {2, kRight}},  // typed the space: beside it
      {"ab של", 3, CaretSide::BeforeNext, {3, kRight}},     // came back over ש: at its right
      {"ab של", 5, CaretSide::AfterPrevious, {3, kLeft}},
      {"ab של", 7, CaretSide::AfterPrevious, {5, kLeft}},   // the end: left of ל, by the space
      {"ab של", 7, CaretSide::BeforeNext, {5, kLeft}},      // nothing after: the same place
      {"ab של", 7, CaretSide::LineEnd, {3, kRight}},
      // "مش 24.txt": an Arabic name with a number and an extension; the number stands left of the
      // Arabic word, the extension at the right end.
      {"مش 24.txt", 5, CaretSide::AfterPrevious, {4, kLeft}},  // after the space, left of it
      {"مش 24.txt", 7, CaretSide::AfterPrevious, {6, kRight}},  // after 4: beside it
      {"مش 24.txt", 7, CaretSide::BeforeNext, {7, kLeft}},      // before ".": at the Arabic's right
      {"مش 24.txt", 0, CaretSide::BeforeNext, {0, kRight}},     // before م: at its right
      {"مش 24.txt", 0, CaretSide::AfterPrevious, {0, kRight}},  // nothing before: the same
      {"مش 24.txt", 0, CaretSide::LineStart, {5, kLeft}},       // Home: the line's left end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.offset));
    const ShapedLine line = shaper.shape(c.text, chainOf({kDejaVu}), 16);
    float left = line.width;
    float right = 0;
    for (const auto& g : line.glyphs) {
      if (g.cluster != c.expected.character || g.advance <= 0) continue;
      left = std::min(left, g.x);
      right = std::max(right, g.x + g.advance);
    }
    ASSERT_LT(left, right) << "no glyph for the character";
    EXPECT_NEAR(line.caretX(c.offset, c.side), c.expected.edge == kLeft ? left : right, 0.01f);
  }
}

// A click lands on the position whose caret is drawn where the pointer was, and remembers that side.
TEST(Shaping, AClickPutsTheCaretWhereThePointerWas) {
  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans is not installed";
  Shaper shaper;
  const std::vector<std::string> texts = {"ab של", "مش 24.txt",
                                          "דוח 2024", "C:\\مش\\a"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const ShapedLine line = shaper.shape(text, chainOf({kDejaVu}), 16);
    float widest = 0;
    for (const auto& g : line.glyphs) widest = std::max(widest, g.advance);
    for (float x = 0.25f; x < line.width; x += 0.5f) {
      const ShapedLine::Hit hit = line.hitTest(x);
      // The caret of the hit is at the edge of the glyph under the pointer nearest to x: never further
      // than half the widest glyph.
      EXPECT_LE(std::abs(line.caretX(hit.offset, hit.side) - x), widest / 2 + 0.01f) << x;
      // Every hit is a cluster boundary.
      EXPECT_TRUE(hit.offset == text.size() ||
                  std::binary_search(line.clusterStarts.begin(), line.clusterStarts.end(), hit.offset))
          << x;
    }
  }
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
