// The host backend's name mapping over arbitrary bytes: every host name has exactly one Windows
// spelling and back, and a Windows name that has a host spelling is the spelling of that host name and
// no other. Were two Windows names to map onto one host name, a path could reach an entry other than
// the one it spells; were a host name to gain a separator or a NUL, it could leave its directory.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/host_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tessvane::fuzz::require;
  namespace host = tessvane::platform::host;
  FuzzedDataProvider input(data, size);
  const std::string first = input.ConsumeRandomLengthString(64);
  const std::string second = input.ConsumeRemainingBytesAsString();

  // `first` as a host name (a POSIX name holds neither "/" nor NUL).
  if (!first.empty() && first.find('/') == std::string::npos && first.find('\0') == std::string::npos) {
    std::string windows;
    host::nameFromHost(first, windows);
    require(windows.find_first_of(std::string("\\/\0", 3)) == std::string::npos,
            "a host name's Windows spelling is one element", first);
    std::string back;
    require(host::nameToHost(windows, back) && back == first, "host -> Windows -> host is the identity", first);
  }

  // `second` as a Windows name: when it has a host spelling, that spelling stays one element and spells
  // the same Windows name back.
  std::string spelled;
  if (host::nameToHost(second, spelled)) {
    require(spelled.find('/') == std::string::npos && spelled.find('\0') == std::string::npos,
            "a host spelling holds no separator and no NUL", second);
    std::string back;
    host::nameFromHost(spelled, back);
    require(back == second, "only one Windows name spells each host name", second);
  }
  return 0;
}
