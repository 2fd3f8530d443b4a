#include "pathrules/remove_path.h"

#include <functional>
#include <string>
#include <unordered_set>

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
                   const platform::EntryIdentity& rootIdentity, const platform::ExpectedEntry& expected) {
  return FoundRemover(root, fs, rootIdentity).remove(path, expected);
}

// The finds this remover removed, looked up by any leading part of a path.
struct FoundRemover::Removed {
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_set<std::string, Hash, std::equal_to<>> paths;
};

FoundRemover::FoundRemover(std::string_view root, platform::FileSystem& fs, const platform::EntryIdentity& rootIdentity)
    : root_(root), fs_(fs), rootIdentity_(rootIdentity), removed_(std::make_unique<Removed>()) {
  // The walk writes every entry below the root as this prefix followed by the names on the way.
  prefix_ = platform::joinWalkPath(root_, "x");
  prefix_.pop_back();
}

FoundRemover::~FoundRemover() = default;

Status FoundRemover::remove(std::string_view path, const platform::ExpectedEntry& expected) {
  if (path.empty()) return Error{"empty path", 0};
  const MakeAbsolute makeAbsolute = [this](std::string_view p) { return fs_.makeAbsolute(p); };
  const bool below = !root_.empty() && path.size() > prefix_.size() && path.starts_with(prefix_);
  if (below) {
    // A find inside one removed before went with it. Finds come parent first, and most of a tree's long
    // paths lie below a few long folders: each would otherwise be gone after down to where it ends.
    for (std::size_t cut = path.find('\\', prefix_.size()); cut != std::string_view::npos;
         cut = path.find('\\', cut + 1)) {
      if (removed_->paths.contains(path.substr(0, cut))) return success();
    }
  }
  Status status = success();
  if (!below && path == root_ && (rootIdentity_.known() || expected.checked)) {
    // The root itself, a find when its own path is long. A look at its path followed by a removal by
    // path could meet two different entries; it goes through a handle on its parent instead, and only
    // while the entry under its name is the one the scan's walk listed: the folder it opened, or what
    // it saw of a root that is no folder (a link, say).
    const std::string spelled = isLongPath(root_, makeAbsolute) ? toExtended(root_, makeAbsolute) : root_;
    const platform::ExpectedEntry listed =
        rootIdentity_.known() ? platform::ExpectedEntry{rootIdentity_, /*isDirectory=*/true, /*checked=*/true} : expected;
    status = fs_.removeListedEntry(spelled, listed);
    if (!status.ok() && status.error().code == platform::win32_error::kFileInvalid) {
      return platform::fileError("open", root_, platform::win32_error::kDirectory, platform::kLeadsElsewhere);
    }
  } else if (!below) {
    status = removePath(path, fs_);
  } else {
    if (!within_) {
      spelledRoot_ = isLongPath(root_, makeAbsolute) ? toExtended(root_, makeAbsolute) : root_;
      within_ = fs_.removalsWithin(spelledRoot_, rootIdentity_);
    }
    const std::string_view relative = path.substr(prefix_.size());
    const std::string spelledPath = isLongPath(path, makeAbsolute) ? toExtended(path, makeAbsolute) : std::string(path);
    status = within_->remove(relative, spelledPath, expected);
  }
  if (status.ok()) removed_->paths.emplace(path);
  return status;
}

}  // namespace tessvane::pathrules
