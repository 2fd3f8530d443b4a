#include "ui/shaping.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/text.h"

namespace tessvane::ui {
namespace {

bool isSeparator(char32_t c) { return c == U'\\' || c == U'/'; }

std::int16_t readBigEndian16(const char* p) {
  return static_cast<std::int16_t>((static_cast<unsigned>(static_cast<unsigned char>(p[0])) << 8) |
                                   static_cast<unsigned char>(p[1]));
}

// Characters that belong to the cluster before them and so are drawn with its face.
bool joinsPrevious(char32_t c, hb_unicode_general_category_t category) {
  switch (category) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
      return true;
    default:
      return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
  }
}

bool isNeutralScript(hb_script_t script) {
  return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
}

}  // namespace

void ShapingFace::Release::operator()(hb_blob_t* b) const { hb_blob_destroy(b); }
void ShapingFace::Release::operator()(hb_face_t* f) const { hb_face_destroy(f); }
void ShapingFace::Release::operator()(hb_font_t* f) const { hb_font_destroy(f); }

ShapingFace::ShapingFace(const unsigned char* data, std::size_t size, int index) : data_(data), index_(index) {
  if (data == nullptr || size == 0 || size > std::numeric_limits<unsigned>::max() || index < 0) return;
  blob_.reset(hb_blob_create(reinterpret_cast<const char*>(data), static_cast<unsigned>(size),
                             HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  face_.reset(hb_face_create(blob_.get(), static_cast<unsigned>(index)));
  font_.reset(hb_font_create(face_.get()));
  const auto upem = static_cast<int>(hb_face_get_upem(face_.get()));
  unitsPerEm_ = static_cast<float>(upem);
  hb_font_set_scale(font_.get(), upem, upem);
  // The vertical extent stb_truetype sizes a font by: hhea's ascender minus its descender.
  hb_blob_t* hhea = hb_face_reference_table(face_.get(), HB_TAG('h', 'h', 'e', 'a'));
  unsigned length = 0;
  const char* table = hb_blob_get_data(hhea, &length);
  if (table != nullptr && length >= 8) {
    ascender_ = readBigEndian16(table + 4);
    const float descender = readBigEndian16(table + 6);
    unitsPerHeight_ = std::max(0.0f, ascender_ - descender);
  }
  hb_blob_destroy(hhea);
}

ShapingFace::~ShapingFace() = default;

std::uint32_t ShapingFace::nominalGlyph(char32_t c) const {
  hb_codepoint_t glyph = 0;
  return valid() && hb_font_get_nominal_glyph(font_.get(), c, &glyph) != 0 ? glyph : 0;
}

bool ShapingFace::hasGlyph(char32_t c) const {
  hb_codepoint_t glyph = 0;
  return valid() && hb_font_get_nominal_glyph(font_.get(), c, &glyph) != 0 && glyph != 0;
}

std::vector<std::uint8_t> bidiLevels(std::u32string_view paragraph) {
  const auto length = static_cast<FriBidiStrIndex>(paragraph.size());
  std::vector<std::uint8_t> out(paragraph.size(), 0);
  if (paragraph.empty()) return out;
  std::vector<FriBidiChar> chars(paragraph.begin(), paragraph.end());
  std::vector<FriBidiCharType> types(paragraph.size());
  std::vector<FriBidiBracketType> brackets(paragraph.size());
  std::vector<FriBidiLevel> levels(paragraph.size());
  fribidi_get_bidi_types(chars.data(), length, types.data());
  fribidi_get_bracket_types(chars.data(), length, types.data(), brackets.data());
  // Names are laid out as Windows with a left-to-right interface lays them out (Explorer's list and
  // address bar): in a left-to-right paragraph whatever their first letter, so that an Arabic name's
  // ".txt" stays at its right end and a name that goes on in Latin reads on to the right.
  FriBidiParType base = FRIBIDI_PAR_LTR;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &base, levels.data()) == 0) {
    return out;  // out of memory: left to right
  }
  // Rule L1: white space at the end of the paragraph goes back to its level, so that it stays at
  // the end it belongs to.
  const FriBidiLevel baseLevel = FRIBIDI_DIR_TO_LEVEL(base);
  for (std::size_t i = paragraph.size(); i-- > 0;) {
    if (!FRIBIDI_IS_EXPLICIT_OR_BN_OR_WS(types[i])) break;
    levels[i] = baseLevel;
  }
  for (std::size_t i = 0; i < paragraph.size(); ++i) out[i] = static_cast<std::uint8_t>(std::max<FriBidiLevel>(0, levels[i]));
  return out;
}

struct Shaper::Work {
  hb_buffer_t* buffer = hb_buffer_create();
  ~Work() { hb_buffer_destroy(buffer); }
  Work() = default;
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;
  std::vector<char32_t> points;
  std::vector<std::uint32_t> offsets;  // byte offset of each code point
};

Shaper::Shaper() : work_(std::make_unique<Work>()) {}
Shaper::~Shaper() = default;

namespace {

struct Run {
  std::size_t begin = 0;  // code point indices
  std::size_t end = 0;
  std::uint8_t level = 0;
  hb_script_t script = HB_SCRIPT_COMMON;
  const ChainFace* face = nullptr;
};

const ChainFace* pickFace(const FaceChain& chain, char32_t c) {
  for (const auto& entry : chain.faces) {
    if (c < entry.onlyFrom || c > entry.onlyTo) continue;
    if (entry.face != nullptr && entry.face->hasGlyph(c)) return &entry;
  }
  if (chain.fallback) {
    if (const ChainFace* found = chain.fallback(c)) return found;
  }
  return chain.faces.empty() ? nullptr : &chain.faces.front();
}

// Rule L2: from the highest level down to the lowest odd one, every sequence of runs at that level or
// above is reversed.
void reorderRuns(std::vector<Run>& runs) {
  if (runs.empty()) return;
  std::uint8_t highest = 0;
  std::uint8_t lowestOdd = std::numeric_limits<std::uint8_t>::max();
  for (const auto& run : runs) {
    highest = std::max(highest, run.level);
    if (run.level % 2 == 1) lowestOdd = std::min(lowestOdd, run.level);
  }
  for (int level = highest; level >= lowestOdd && level > 0; --level) {
    for (std::size_t i = 0; i < runs.size();) {
      if (runs[i].level < level) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < runs.size() && runs[j].level >= level) ++j;
      std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }
}

}  // namespace

ShapedLine Shaper::shape(std::string_view text, const FaceChain& chain, float pixelHeight) {
  ShapedLine line;
  line.textSize = text.size();
  if (text.empty() || chain.faces.empty()) return line;
  auto& points = work_->points;
  auto& offsets = work_->offsets;
  points.clear();
  offsets.clear();
  for (std::size_t i = 0; i < text.size();) {
    const text::Decoded d = text::decode(text, i);
    points.push_back(d.codePoint);
    offsets.push_back(static_cast<std::uint32_t>(i));
    i += d.length;
  }
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  std::vector<Run> runs;
  float penX = 0;
  std::size_t segment = 0;
  while (segment < points.size()) {
    std::size_t segmentEnd = segment;
    if (isSeparator(points[segment])) {
      segmentEnd = segment + 1;
    } else {
      while (segmentEnd < points.size() && !isSeparator(points[segmentEnd])) ++segmentEnd;
    }
    const std::u32string_view pieceText(points.data() + segment, segmentEnd - segment);
    const std::vector<std::uint8_t> levels = bidiLevels(pieceText);

    // Scripts: a neutral character (space, digit, punctuation, mark) takes the script before it, or
    // after it at the start.
    std::vector<hb_script_t> scripts(pieceText.size(), HB_SCRIPT_COMMON);
    hb_script_t current = HB_SCRIPT_COMMON;
    for (std::size_t i = 0; i < pieceText.size(); ++i) {
      const hb_script_t own = hb_unicode_script(unicode, pieceText[i]);
      if (!isNeutralScript(own)) current = own;
      scripts[i] = current;
    }
    for (std::size_t i = pieceText.size(); i-- > 0;) {
      if (!isNeutralScript(scripts[i])) current = scripts[i];
      else scripts[i] = current;
    }

    runs.clear();
    const ChainFace* previous = nullptr;
    // The face of the last character of a real script: digits and punctuation inside Arabic or CJK text
    // stay in that text's face, while those after a symbol (a folder icon drawn by a fallback font) go
    // back to the text font.
    const ChainFace* scriptFace = nullptr;
    for (std::size_t i = 0; i < pieceText.size(); ++i) {
      const char32_t c = pieceText[i];
      const ChainFace* face = nullptr;
      const bool neutral = isNeutralScript(hb_unicode_script(unicode, c));
      if (previous != nullptr && joinsPrevious(c, hb_unicode_general_category(unicode, c))) {
        face = previous;
      } else if (neutral && scriptFace != nullptr && scriptFace->face->hasGlyph(c)) {
        face = scriptFace;
      }
      if (face == nullptr) face = pickFace(chain, c);
      if (!neutral) scriptFace = face;
      previous = face;
      if (!runs.empty() && runs.back().level == levels[i] && runs.back().script == scripts[i] && runs.back().face == face) {
        runs.back().end = i + 1;
      } else {
        runs.push_back({i, i + 1, levels[i], scripts[i], face});
      }
    }
    reorderRuns(runs);

    for (const Run& run : runs) {
      const ChainFace& entry = *run.face;
      const ShapingFace& first = *chain.faces.front().face;
      const float size = entry.sameEm && first.valid() && entry.face->unitsPerEm() > 0
                             ? pixelHeight * first.unitsPerEm() / first.unitsPerHeight() * entry.face->unitsPerHeight() /
                                   entry.face->unitsPerEm()
                             : pixelHeight * entry.sizeScale;
      const float scale = entry.face->scaleForPixelHeight(size);
      hb_buffer_t* buffer = work_->buffer;
      hb_buffer_clear_contents(buffer);
      hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(pieceText.data()),
                          static_cast<int>(pieceText.size()), static_cast<unsigned>(run.begin),
                          static_cast<int>(run.end - run.begin));
      const bool rightToLeft = run.level % 2 == 1;
      hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
      hb_buffer_set_script(buffer, run.script);
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(entry.face->font(), buffer, nullptr, 0);
      unsigned count = 0;
      const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
      const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
      for (unsigned g = 0; g < count; ++g) {
        ShapedGlyph glyph;
        glyph.glyph = infos[g].codepoint;
        glyph.face = entry.id;
        glyph.rightToLeft = rightToLeft;
        glyph.x = penX + static_cast<float>(positions[g].x_offset) * scale;
        glyph.y = entry.yOffset - static_cast<float>(positions[g].y_offset) * scale;
        glyph.advance = static_cast<float>(positions[g].x_advance) * scale;
        glyph.size = size;
        glyph.cluster = offsets[segment + infos[g].cluster];
        penX += glyph.advance;
        line.glyphs.push_back(glyph);
      }
    }
    segment = segmentEnd;
  }
  line.width = penX;
  line.clusterStarts.reserve(line.glyphs.size());
  for (const auto& glyph : line.glyphs) line.clusterStarts.push_back(glyph.cluster);
  std::sort(line.clusterStarts.begin(), line.clusterStarts.end());
  line.clusterStarts.erase(std::unique(line.clusterStarts.begin(), line.clusterStarts.end()), line.clusterStarts.end());
  return line;
}

namespace {

std::size_t clusterOf(const ShapedLine& line, std::size_t offset) {
  const auto after = std::upper_bound(line.clusterStarts.begin(), line.clusterStarts.end(), offset);
  return after == line.clusterStarts.begin() ? line.clusterStarts.front() : *(after - 1);
}

struct Extent {
  float left = std::numeric_limits<float>::max();
  float right = std::numeric_limits<float>::lowest();
  bool rightToLeft = false;
};

Extent extentOf(const ShapedLine& line, std::size_t cluster) {
  Extent e;
  for (const auto& g : line.glyphs) {
    if (g.cluster != cluster) continue;
    e.rightToLeft = g.rightToLeft;
    // A mark sits over its base, shifted by its offset, and takes no room of its own.
    if (g.advance == 0 && e.left <= e.right) continue;
    e.left = std::min(e.left, g.x);
    e.right = std::max(e.right, g.x + g.advance);
    e.rightToLeft = g.rightToLeft;
  }
  return e;
}

}  // namespace

float ShapedLine::caretX(std::size_t offset) const {
  if (glyphs.empty()) return 0;
  if (offset >= textSize) {
    const Extent last = extentOf(*this, clusterStarts.back());
    return last.rightToLeft ? last.left : last.right;
  }
  const Extent e = extentOf(*this, clusterOf(*this, offset));
  return e.rightToLeft ? e.right : e.left;
}

float ShapedLine::caretX(std::size_t offset, CaretSide side) const {
  if (glyphs.empty()) return 0;
  offset = std::min(offset, textSize);
  if (side == CaretSide::LineStart) return 0;
  if (side == CaretSide::LineEnd) return width;
  if (side == CaretSide::BeforeNext && offset < textSize) return caretX(offset);
  if (offset == 0) return caretX(0);
  // The trailing edge of the cluster holding the character just before the position.
  const Extent e = extentOf(*this, clusterOf(*this, offset - 1));
  return e.rightToLeft ? e.left : e.right;
}

std::size_t ShapedLine::nextBoundary(std::size_t offset) const {
  const auto after = std::upper_bound(clusterStarts.begin(), clusterStarts.end(), offset);
  return after == clusterStarts.end() ? textSize : *after;
}

std::size_t ShapedLine::previousBoundary(std::size_t offset) const {
  const auto at = std::lower_bound(clusterStarts.begin(), clusterStarts.end(), offset);
  return at == clusterStarts.begin() ? 0 : *(at - 1);
}

std::size_t ShapedLine::offsetAt(float x) const { return hitTest(x).offset; }

ShapedLine::Hit ShapedLine::hitTest(float x) const {
  if (glyphs.empty()) return {};
  // The glyph under x, or the nearest one at either end.
  const ShapedGlyph* hit = &glyphs.front();
  for (const auto& g : glyphs) {
    if (g.advance <= 0) continue;
    if (x >= g.x) hit = &g;
  }
  const Extent e = extentOf(*this, hit->cluster);
  const bool leftHalf = x < (e.left + e.right) * 0.5f;
  // The start of an LTR cluster is its left side, of an RTL one its right side: the pointer is at the
  // leading edge of the cluster it is over, or at the trailing edge, which is the position after it.
  if (leftHalf != e.rightToLeft) return {hit->cluster, CaretSide::BeforeNext};
  return {nextBoundary(hit->cluster), CaretSide::AfterPrevious};
}

std::vector<std::pair<float, float>> ShapedLine::selectionSpans(std::size_t from, std::size_t to) const {
  std::vector<std::pair<float, float>> spans;
  for (const auto& g : glyphs) {
    if (g.cluster < from || g.cluster >= to || g.advance <= 0) continue;
    const float x0 = g.x;
    const float x1 = g.x + g.advance;
    if (!spans.empty() && std::abs(spans.back().second - x0) < 0.5f) {
      spans.back().second = x1;
    } else {
      spans.emplace_back(x0, x1);
    }
  }
  return spans;
}

std::vector<ShapedLine::Cluster> ShapedLine::clusters() const {
  std::vector<Cluster> out(clusterStarts.size());
  for (std::size_t i = 0; i < clusterStarts.size(); ++i) out[i].begin = clusterStarts[i];
  for (const auto& g : glyphs) {
    const auto at = std::lower_bound(clusterStarts.begin(), clusterStarts.end(), g.cluster);
    out[static_cast<std::size_t>(at - clusterStarts.begin())].advance += g.advance;
  }
  return out;
}

}  // namespace tessvane::ui
