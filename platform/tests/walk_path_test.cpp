/*
 * Pins down, table by table, how Windows paths are joined, measured up to the end of their volume,
 * and split at the last element. The three tests share one idea: the volume (a drive, a share, a
 * device or an extended form of these) is a floor that neither ".." nor a split goes below. Each
 * row runs under SCOPED_TRACE, so a failure names its input.
 */
#include "platform/walk_path.h"

#include <gtest/gtest.h>

namespace tessvane::platform {
namespace {

struct JoinCase {
  const char* parent;
  const char* name;
  const char* expected;
};

// The parent is normalised and the name appended as given. "C:\a\b\..\..\.." drops b, then a, and
// the third ".." has nothing left to drop; "a\..\..\b" keeps one ".." because a relative path has
// no root to stop at.
TEST(JoinWalkPath, NormalisesAfterTheVolumeAndKeepsTheVolume) {
  // Where normalising leaves nothing before an element such as "C:x", a leading ".\" is expected,
  // or the result would read as a path on drive C:.
  const JoinCase cases[] = {
      {"C:\\dir", "x", "C:\\dir\\x"},
      {"C:\\", "x", "C:\\x"},
      {"C:\\dir\\", "x", "C:\\dir\\x"},
      {"C:/dir/sub", "x", "C:\\dir\\sub\\x"},
      {"C:\\dir\\\\sub", "x", "C:\\dir\\sub\\x"},
      {"C:\\dir\\.\\sub\\.", "x", "C:\\dir\\sub\\x"},
      {"C:\\dir\\sub\\..", "x", "C:\\dir\\x"},
      {"C:\\a\\b\\..\\..\\..", "x", "C:\\x"},  // nothing above the root
      {"C:", "x", "C:x"},    // the current directory of C:, not its root
      {"C:.", "x", "C:x"},
      {"C:sub\\", "x", "C:sub\\x"},
      {"\\", "x", "\\x"},  // the current drive's root, not a UNC server
      {"/", "x", "\\x"},
      {"\\.", "x", "\\x"},
      {"c:\\Dir", "x", "c:\\Dir\\x"},  // case kept
      {"dir", "x", "dir\\x"},
      {".", "x", "x"},
      {".", "C:x", ".\\C:x"},  // a host name, not drive C:
      {"d\\..", "C:", ".\\C:"},
      {"x\\..\\C:y", "z", ".\\C:y\\z"},
      {"..", "x", "..\\x"},
      {"a\\..\\..\\b", "x", "..\\b\\x"},
      {"\\dir", "x", "\\dir\\x"},
      {"\\\\server\\share", "x", "\\\\server\\share\\x"},
      {"\\\\server\\share\\..", "x", "\\\\server\\share\\x"},  // the share is the root
      {"//server/share/d", "x", "\\\\server\\share\\d\\x"},
      {"\\\\?\\C:\\dir", "x", "\\\\?\\C:\\dir\\x"},
      {"\\\\?\\C:\\", "x", "\\\\?\\C:\\x"},
      {"\\\\?\\C:\\a\\..", "x", "\\\\?\\C:\\x"},
      {"\\\\?\\UNC\\server\\share\\d", "x", "\\\\?\\UNC\\server\\share\\d\\x"},
      {"\\\\?\\UNC\\server\\share\\..", "x", "\\\\?\\UNC\\server\\share\\x"},
      {"\\\\.\\X", "x", "\\\\.\\X\\x"},
      {"\\\\.\\C:\\d\\\\e\\", "x", "\\\\.\\C:\\d\\e\\x"},
      {"C:\\trailing dot.", "name ", "C:\\trailing dot.\\name "},  // dots and spaces are names here
      {"C:\\...", "x", "C:\\...\\x"},
      {"C:\\d", "\xc3\xa9", "C:\\d\\\xc3\xa9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.parent) + " + " + c.name);
    EXPECT_EQ(joinWalkPath(c.parent, c.name), c.expected);
  }
}

// The result counts characters, with 0 for no volume: "\\server\share" is 2 + 6 + 1 + 5 = 14,
// without the separator that follows. A digit before the colon makes no drive.
TEST(VolumeLength, CoversDriveUncDeviceAndExtendedForms) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"C:\\x", 2},
      {"C:", 2},
      {"1:\\x", 0},
      {"x", 0},
      {"\\x", 0},
      {"\\\\server\\share\\x", 14},
      {"\\\\server", 8},
      {"\\\\?\\C:\\x", 6},
      {"\\\\?\\UNC\\server\\share\\x", 20},
      {"\\\\?\\unc\\server\\share", 20},
      {"\\\\.\\PhysicalDrive0", 18},
      {"//?/C:/x", 6},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(volumeLength(path), expected);
  }
}

// A bare root has no last element, so "C:\" gives an empty name. "C:\x" keeps the separator in its
// parent, since "C:" alone would mean the drive's current directory.
TEST(SplitLastElement, ParentKeepsTheRootAndTrailingSeparatorsAreIgnored) {
  struct Case {
    const char* path;
    const char* parent;
    const char* name;
  };
  const Case cases[] = {
      {"C:\\d\\x", "C:\\d", "x"},
      {"C:\\d\\x\\\\", "C:\\d", "x"},
      {"C:\\x", "C:\\", "x"},
      {"C:x", "C:", "x"},
      {"x", ".", "x"},
      {"\\x", "\\", "x"},
      {"C:\\d\\.", "C:\\d", "."},
      {"C:\\", "C:", ""},
      {"\\\\?\\C:\\d\\x", "\\\\?\\C:\\d", "x"},
      {"\\\\?\\C:\\", "\\\\?\\C:", ""},
      {"\\\\server\\share", "\\\\server\\share", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const LastElement split = splitLastElement(c.path);
    EXPECT_EQ(split.parent, c.parent);
    EXPECT_EQ(split.name, c.name);
  }
}

}  // namespace
}  // namespace tessvane::platform
