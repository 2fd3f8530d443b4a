/*
 * Wraps lines greedily into rows and keeps, for a large text, an index of line starts with a row
 * count per line and a sum per block of kBlock lines. sync brings text in through indexFrom, which
 * fills in estimates; layOutLines and layOutStale later replace them with counts taken from
 * wrapLine. firstRowOf and locateRow read the block sums first and then the lines of one block, so
 * every change of rows_ has to reach the sums too. sync has to run before the line queries, as the
 * index is empty until then.
 */
#include "ui/text_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/text.h"

namespace tessvane::ui {

namespace {

// The pieces a line is broken between: characters, or the clusters of the shaped line.
struct Unit {
  std::size_t begin = 0;
  std::size_t end = 0;
  float advance = 0;
  char32_t last = 0;  // the unit's last character
};

// Refills `units` so that together they cover the whole line without gaps. A non-empty line for
// which shaping yields no usable cluster falls through to the character loop.
void unitsOf(std::string_view line, const GlyphWidths& widths, std::vector<Unit>& units, bool byCharacters = false) {
  units.clear();
  if (widths.clusters && !byCharacters) {
    thread_local std::vector<GlyphWidths::Cluster> clusters;
    widths.clusters(line, clusters);
    for (std::size_t i = 0; i < clusters.size(); ++i) {
      const std::size_t end = i + 1 < clusters.size() ? clusters[i + 1].begin : line.size();
      // A cluster that starts where the next one does, or after it, has no bytes of its own; it is
      // dropped, advance included.
      if (end <= clusters[i].begin) continue;
      // Steps back over UTF-8 continuation bytes (10xxxxxx) to the start of the cluster's last
      // character, which decides whether a row may break after it.
      std::size_t lastStart = end - 1;
      while (lastStart > clusters[i].begin && (static_cast<unsigned char>(line[lastStart]) & 0xC0) == 0x80) --lastStart;
      units.push_back({clusters[i].begin, end, clusters[i].advance, text::decode(line, lastStart).codePoint});
    }
    // Bytes before the first cluster join it, so that the first row still starts at 0.
    if (!units.empty() && units.front().begin > 0) units.front().begin = 0;
    if (!units.empty() || line.empty()) return;
  }
  for (std::size_t i = 0; i < line.size();) {
    const text::Decoded d = text::decode(line, i);
    units.push_back({i, i + d.length, widths.advance(d.codePoint), d.codePoint});
    i += d.length;
  }
}

}  // namespace

// Laying out a large text measures line after line: one buffer for all of them.
std::vector<Unit>& scratchUnits() {
  // One buffer per thread: the next measure or wrapLine on the same thread overwrites what the
  // reference shows.
  thread_local std::vector<Unit> units;
  return units;
}

float measure(std::string_view text, const GlyphWidths& widths) {
  std::vector<Unit>& units = scratchUnits();
  unitsOf(text, widths, units);
  float x = 0;
  for (const auto& unit : units) x += unit.advance;
  return x;
}

// Greedy: a row takes units until one does not fit. With advances of 10 and a width of 40, "ab cd"
// reaches 40 at 'c'; 'd' would make 50, so the row breaks at the last chance, unit 3, and the
// starts are {0, 3}. An empty line gives {0}.
std::vector<std::size_t> wrapLine(std::string_view line, float width, const GlyphWidths& widths,
                                  std::u32string_view breakAfter, bool byCharacters) {
  std::vector<Unit>& units = scratchUnits();
  unitsOf(line, widths, units, byCharacters);
  std::vector<std::size_t> starts{0};
  std::size_t rowStart = 0;    // unit index
  std::size_t lastBreak = 0;   // unit index the next row starts at when breaking at the last chance; 0: none
  float x = 0;
  for (std::size_t i = 0; i < units.size();) {
    const Unit& unit = units[i];
    const char32_t c = unit.last;
    // Blanks are added without the width check, which is what lets them hang. A longer cluster
    // that merely ends in a blank counts as an ordinary unit.
    if ((c == ' ' || c == '\t') && unit.end - unit.begin == 1) {
      x += unit.advance;
      ++i;
      lastBreak = i;
      continue;
    }
    // The test on rowStart gives every row at least one unit; without it a unit wider than the row
    // would loop forever.
    if (x + unit.advance > width && i > rowStart) {
      const std::size_t next = lastBreak > rowStart ? lastBreak : i;
      starts.push_back(units[next].begin);
      rowStart = next;
      lastBreak = 0;
      x = 0;
      // The units between the break and `i` move to the new row, so their widths count there: 10
      // for the 'c' of "ab cd".
      for (std::size_t k = next; k < i; ++k) x += units[k].advance;
      continue;  // place the unit again on the new row
    }
    x += unit.advance;
    ++i;
    // Noted after the unit is placed, so the separator stays on this row and the next one starts
    // behind it.
    if (breakAfter.find(c) != std::u32string_view::npos) lastBreak = i;
  }
  return starts;
}

std::string_view TextLayout::text() const {
  return area_ != nullptr ? std::string_view(area_->text()) : std::string_view();
}

// Keeps a pointer to the area, which must outlive its use here. Another area, a replacement or an
// empty index starts over with estimates only; `exactAppendBytes` counts just for appends.
void TextLayout::sync(const TextArea& area, std::size_t exactAppendBytes) {
  if (area_ != &area || area.replacements() != seenReplacements_ || lineStarts_.empty()) {
    area_ = &area;
    seenReplacements_ = area.replacements();
    seenRevision_ = area.revision();
    reset();
    indexFrom(0);
    return;
  }
  if (area.revision() == seenRevision_) return;
  seenRevision_ = area.revision();
  const std::size_t from = indexedBytes_;
  // Taken before indexFrom adds lines, so that the line the append continued is laid out again as
  // well.
  const std::size_t firstTouched = lineStarts_.size() - 1;
  indexFrom(from);
  if (area.text().size() - from <= exactAppendBytes) layOutLines(firstTouched, lineStarts_.size());
}

void TextLayout::reset() {
  lineStarts_.clear();
  rows_.clear();
  exact_.clear();
  blockRows_.clear();
  totalRows_ = 0;
  indexedBytes_ = 0;
  staleFrom_ = 0;
}

// `from` is the number of bytes already indexed; line feeds before it are not looked for again.
// "a\nb" gives starts 0 and 2, and a text ending in a line feed gets an empty last line.
void TextLayout::indexFrom(std::size_t from) {
  const std::string_view all = text();
  if (lineStarts_.empty()) {
    lineStarts_.push_back(0);
    rows_.push_back(0);
    exact_.push_back(0);
    blockRows_.push_back(0);
  }
  // The last line may have grown; it is laid out again with the new ones.
  const std::size_t firstTouched = lineStarts_.size() - 1;
  const char* data = all.data();
  std::size_t at = from;
  while (at < all.size()) {
    const void* found = std::memchr(data + at, '\n', all.size() - at);
    if (found == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(found) - data) + 1;
    lineStarts_.push_back(at);
    rows_.push_back(0);
    exact_.push_back(0);
    if (blockRows_.size() * kBlock < lineStarts_.size()) blockRows_.push_back(0);
  }
  indexedBytes_ = all.size();
  for (std::size_t line = firstTouched; line < lineStarts_.size(); ++line) setRows(line, estimateRows(line), 0);
  // Moves back only: earlier lines may still be waiting for their real counts.
  staleFrom_ = std::min(staleFrom_, firstTouched);
}

void TextLayout::setWidth(float width) {
  if (width == width_) return;
  width_ = width;
  // Writes the counts directly and sums them once at the end, in place of adjusting the sums line
  // by line through setRows.
  for (std::size_t line = 0; line < lineStarts_.size(); ++line) {
    rows_[line] = estimateRows(line);
    exact_[line] = 0;
  }
  staleFrom_ = 0;
  rebuildBlockSums();
}

void TextLayout::rebuildBlockSums() {
  std::fill(blockRows_.begin(), blockRows_.end(), 0);
  totalRows_ = 0;
  for (std::size_t line = 0; line < rows_.size(); ++line) {
    blockRows_[line / kBlock] += rows_[line];
    totalRows_ += rows_[line];
  }
}

// Swaps one line's count in the sums too. They already contain the old count, so subtracting it
// first cannot wrap below zero.
void TextLayout::setRows(std::size_t line, std::uint32_t rows, std::uint8_t exact) {
  const std::uint32_t old = rows_[line];
  rows_[line] = rows;
  exact_[line] = exact;
  blockRows_[line / kBlock] = blockRows_[line / kBlock] - old + rows;
  totalRows_ = totalRows_ - old + rows;
}

std::string_view TextLayout::lineText(std::size_t line) const {
  const std::string_view all = text();
  const std::size_t begin = lineStarts_[line];
  // The next line's start less one is the line feed. For "ab\r\nc" the starts are 0 and 4: the end
  // is 3, then 2 without the carriage return, leaving "ab".
  std::size_t end = line + 1 < lineStarts_.size() ? lineStarts_[line + 1] - 1 : all.size();
  if (end > begin && all[end - 1] == '\r') --end;
  return all.substr(begin, end - begin);
}

// Takes each byte, line feed included, to be as wide as 'e': 100 bytes at 7 in a width of 200 make
// 3.5, so 4 rows. An empty line still gets one row.
std::uint32_t TextLayout::estimateRows(std::size_t line) const {
  if (width_ <= 0) return 1;
  const std::size_t begin = lineStarts_[line];
  const std::size_t end = line + 1 < lineStarts_.size() ? lineStarts_[line + 1] : text().size();
  const double average = widths_->ascii['e'] > 0 ? static_cast<double>(widths_->ascii['e']) : 1.0;
  const double rows = std::ceil(static_cast<double>(end - begin) * average / static_cast<double>(width_));
  // A line of gigabytes in a hair-thin area; converting a double beyond the range is undefined.
  constexpr auto kMostRows = static_cast<double>(std::numeric_limits<std::uint32_t>::max());
  return static_cast<std::uint32_t>(std::clamp(rows, 1.0, kMostRows));
}

std::uint32_t TextLayout::exactRows(std::size_t line, bool byCharacters) const {
  const std::size_t rows = wrapLine(lineText(line), width_, *widths_, {}, byCharacters).size();
  return static_cast<std::uint32_t>(std::min<std::size_t>(rows, std::numeric_limits<std::uint32_t>::max()));
}

void TextLayout::layOutLines(std::size_t first, std::size_t last) {
  if (width_ <= 0) return;
  last = std::min(last, lineStarts_.size());
  for (std::size_t line = first; line < last; ++line) {
    // Lines counted by characters (1) are laid out again as shaped; those at 2 are skipped.
    if (exact_[line] != 2) setRows(line, exactRows(line, false), 2);
  }
}

// The budget is checked before each line, so one long line can overrun it. Lines already laid out
// cost nothing.
bool TextLayout::layOutStale(std::size_t budgetBytes) {
  if (width_ <= 0) return false;
  std::size_t spent = 0;
  while (staleFrom_ < lineStarts_.size() && spent < budgetBytes) {
    if (!exact_[staleFrom_]) {
      // The extra byte makes empty lines use up budget too; otherwise a long run of them would be
      // handled in one call.
      spent += lineText(staleFrom_).size() + 1;
      setRows(staleFrom_, exactRows(staleFrom_, true), 1);
    }
    ++staleFrom_;
  }
  return staleFrom_ < lineStarts_.size();
}

std::size_t TextLayout::firstRowOf(std::size_t line) const {
  std::uint64_t row = 0;
  const std::size_t block = line / kBlock;
  for (std::size_t b = 0; b < block; ++b) row += blockRows_[b];
  for (std::size_t l = block * kBlock; l < line; ++l) row += rows_[l];
  return static_cast<std::size_t>(row);
}

TextLayout::RowPosition TextLayout::locateRow(std::size_t row) const {
  std::uint64_t remaining = row;
  std::size_t block = 0;
  while (block + 1 < blockRows_.size() && remaining >= blockRows_[block]) remaining -= blockRows_[block++];
  std::size_t line = block * kBlock;
  while (line + 1 < rows_.size() && remaining >= rows_[line]) remaining -= rows_[line++];
  return {line, std::min<std::size_t>(static_cast<std::size_t>(remaining), rows_[line] > 0 ? rows_[line] - 1 : 0)};
}

std::size_t TextLayout::lineOfOffset(std::size_t offset) const {
  const auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
  return static_cast<std::size_t>(after - lineStarts_.begin()) - 1;
}

// Wraps afresh on each call and stores nothing, so the number of starts can differ from rowsOf
// while the line has an estimate or a count by characters.
std::vector<std::size_t> TextLayout::rowStarts(std::size_t line) const {
  return wrapLine(lineText(line), width_, *widths_);
}

}  // namespace tessvane::ui
