// Which paths count as long, and their extended-length form. Pure text rules: the only contact with the
// system is the make-absolute function the caller passes in.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tessvane::pathrules {

// Resolves a path against the process's current directory (FileSystem::makeAbsolute in the program,
// resolveWindowsPath with a fixed directory in tests). An empty function counts as one that always fails.
using MakeAbsolute = std::function<Result<std::string>(std::string_view)>;

// The limit of plain Win32 paths, in UTF-16 units including the terminating NUL: a path of this many
// characters or more is beyond what ordinary programs can open.
inline constexpr std::size_t kMaxPath = 260;

// True for a path already in extended ("\\?\") or device ("\\.\") form, and for any path whose absolute
// form is kMaxPath UTF-16 units or longer. A relative path is measured after it is made absolute; when
// that fails, as written. The prefix tests match backslashes only.
[[nodiscard]] bool isLongPath(std::string_view path, const MakeAbsolute& makeAbsolute);

// The same test for a path whose length in UTF-16 units is known already (the walk carries it from
// entry to entry): an absolute path is measured by that length instead of being copied and counted
// again; a relative one is made absolute and measured as above.
[[nodiscard]] bool isLongPath(std::string_view path, std::size_t utf16Length, const MakeAbsolute& makeAbsolute);

// The extended-length form: slashes turned into backslashes, extended and device paths kept,
// "\\server\share" written "\\?\UNC\server\share", any other path made absolute (kept as written if that
// fails) and prefixed with "\\?\". Applying it twice gives the same text as applying it once.
[[nodiscard]] std::string toExtended(std::string_view path, const MakeAbsolute& makeAbsolute);

}  // namespace tessvane::pathrules
