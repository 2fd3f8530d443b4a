// The walk's path joining over arbitrary parents and names. A find's path is what a deletion later acts
// on, so the join must never move an entry onto another volume or another place: the parent's volume
// stays exactly as it was (only its separators written as backslashes), a drive-relative or relative
// parent stays so, the name is the last element, and splitting the result again - as the tree removal
// does to reach the entry through its parent - gives back the same parent and name.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/walk_path.h"

namespace {

using tessvane::fuzz::require;
using tessvane::fuzz::startsWith;
using namespace tessvane::platform;

std::string withBackslashes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

// "\\server" without a share, "\\?\UNC" or "\\?\UNC\server" without server or share: the next element
// a join adds completes the volume instead of going below it. `volume` is written with backslashes.
bool isIncompleteUncVolume(std::string_view volume) {
  if (!startsWith(volume, R"(\\)")) return false;
  const bool deviceForm = volume.size() >= 4 && (volume[2] == '?' || volume[2] == '.') && volume[3] == '\\';
  if (!deviceForm) return volume.find('\\', 2) == std::string_view::npos;
  std::string_view rest = volume.substr(4);
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  const bool extendedUnc = volume[2] == '?' && rest.size() >= 3 && lower(rest[0]) == 'u' && lower(rest[1]) == 'n' &&
                           lower(rest[2]) == 'c' && (rest.size() == 3 || rest[3] == '\\');
  if (!extendedUnc) return false;
  rest.remove_prefix(std::min<std::size_t>(rest.size(), 4));
  return rest.find('\\') == std::string_view::npos;  // a server, but no share after it
}

bool isDriveVolume(std::string_view volume) { return volume.size() == 2 && volume[1] == ':'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string name = input.ConsumeRandomLengthString(32);
  const std::string parent = input.ConsumeRemainingBytesAsString();
  // A listing never yields these, and the walk never joins onto an empty path (an empty root has no
  // attributes, so nothing is listed below it).
  if (parent.empty() || name.empty() || name == "." || name == "..") return 0;
  for (const char c : name) {
    if (isPathSeparator(c)) return 0;
  }
  const std::string context = "parent \"" + parent + "\" name \"" + name + "\"";

  const std::string joined = joinWalkPath(parent, name);
  const std::string parentVolume = withBackslashes(std::string_view(parent).substr(0, volumeLength(parent)));
  const std::string joinedVolume = joined.substr(0, volumeLength(joined));

  require(startsWith(joined, parentVolume), "the join keeps the parent's volume text", context);
  if (joinedVolume != parentVolume) {
    require(isIncompleteUncVolume(parentVolume) && joinedVolume.size() > parentVolume.size(),
            "only an incomplete UNC volume may grow, by the joined element", context);
    return 0;  // the name became part of the volume: there is no entry to split off again
  }

  // A path without a root separator after its volume ("C:dir", "dir") is relative to a current
  // directory; rooting it would name a different directory.
  if (parentVolume.empty() || isDriveVolume(parentVolume)) {
    const std::string normalParent = normalizeWalkPath(parent);
    const bool parentRooted = normalParent.size() > parentVolume.size() && normalParent[parentVolume.size()] == '\\';
    const bool joinedRooted = joined.size() > joinedVolume.size() && joined[joinedVolume.size()] == '\\';
    require(parentRooted == joinedRooted, "the join neither roots nor unroots the parent", context);
  }

  require(joined.size() >= name.size() && joined.compare(joined.size() - name.size(), name.size(), name) == 0,
          "the name is the last element of the join", context);
  require(normalizeWalkPath(joined) == joined, "a joined path is already in normal form", context);

  const LastElement last = splitLastElement(joined);
  require(last.name == name, "splitting the join gives back the name", context);
  require(joinWalkPath(last.parent, last.name) == joined, "the split parent joins back to the same path", context);
  return 0;
}
