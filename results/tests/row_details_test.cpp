// What a row's tooltip says about its find, and that it says what the report says.
#include <gtest/gtest.h>

#include "results/export.h"
#include "results/row_label.h"

namespace tessvane::results {
namespace {

TEST(RowDetails, ThePathThenTheReportsFactsWithoutItsIndent) {
  struct Case {
    const char* name;
    FindView find;
    std::string expected;
  };
  const Case cases[] = {
      {"a file", FindView{"C:\\a\\file.txt", 270, false, 2048, false, {}},
       "C:\\a\\file.txt\nLength: 270 characters\nType: File\nSize: 2.0 KB"},
      {"a folder has no size", FindView{"C:\\a\\folder", 300, true, 4096, false, {}},
       "C:\\a\\folder\nLength: 300 characters\nType: Directory"},
      {"a locked file says why", FindView{"C:\\a\\held.db", 261, false, 10, true, "The process cannot access the file."},
       "C:\\a\\held.db\nLength: 261 characters\nType: File\nSize: 10 B\nStatus: 🔒 Locked (The process cannot access the file.)"},
      {"a row of an earlier scan without its record", FindView{"C:\\a\\gone", 0, false, 0, false, {}, false},
       "C:\\a\\gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rowDetails(c.find), c.expected);
    if (!c.find.recorded) continue;
    // The report's block holds the same lines, indented, after "Path: ".
    std::string indented = c.expected;
    for (auto at = indented.find('\n'); at != std::string::npos; at = indented.find('\n', at + 3)) {
      indented.replace(at, 1, "\n  ");
    }
    EXPECT_EQ(exportBlock(c.find), "Path: " + indented + "\n\n");
  }
}

}  // namespace
}  // namespace tessvane::results
