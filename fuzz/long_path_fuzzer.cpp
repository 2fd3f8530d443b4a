// isLongPath and toExtended over arbitrary path text and current directories: no crash, and the
// extended form is stable, prefixed, slash-free and always counts as long.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "pathrules/long_path.h"
#include "pathrules/windows_path.h"

namespace {

using tessvane::fuzz::require;
using tessvane::fuzz::startsWith;

const char* const kCurrentDirectories[] = {R"(C:\work)", R"(c:\)", R"(\\server\share\dir)", R"(\\server\share)",
                                           R"(D:\a b\c.)"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessvane::pathrules;
  FuzzedDataProvider input(data, size);
  const std::size_t choice = input.ConsumeIntegralInRange<std::size_t>(0, std::size(kCurrentDirectories) + 1);
  std::string currentDirectory;
  MakeAbsolute makeAbsolute;  // the last choice: resolution always fails
  if (choice < std::size(kCurrentDirectories)) {
    currentDirectory = kCurrentDirectories[choice];
  } else if (choice == std::size(kCurrentDirectories)) {
    currentDirectory = input.ConsumeRandomLengthString(64);
  }
  if (choice <= std::size(kCurrentDirectories)) {
    makeAbsolute = [&currentDirectory](std::string_view path) { return resolveWindowsPath(path, currentDirectory); };
  }
  const std::string path = input.ConsumeRemainingBytesAsString();

  (void)isLongPath(path, makeAbsolute);
  const std::string extended = toExtended(path, makeAbsolute);
  require(startsWith(extended, R"(\\?\)") || startsWith(extended, R"(\\.\)"), "extended form has its prefix",
          path);
  require(extended.find('/') == std::string::npos, "extended form is written with backslashes", path);
  require(toExtended(extended, makeAbsolute) == extended, "toExtended is idempotent", path);
  require(isLongPath(extended, makeAbsolute), "an extended form counts as long", path);

  // An absolute drive path gains the prefix and loses its slashes; nothing else of it changes.
  if (isAbsoluteWindowsPath(path) && !startsWith(path, R"(\\)") && !startsWith(path, "//") &&
      !startsWith(path, R"(\/)") && !startsWith(path, R"(/\)")) {
    std::string expected = R"(\\?\)" + path;
    for (char& c : expected) {
      if (c == '/') c = '\\';
    }
    require(extended == expected, "a drive path keeps its text", path);
  }
  return 0;
}
