/*
 * Checks the translation between Windows paths on drive Z: and host paths, where Z: stands for the
 * host's root folder. Tables drive whole paths through pathToHost, for accepted spellings and then
 * for refusals, while single names go out through nameFromHost and back through nameToHost. Whole
 * host paths are also read the other way by pathFromHost. Names are byte strings, and a byte that
 * cannot stand as itself travels as a lone surrogate, 0xDC00 plus the byte.
 */
#include "platform/host_path.h"

#include <gtest/gtest.h>

namespace tessvane::platform::host {
namespace {

TEST(HostPath, WindowsPathsMapOntoTheHostTreeExactly) {
  const struct {
    const char* windows;
    const char* host;
  } cases[] = {
      {"Z:\\", "/"},
      {"Z:\\home\\me", "/home/me"},
      {"z:/home//me/", "/home/me"},
      {"Z:\\home\\.\\me\\..\\you", "/home/you"},
      {"Z:\\..\\..\\etc", "/etc"},
      {"rel\\x", "/work/rel/x"},
      {"\\etc", "/etc"},
      {"Z:rel", "/work/rel"},
      {"\\\\?\\Z:\\a\\b", "/a/b"},
      {"\\\\?\\z:\\a\\b\\", "/a/b"},
      {"\\\\?\\Z:", "/"},
      {"\\\\.\\Z:\\a\\..\\b", "/b"},
      {"Z:\\trailing dot.\\CON\\sp ", "/trailing dot./CON/sp "},  // names as spelt, never trimmed
      {"Z:\\caf\xC3\xA9", "/caf\xC3\xA9"},
      {"Z:\\bad\xED\xB3\xBF", "/bad\xFF"},   // U+DCFF: the byte 0xFF
      {"Z:\\a\xED\xB1\x9C" "b", "/a\\b"},    // U+DC5C: a backslash inside a host name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windows);
    std::string out;
    // The second argument is the current folder, which only drive-less and drive-relative
    // spellings use: "Z:rel" gives "/work/rel", but "\etc" starts at the root.
    EXPECT_EQ(pathToHost(c.windows, "Z:\\work", out), 0u);
    EXPECT_EQ(out, c.host);
  }
}

TEST(HostPath, PathsOutsideZOrBeyondMaxPathOrWithoutHostSpellingAreRefused) {
  const std::string nearlyLong = "Z:\\" + std::string(256, 'a');  // 259 units
  const std::string tooLong = "Z:\\" + std::string(257, 'a');     // 260 units
  // Each "é" is two bytes but one UTF-16 unit, so this is 3 + 257 = 260 units, one past the
  // longest accepted plain path.
  const std::string tooLongInUtf16 = "Z:\\" + [] {
    std::string s;
    for (int i = 0; i < 257; ++i) s += "\xC3\xA9";
    return s;
  }();
  const struct {
    std::string windows;
    // Win32 error code, 0 when accepted: 2 file not found, 3 path not found, 53 network path not
    // found, 123 invalid name.
    std::uint32_t code;
  } cases[] = {
      {"C:\\Windows", 3},
      {"\\\\?\\C:\\x", 3},
      {"\\\\server\\share\\x", 53},
      {"\\\\?\\UNC\\server\\share\\x", 53},
      {"\\\\.\\PhysicalDrive0", 2},
      {"\\\\?\\Z:\\a\\..\\b", 123},  // the extended form takes dot elements literally
      {"\\\\?\\Z:\\a\\\\b", 123},
      {"Z:\\lone\xED\xA0\x80", 123},  // a high surrogate has no host spelling
      // Escapes of the bytes of "é": the host name would be "é", which only "é" may spell.
      {"Z:\\caf\xED\xB3\x83\xED\xB2\xA9", 123},
      {nearlyLong, 0},
      {tooLong, 3},
      {tooLongInUtf16, 3},
      {"\\\\?\\" + tooLong, 0},
      {"\\\\.\\" + tooLong, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windows.substr(0, 40));
    std::string out;
    // Only the code is checked, so what a refusal leaves in out is not pinned down.
    EXPECT_EQ(pathToHost(c.windows, "Z:\\work", out), c.code);
  }
}

TEST(HostPath, EveryHostNameRoundTrips) {
  // Host names need not be valid UTF-8, and a backslash in one must not turn into a separator.
  const std::string names[] = {
      "plain", "caf\xC3\xA9", "\xF0\x9F\x93\x81", "back\\slash", "\xFF", "a\x80z", "\xC3",  // truncated
      "\xED\xA0\x80",                                                                       // encoded surrogate
      "\xC0\xAF",                                                                           // overlong '/'
      "\xF4\x90\x80\x80",                                                                   // above U+10FFFF
      "trailing dot.", "CON",
  };
  for (const auto& name : names) {
    SCOPED_TRACE(::testing::PrintToString(name));
    std::string windows;
    nameFromHost(name, windows);
    std::string back;
    // Stops here on failure, since back is worth comparing only after a successful conversion.
    ASSERT_TRUE(nameToHost(windows, back));
    EXPECT_EQ(back, name);
  }
}

TEST(HostPath, HostPathsReadAsZDrivePaths) {
  // The root keeps its backslash, whereas other paths lose a trailing slash.
  EXPECT_EQ(pathFromHost("/"), "Z:\\");
  EXPECT_EQ(pathFromHost("/home/me/"), "Z:\\home\\me");
  EXPECT_EQ(pathFromHost("/tmp/\xFF"), "Z:\\tmp\\\xED\xB3\xBF");
}

}  // namespace
}  // namespace tessvane::platform::host
