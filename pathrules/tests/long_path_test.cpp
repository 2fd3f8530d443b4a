#include "pathrules/long_path.h"

#include <gtest/gtest.h>

#include <string>

#include "pathrules/windows_path.h"
#include "platform/text.h"

namespace tessvane::pathrules {
namespace {

// The boundary cases below depend on the length of this directory, so changing it moves their
// expected results.
const MakeAbsolute kFromWork = [](std::string_view path) { return resolveWindowsPath(path, R"(C:\work)"); };
const MakeAbsolute kFromShare = [](std::string_view path) {
  return resolveWindowsPath(path, R"(\\server\share\dir)");
};
// Fails whatever the path, so the cases using it pin the fallback: the path is then measured or
// prefixed in its relative form.
const MakeAbsolute kFails = [](std::string_view) -> Result<std::string> { return Error{"no current directory", 3}; };

// Counts pieces, not bytes: 256 repeats of the two-byte letter fill 512 bytes but only 256 UTF-16
// units.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

// "é" is two UTF-8 bytes and "项" three, each one UTF-16 unit; "😀" is four bytes and a surrogate pair.
constexpr std::string_view kTwoByte = "é";
constexpr std::string_view kThreeByte = "项";
constexpr std::string_view kPair = "😀";

struct LengthCase {
  std::string name;
  std::string path;
  // Null stands for "no resolver"; the test loop turns it into an empty MakeAbsolute.
  const MakeAbsolute* makeAbsolute;
  bool expected;
};

TEST(IsLongPath, CountsUtf16UnitsOfTheAbsolutePathFrom260On) {
  const LengthCase cases[] = {
      {"259 units of two-byte letters", R"(C:\)" + repeat(kTwoByte, 256), &kFromWork, false},
      {"260 units of two-byte letters", R"(C:\)" + repeat(kTwoByte, 257), &kFromWork, true},
      {"259 units of three-byte letters", R"(C:\)" + repeat(kThreeByte, 256), &kFromWork, false},
      {"260 units of three-byte letters", R"(C:\)" + repeat(kThreeByte, 257), &kFromWork, true},
      // 259 code points, but the last one's pair takes units 259 and 260.
      {"surrogate pair across the limit", R"(C:\)" + std::string(255, 'a') + std::string(kPair), &kFromWork, true},
      {"surrogate pair ending at 259", R"(C:\)" + std::string(254, 'a') + std::string(kPair), &kFromWork, false},
      {"200 accented letters", R"(C:\)" + repeat(kTwoByte, 200), &kFromWork, false},
      // "C:\work\" adds 8 units to a relative path before it is measured.
      {"relative, 259 once absolute", std::string(251, 'r'), &kFromWork, false},
      {"relative, 260 once absolute", std::string(252, 'r'), &kFromWork, true},
      {"drive-relative, 260 once absolute", "C:" + std::string(252, 'r'), &kFromWork, true},
      {"other drive, 260 once absolute", "D:" + std::string(257, 'r'), &kFromWork, true},
      {"rooted, 260 once absolute", R"(\)" + std::string(257, 'r'), &kFromWork, true},
      {"relative, resolution fails, 259 as written", std::string(259, 'r'), &kFails, false},
      {"relative, resolution fails, 260 as written", std::string(260, 'r'), &kFails, true},
      {"relative, no resolver, 260 as written", std::string(260, 'r'), nullptr, true},
      // An absolute path is measured as written, dot segments and all.
      {"absolute with dot segments", R"(C:\)" + repeat(R"(a\..\)", 52) + "x", &kFromWork, true},
      {"absolute with forward slashes, 259", "C:/" + std::string(256, 's'), &kFromWork, false},
      {"UNC of 260 units", R"(\\server\share\)" + repeat(kThreeByte, 245), &kFromWork, true},
  };
  // Const like the shared resolvers, so the conditional below yields a reference to one of them
  // and copies nothing.
  const MakeAbsolute none;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isLongPath(c.path, c.makeAbsolute ? *c.makeAbsolute : none), c.expected)
        << text::utf16Length(c.path) << " units as written";
    // Told the length as written, as the walk tells it, the test decides the same.
    EXPECT_EQ(isLongPath(c.path, text::utf16Length(c.path), c.makeAbsolute ? *c.makeAbsolute : none), c.expected);
  }
}

TEST(IsLongPath, TakesAKnownLengthForAbsolutePathsOnly) {
  const struct {
    const char* path;
    std::size_t told;
    bool expected;
  } cases[] = {
      // Absolute: the length told is the measure.
      {R"(C:\x)", 260, true},
      {R"(C:\x)", 259, false},
      {R"(\\server\share\x)", 300, true},
      {R"(\\?\C:\x)", 1, true},
      // Relative: the length of the relative form says nothing; the absolute form is measured.
      {"x", 300, false},
      {"C:x", 300, false},
      {R"(\x)", 300, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(isLongPath(c.path, c.told, kFromWork), c.expected);
  }
}

// These paths are far below 260 units, so a true result can come only from the prefix.
TEST(IsLongPath, ExtendedAndDeviceFormsAreLongWhateverTheirLength) {
  const struct {
    const char* path;
    bool expected;
  } cases[] = {
      {R"(\\?\C:\a)", true},
      {R"(\\.\PhysicalDrive0)", true},
      {R"(\\?\)", true},
      {R"(\\?\UNC\server\share)", true},
      // The prefix tests match backslashes only, and the path is absolute, so nothing rewrites it.
      {"//?/E:/x", false},
      {R"(//./PhysicalDrive0)", false},
      {R"(\\server\share\x)", false},
      {R"(C:\a)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(isLongPath(c.path, kFromWork), c.expected);
  }
}

TEST(IsLongPath, MakesOnlyRelativePathsAbsolute) {
  int calls = 0;
  // Passes the path on to kFromWork so that isLongPath still gets a usable answer. It holds a
  // reference to calls, which must outlive it.
  const MakeAbsolute counting = [&calls](std::string_view path) {
    ++calls;
    return kFromWork(path);
  };
  for (const char* absolute : {R"(C:\x)", "C:/x", R"(\\server\share)", R"(\\?\C:\x)", "//?/E:/x"}) {
    SCOPED_TRACE(absolute);
    // Reset for each path, so that a failure points at the path named in the trace.
    calls = 0;
    (void)isLongPath(absolute, counting);
    EXPECT_EQ(calls, 0);
  }
  for (const char* relative : {"x", R"(\x)", "C:x", "."}) {
    SCOPED_TRACE(relative);
    calls = 0;
    (void)isLongPath(relative, counting);
    EXPECT_EQ(calls, 1);
  }
}

struct ExtendedCase {
  const char* path;
  // Null means no resolver here too.
  const MakeAbsolute* makeAbsolute;
  const char* expected;
};

TEST(ToExtended, WritesTheExtendedLengthForm) {
  const ExtendedCase cases[] = {
      {R"(C:\dir\file)", &kFromWork, R"(\\?\C:\dir\file)"},
      {"C:/dir/file", &kFromWork, R"(\\?\C:\dir\file)"},
      {R"(sub\file)", &kFromWork, R"(\\?\C:\work\sub\file)"},
      {"sub/file", &kFromWork, R"(\\?\C:\work\sub\file)"},
      {"C:foo", &kFromWork, R"(\\?\C:\work\foo)"},
      {R"(\foo)", &kFromWork, R"(\\?\C:\foo)"},
      {R"(\\server\share\x)", &kFromWork, R"(\\?\UNC\server\share\x)"},
      {"//server/share/x", &kFromWork, R"(\\?\UNC\server\share\x)"},
      {R"(\\)", &kFromWork, R"(\\?\UNC\)"},
      {R"(\\?\C:\a)", &kFromWork, R"(\\?\C:\a)"},
      {R"(\\?\C:\a\..\b)", &kFromWork, R"(\\?\C:\a\..\b)"},
      {R"(\\.\PhysicalDrive0)", &kFromWork, R"(\\.\PhysicalDrive0)"},
      {"//?/E:/x", &kFromWork, R"(\\?\E:\x)"},
      {"//./COM1", &kFromWork, R"(\\.\COM1)"},
      // Only making a relative path absolute normalises; an absolute one keeps its case and dots.
      {R"(C:\Dir\.\Sub\..\File. )", &kFromWork, R"(\\?\C:\Dir\.\Sub\..\File. )"},
      {R"(sub\..\File)", &kFromWork, R"(\\?\C:\work\File)"},
      {R"(sub\file)", &kFails, R"(\\?\sub\file)"},
      {"sub/file", nullptr, R"(\\?\sub\file)"},
      // A relative path under a UNC current directory takes the UNC spelling, not "\\?\\\server".
      {R"(sub\file)", &kFromShare, R"(\\?\UNC\server\share\dir\sub\file)"},
      {R"(\x)", &kFromShare, R"(\\?\UNC\server\share\x)"},
  };
  const MakeAbsolute none;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(toExtended(c.path, c.makeAbsolute ? *c.makeAbsolute : none), c.expected);
  }
}

TEST(ToExtended, ARelativePathResolvingToADeviceKeepsThatForm) {
  // GetFullPathNameW turns reserved names such as NUL into "\\.\NUL".
  const MakeAbsolute deviceNames = [](std::string_view) -> Result<std::string> { return std::string(R"(\\.\NUL)"); };
  EXPECT_EQ(toExtended("NUL", deviceNames), R"(\\.\NUL)");
  // A resolver may answer with forward slashes, so its result needs the same slash conversion as a
  // path given directly.
  const MakeAbsolute slashes = [](std::string_view) -> Result<std::string> { return std::string("C:/work/x"); };
  EXPECT_EQ(toExtended("x", slashes), R"(\\?\C:\work\x)");
}

TEST(ToExtended, IsIdempotent) {
  const std::string cases[] = {
      R"(C:\dir\file)",  "C:/dir/file",           R"(sub\file)",        "C:foo",  R"(\foo)", R"(\\server\share\x)",
      "//server/share", R"(\\)",                  R"(\\?\C:\a\..\b)",  "//?/E:/x", ".",    "..",
      R"(\\.\COM1)",    R"(C:\)" + repeat(kPair, 200), R"(\\?\UNC\s\x)", "x",
  };
  // The failing resolver matters here as well: sub\file becomes \\?\sub\file, which starts with
  // two separators and so counts as absolute on the second pass.
  for (const MakeAbsolute* makeAbsolute : {&kFromWork, &kFromShare, &kFails}) {
    for (const auto& path : cases) {
      SCOPED_TRACE(path);
      const std::string once = toExtended(path, *makeAbsolute);
      EXPECT_EQ(toExtended(once, *makeAbsolute), once);
      // Holds even for a short path such as x, since the result carries an extended or device
      // prefix.
      EXPECT_TRUE(isLongPath(once, *makeAbsolute));
    }
  }
}

}  // namespace
}  // namespace tessvane::pathrules
