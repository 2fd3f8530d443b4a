// Windows path resolution done as text, so that the path rules can be exercised (and fuzzed) on any
// host with a current directory of the test's choosing.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace tessvane::pathrules {

// True when the path names its volume itself: two leading separators (UNC, device and extended forms)
// or a drive letter, a colon and a separator. Either slash counts as a separator here.
[[nodiscard]] bool isAbsoluteWindowsPath(std::string_view path);

// The full path GetFullPathNameW would give for `path` in a process whose current directory is
// `currentDirectory` (itself absolute, e.g. "C:\work" or "\\server\share\dir"):
//  - "C:foo" continues the current directory when that is on drive C:, else starts at "C:\";
//  - "\foo" starts at the current directory's drive or UNC share;
//  - forward slashes become backslashes and runs of separators collapse after the volume root;
//  - "." and ".." segments are resolved but never climb above the volume root ("C:\", "\\server\share\",
//    "\\.\");
//  - a segment ending in one dot loses it, and the last segment loses trailing dots and spaces;
//  - a path written exactly "\\?\..." is returned unchanged, since the system hands those over as is.
// Fails (ERROR_INVALID_NAME) on an empty or all-space path, an embedded NUL or a current directory that
// is not absolute, and (ERROR_FILENAME_EXCED_RANGE) when the result exceeds 32767 UTF-16 units.
[[nodiscard]] Result<std::string> resolveWindowsPath(std::string_view path, std::string_view currentDirectory);

}  // namespace tessvane::pathrules
