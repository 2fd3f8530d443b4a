#include "ui/text_case.h"

#include <gtest/gtest.h>

namespace tessvane::ui {
namespace {

TEST(CapitaliseFirst, UpperCasesWholeCharacters) {
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"cannot access folder: x", "Cannot access folder: x"},
      {"Already upper", "Already upper"},
      {"", ""},
      {"é accent", "É accent"},               // two-byte sequence
      {"ωmega", "Ωmega"},                     // Greek
      {"жук", "Жук"},                         // Cyrillic
      {"ǆ digraph", "Ǆ digraph"},             // upper, not title case
      {"1 remove", "1 remove"},               // no case
      {"\\\\?\\C:\\x: denied", "\\\\?\\C:\\x: denied"},
      {"文件", "文件"},                        // no case, three bytes
      {"\xFF bad", "\xFF bad"},               // not UTF-8: untouched
      {"\xED\xA0\x80x", "\xED\xA0\x80x"},     // a lone surrogate from a file name: untouched
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(capitaliseFirst(c.input), c.expected);
  }
}

}  // namespace
}  // namespace tessvane::ui
