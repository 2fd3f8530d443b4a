#include "platform/walk_path.h"

#include <vector>

#include "platform/error_text.h"
#include "platform/text.h"

namespace tessvane::platform {
namespace {

// End of the element that starts at `pos`.
std::size_t elementEnd(std::string_view path, std::size_t pos) {
  while (pos < path.size() && !isPathSeparator(path[pos])) ++pos;
  return pos;
}

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::size_t volumeLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && isDriveLetter(path[0])) return 2;
  if (path.size() < 2 || !isPathSeparator(path[0]) || !isPathSeparator(path[1])) return 0;
  if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && isPathSeparator(path[3])) {
    // Device and extended forms: the prefix and the element naming the volume or device; for
    // "\\?\UNC\" also the server and the share.
    const std::size_t deviceEnd = elementEnd(path, 4);
    if (path[2] == '?' && equalsIgnoringAsciiCase(path.substr(4, deviceEnd - 4), "UNC") &&
        deviceEnd < path.size()) {
      const std::size_t serverEnd = elementEnd(path, deviceEnd + 1);
      if (serverEnd >= path.size()) return serverEnd;
      return elementEnd(path, serverEnd + 1);
    }
    return deviceEnd;
  }
  const std::size_t serverEnd = elementEnd(path, 2);
  if (serverEnd >= path.size()) return serverEnd;
  return elementEnd(path, serverEnd + 1);
}

std::string normalizeWalkPath(std::string_view path) {
  const std::size_t volume = volumeLength(path);
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < volume; ++i) out.push_back(isPathSeparator(path[i]) ? '\\' : path[i]);

  const std::string_view rest = path.substr(volume);
  const bool rooted = !rest.empty() && isPathSeparator(rest.front());
  // Element boundaries in `out` after the root, so that ".." can drop the last one in place.
  std::vector<std::size_t> starts;
  const std::size_t base = out.size() + (rooted ? 1 : 0);
  if (rooted) out.push_back('\\');
  std::size_t pos = 0;
  while (pos < rest.size()) {
    if (isPathSeparator(rest[pos])) {
      ++pos;
      continue;
    }
    const std::size_t end = elementEnd(rest, pos);
    const std::string_view element = rest.substr(pos, end - pos);
    pos = end;
    if (element == ".") continue;
    if (element == "..") {
      const bool canDrop = !starts.empty() && out.compare(starts.back(), std::string::npos, "..") != 0;
      if (canDrop) {
        out.resize(starts.back() > base ? starts.back() - 1 : base);
        starts.pop_back();
        continue;
      }
      if (rooted) continue;  // nothing above a root
    }
    if (out.size() > base) out.push_back('\\');
    starts.push_back(out.size());
    out.append(element);
  }
  // A relative path whose first element now reads as a drive ("x\..\C:y" gives "C:y") keeps a "." in
  // front, or it would name drive C: instead of an entry of the current directory.
  if (volume == 0 && !rooted && volumeLength(out) > 0) out.insert(0, ".\\");
  return out;
}

std::string joinWalkPath(std::string_view parent, std::string_view name) {
  // Joining onto the normal form, rather than normalising the joined text, keeps what the parent
  // means: "\" + "x" must not read as the UNC server "\\x", nor "C:" (the current directory of drive
  // C:) + "x" as "C:\x" at the drive's root.
  std::string joined = normalizeWalkPath(parent);
  const std::size_t volume = volumeLength(joined);
  const bool endsInRootSeparator = joined.size() > volume && joined.back() == '\\';
  const bool driveRelative = volume == 2 && joined.size() == 2 && joined[1] == ':';
  joined.reserve(joined.size() + 2 + name.size());
  if (!joined.empty() && !endsInRootSeparator && !driveRelative) joined.push_back('\\');
  // In the current directory a name such as "C:x" (a legal host name) would read as a drive.
  if (joined.empty() && volumeLength(name) > 0) joined = ".\\";
  joined.append(name);
  return joined;
}

std::string absolutePath(std::string_view path, std::string_view currentDirectory) {
  if (path.empty()) return {};
  if (path.substr(0, 4) == "\\\\?\\") return std::string(path);
  const std::size_t volume = volumeLength(path);
  const auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  std::string joined;
  if (volume == 2 && path[1] == ':') {
    const bool driveRelative = path.size() == 2 || !isPathSeparator(path[2]);
    if (!driveRelative) return normalizeWalkPath(path);
    const bool onCurrentDrive = currentDirectory.size() >= 2 && currentDirectory[1] == ':' &&
                                upper(currentDirectory[0]) == upper(path[0]);
    if (onCurrentDrive) {
      joined.append(currentDirectory).append("\\").append(path.substr(2));
    } else {
      joined.append(path.substr(0, 2)).append("\\").append(path.substr(2));
    }
  } else if (volume > 0) {
    return normalizeWalkPath(path);
  } else if (isPathSeparator(path[0])) {
    joined.append(currentDirectory.substr(0, volumeLength(currentDirectory))).append(path);
  } else {
    joined.append(currentDirectory).append("\\").append(path);
  }
  return normalizeWalkPath(joined);
}

LastElement splitLastElement(std::string_view path) {
  const std::size_t volume = volumeLength(path);
  std::size_t end = path.size();
  while (end > volume && isPathSeparator(path[end - 1])) --end;
  std::size_t start = end;
  while (start > volume && !isPathSeparator(path[start - 1])) --start;
  const std::string_view name = path.substr(start, end - start);
  std::size_t parentEnd = start;
  while (parentEnd > volume && isPathSeparator(path[parentEnd - 1])) --parentEnd;
  if (parentEnd == volume && start > volume) ++parentEnd;  // keep the root separator: "C:\x" -> "C:\"
  const std::string_view parent = (parentEnd == 0 && !name.empty()) ? std::string_view(".") : path.substr(0, parentEnd);
  return LastElement{std::string(parent), name};
}

std::uint32_t checkName(std::string_view name) {
  if (name.empty() || name.find_first_of(std::string_view("\\/\0", 3)) != std::string_view::npos) {
    return win32_error::kInvalidName;
  }
  // The longest name a UNICODE_STRING carries: its length is a byte count in 16 bits.
  if (name.size() > text::kMaxCountedUnits && text::utf16Length(name) > text::kMaxCountedUnits) {
    return win32_error::kFilenameExcedRange;
  }
  return 0;
}

}  // namespace tessvane::platform
