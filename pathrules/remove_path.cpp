#include "pathrules/remove_path.h"

#include <string>

#include "pathrules/long_path.h"
#include "platform/error_text.h"
#include "platform/walk_path.h"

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

Status removeFound(std::string_view root, std::string_view path, platform::FileSystem& fs,
                   const platform::FolderIdentity& rootIdentity) {
  if (path.empty()) return Error{"empty path", 0};
  const MakeAbsolute makeAbsolute = [&fs](std::string_view p) { return fs.makeAbsolute(p); };
  // The walk writes every entry below the root as this prefix followed by the names on the way.
  std::string prefix = platform::joinWalkPath(root, "x");
  prefix.pop_back();
  if (root.empty() || path.size() <= prefix.size() || !path.starts_with(prefix)) {
    if (rootIdentity.known() && path == root) {
      // The root itself, a find when its own path is long: it goes by path, so its identity is looked
      // at first. What the root's path leads to now, the removal would take.
      const std::string spelled = isLongPath(root, makeAbsolute) ? toExtended(root, makeAbsolute) : std::string(root);
      Result<platform::FolderIdentity> now = fs.folderIdentity(spelled);
      if (now.ok() && !(*now == rootIdentity)) {
        return platform::fileError("open", root, platform::win32_error::kDirectory, platform::kLeadsElsewhere);
      }
    }
    return removePath(path, fs);
  }
  const std::string_view relative = path.substr(prefix.size());
  const std::string spelledRoot = isLongPath(root, makeAbsolute) ? toExtended(root, makeAbsolute) : std::string(root);
  const std::string spelledPath = isLongPath(path, makeAbsolute) ? toExtended(path, makeAbsolute) : std::string(path);
  return fs.removeWithin(spelledRoot, relative, spelledPath, rootIdentity);
}

}  // namespace tessvane::pathrules
