#include "pathrules/remove_path.h"

#include <string>

#include "pathrules/long_path.h"

namespace tessvane::pathrules {

Status removePath(std::string_view path, platform::FileSystem& fs) {
  if (path.empty()) return Error{"empty path", 0};
  const MakeAbsolute makeAbsolute = [&fs](std::string_view p) { return fs.makeAbsolute(p); };

  std::string target;
  bool isDirectory = false;
  if (Result<platform::Attributes> attributes = fs.attributes(path, platform::LinkPolicy::NoFollowFinal);
      attributes.ok()) {
    target = std::string(path);
    isDirectory = attributes->isDirectory;
  } else {
    // The plain path may be refused (too long, or normalised onto another name) while its extended form
    // reaches the entry. When neither does, the tree removal still runs: it treats a missing entry as
    // removed and reports anything else.
    std::string extended = toExtended(path, makeAbsolute);
    Result<platform::Attributes> extendedAttributes =
        fs.attributes(extended, platform::LinkPolicy::NoFollowFinal);
    if (!extendedAttributes.ok()) {
      return fs.removeTree(isLongPath(path, makeAbsolute) ? extended : std::string(path));
    }
    target = std::move(extended);
    isDirectory = extendedAttributes->isDirectory;
  }
  if (isLongPath(target, makeAbsolute)) target = toExtended(target, makeAbsolute);
  // A link, even one to a directory, is not a directory here: the single removal takes the link itself.
  return isDirectory ? fs.removeTree(target) : fs.removeEntry(target);
}

}  // namespace tessvane::pathrules
