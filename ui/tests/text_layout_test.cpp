/*
 * Checks how text is wrapped into rows, first for single lines through wrapLine and then for whole
 * texts through TextLayout. A TextArea holds the text, sync() carries its changes into the layout,
 * and layOutStale() or layOutLines() turns estimated row counts into exact ones. The layout tests
 * compare a layout that was changed step by step with one built at once from the same text, so a
 * shortcut taken for appends or new widths may not alter the result. Widths are set before the
 * text is synced, and nearly all tests count one unit per character.
 */
#include "ui/text_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessvane::ui {
namespace {

// Every character one unit wide, so that a width is a number of characters.
GlyphWidths monospace() {
  GlyphWidths widths;
  widths.ascii.fill(1.0f);
  widths.other = [](char32_t) { return 1.0f; };
  return widths;
}

// wrapLine gives the byte offset at which each row starts. A row ends where the next one begins
// and the last at the end of the line, so the rows joined together are the line again, with the
// spaces at the breaks kept on the row before. An empty line still has one row, starting at 0.
std::vector<std::string> rowsOfLine(std::string_view line, float width, std::u32string_view breakAfter = {}) {
  const GlyphWidths widths = monospace();
  const auto starts = wrapLine(line, width, widths, breakAfter);
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : line.size();
    rows.emplace_back(line.substr(starts[i], end - starts[i]));
  }
  return rows;
}

// "hello world" at 8 has room for "hello wo", but the break goes back to the last space, giving
// "hello " and "world". Only a word that is wider than a row by itself is cut between characters:
// "a bbbbbbb" at 4 first leaves "a " on its own row and then cuts the seven letters into 4 and 3.
TEST(WrapLine, BreaksAtWordBoundaries) {
  using Rows = std::vector<std::string>;
  const struct {
    const char* line;
    float width;
    Rows rows;
  } cases[] = {
      {"", 5, {""}},
      {"abcd", 4, {"abcd"}},
      {"hello world", 8, {"hello ", "world"}},
      {"hello world", 11, {"hello world"}},
      {"ab cd ef", 5, {"ab cd ", "ef"}},
      {"ab    cd", 3, {"ab    ", "cd"}},                      // spaces hang past the edge
      {"aaaaaaaaaa", 4, {"aaaa", "aaaa", "aa"}},              // a word wider than the row
      {"a bbbbbbb", 4, {"a ", "bbbb", "bbb"}},
      {"one two three four", 9, {"one two ", "three ", "four"}},
      {"\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9", 3, {"\xC3\xA9\xC3\xA9 ", "\xC3\xA9\xC3\xA9"}},  // never splits a character
      {"\xF0\x9F\x93\x81\xF0\x9F\x93\x81\xF0\x9F\x93\x81", 2, {"\xF0\x9F\x93\x81\xF0\x9F\x93\x81", "\xF0\x9F\x93\x81"}},
      {"x", 0.5f, {"x"}},                                      // at least one character per row
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " @" + std::to_string(c.width));
    EXPECT_EQ(rowsOfLine(c.line, c.width), c.rows);
  }
}

// The separator stays at the end of its row. "C:/ab/cd/" is exactly 9 wide and so fills a row of
// 9. At 4, "C:\" takes a row, the ten letters of the long name are cut into 4, 4 and 2, and the
// remaining "ij" still has room for "\k".
TEST(WrapLine, BreaksAPathAfterItsSeparatorsWhereItCan) {
  using Rows = std::vector<std::string>;
  const struct {
    const char* line;
    float width;
    Rows rows;
  } cases[] = {
      {"C:\\ab\\cd\\ef.txt", 7, {"C:\\ab\\", "cd\\", "ef.txt"}},
      {"C:/ab/cd/ef.txt", 9, {"C:/ab/cd/", "ef.txt"}},
      {"C:\\abcdefghij\\k", 4, {"C:\\", "abcd", "efgh", "ij\\k"}},  // a name longer than a row
      {"C:\\a b\\c", 5, {"C:\\a ", "b\\c"}},                      // spaces still break
      {"C:\\\xC3\xA9\xC3\xA9\\x", 4, {"C:\\", "\xC3\xA9\xC3\xA9\\x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " @" + std::to_string(c.width));
    EXPECT_EQ(rowsOfLine(c.line, c.width, U"\\/"), c.rows);
  }
  // Without separators to break after, the same path breaks between characters only.
  EXPECT_EQ(rowsOfLine("C:\\ab\\cd", 4), (Rows{"C:\\a", "b\\cd"}));
}

TEST(WrapLine, UsesEachCharactersOwnWidth) {
  GlyphWidths widths = monospace();
  // The first W is alone on its row. The second takes 3 and the space 1, which leaves room for one
  // "i" but not for both, so "ii" moves on whole and starts at offset 3.
  widths.ascii['W'] = 3.0f;
  // "WW" is 6 wide: at 5 it cannot share a row.
  EXPECT_EQ(wrapLine("WW ii", 5, widths), (std::vector<std::size_t>{0, 1, 3}));
}

// Row counts of a layout that saw the text grow must equal those of one that saw it whole.
void expectSameAsFresh(const TextLayout& grown, const TextArea& area, float width) {
  const GlyphWidths widths = monospace();
  TextArea whole;
  whole.setText(area.text());
  TextLayout fresh(widths);
  fresh.setWidth(width);
  fresh.sync(whole);
  // A budget of SIZE_MAX finishes all lines in one call. The layout passed in must be finished as
  // well, or its estimated row counts would be compared with exact ones.
  fresh.layOutStale(SIZE_MAX);
  ASSERT_EQ(grown.lineCount(), fresh.lineCount());
  for (std::size_t line = 0; line < fresh.lineCount(); ++line) {
    SCOPED_TRACE("line " + std::to_string(line));
    EXPECT_EQ(grown.lineText(line), fresh.lineText(line));
    EXPECT_EQ(grown.rowsOf(line), fresh.rowsOf(line));
  }
  EXPECT_EQ(grown.rowCount(), fresh.rowCount());
}

// The pieces end in awkward places: "Scanning the folder tree " has no line break, so the next
// append has to wrap that same line again, and an empty append must change nothing.
TEST(TextLayout, AppendsExtendTheLayoutLikeAFreshOne) {
  using Pieces = std::vector<std::string>;
  const struct {
    const char* name;
    Pieces pieces;
  } cases[] = {
      {"whole lines", {"first line here\n", "second line\n", "third\n"}},
      {"a line continued by the next append", {"Scanning the folder tree ", "and more words ", "until\nnext"}},
      {"append after a trailing break", {"done\n", "", "more words that wrap around\n"}},
      {"crlf endings", {"one two three\r\n", "four\r\n"}},
      {"empty lines", {"\n\n", "\nlast"}},
  };
  const GlyphWidths widths = monospace();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextArea area;
    TextLayout layout(widths);
    layout.setWidth(10);
    layout.sync(area);
    for (const auto& piece : c.pieces) {
      area.append(piece);
      layout.sync(area);
      // No layOutStale() comes before this: sync() itself must lay out appends as small as these
      // exactly.
      for (std::size_t line = 0; line < layout.lineCount(); ++line) EXPECT_TRUE(layout.isExact(line));
    }
    expectSameAsFresh(layout, area, 10);
  }
}

TEST(TextLayout, ReplacedTextIsLaidOutAnew) {
  const GlyphWidths widths = monospace();
  TextArea area;
  TextLayout layout(widths);
  layout.setWidth(6);
  area.setText("aaaa bbbb cccc\ndddd\n");
  layout.sync(area);
  layout.layOutStale(SIZE_MAX);
  // The old text had several lines, the first of them three rows high at width 6. None of those
  // lines or rows may remain in the counts.
  area.setText("x");
  layout.sync(area);
  layout.layOutStale(SIZE_MAX);
  EXPECT_EQ(layout.lineCount(), 1u);
  EXPECT_EQ(layout.rowCount(), 1u);
  EXPECT_EQ(layout.lineText(0), "x");
}

TEST(TextLayout, NewWidthIsEstimatedThenLaidOutInSteps) {
  const GlyphWidths widths = monospace();
  TextArea area;
  std::string text;
  // The run of w's grows from 0 to 36 and starts over, so words both narrower and wider than the
  // two widths used here occur.
  for (int i = 0; i < 3000; ++i) text += std::string(static_cast<std::size_t>(i % 37), 'w') + " tail " + std::to_string(i) + "\n";
  area.setText(text);
  TextLayout layout(widths);
  layout.setWidth(20);
  layout.sync(area);
  // The return value says whether stale lines remain, so false means that all is laid out.
  EXPECT_TRUE(layout.layOutStale(SIZE_MAX) == false);
  layout.setWidth(13);
  EXPECT_FALSE(layout.isExact(0));
  // A small budget leaves work for later frames.
  EXPECT_TRUE(layout.layOutStale(100));
  while (layout.layOutStale(4096)) {
  }
  expectSameAsFresh(layout, area, 13);
}

TEST(TextLayout, LocatesRowsAcrossBlocksOfLines) {
  const GlyphWidths widths = monospace();
  TextArea area;
  std::string text;
  // Lines are single words of 1 to 25 letters, which at width 10 take one, two or three rows: 10
  // letters need one, 11 need two, 21 need three.
  for (int i = 0; i < 2500; ++i) text += std::string(static_cast<std::size_t>(1 + i % 25), 'k') + "\n";
  area.setText(text);
  TextLayout layout(widths);
  layout.setWidth(10);
  layout.sync(area);
  layout.layOutStale(SIZE_MAX);
  // Running sum of rowsOf(), kept apart from the layout's own totals so that firstRowOf(),
  // locateRow() and rowCount() are all checked against it.
  std::size_t row = 0;
  for (std::size_t line = 0; line < layout.lineCount(); ++line) {
    SCOPED_TRACE("line " + std::to_string(line));
    ASSERT_EQ(layout.firstRowOf(line), row);
    for (std::size_t r = 0; r < layout.rowsOf(line); ++r) {
      const auto at = layout.locateRow(row + r);
      ASSERT_EQ(at.line, line);
      ASSERT_EQ(at.rowInLine, r);
    }
    row += layout.rowsOf(line);
  }
  EXPECT_EQ(row, layout.rowCount());
  EXPECT_EQ(layout.lineOfOffset(0), 0u);
  EXPECT_EQ(layout.lineOfOffset(layout.lineStart(1234) + 1), 1234u);
}

TEST(TextLayout, LargeAppendIsEstimatedUntilLaidOut) {
  const GlyphWidths widths = monospace();
  TextArea area;
  TextLayout layout(widths);
  layout.setWidth(10);
  layout.sync(area);
  area.append("a b c d e f g h i j k l m n o p\nsecond\n");
  // With a limit of 0 bytes even this short append is only estimated, which stands in for a large
  // one.
  layout.sync(area, /*exactAppendBytes=*/0);
  EXPECT_FALSE(layout.isExact(0));
  layout.layOutLines(0, 1);
  EXPECT_TRUE(layout.isExact(0));
  EXPECT_EQ(layout.rowsOf(0), 4u);  // "a b c d e " "f g h i j " "k l m n o " "p"
  layout.layOutStale(SIZE_MAX);
  expectSameAsFresh(layout, area, 10);
}

}  // namespace
}  // namespace tessvane::ui
