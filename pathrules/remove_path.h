// Removal of one entry named by a path: a file, a link, or a directory with everything below it, through
// the extended-length form when the path is long, so that entries beyond MAX_PATH can go.
#pragma once

#include <string_view>

#include "platform/file_system.h"
#include "platform/result.h"

namespace tessvane::pathrules {

// Fails with "empty path" for an empty path; a path that names nothing is success. Links are removed
// themselves, never followed. Errors of the file system come back unchanged.
[[nodiscard]] Status removePath(std::string_view path, platform::FileSystem& fs);

}  // namespace tessvane::pathrules
