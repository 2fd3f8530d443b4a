#include "pathrules/windows_path.h"

#include <cstdint>
#include <vector>

#include "platform/text.h"

namespace tessvane::pathrules {
namespace {

constexpr std::uint32_t kErrorInvalidName = 123;
constexpr std::uint32_t kErrorFilenameExcedRange = 206;
// A UNICODE_STRING holds at most this many UTF-16 units; the system cannot hand back anything longer.
constexpr std::size_t kMaxFullPathUnits = 32767;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool hasDrivePrefix(std::string_view path) { return path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':'; }

Error resolutionError(std::string_view path, std::uint32_t code) {
  std::string text = "GetFullPathName ";
  text.append(path);
  text += ": ";
  text += code == kErrorFilenameExcedRange ? "The filename or extension is too long."
                                           : "The filename, directory name, or volume label syntax is incorrect.";
  return Error{std::move(text), code};
}

bool isDeviceForm(std::string_view path) {
  return path.size() >= 4 && isSeparator(path[0]) && isSeparator(path[1]) && (path[2] == '.' || path[2] == '?') &&
         isSeparator(path[3]);
}

// The volume root of an absolute path, the part ".." never climbs out of, written with single
// backslashes: "C:\", "\\.\", "\\server\share\" (or as much of that as is there).
struct VolumeRoot {
  std::string text;
  std::size_t consumed = 0;  // characters of the path the root stands for
};

VolumeRoot splitRoot(std::string_view absolute) {
  if (hasDrivePrefix(absolute)) return {std::string{absolute[0], ':', '\\'}, 3};
  if (isDeviceForm(absolute)) return {std::string{'\\', '\\', absolute[2], '\\'}, 4};

  VolumeRoot root{"\\\\", 2};
  for (int part = 0; part < 2; ++part) {  // server, then share
    const std::size_t start = root.consumed;
    while (root.consumed < absolute.size() && !isSeparator(absolute[root.consumed])) ++root.consumed;
    root.text.append(absolute.substr(start, root.consumed - start));
    if (root.consumed == absolute.size()) break;
    root.text += '\\';
    ++root.consumed;
    // Separators between server and share collapse; after the share they are left to the segment pass.
    if (part == 0) {
      while (root.consumed < absolute.size() && isSeparator(absolute[root.consumed])) ++root.consumed;
    }
  }
  return root;
}

// Resolves the dot segments and separator runs of an absolute path below its volume root.
std::string normaliseAbsolute(std::string_view absolute) {
  VolumeRoot root = splitRoot(absolute);
  std::string out = std::move(root.text);

  std::vector<std::string_view> segments;
  std::string_view rest = absolute.substr(root.consumed);
  // "C:\dir\" keeps its closing separator.
  const bool endsWithSeparator = !rest.empty() && isSeparator(rest.back());
  bool trailingSeparator = endsWithSeparator;
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    std::string_view segment = rest.substr(0, end);
    const bool last = end == rest.size();
    rest.remove_prefix(last ? end : end + 1);

    if (segment.empty() || segment == ".") continue;  // runs of separators collapse
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    if (!last && segment.size() >= 2 && segment.back() == '.' && segment[segment.size() - 2] != '.') {
      segment.remove_suffix(1);  // "dir.\x" is "dir\x", while "dir..\x" stays as written
    }
    segments.push_back(segment);
  }
  // Windows drops trailing dots and spaces from whatever ends the resolved path ("file. " names "file",
  // and so does "file. \."); when nothing of that segment is left, the path names the directory
  // before it, written with its separator.
  if (!endsWithSeparator && !segments.empty()) {
    std::string_view& final = segments.back();
    while (!final.empty() && (final.back() == '.' || final.back() == ' ')) final.remove_suffix(1);
    if (final.empty()) {
      segments.pop_back();
      trailingSeparator = true;
    }
  }

  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (out.back() != '\\') out += '\\';
    out.append(segments[i]);
  }
  if (trailingSeparator && !segments.empty()) out += '\\';
  return out;
}

}  // namespace

bool isAbsoluteWindowsPath(std::string_view path) {
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) return true;
  return path.size() >= 3 && hasDrivePrefix(path) && isSeparator(path[2]);
}

Result<std::string> resolveWindowsPath(std::string_view path, std::string_view currentDirectory) {
  if (path.find_first_not_of(' ') == std::string_view::npos || path.find('\0') != std::string_view::npos) {
    return resolutionError(path, kErrorInvalidName);
  }
  if (path.substr(0, 4) == R"(\\?\)") return std::string(path);
  if (!isAbsoluteWindowsPath(currentDirectory) || currentDirectory.find('\0') != std::string_view::npos) {
    return resolutionError(path, kErrorInvalidName);
  }

  std::string combined;
  if (isAbsoluteWindowsPath(path)) {
    if (path.size() == 3 && (path[2] == '.' || path[2] == '?')) {
      combined = std::string{'\\', '\\', path[2], '\\'};  // the bare device root
    } else {
      combined = path;
    }
  } else if (hasDrivePrefix(path)) {
    // Windows remembers one current directory per drive; this process knows only its own, so another
    // drive resolves from its root.
    const bool sameDrive =
        hasDrivePrefix(currentDirectory) && asciiUpper(currentDirectory[0]) == asciiUpper(path[0]);
    if (sameDrive) {
      combined = currentDirectory;
      if (path.size() > 2) combined += '\\';  // "C:" alone is the current directory itself
    } else {
      combined = std::string{path[0], ':', '\\'};
    }
    combined.append(path.substr(2));
  } else if (isSeparator(path[0])) {
    combined = hasDrivePrefix(currentDirectory) ? std::string(currentDirectory.substr(0, 2))
                                                : splitRoot(currentDirectory).text;
    combined.append(path);
  } else {
    combined = std::string(currentDirectory) + '\\';
    combined.append(path);
  }

  std::string full = normaliseAbsolute(combined);
  if (text::utf16Length(full) > kMaxFullPathUnits) return resolutionError(path, kErrorFilenameExcedRange);
  return full;
}

}  // namespace tessvane::pathrules
