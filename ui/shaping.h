// Text as its script is written. HarfBuzz turns code points into glyphs (ligatures, contextual forms,
// reordered vowel signs, placed marks) and FriBidi puts right-to-left writing in its visual order.
//
// A separator (\ or /) ends a piece of text that is laid out on its own as a left-to-right paragraph
// (right-to-left writing inside it reads right to left), and the pieces stay in their order from left to right: a path reads drive
// first, each folder name the way its script writes it, as Explorer's address bar shows it. Our texts are
// paths or sentences about paths, so every text is laid out this way.
//
// Offsets into the text are always logical (bytes of the text as stored): selecting, copying and cursor
// positions never see the visual order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;
struct hb_buffer_t;

namespace tessvane::ui {

// One face of a font file, ready to shape with. The bytes are not copied: they outlive the face
// (embedded in the program, or held by whoever loaded the file).
class ShapingFace {
 public:
  ShapingFace(const unsigned char* data, std::size_t size, int index);
  ~ShapingFace();
  ShapingFace(const ShapingFace&) = delete;
  ShapingFace& operator=(const ShapingFace&) = delete;

  [[nodiscard]] bool valid() const { return unitsPerHeight_ > 0; }
  [[nodiscard]] bool hasGlyph(char32_t c) const;
  // The glyph the face maps a character to (0: none).
  [[nodiscard]] std::uint32_t nominalGlyph(char32_t c) const;
  // Pixels per font unit for a font of `pixelHeight`: the height from the highest ascender to the
  // lowest descender (hhea), as stb_truetype and so the atlas size a font.
  [[nodiscard]] float scaleForPixelHeight(float pixelHeight) const { return pixelHeight / unitsPerHeight_; }
  [[nodiscard]] float ascender() const { return ascender_; }  // font units
  [[nodiscard]] float unitsPerEm() const { return unitsPerEm_; }
  [[nodiscard]] float unitsPerHeight() const { return unitsPerHeight_; }
  [[nodiscard]] hb_font_t* font() const { return font_.get(); }
  [[nodiscard]] const unsigned char* data() const { return data_; }
  [[nodiscard]] int index() const { return index_; }

 private:
  struct Release {
    void operator()(hb_blob_t* b) const;
    void operator()(hb_face_t* f) const;
    void operator()(hb_font_t* f) const;
  };
  const unsigned char* data_;
  int index_;
  std::unique_ptr<hb_blob_t, Release> blob_;
  std::unique_ptr<hb_face_t, Release> face_;
  std::unique_ptr<hb_font_t, Release> font_;
  float unitsPerHeight_ = 0;
  float ascender_ = 0;
  float unitsPerEm_ = 0;
};

// A face as one font of the window uses it: some faces are drawn larger (the symbol font's pictographs
// sit small in their em box) or shifted down.
struct ChainFace {
  std::uint16_t id = 0;  // the face's number among all faces the window has loaded
  const ShapingFace* face = nullptr;
  float sizeScale = 1.0f;
  float yOffset = 0.0f;       // pixels, for the font's nominal size
  char32_t onlyFrom = 0;      // the face is used for these characters only (icons in the private use area)
  char32_t onlyTo = 0x10FFFF;
  // Drawn with the em of the chain's first face rather than at the same height: a fallback font with
  // tall ascenders for its marks would otherwise draw its letters small.
  bool sameEm = false;
};

// The faces one font draws with, best first, and where to look for a character none of them has.
struct FaceChain {
  std::vector<ChainFace> faces;
  std::function<const ChainFace*(char32_t)> fallback;  // may be empty; null: nothing has it
};

struct ShapedGlyph {
  std::uint32_t glyph = 0;    // index in its face
  std::uint16_t face = 0;     // ChainFace::id
  bool rightToLeft = false;   // of the run it belongs to
  float x = 0;                // of the glyph's origin, from the line's start, pixels
  float y = 0;                // down from the baseline, pixels
  float advance = 0;
  float size = 0;             // pixel height the face is drawn at
  std::uint32_t cluster = 0;  // byte offset of its cluster's first character in the text
};

// Where a caret is drawn for its logical position. Where runs of opposite direction meet, one position
// has two places on screen (after "abc" and before a Hebrew word that follows it: the end of "abc", or
// the Hebrew word's far right); which one depends on how the caret got there, as Windows' text controls
// place it: after typing or moving forward, at the trailing edge of the character passed over; after
// moving back, at the leading edge of the character passed over; Home and End at the line's ends.
enum class CaretSide : std::uint8_t {
  AfterPrevious,  // the trailing edge of the character before the position
  BeforeNext,     // the leading edge of the character at the position
  LineStart,
  LineEnd,
};

// One line of shaped text; glyphs in visual order, left to right.
struct ShapedLine {
  std::vector<ShapedGlyph> glyphs;
  std::vector<std::uint32_t> clusterStarts;  // logical, ascending; the text's size is not among them
  std::size_t textSize = 0;
  float width = 0;

  // The x of the caret before the character at `offset` (a cluster boundary; an offset inside a cluster
  // goes to its start); the text's size puts it after the last character.
  [[nodiscard]] float caretX(std::size_t offset) const;
  // The x of the caret at `offset` drawn on `side`. A side that has no character (after the previous
  // one at the start, before the next one at the end) falls back to the other.
  [[nodiscard]] float caretX(std::size_t offset, CaretSide side) const;
  // The cluster boundary nearest to x.
  [[nodiscard]] std::size_t offsetAt(float x) const;
  // The same, with the side of the character the pointer was at, so that the caret is drawn where the
  // click was even where the position has two places.
  struct Hit {
    std::size_t offset = 0;
    CaretSide side = CaretSide::BeforeNext;
  };
  [[nodiscard]] Hit hitTest(float x) const;
  // The next or previous cluster boundary in logical order.
  [[nodiscard]] std::size_t nextBoundary(std::size_t offset) const;
  [[nodiscard]] std::size_t previousBoundary(std::size_t offset) const;
  // The x ranges covering the characters [from, to), left to right; several where directions mix.
  [[nodiscard]] std::vector<std::pair<float, float>> selectionSpans(std::size_t from, std::size_t to) const;
  // Width of each cluster in logical order, for breaking a line between clusters.
  struct Cluster {
    std::uint32_t begin = 0;
    float advance = 0;
  };
  [[nodiscard]] std::vector<Cluster> clusters() const;
  [[nodiscard]] std::size_t memoryBytes() const {
    return glyphs.capacity() * sizeof(ShapedGlyph) + clusterStarts.capacity() * sizeof(std::uint32_t);
  }
};

class Shaper {
 public:
  Shaper();
  ~Shaper();
  Shaper(const Shaper&) = delete;
  Shaper& operator=(const Shaper&) = delete;

  // The text (WTF-8; malformed bytes draw as U+FFFD) shaped with `chain` at `pixelHeight`.
  [[nodiscard]] ShapedLine shape(std::string_view text, const FaceChain& chain, float pixelHeight);

 private:
  struct Work;
  std::unique_ptr<Work> work_;
};

// The levels of the bidirectional algorithm for one left-to-right paragraph; exposed for tests of the
// visual order.
[[nodiscard]] std::vector<std::uint8_t> bidiLevels(std::u32string_view paragraph);

}  // namespace tessvane::ui
