#include "platform/host_path.h"

#include "platform/error_text.h"
#include "platform/text.h"
#include "platform/walk_path.h"

namespace tessvane::platform::host {
namespace {

using namespace win32_error;

constexpr std::size_t kMaxPath = 260;
constexpr char32_t kEscapeBase = 0xDC00;  // U+DC00 + byte: U+DC80..U+DCFF for bytes, U+DC5C for '\'

// Length of the well-formed UTF-8 sequence at `pos`, 0 when there is none. A host name is bytes, not
// WTF-8: an encoded surrogate there is no character but three bytes, each escaped on its own.
std::size_t utf8SequenceLength(std::string_view s, std::size_t pos) {
  const text::Decoded d = text::decode(s, pos);
  return d.valid && !text::isSurrogate(d.codePoint) ? d.length : 0;
}

void appendEscape(unsigned char byte, std::string& out) { text::appendCodePoint(kEscapeBase + byte, out); }

bool isZDrive(std::string_view volume) { return volume.size() == 2 && (volume[0] == 'Z' || volume[0] == 'z') && volume[1] == ':'; }

// The error for a volume other than Z:.
std::uint32_t missingVolume(std::string_view volume) {
  if (volume.size() == 2 && volume[1] == ':') return kPathNotFound;
  return kBadNetPath;
}

bool appendElements(std::string_view rest, bool asWritten, std::string& out) {
  std::size_t pos = 0;
  bool any = false;
  while (pos < rest.size()) {
    std::size_t end = rest.find('\\', pos);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view element = rest.substr(pos, end - pos);
    const bool trailing = end + 1 >= rest.size();
    if (asWritten && (element == "." || element == ".." || (element.empty() && !trailing))) return false;
    if (!element.empty()) {
      out.push_back('/');
      if (!nameToHost(element, out)) return false;
      any = true;
    }
    pos = end + 1;
  }
  if (!any) out.push_back('/');
  return true;
}

}  // namespace

bool nameToHost(std::string_view windowsName, std::string& out) {
  const std::size_t start = out.size();
  bool escaped = false;
  std::size_t pos = 0;
  while (pos < windowsName.size()) {
    const auto c = static_cast<unsigned char>(windowsName[pos]);
    if (c == 0 || c == '/' || c == '\\') return false;
    const text::Decoded d = text::decode(windowsName, pos);
    // A byte no character starts has no host spelling: the host name would be the escape of it.
    if (!d.valid) return false;
    if (!text::isSurrogate(d.codePoint)) {
      out.append(windowsName.substr(pos, d.length));
      pos += d.length;
      continue;
    }
    const char32_t cp = d.codePoint;
    const char32_t byte = cp - kEscapeBase;
    if (cp < kEscapeBase || !(byte >= 0x80 || byte == '\\') || byte > 0xFF) return false;
    out.push_back(static_cast<char>(byte));
    escaped = true;
    pos += d.length;
  }
  if (!escaped) return true;
  // Escapes stand only for bytes that are not UTF-8 where they stand: escaped "C3 A9" would be "é"
  // again, and two Windows names would reach the one host entry. Such a name spells nothing.
  std::string back;
  nameFromHost(std::string_view(out).substr(start), back);
  return back == windowsName;
}

void nameFromHost(std::string_view hostName, std::string& out) {
  std::size_t pos = 0;
  while (pos < hostName.size()) {
    const auto c = static_cast<unsigned char>(hostName[pos]);
    if (c == '\\') {
      appendEscape(c, out);
      ++pos;
      continue;
    }
    const std::size_t length = utf8SequenceLength(hostName, pos);
    if (length == 0) {
      appendEscape(c, out);
      ++pos;
    } else {
      out.append(hostName.substr(pos, length));
      pos += length;
    }
  }
}

std::uint32_t pathToHost(std::string_view windowsPath, std::string_view currentDirectory, std::string& out) {
  out.clear();
  if (windowsPath.empty()) return kPathNotFound;
  if (windowsPath.substr(0, 4) == "\\\\?\\") {
    const std::string_view rest = windowsPath.substr(4);
    const std::size_t volumeEnd = std::min(rest.find('\\'), rest.size());
    const std::string_view volume = rest.substr(0, volumeEnd);
    if (!isZDrive(volume)) {
      if (volume == "UNC" || volume == "unc") return kBadNetPath;
      return volume.size() == 2 && volume[1] == ':' ? kPathNotFound : kFileNotFound;
    }
    const std::string_view elements = rest.substr(volumeEnd);
    return appendElements(elements.empty() ? elements : elements.substr(1), /*asWritten=*/true, out) ? 0
                                                                                                       : kInvalidName;
  }

  const bool device = windowsPath.size() >= 4 && isPathSeparator(windowsPath[0]) &&
                      isPathSeparator(windowsPath[1]) && (windowsPath[2] == '.' || windowsPath[2] == '?') &&
                      isPathSeparator(windowsPath[3]);
  const std::string absolute = device ? normalizeWalkPath(windowsPath) : absolutePath(windowsPath, currentDirectory);
  if (!device && text::utf16Length(absolute) >= kMaxPath) return kPathNotFound;
  const std::size_t volumeSize = volumeLength(absolute);
  std::string_view volume = std::string_view(absolute).substr(0, volumeSize);
  if (device) {
    volume.remove_prefix(4);
    if (!isZDrive(volume)) return volume.size() == 2 && volume[1] == ':' ? kPathNotFound : kFileNotFound;
  } else if (!isZDrive(volume)) {
    return missingVolume(volume);
  }
  return appendElements(std::string_view(absolute).substr(volumeSize), /*asWritten=*/false, out) ? 0 : kInvalidName;
}

std::string pathFromHost(std::string_view hostPath) {
  std::string out = "Z:";
  std::size_t pos = 0;
  while (pos < hostPath.size()) {
    if (hostPath[pos] == '/') {
      ++pos;
      continue;
    }
    std::size_t end = hostPath.find('/', pos);
    if (end == std::string_view::npos) end = hostPath.size();
    out.push_back('\\');
    nameFromHost(hostPath.substr(pos, end - pos), out);
    pos = end;
  }
  if (out.size() == 2) out.push_back('\\');
  return out;
}

}  // namespace tessvane::platform::host
