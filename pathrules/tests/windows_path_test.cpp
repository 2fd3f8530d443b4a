/*
 * Pins the text-only path resolution in resolveWindowsPath, along with the isAbsoluteWindowsPath
 * test it branches on. Most tests list a path, a current directory and the expected full path, and
 * hand each row to expectResolves. The tables follow the resolver's branches: relative,
 * drive-relative, rooted, UNC, device and extended paths, then the normalising of dots, separators
 * and trailing characters. The closing tests cover idempotence, the error codes and the longest
 * accepted result. Nothing here asks the operating system, so the current directory is simply an
 * argument.
 */
#include "pathrules/windows_path.h"

#include <gtest/gtest.h>

#include <string>

namespace tessvane::pathrules {
namespace {

// Plain C strings end at the first NUL, so paths with an embedded one need the std::string table
// further down.
struct ResolveCase {
  const char* path;
  const char* currentDirectory;
  const char* expected;
};

// The ASSERT leaves only this helper, before a failed result is dereferenced, and the caller's
// loop goes on to its next row. The trace names the row, as the reported line is the same for all
// of them.
void expectResolves(const ResolveCase& c) {
  SCOPED_TRACE(std::string("path '") + c.path + "' from '" + c.currentDirectory + "'");
  const Result<std::string> full = resolveWindowsPath(c.path, c.currentDirectory);
  ASSERT_TRUE(full.ok()) << full.error().text;
  EXPECT_EQ(*full, c.expected);
}

// The drive letter must be a single ASCII letter: é is two bytes, so the colon isn't the second
// byte and the path is relative. A lone C: or C:x lacks the separator after the colon, so it
// depends on a current directory.
TEST(IsAbsoluteWindowsPath, TwoSeparatorsOrDriveColonSeparator) {
  const struct {
    const char* path;
    bool absolute;
  } cases[] = {
      {R"(C:\x)", true},       {"C:/x", true},        {"c:\\", true},          {R"(\\server\share)", true},
      {"//server/share", true}, {R"(\/x)", true},      {R"(\\?\C:\x)", true},   {R"(\\.\COM1)", true},
      {R"(\\)", true},          {"C:", false},         {"C:x", false},          {R"(\x)", false},
      {"/x", false},            {"x", false},          {"", false},             {R"(1:\x)", false},
      {R"(é:\x)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(isAbsoluteWindowsPath(c.path), c.absolute);
  }
}

TEST(ResolveWindowsPath, RelativePathsContinueTheCurrentDirectory) {
  const ResolveCase cases[] = {
      {"foo", R"(C:\work)", R"(C:\work\foo)"},
      {"foo", R"(C:\work\)", R"(C:\work\foo)"},
      {"foo", R"(C:\)", R"(C:\foo)"},
      {"sub/file", R"(C:\work)", R"(C:\work\sub\file)"},
      {"foo", R"(\\server\share\dir)", R"(\\server\share\dir\foo)"},
      {R"(项目\文件)", R"(C:\work)", R"(C:\work\项目\文件)"},
  };
  for (const auto& c : cases) expectResolves(c);
}

// Drive letters compare without regard to case. On the same drive the current directory's spelling
// wins, so c:foo gives C:\work\foo; on another drive the path's own letter stays, so d:foo/bar
// gives d:\foo\bar. A UNC current directory has no drive letter to match, so C:foo starts at C:\.
TEST(ResolveWindowsPath, DriveRelativeUsesTheCurrentDirectoryOnlyOnItsDrive) {
  const ResolveCase cases[] = {
      {"C:foo", R"(C:\work)", R"(C:\work\foo)"},
      {"c:foo", R"(C:\work)", R"(C:\work\foo)"},
      {"C:", R"(C:\work)", R"(C:\work)"},
      {"C:.", R"(C:\work)", R"(C:\work)"},
      {"C:..", R"(C:\work)", R"(C:\)"},
      {"C:./foo", R"(C:\work)", R"(C:\work\foo)"},
      {"D:foo", R"(C:\work)", R"(D:\foo)"},
      {"d:foo/bar", R"(C:\work)", R"(d:\foo\bar)"},
      {"D:", R"(C:\work)", R"(D:\)"},
      {"C:foo", R"(\\server\share)", R"(C:\foo)"},
  };
  for (const auto& c : cases) expectResolves(c);
}

// With a drive, the first two characters of the current directory go in front of the path. With a
// UNC directory it is the root \\server\share\, and the doubled separator this makes before foo
// collapses.
TEST(ResolveWindowsPath, RootedPathsStartAtTheCurrentVolume) {
  const ResolveCase cases[] = {
      {R"(\foo)", R"(C:\work)", R"(C:\foo)"},
      {"/foo/bar", R"(D:\a\b)", R"(D:\foo\bar)"},
      {R"(\)", R"(C:\work)", R"(C:\)"},
      {R"(\..\foo)", R"(C:\work)", R"(C:\foo)"},
      {R"(\foo)", R"(\\server\share\dir)", R"(\\server\share\foo)"},
      {R"(\..)", R"(\\server\share\dir)", R"(\\server\share\)"},
  };
  for (const auto& c : cases) expectResolves(c);
}

TEST(ResolveWindowsPath, DotsNeverClimbAboveTheVolumeRoot) {
  const ResolveCase cases[] = {
      {".", R"(C:\work)", R"(C:\work)"},
      {"./", R"(C:\work)", R"(C:\work\)"},
      {"..", R"(C:\work)", R"(C:\)"},
      {R"(..\..\..\x)", R"(C:\work)", R"(C:\x)"},
      {"foo/..", R"(C:\work)", R"(C:\work)"},
      {R"(C:\a\b\..\c)", R"(C:\work)", R"(C:\a\c)"},
      {R"(C:\a\.\.\b)", R"(C:\work)", R"(C:\a\b)"},
      {"c:/test/..", R"(C:\work)", R"(c:\)"},
      {R"(C:\a\..\..\..)", R"(C:\work)", R"(C:\)"},
      {R"(\\server\share\a\..\..\..\b)", R"(C:\work)", R"(\\server\share\b)"},
      {R"(..\..\x)", R"(\\server\share\dir)", R"(\\server\share\x)"},
  };
  for (const auto& c : cases) expectResolves(c);
}

// When no segment is left, as in the case ending at c:\, the closing separator isn't added again
// because the root already has one.
TEST(ResolveWindowsPath, SeparatorsBecomeSingleBackslashes) {
  const ResolveCase cases[] = {
      {"C:/dir/file", R"(C:\work)", R"(C:\dir\file)"},
      {R"(C:\\\dir\\file)", R"(C:\work)", R"(C:\dir\file)"},
      {"c:///test\\.\\.\\file//", R"(C:\work)", R"(c:\test\file\)"},
      {"c:///test\\..\\file\\..\\//", R"(C:\work)", R"(c:\)"},
      {"C:/test/", R"(C:\work)", R"(C:\test\)"},
      {R"(a\\\b)", R"(C:\work)", R"(C:\work\a\b)"},
  };
  for (const auto& c : cases) expectResolves(c);
}

// An inner segment loses one final dot only if the character before it isn't a dot, so test.
// shrinks but test.. stays. The last segment loses all trailing dots and spaces. In c:/test/..
// with a space after it, the segment is not exactly "..", so it doesn't climb; it trims to nothing
// and leaves c:\test\. A path that ends in a separator skips this final trim, which is why "a "
// keeps its space in one case.
TEST(ResolveWindowsPath, TrailingDotsAndSpacesFollowWindowsTrimming) {
  const ResolveCase cases[] = {
      {"c:/test     ", R"(C:\work)", R"(c:\test)"},
      {"c:/test.", R"(C:\work)", R"(c:\test)"},
      {"c:/test  ....   ..   ", R"(C:\work)", R"(c:\test)"},
      {"c:/test/  ....   ..   ", R"(C:\work)", R"(c:\test\)"},
      {"c:/test/.. ", R"(C:\work)", R"(c:\test\)"},
      {"c:/test./file", R"(C:\work)", R"(c:\test\file)"},
      {"c:/test../file", R"(C:\work)", R"(c:\test..\file)"},
      {"c:/test.. /file", R"(C:\work)", R"(c:\test.. \file)"},
      {R"(C:\...\x)", R"(C:\work)", R"(C:\...\x)"},
      {"...", R"(C:\work)", R"(C:\work\)"},
      {"c:/TEST", R"(C:\work)", R"(c:\TEST)"},
      // The trimming applies to what ends the path once dot segments are gone.
      {R"(C:\a \.)", R"(C:\work)", R"(C:\a)"},
      {R"(C:\a \b\..)", R"(C:\work)", R"(C:\a)"},
      {R"(.. \.)", R"(C:\work)", R"(C:\work\)"},
      {R"(C:\a \.\)", R"(C:\work)", R"(C:\a \)"},
      {R"(C:\x.\.)", R"(C:\work)", R"(C:\x)"},
  };
  for (const auto& c : cases) expectResolves(c);
}

// Server and share form the root that ".." can't remove, however much of them is present. In
// \\.foo\x no separator follows the dot, so .foo is an ordinary server name and not a device
// prefix.
TEST(ResolveWindowsPath, UncPathsKeepServerAndShare) {
  const ResolveCase cases[] = {
      {R"(\\server\share\x)", R"(C:\work)", R"(\\server\share\x)"},
      {"//server/share/x", R"(C:\work)", R"(\\server\share\x)"},
      {R"(\/foo)", R"(C:\work)", R"(\\foo)"},
      {"//", R"(C:\work)", R"(\\)"},
      {"//foo/", R"(C:\work)", R"(\\foo\)"},
      {R"(\\server\share)", R"(C:\work)", R"(\\server\share)"},
      {R"(\\server\share\..)", R"(C:\work)", R"(\\server\share\)"},
      {R"(\\server\\\share\\x)", R"(C:\work)", R"(\\server\share\x)"},
      {R"(\\.foo\x)", R"(C:\work)", R"(\\.foo\x)"},
  };
  for (const auto& c : cases) expectResolves(c);
}

TEST(ResolveWindowsPath, DevicePathsAreNormalisedAfterThePrefix) {
  const ResolveCase cases[] = {
      {R"(\\.\PhysicalDrive0)", R"(C:\work)", R"(\\.\PhysicalDrive0)"},
      {"//.", R"(C:\work)", R"(\\.\)"},
      {"//./", R"(C:\work)", R"(\\.\)"},
      {"//.//", R"(C:\work)", R"(\\.\)"},
      {"//./foo/bar", R"(C:\work)", R"(\\.\foo\bar)"},
      {"//./foo/.", R"(C:\work)", R"(\\.\foo)"},
      {"//./foo/..", R"(C:\work)", R"(\\.\)"},
      {R"(\\.\C:\a\..\b)", R"(C:\work)", R"(\\.\C:\b)"},
      {R"(\\.\foo. . )", R"(C:\work)", R"(\\.\foo)"},
      {"//?/foo/..", R"(C:\work)", R"(\\?\)"},
      {"//?/E:/x", R"(C:\work)", R"(\\?\E:\x)"},
  };
  for (const auto& c : cases) expectResolves(c);
}

// The exact backslash prefix is tested before any normalising, so dots, forward slashes and
// trailing spaces survive. The //?/ spelling misses that test and is normalised, as the device
// cases show.
TEST(ResolveWindowsPath, ExtendedPathsComeBackAsWritten) {
  const ResolveCase cases[] = {
      {R"(\\?\C:\a\..\b)", R"(C:\work)", R"(\\?\C:\a\..\b)"},
      {R"(\\?\C:\a/b\.)", R"(C:\work)", R"(\\?\C:\a/b\.)"},
      {R"(\\?\UNC\server\share\x. )", R"(C:\work)", R"(\\?\UNC\server\share\x. )"},
      {R"(\\?\)", R"(C:\work)", R"(\\?\)"},
  };
  for (const auto& c : cases) expectResolves(c);
}

// The rows mix trimming, dot segments and unusual roots, where a second pass could find more to
// remove. For example, .. /. from C:\work leaves C:\work\, whose closing separator then keeps it
// unchanged.
TEST(ResolveWindowsPath, AResolvedPathResolvesToItself) {
  const struct {
    const char* path;
    const char* currentDirectory;
  } cases[] = {
      {R"(.. /.)", R"(C:\work)"},          {R"(C:\a. \b..\c .\d)", R"(C:\work)"}, {R"(.\\x\)", R"(\\.)"},
      {R"(..\..\x)", R"(\\?\C:\w)"},  {R"(\x)", R"(\\.\C:\w)"},            {R"(x\. .\)", R"(\\s\\\h)"},
      {R"(\\\\x\..)", R"(C:\work)"}, {"//?/a/./b", R"(C:\work)"},            {R"(C:..\x.)", R"(C:\w\v)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("path '") + c.path + "' from '" + c.currentDirectory + "'");
    const Result<std::string> once = resolveWindowsPath(c.path, c.currentDirectory);
    ASSERT_TRUE(once.ok()) << once.error().text;
    EXPECT_TRUE(isAbsoluteWindowsPath(*once)) << *once;
    const Result<std::string> twice = resolveWindowsPath(*once, c.currentDirectory);
    ASSERT_TRUE(twice.ok()) << twice.error().text;
    EXPECT_EQ(*twice, *once);
  }
}

TEST(ResolveWindowsPath, RejectsWhatWindowsRejects) {
  const struct {
    // A std::string with an explicit length keeps the embedded NUL, which a C string would cut
    // off.
    std::string path;
    std::string currentDirectory;
    std::uint32_t code;
  } cases[] = {
      {"", R"(C:\work)", 123},
      {"   ", R"(C:\work)", 123},
      {std::string("a\0b", 3), R"(C:\work)", 123},
      {"foo", "work", 123},
      {"foo", "C:work", 123},
      {"foo", "", 123},
      {R"(C:\)" + std::string(32765, 'x'), R"(C:\work)", 206},
  };
  for (const auto& c : cases) {
    // Gives the size instead of the path, since one path runs to 32768 bytes and another contains
    // a NUL.
    SCOPED_TRACE("path of " + std::to_string(c.path.size()) + " bytes from '" + c.currentDirectory + "'");
    const Result<std::string> full = resolveWindowsPath(c.path, c.currentDirectory);
    ASSERT_FALSE(full.ok()) << *full;
    EXPECT_EQ(full.error().code, c.code);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    // The message quotes the path as given, not the resolved text.
    EXPECT_EQ(full.error().text.rfind("GetFullPathName " + c.path + ": ", 0), 0u) << full.error().text;
  }
}

// Partner of the 32768-unit rejection above: together they fix the limit to the exact unit.
TEST(ResolveWindowsPath, TheLongestFullPathIsAccepted) {
  // 3 + 32764 units: exactly the most a UNICODE_STRING holds.
  const std::string longest = R"(C:\)" + std::string(32764, 'x');
  const Result<std::string> full = resolveWindowsPath(longest, R"(C:\work)");
  ASSERT_TRUE(full.ok()) << full.error().text;
  EXPECT_EQ(*full, longest);
}

}  // namespace
}  // namespace tessvane::pathrules
