// How the host backend maps Windows paths onto a POSIX tree, the way Wine shows it to a Windows program:
// drive Z: is "/", other drives and UNC shares do not exist. Names map exactly both ways, so that no
// Windows path lands on an entry other than the one it spells:
//  - valid UTF-8 names are the same text on both sides;
//  - each byte of a host name that is not valid UTF-8 is the lone surrogate U+DC80..U+DCFF (WTF-8 can
//    carry it), and a backslash in a host name, which Windows would split, is U+DC5C;
//  - a Windows name holding any other lone surrogate has no host spelling (ERROR_INVALID_NAME).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessvane::platform::host {

// Appends the host bytes of one Windows name; false when the name has no host spelling.
[[nodiscard]] bool nameToHost(std::string_view windowsName, std::string& out);

// Appends the Windows name (WTF-8) of one host name.
void nameFromHost(std::string_view hostName, std::string& out);

// The host path of a Windows path, resolved against `currentDirectory` (a Windows path on Z:) when
// relative. Plain paths follow Windows: dot elements resolved, and refused when their full form is 260
// UTF-16 units or more (ERROR_PATH_NOT_FOUND, as Windows refuses them). "\\?\" paths are taken as
// written ("." or ".." elements and empty ones are invalid names); "\\.\" paths are resolved but not
// limited. Returns 0 or the Windows error code: ERROR_PATH_NOT_FOUND for another drive, ERROR_BAD_NETPATH
// for a UNC share, ERROR_FILE_NOT_FOUND for another device, ERROR_INVALID_NAME for unmappable names.
[[nodiscard]] std::uint32_t pathToHost(std::string_view windowsPath, std::string_view currentDirectory,
                                       std::string& out);

// The Windows path (on Z:) of an absolute host path.
[[nodiscard]] std::string pathFromHost(std::string_view hostPath);

}  // namespace tessvane::platform::host
