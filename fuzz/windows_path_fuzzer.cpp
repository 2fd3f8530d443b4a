// resolveWindowsPath over arbitrary paths and current directories: no crash; a result is absolute,
// within the system's limit, and already resolved (resolving it again changes nothing).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "pathrules/windows_path.h"
#include "platform/text.h"

namespace {

using tessvane::fuzz::require;
using tessvane::fuzz::startsWith;

const char* const kCurrentDirectories[] = {R"(C:\work)", R"(c:\)", R"(\\server\share\dir)", R"(\\server\share)",
                                           R"(\\?\C:\deep\dir)"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tessvane::pathrules::isAbsoluteWindowsPath;
  using tessvane::pathrules::resolveWindowsPath;
  FuzzedDataProvider input(data, size);
  // The range includes its upper end, so 0 to 4 pick a listed directory and 5 takes arbitrary text
  // from the input.
  const std::size_t choice = input.ConsumeIntegralInRange<std::size_t>(0, std::size(kCurrentDirectories));
  const std::string currentDirectory = choice < std::size(kCurrentDirectories) ? kCurrentDirectories[choice]
                                                                              : input.ConsumeRandomLengthString(64);
  const std::string path = input.ConsumeRemainingBytesAsString();

  const tessvane::Result<std::string> full = resolveWindowsPath(path, currentDirectory);
  // Refusing a path is a valid outcome, provided the error carries both a text and a nonzero code.
  if (!full.ok()) {
    require(!full.error().text.empty() && full.error().code != 0, "a failure says why", path);
    return 0;
  }
  require(isAbsoluteWindowsPath(*full), "the result is absolute", path);
  // The limit is counted in UTF-16 units, not in the bytes of the string.
  require(tessvane::text::utf16Length(*full) <= 32767, "the result fits a UNICODE_STRING", path);
  // An extended path must come back unchanged, slashes and doubled separators included, so it
  // leaves before the checks that forbid them.
  if (startsWith(path, R"(\\?\)")) {
    require(*full == path, "an extended path comes back as written", path);
    return 0;
  }
  require(full->find('/') == std::string::npos, "the result is written with backslashes", path);
  // The search starts at index 2 to pass over the pair that opens a UNC path.
  require(full->find(R"(\\)", 2) == std::string::npos, "separators after the leading pair are single", path);
  const tessvane::Result<std::string> again = resolveWindowsPath(*full, currentDirectory);
  // The message is built even when the check holds, so it may read `*again` only if the second
  // call succeeded, and takes the error text otherwise.
  require(again.ok() && *again == *full, "resolving is idempotent",
          path + "\" from \"" + currentDirectory + "\" gives \"" + *full + "\" then \"" +
              (again.ok() ? *again : again.error().text));
  return 0;
}
