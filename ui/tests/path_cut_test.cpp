// Where a path too wide for its row is cut: the scanned folder's part first, at whole names, the name
// kept whole while it fits, the filter's match kept in sight.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/path_cut.h"

namespace tessvane::ui {
namespace {

// Every byte a cluster one unit wide, "…" one unit too: a width is a count of characters.
std::vector<ShapedLine::Cluster> unitClusters(std::string_view text) {
  std::vector<ShapedLine::Cluster> clusters;
  for (std::size_t i = 0; i < text.size(); ++i) clusters.push_back({static_cast<std::uint32_t>(i), 1.0f});
  return clusters;
}

// The text as drawn: the pieces with "…" between them.
std::string shown(std::string_view text, float width, const PathCutHints& hints = {}) {
  std::string out;
  bool first = true;
  for (const TextPiece& piece : cutPath(text, unitClusters(text), 1.0f, width, hints)) {
    if (!first) out += "…";
    first = false;
    out += text.substr(piece.begin, piece.end - piece.begin);
  }
  return out;
}

// The hints of a row whose label is `marks` then the path, with `match` kept where it first occurs
// from `from` on.
PathCutHints rowHints(std::string_view label, std::string_view marks, std::string_view match = {},
                      std::size_t from = 0) {
  PathCutHints hints;
  hints.pathBegin = marks.size();
  if (!match.empty()) {
    hints.keepBegin = label.find(match, from);
    hints.keepEnd = hints.keepBegin + match.size();
  }
  return hints;
}

TEST(PathCut, TheBeginningGivesWayAtWholeNamesAndTheNameStaysWhole) {
  const std::string marks = "[300 chars] ";
  const std::string label = marks + "C:\\Users\\me\\Shared-Data\\2024\\big\\record-0001-invoice.csv";
  struct Case {
    float width;
    std::string expected;
  };
  const Case cases[] = {
      {200, label},
      {static_cast<float>(label.size()), label},
      // The scanned folder's names go first, whole, then the folders nearest it; never the name.
      {static_cast<float>(label.size() - 1), marks + "…\\Users\\me\\Shared-Data\\2024\\big\\record-0001-invoice.csv"},
      {60, marks + "…\\Shared-Data\\2024\\big\\record-0001-invoice.csv"},
      {50, marks + "…\\2024\\big\\record-0001-invoice.csv"},
      {40, marks + "…\\record-0001-invoice.csv"},
      // Only where the name alone is too wide is it cut, keeping its beginning and its extension.
      {30, marks + "…\\record-00…ce.csv"},
      {34, marks + "…\\record-0001…oice.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const std::string drawn = shown(label, c.width, rowHints(label, marks));
    EXPECT_EQ(drawn, c.expected);
    // "…" is three bytes and one unit wide here.
    std::size_t units = 0;
    for (std::size_t i = 0; i < drawn.size(); ++i) units += drawn.compare(i, 3, "…") == 0 ? (i += 2, 1) : 1;
    EXPECT_LE(units, static_cast<std::size_t>(c.width));
  }
}

TEST(PathCut, RowsThatDifferOnlyInTheirNamesStayApart) {
  const std::string marks = "[284 chars] ";
  const std::string root = "C:\\very\\long\\shared\\prefix\\of\\every\\row\\big";
  std::vector<std::string> drawn;
  for (const char* name : {"record-0000-customer-invoice-line-items.csv", "record-0001-customer-invoice-line-items.csv"}) {
    const std::string label = marks + root + "\\" + name;
    drawn.push_back(shown(label, 60, rowHints(label, marks)));
  }
  EXPECT_EQ(drawn[0], marks + "…\\record-0000-customer-invoice-line-items.csv");
  EXPECT_EQ(drawn[1], marks + "…\\record-0001-customer-invoice-line-items.csv");
}

TEST(PathCut, TheMatchStaysInSightWhereverItLies) {
  const std::string marks = "📁 [280 chars] ";  // 17 bytes, 17 units here
  const std::string label = marks + "C:\\scan\\alpha\\needle-folder\\beta\\gamma\\delta\\file-name.txt";
  struct Case {
    const char* name;
    std::string match;
    float width;
    std::string expected;
  };
  const Case cases[] = {
      {"in the end that fits", "gamma", 44, marks + "…\\gamma\\delta\\file-name.txt"},
      {"in a folder the cut drops: its whole name stays", "gamma", 40, marks + "…\\gamma…\\file-name.txt"},
      {"whole names before more of the end", "needle", 50, marks + "…\\needle-folder…\\file-name.txt"},
      {"its whole name too wide: the match alone", "needle", 45, marks + "…needle…\\delta\\file-name.txt"},
      {"the match alone and the name cut", "needle", 37, marks + "…needle…\\file-n….txt"},
      {"in the name that must be cut", "name", 25, marks + "…name…xt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string drawn = shown(label, c.width, rowHints(label, marks, c.match));
    EXPECT_EQ(drawn, c.expected);
    EXPECT_NE(drawn.find(c.match), std::string::npos);
  }
}

TEST(PathCut, APathWithoutMarksStartsWithTheEllipsisWhereItsBeginningIsCut) {
  const std::string path = "C:\\Users\\me\\Documents\\chosen-file.txt";
  EXPECT_EQ(shown(path, 100), path);
  EXPECT_EQ(shown(path, 28), "…\\Documents\\chosen-file.txt");
  EXPECT_EQ(shown(path, 10), "…\\chos…txt");
}

TEST(PathCut, WhatCannotBeCutSensiblyIsLeftWholeForTheClip) {
  const std::string marks = "[300 chars] ";
  const std::string label = marks + "C:\\a\\name.txt";
  // Narrower than the marks themselves: nothing to gain by cutting.
  EXPECT_EQ(cutPath(label, unitClusters(label), 1.0f, 8, rowHints(label, marks)),
            (std::vector<TextPiece>{{0, label.size()}}));
}

}  // namespace
}  // namespace tessvane::ui
