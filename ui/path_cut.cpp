#include "ui/path_cut.h"

#include <algorithm>
#include <optional>

namespace tessvane::ui {
namespace {

// The text's clusters with their widths added up, for the width of any range between clusters.
class Widths {
 public:
  Widths(std::size_t size, const std::vector<ShapedLine::Cluster>& clusters) {
    starts_.reserve(clusters.size() + 1);
    sums_.reserve(clusters.size() + 1);
    sums_.push_back(0);
    for (const auto& cluster : clusters) {
      starts_.push_back(std::min<std::size_t>(cluster.begin, size));
      sums_.push_back(sums_.back() + cluster.advance);
    }
    starts_.push_back(size);
  }

  // The first cluster boundary at or after `byte`.
  [[nodiscard]] std::size_t snap(std::size_t byte) const { return starts_[index(byte)]; }
  [[nodiscard]] bool isBoundary(std::size_t byte) const { return snap(byte) == byte; }
  [[nodiscard]] float of(std::size_t begin, std::size_t end) const { return sums_[index(end)] - sums_[index(begin)]; }
  [[nodiscard]] float total() const { return sums_.back(); }
  // The boundary before `byte`'s cluster and after it.
  [[nodiscard]] std::size_t previous(std::size_t byte) const {
    const std::size_t at = index(byte);
    return at == 0 ? 0 : starts_[at - 1];
  }
  [[nodiscard]] std::size_t next(std::size_t byte) const {
    const std::size_t at = index(byte);
    return at + 1 < starts_.size() ? starts_[at + 1] : starts_.back();
  }

 private:
  [[nodiscard]] std::size_t index(std::size_t byte) const {
    return static_cast<std::size_t>(std::lower_bound(starts_.begin(), starts_.end(), byte) - starts_.begin());
  }

  std::vector<std::size_t> starts_;  // ascending, the text's size last
  std::vector<float> sums_;          // sums_[i]: the width of the clusters before the i-th
};

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Pieces in order, those that touch or overlap joined into one.
std::vector<TextPiece> joined(std::vector<TextPiece> pieces) {
  std::sort(pieces.begin(), pieces.end(), [](const TextPiece& a, const TextPiece& b) { return a.begin < b.begin; });
  std::vector<TextPiece> out;
  for (const TextPiece& piece : pieces) {
    // An empty piece at the start stands for nothing before the first "…".
    if (piece.end <= piece.begin && piece.begin != 0) continue;
    if (!out.empty() && piece.begin <= out.back().end) {
      out.back().end = std::max(out.back().end, piece.end);
    } else {
      out.push_back(piece);
    }
  }
  return out;
}

float widthOf(const std::vector<TextPiece>& pieces, const Widths& widths, float ellipsisWidth) {
  float width = 0;
  for (const TextPiece& piece : pieces) width += widths.of(piece.begin, piece.end);
  return width + ellipsisWidth * static_cast<float>(pieces.empty() ? 0 : pieces.size() - 1);
}

}  // namespace

std::vector<TextPiece> cutPath(std::string_view text, const std::vector<ShapedLine::Cluster>& clusters,
                               float ellipsisWidth, float width, const PathCutHints& hints) {
  const std::size_t size = text.size();
  const std::vector<TextPiece> whole{{0, size}};
  const Widths widths(size, clusters);
  constexpr float kSlack = 0.5f;  // widths are sums of floats
  if (widths.total() <= width + kSlack) return whole;
  const std::size_t pathBegin = widths.snap(std::min(hints.pathBegin, size));
  if (pathBegin >= size) return whole;
  const TextPiece head{0, pathBegin};
  const auto fits = [&](const std::vector<TextPiece>& pieces) {
    return widthOf(pieces, widths, ellipsisWidth) <= width + kSlack;
  };

  // Where the path may be cut: before a separator, so that what follows starts with whole names. A
  // separator at the very start drops nothing, one at the very end leaves no name.
  std::vector<std::size_t> separators;
  for (std::size_t at = pathBegin + 1; at + 1 < size; ++at) {
    if (isSeparator(text[at]) && widths.isBoundary(at)) separators.push_back(at);
  }
  const std::size_t nameBegin = separators.empty() ? pathBegin : separators.back();

  // What must stay in sight: as whole names where they fit, else the matched text alone.
  std::optional<TextPiece> keep;
  if (hints.keepEnd > hints.keepBegin && hints.keepBegin < size) {
    const std::size_t begin = widths.snap(std::max(hints.keepBegin, pathBegin));
    const std::size_t end = widths.snap(std::min(hints.keepEnd, size));
    if (end > begin) keep = TextPiece{begin, end};
  }
  std::vector<TextPiece> keepChoices;
  if (keep) {
    std::size_t begin = pathBegin;
    std::size_t end = size;
    for (const std::size_t at : separators) {
      if (at <= keep->begin) begin = at;
      if (at >= keep->end && end == size) end = at;
    }
    keepChoices = {TextPiece{begin, end}, *keep};
  }

  // The longest end that starts with a separator and fits, beside the kept part: its whole names if
  // they fit with any end, else the matched text alone.
  if (!keep) keepChoices.push_back(TextPiece{size, size});
  for (const TextPiece& kept : keepChoices) {
    for (const std::size_t from : separators) {
      const TextPiece end{from, size};
      const bool inEnd = kept.begin >= from;
      if (std::vector<TextPiece> pieces = inEnd ? joined({head, end}) : joined({head, kept, end}); fits(pieces)) {
        return pieces;
      }
    }
  }

  // Not even the name fits: its beginning and its end (where its extension is), and the kept part.
  std::vector<TextPiece> fixed{head};
  const bool keepInName = keep && keep->begin >= nameBegin;
  if (keep && !keepInName) fixed.push_back(*keep);
  float room = width - widthOf(fixed, widths, ellipsisWidth) - ellipsisWidth * 2;
  if (nameBegin == pathBegin && fixed.size() == 1) room += ellipsisWidth;  // nothing dropped before the name
  if (room <= 0) return whole;
  std::size_t tailBegin = size;
  while (tailBegin > nameBegin && widths.of(widths.previous(tailBegin), size) <= room * 0.4f) {
    tailBegin = widths.previous(tailBegin);
  }
  std::size_t start = nameBegin;
  // A match inside the name that the beginning would not reach leads the first piece instead.
  if (keepInName && keep->end > nameBegin && keep->begin < tailBegin &&
      widths.of(nameBegin, keep->end) > room - widths.of(tailBegin, size)) {
    start = keep->begin;
  }
  std::size_t headEnd = start;
  while (headEnd < tailBegin && widths.of(start, widths.next(headEnd)) <= room - widths.of(tailBegin, size)) {
    headEnd = widths.next(headEnd);
  }
  const auto withName = [&](std::size_t end) {
    std::vector<TextPiece> pieces = fixed;
    pieces.push_back(TextPiece{start, end});
    pieces.push_back(TextPiece{tailBegin, size});
    return joined(std::move(pieces));
  };
  // One more "…" where the match led the first piece away from the beginning of a path without folders.
  while (headEnd > start && !fits(withName(headEnd))) headEnd = widths.previous(headEnd);
  if (headEnd <= start) return whole;
  return withName(headEnd);
}

}  // namespace tessvane::ui
