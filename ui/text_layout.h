// Word-wrapped layout of a read-only text that may be very large (a million lines, hundreds of MB)
// and that mostly grows at its end. The layout keeps one entry per logical line (its start and how
// many rows it wraps to) so that drawing touches only the visible lines. Appends extend the layout;
// a width change turns every line's row count into an estimate that is replaced by the real count
// bit by bit (visible lines first), so no single frame pays for the whole text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "ui/controls.h"

namespace tessvane::ui {

// Horizontal advance of each character in the font the text is drawn with, or of each cluster of the
// text as shaped: a cluster (a letter with its marks, a conjunct, a ligature) is never broken.
class GlyphWidths {
 public:
  std::array<float, 128> ascii{};
  std::function<float(char32_t)> other;  // beyond ASCII; when unset, as wide as '?'
  struct Cluster {
    std::size_t begin = 0;  // byte offset in the line
    float advance = 0;
  };
  // When set, lines are measured as shaped: the clusters of a line in logical order.
  std::function<void(std::string_view line, std::vector<Cluster>& out)> clusters;

  [[nodiscard]] float advance(char32_t c) const {
    if (c < 128) return ascii[c];
    return other ? other(c) : ascii['?'];
  }
};

// Where each row of one logical line (no line break inside) starts, as byte offsets into the line;
// the first is 0. Rows break after a run of spaces when the next word does not fit, or after any of
// `breakAfter` (a path's separators), which stays at the row's end; a word wider than the row is broken
// between characters (clusters, when the widths are shaped). Spaces never push a row over: they hang at
// its end.
// `byCharacters` measures characters even where the widths are shaped: far quicker, and off only by
// kerning and ligatures, for lines off screen.
[[nodiscard]] std::vector<std::size_t> wrapLine(std::string_view line, float width, const GlyphWidths& widths,
                                                std::u32string_view breakAfter = {}, bool byCharacters = false);

// Width of a piece of text on one row.
[[nodiscard]] float measure(std::string_view text, const GlyphWidths& widths);

class TextLayout {
 public:
  explicit TextLayout(const GlyphWidths& widths) : widths_(&widths) {}

  // Follows the area's text: a replacement lays out from scratch, an append only the added part (and
  // the last line, which the append may have extended). Appends smaller than `exactAppendBytes` are
  // laid out exactly at once, so that appending never makes the view jump.
  void sync(const TextArea& area, std::size_t exactAppendBytes = 1 << 20);
  // A new width makes every row count an estimate until layOutStale or layOutLines replaces it.
  void setWidth(float width);
  [[nodiscard]] float width() const { return width_; }

  // Replaces estimates by real row counts, in line order, for about `budgetBytes` of text. Returns
  // whether estimates remain.
  bool layOutStale(std::size_t budgetBytes);
  // Real row counts for lines [first, last).
  void layOutLines(std::size_t first, std::size_t last);

  [[nodiscard]] std::size_t lineCount() const { return lineStarts_.size(); }
  [[nodiscard]] std::size_t rowCount() const { return static_cast<std::size_t>(totalRows_); }
  [[nodiscard]] std::size_t rowsOf(std::size_t line) const { return rows_[line]; }
  [[nodiscard]] bool isExact(std::size_t line) const { return exact_[line] != 0; }
  [[nodiscard]] std::size_t firstRowOf(std::size_t line) const;

  struct RowPosition {
    std::size_t line = 0;
    std::size_t rowInLine = 0;
  };
  // The line holding a row (row < rowCount()).
  [[nodiscard]] RowPosition locateRow(std::size_t row) const;

  [[nodiscard]] std::size_t lineStart(std::size_t line) const { return lineStarts_[line]; }
  [[nodiscard]] std::string_view lineText(std::size_t line) const;
  [[nodiscard]] std::size_t lineOfOffset(std::size_t offset) const;
  // Exact row starts of one line, computed now (call it for visible lines only).
  [[nodiscard]] std::vector<std::size_t> rowStarts(std::size_t line) const;

  [[nodiscard]] std::string_view text() const;

 private:
  void reset();
  void indexFrom(std::size_t from);
  void setRows(std::size_t line, std::uint32_t rows, std::uint8_t exact);
  [[nodiscard]] std::uint32_t estimateRows(std::size_t line) const;
  [[nodiscard]] std::uint32_t exactRows(std::size_t line, bool byCharacters) const;
  void rebuildBlockSums();

  static constexpr std::size_t kBlock = 1024;

  const GlyphWidths* widths_;
  const TextArea* area_ = nullptr;
  std::uint64_t seenRevision_ = 0;
  std::uint64_t seenReplacements_ = 0;
  std::size_t indexedBytes_ = 0;
  float width_ = 0;

  std::vector<std::size_t> lineStarts_;
  std::vector<std::uint32_t> rows_;
  // 0: estimated; 1: laid out by characters (lines the view has not shown, laid out in the background);
  // 2: laid out as drawn (shaped), which the lines in view get.
  std::vector<std::uint8_t> exact_;
  std::vector<std::uint64_t> blockRows_;
  std::uint64_t totalRows_ = 0;
  std::size_t staleFrom_ = 0;  // no line before this one holds an estimate
};

}  // namespace tessvane::ui
