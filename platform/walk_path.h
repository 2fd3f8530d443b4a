// The text rules for the paths the walk hands out. Pure functions, so that the rules can be checked
// without a file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessvane::platform {

[[nodiscard]] constexpr bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

// Length of the volume part at the start of `path`: "C:", "\\server\share", "\\?\C:",
// "\\?\UNC\server\share", "\\.\X" (either slash separating); 0 for a path without one ("dir\x", "\x").
[[nodiscard]] std::size_t volumeLength(std::string_view path);

// The normal form of a walk path: the volume part kept with its separators written as backslashes;
// after it separators become backslashes, runs of them collapse, "." elements go, ".." removes the
// element before it (at a root there is nothing to remove; at the start of a relative path it stays),
// and no separator trails except the root one ("C:\"). A relative path whose first element would then
// read as a drive keeps a "." before it (".\C:x"), since "C:x" is a legal name on some file systems.
[[nodiscard]] std::string normalizeWalkPath(std::string_view path);

// The path of the entry `name` (one element, never "." or "..") inside the directory at `parent`: the
// parent's normal form, a backslash and the name. The join never changes where the parent points: a
// root keeps its single separator ("\" gives "\x", never the UNC "\\x"), a drive-relative parent stays
// relative ("C:" gives "C:x"), and a relative one stays relative ("." gives "x").
[[nodiscard]] std::string joinWalkPath(std::string_view parent, std::string_view name);

// `path` made absolute against `currentDirectory` (an absolute directory) the way GetFullPathNameW
// resolves it ("C:x" on the current drive continues the current directory, "\x" starts at its volume,
// separators and dot elements as normalizeWalkPath), except that names keep trailing dots and spaces
// and device names stay names: the result addresses exactly the entry the path spells. "\\?\" paths
// are returned as they are. Empty when `path` is empty.
[[nodiscard]] std::string absolutePath(std::string_view path, std::string_view currentDirectory);

// The part of the path before its last element and that element, trailing separators ignored:
// "C:\d\x\" gives "C:\d" and "x"; "C:\x" gives "C:\" and "x"; "x" gives "." and "x"; a volume root
// ("C:\", "\\?\C:\", "\\server\share") gives an empty element.
// Whether `name` can be a single element handed to a handle-relative call: 0, or ERROR_INVALID_NAME for an
// empty name or one holding a separator or NUL (it would reach another entry than the one it spells),
// ERROR_FILENAME_EXCED_RANGE for one of more than 32,767 UTF-16 units (no system call can carry it).
[[nodiscard]] std::uint32_t checkName(std::string_view name);

struct LastElement {
  std::string parent;
  std::string_view name;
};
[[nodiscard]] LastElement splitLastElement(std::string_view path);

}  // namespace tessvane::platform
