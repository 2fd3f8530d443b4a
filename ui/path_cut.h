// Where a path too wide for its place is cut. Rows of one scan share their beginning (the scanned
// folder, shown above the list) and differ towards the end, often only in the name: what gives way
// first is the beginning, at whole folder names, then the folders nearest it, and the name is kept
// whole while it fits at all. What the user filtered for stays in sight wherever it lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/controls.h"
#include "ui/shaping.h"

namespace tessvane::ui {

// A byte range of the text shown as it is.
struct TextPiece {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const TextPiece&, const TextPiece&) = default;
};

// The pieces of `text` to draw in order, with "…" (`ellipsisWidth` wide) between each two of them,
// so that the whole is at most `width` wide where it can be. `clusters` are the text's clusters as
// shaped (ShapedLine::clusters), whose widths are added up; every cut falls between clusters. One
// piece, the whole text, where it fits or where nothing narrower keeps the parts that must stay.
[[nodiscard]] std::vector<TextPiece> cutPath(std::string_view text, const std::vector<ShapedLine::Cluster>& clusters,
                                             float ellipsisWidth, float width, const PathCutHints& hints = {});

}  // namespace tessvane::ui
