/*
 * Checks that values stored through Preferences reach a file and can be read back, and how broken
 * lines and an unwritable path are handled. Each test works in its own folder below the system's
 * temporary directory. Persistence is shown by building a second instance on the same path, since
 * the first would answer from what it remembers.
 */
#include "ui/preferences.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tessvane::ui {
namespace {

// Deletes the folder but doesn't create it: one test needs it absent to see set() make it.
// Clearing up front also removes what a run stopped by a failed ASSERT left behind.
std::filesystem::path freshFolder(const char* name) {
  auto folder = std::filesystem::temp_directory_path() / ("tessvane-ui-" + std::string(name));
  std::filesystem::remove_all(folder);
  return folder;
}

TEST(Preferences, ValuesSurviveANewInstanceAndCreateTheFolder) {
  const auto folder = freshFolder("prefs");
  const auto file = folder / "nested" / "preferences";
  {
    Preferences prefs(file);
    EXPECT_FALSE(prefs.get("picker.lastFolder"));
    ASSERT_TRUE(prefs.set("picker.lastFolder", "C:/Users/me/Ünïcode = ok"));
    ASSERT_TRUE(prefs.set("other", "1"));
  }
  Preferences again(file);
  EXPECT_EQ(again.get("picker.lastFolder"), "C:/Users/me/Ünïcode = ok");
  EXPECT_EQ(again.get("other"), "1");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(file) += ".new"));
  std::filesystem::remove_all(folder);
}

TEST(Preferences, IgnoresMalformedLinesAndLineBreaksInValues) {
  const auto folder = freshFolder("prefs-bad");
  std::filesystem::create_directories(folder);
  const auto file = folder / "preferences";
  {
    // Binary mode keeps the "\r\n" as written on every platform; the '\r' must not end up in the
    // value.
    std::ofstream out(file, std::ios::binary);
    out << "no separator\n=empty key\nkey=value\r\n";
  }
  Preferences prefs(file);
  EXPECT_EQ(prefs.get("key"), "value");
  EXPECT_FALSE(prefs.get(""));
  ASSERT_TRUE(prefs.set("multi", "a\nb"));
  Preferences again(file);
  EXPECT_EQ(again.get("multi"), "a b");
  EXPECT_EQ(again.get("key"), "value");
  std::filesystem::remove_all(folder);
}

TEST(Preferences, UnwritablePlaceIsAnErrorValue) {
  const auto folder = freshFolder("prefs-blocked");
  std::filesystem::create_directories(folder);
  { std::ofstream(folder / "file") << "x"; }
  Preferences prefs(folder / "file" / "preferences");  // parent is a file
  EXPECT_FALSE(prefs.set("k", "v"));
  EXPECT_EQ(prefs.get("k"), "v");  // still remembered for this run
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tessvane::ui
