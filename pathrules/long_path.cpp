#include "pathrules/long_path.h"

#include <optional>

#include "pathrules/windows_path.h"
#include "platform/text.h"

namespace tessvane::pathrules {
namespace {

constexpr std::string_view kExtendedPrefix = R"(\\?\)";
constexpr std::string_view kDevicePrefix = R"(\\.\)";
constexpr std::string_view kExtendedUncPrefix = R"(\\?\UNC)";

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string absoluteOrAsWritten(std::string_view path, const MakeAbsolute& makeAbsolute) {
  if (isAbsoluteWindowsPath(path) || !makeAbsolute) return std::string(path);
  Result<std::string> absolute = makeAbsolute(path);
  return absolute.ok() ? std::move(absolute).value() : std::string(path);
}

void turnSlashesToBackslashes(std::string& path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
}

// Steps shared by a path as given and by the absolute form of a relative one: extended and device
// paths are already what the system needs, and a UNC path takes the "UNC" spelling of the prefix.
std::optional<std::string> extendedFormOfPrefixed(const std::string& path) {
  if (startsWith(path, kExtendedPrefix) || startsWith(path, kDevicePrefix)) return path;
  if (startsWith(path, R"(\\)")) return std::string(kExtendedUncPrefix) + path.substr(1);
  return std::nullopt;
}

}  // namespace

bool isLongPath(std::string_view path, const MakeAbsolute& makeAbsolute) {
  if (isAbsoluteWindowsPath(path)) return isLongPath(path, text::utf16Length(path), makeAbsolute);
  const std::string measured = absoluteOrAsWritten(path, makeAbsolute);
  return startsWith(measured, kExtendedPrefix) || startsWith(measured, kDevicePrefix) ||
         text::utf16Length(measured) >= kMaxPath;
}

bool isLongPath(std::string_view path, std::size_t utf16Length, const MakeAbsolute& makeAbsolute) {
  // An absolute path is measured as written (absoluteOrAsWritten leaves it alone), so the length the
  // caller knows serves and the path is neither copied nor counted again: a scan asks once per entry.
  if (!isAbsoluteWindowsPath(path)) return isLongPath(path, makeAbsolute);
  return startsWith(path, kExtendedPrefix) || startsWith(path, kDevicePrefix) || utf16Length >= kMaxPath;
}

std::string toExtended(std::string_view path, const MakeAbsolute& makeAbsolute) {
  // A drive-rooted path, such as a scan of a local folder yields for every find, needs only the prefix
  // and backslashes: built in one allocation, since the scan's lock probe asks for it once per file.
  if (isAbsoluteWindowsPath(path) && path[0] != '\\' && path[0] != '/') {
    std::string extended;
    extended.reserve(kExtendedPrefix.size() + path.size());
    extended.append(kExtendedPrefix).append(path);
    turnSlashesToBackslashes(extended);
    return extended;
  }
  std::string written(path);
  turnSlashesToBackslashes(written);
  if (std::optional<std::string> extended = extendedFormOfPrefixed(written)) return *std::move(extended);

  std::string absolute = absoluteOrAsWritten(written, makeAbsolute);
  turnSlashesToBackslashes(absolute);
  // A relative path made absolute against a UNC current directory (or a device name such as NUL, which
  // resolves to "\\.\NUL") must not be glued behind "\\?\" as it stands: "\\?\\\server\share" names
  // nothing at all.
  if (std::optional<std::string> extended = extendedFormOfPrefixed(absolute)) return *std::move(extended);
  return std::string(kExtendedPrefix) + absolute;
}

}  // namespace tessvane::pathrules
