#include "platform/tree_file_system.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/error_text.h"
#include "platform/listing_pool.h"
#include "platform/text.h"
#include "platform/walk_path.h"

namespace tessvane::platform {

void TreeFileSystem::Listing::sortByName() {
  // string_view compares bytes as unsigned char, which for UTF-8 (and WTF-8) is code-point order.
  std::sort(entries_.begin(), entries_.end(),
            [this](const ListedEntry& a, const ListedEntry& b) { return name(a) < name(b); });
}

std::size_t TreeFileSystem::directoryHandleBudget() const { return std::numeric_limits<std::size_t>::max(); }

std::uint32_t TreeFileSystem::openParentDirectory(Directory& /*child*/, DirectoryPtr& /*out*/) {
  return win32_error::kNotSupported;
}

TreeFileSystem::DirectoryId TreeFileSystem::directoryId(Directory& /*directory*/) { return {}; }

std::uint32_t TreeFileSystem::resolvedPath(Directory& /*directory*/, std::string& /*out*/) {
  return win32_error::kNotSupported;
}

bool TreeFileSystem::stillChild(Directory& /*parent*/, std::string_view /*name*/, Directory& /*child*/) { return false; }

bool TreeFileSystem::stillAt(std::string_view path, Directory& directory) {
  DirectoryPtr again;
  if (openDirectory(path, /*followFinalLink=*/false, again) != 0) return false;
  const DirectoryId kept = directoryId(directory);
  return !(kept == DirectoryId{}) && directoryId(*again) == kept;
}

std::uint32_t TreeFileSystem::renameChild(Directory& /*parent*/, std::string_view /*name*/, const Identity& /*listed*/,
                                          Directory& /*destination*/, std::string_view /*newName*/) {
  return win32_error::kNotSupported;
}

std::uint32_t TreeFileSystem::createChildDirectory(Directory& /*parent*/, std::string_view /*name*/) {
  return win32_error::kNotSupported;
}

std::uint32_t TreeFileSystem::createChildFile(Directory& /*parent*/, std::string_view /*name*/, std::string /*path*/,
                                              std::unique_ptr<OutputStream>& /*out*/) {
  return win32_error::kNotSupported;
}

Status TreeFileSystem::probeChild(Directory& /*parent*/, std::string_view /*name*/, const Identity& /*listed*/,
                                  const WalkEntry::SpelledPath& spelledPath) {
  return probeRead(spelledPath());
}

Status TreeFileSystem::probeNamedChild(Directory& parent, std::string_view name, const Identity& named,
                                       const WalkEntry::SpelledPath& spelledPath) {
  return probeChild(parent, name, named, spelledPath);
}

std::uint32_t TreeFileSystem::childAttributesHeld(Directory& parent, std::string_view name, Attributes& out,
                                                  Identity& identity, EntryHoldPtr& /*hold*/) {
  return childAttributes(parent, name, out, identity);
}

Status TreeFileSystem::probeHeldChild(Directory& parent, std::string_view name, const Identity& listed,
                                      EntryHold& /*hold*/, const WalkEntry::SpelledPath& spelledPath) {
  return probeChild(parent, name, listed, spelledPath);
}

Error TreeFileSystem::makeError(std::string_view label, std::string_view path, std::uint32_t code) const {
  return fileError(label, path, code, systemMessage(code));
}

// The open directories of a walk or a removal, deepest last. Storage is a deque so that a frame stays
// where it is while deeper ones come and go, and frames are reused rather than freed, so their buffers
// serve the next directory at the same depth.
class TreeFileSystem::Frames {
 public:
  struct Frame {
    std::shared_ptr<Directory> directory;  // null while closed to stay within the handle budget
    DirectoryId closedId;    // what it was when closed, to recognise it when re-opened
    Listing listing;                        // the removal's own listing
    std::shared_ptr<const Listed> listed;   // the walk's, shared with the listing pool
    std::size_t next = 0;         // first entry not yet handled
    std::size_t prefixSize = 0;   // bytes of the path that precede each entry's name
    std::size_t prefixUtf16 = 0;  // the same in UTF-16 units
    std::size_t ownSize = 0;      // bytes of the directory's own (relative) path
    std::string name;             // the directory's name in its parent
    Identity identity;            // what its parent's listing showed of it
    std::size_t failuresBefore = 0;  // a removal's failures when the directory was entered
  };

  explicit Frames(TreeFileSystem& fs) : fs_(fs), budget_(std::max<std::size_t>(2, fs.directoryHandleBudget())) {}

  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] std::size_t depth() const { return size_; }
  Frame& top() { return frames_[size_ - 1]; }

  // A fresh top frame; the caller opens its directory.
  Frame& push() {
    if (size_ == frames_.size()) frames_.emplace_back();
    Frame& frame = frames_[size_++];
    frame.directory.reset();
    frame.listing.clear();
    frame.listed.reset();
    frame.next = 0;
    lowestOpen_ = std::min(lowestOpen_, size_ - 1);
    return frame;
  }

  // Drops a top frame that never came into use. The budget is applied only to frames in use, so the
  // frame below is still open.
  void discardTop() {
    frames_[--size_].directory.reset();
    frames_[size_].listed.reset();
    lowestOpen_ = std::min(lowestOpen_, size_);
  }

  // Closes the shallowest open directories beyond the budget; they are re-opened on the way back up.
  void applyBudget() {
    while (size_ - lowestOpen_ > budget_) {
      Frame& frame = frames_[lowestOpen_++];
      frame.closedId = fs_.directoryId(*frame.directory);
      frame.directory.reset();
    }
  }

  // Closes the top frame. A closed frame below it is re-opened first through the top's "..", and kept
  // only if it is still the directory that was closed; otherwise the result is the error and the new
  // top stays closed. The popped frame's storage (its name in particular) stays readable until the next
  // push.
  std::uint32_t pop() {
    Frame& child = frames_[size_ - 1];
    std::uint32_t code = 0;
    if (size_ >= 2 && lowestOpen_ == size_ - 1) {
      Frame& parent = frames_[size_ - 2];
      DirectoryPtr reopened;
      code = fs_.openParentDirectory(*child.directory, reopened);
      if (code == 0 && !(fs_.directoryId(*reopened) == parent.closedId)) code = win32_error::kPathNotFound;
      if (code == 0) {
        parent.directory = std::move(reopened);
        lowestOpen_ = size_ - 2;
      }
    }
    child.directory.reset();
    child.listed.reset();
    --size_;
    lowestOpen_ = std::min(lowestOpen_, size_);
    return code;
  }

 private:
  TreeFileSystem& fs_;
  std::size_t budget_;
  std::deque<Frame> frames_;
  std::size_t size_ = 0;
  std::size_t lowestOpen_ = 0;  // frames [lowestOpen_, size_) are open, the ones below closed
};

// What the visitor sees of one entry. Attributes come from the listing or an earlier read when there
// were any; otherwise they are read on request relative to the parent directory.
class TreeFileSystem::Entry final : public WalkEntry {
 public:
  explicit Entry(TreeFileSystem& fs) : fs_(fs) {}

  [[nodiscard]] std::string_view path() const override { return path_; }
  [[nodiscard]] std::size_t pathUtf16Length() const override { return utf16_; }
  [[nodiscard]] bool isDirectory() const override { return isDirectory_; }
  [[nodiscard]] const Error* error() const override { return error_; }
  [[nodiscard]] Result<Attributes> attributes() const override {
    if (known_ != nullptr) return withIdentity(*known_, identity_);
    if (attributesError_ != nullptr) return *attributesError_;
    if (lookCode_ != 0) return fs_.makeError(attributesLabel(lookCode_), path_, lookCode_);
    Attributes read;
    Identity identity;
    // A scan probes the files whose attributes it reads: the backend may keep hold of one until then.
    const std::uint32_t code = isDirectory_ ? fs_.childAttributes(*parent_, name_, read, identity)
                                            : fs_.childAttributesHeld(*parent_, name_, read, identity, hold_);
    if (code != 0) return fs_.makeError(attributesLabel(code), path_, code);
    return withIdentity(read, &identity);
  }
  Status probeRead(const SpelledPath& spelledPath) const override {
    if (probed_ != nullptr) {
      if (*probed_ == 0) return success();
      return fs_.makeError("open", spelledPath(), *probed_);
    }
    if (parent_ == nullptr) return fs_.probeRead(spelledPath());
    const Identity listed = identity_ != nullptr ? *identity_ : Identity{};
    // Used once: a second probe looks at the entry afresh.
    if (const EntryHoldPtr hold = std::move(hold_)) {
      return fs_.probeHeldChild(*parent_, name_, listed, *hold, spelledPath);
    }
    return fs_.probeChild(*parent_, name_, listed, spelledPath);
  }

  std::string_view path_;
  std::size_t utf16_ = 0;
  bool isDirectory_ = false;
  const Error* error_ = nullptr;
  const Attributes* known_ = nullptr;
  const Error* attributesError_ = nullptr;
  Directory* parent_ = nullptr;
  std::string_view name_;
  const Identity* identity_ = nullptr;
  std::uint32_t lookCode_ = 0;               // reading the attributes ahead of the walk failed so
  const std::uint32_t* probed_ = nullptr;    // the outcome of a probe ahead of the walk
  // The volume of every entry below the root: the walk enters no link, junction or mount point, so it
  // never leaves the root's volume.
  std::uint64_t device_ = 0;

 private:
  // The identity of an entry below the root is its file id on the root's volume; the root's own is the
  // folder the walk opened (already in the attributes).
  [[nodiscard]] Attributes withIdentity(Attributes attributes, const Identity* identity) const {
    if (parent_ != nullptr && identity != nullptr && identity->fileId != 0) {
      attributes.identity = EntryIdentity{device_, identity->fileId};
    }
    return attributes;
  }

  TreeFileSystem& fs_;
  mutable EntryHoldPtr hold_;  // from attributes() to probeRead()
};

// A directory as the walk takes it in: open, its entries sorted by name, the kinds its listing left
// unknown read since (or why they could not be); or the failure to open or to read it.
struct TreeFileSystem::Listed {
  // Given up to the walk's frame once the walk takes a listing whose folders the pool does not list, so
  // that the frame's handle budget closes it for good (see walk).
  mutable std::shared_ptr<Directory> directory;
  Listing listing;
  std::vector<std::pair<std::size_t, std::uint32_t>> kindFailures;  // listing index, attribute error
  std::uint32_t code = 0;      // the failure, if any
  bool opened = false;         // the open succeeded, so a failure is the read's
  bool childrenAhead = false;  // the listing pool lists its directories too
  std::size_t depth = 1;       // the root's is 1
  std::size_t prefixUtf16 = 0;  // UTF-16 units of the path before each entry's name
  std::size_t lookAheadFrom = std::numeric_limits<std::size_t>::max();  // WalkOptions::lookAheadFromLength
  // Set once the walk has ended (its visitor stopped it, or it failed): a pool thread reading ahead in
  // a huge folder stops there, instead of keeping the walk's end (the user's Stop) waiting for the rest.
  std::shared_ptr<const std::atomic<bool>> walkEnded;
  const std::atomic<bool>* stop = nullptr;  // WalkOptions::stop

  [[nodiscard]] bool ended() const {
    return (walkEnded && walkEnded->load(std::memory_order_relaxed)) ||
           (stop != nullptr && stop->load(std::memory_order_relaxed));
  }

  [[nodiscard]] std::uint32_t kindFailure(std::size_t index) const {
    for (const auto& [at, failure] : kindFailures) {
      if (at == index) return failure;
    }
    return 0;
  }
};

namespace {

// What a removal says of an entry the system reported gone and that is still there.
Error keptAfterRemoval(std::string_view path, std::uint32_t code) {
  return fileError("remove", path, code,
                   code == win32_error::kDeletePending ? kDeletionPending : kKeptByTheFileSystem);
}

// Directories at this depth and below are listed by the walk itself as it reaches them, so that the
// listing pool's handles stay few and a deep tree's handle budget applies to the walk alone.
constexpr std::size_t kAheadDepth = 32;

Error stopped() { return Error{usEnglishMessage(win32_error::kCancelled), win32_error::kCancelled}; }

}  // namespace

void TreeFileSystem::completeListing(Listed& listed) {
  listed.listing.sortByName();
  // Decided here, once, so that the walk and the listing pool enter exactly the same directories.
  for (std::size_t i = 0; i < listed.listing.size(); ++i) {
    if (listed.listing[i].kind != Kind::Unknown) continue;
    Attributes read;
    Identity identity;
    const std::uint32_t code =
        childAttributes(*listed.directory, listed.listing.name(listed.listing[i]), read, identity);
    if (code == 0) {
      listed.listing.resolve(i, read, identity);
    } else {
      listed.kindFailures.emplace_back(i, code);
    }
  }
  lookAhead(listed);
}

// The same calls the visitor's WalkEntry would make (attributes, then the probe of a file), only made on
// the thread that listed the directory, so that the visitor's thread, which everything waits for, does
// not wait for them too.
void TreeFileSystem::lookAhead(Listed& listed) {
  if (listed.lookAheadFrom == std::numeric_limits<std::size_t>::max()) return;
  const bool probe = probesChildrenByHandle();
  // Never asked for: a backend that probes by handle spells the path only for an error text, which the
  // visitor's WalkEntry builds again from the code with the path it spells.
  const WalkEntry::SpelledPath unspelled = [] { return std::string(); };
  for (std::size_t i = 0; i < listed.listing.size(); ++i) {
    if (listed.ended()) return;
    ListedEntry& entry = listed.listing.at(i);
    if (entry.kind == Kind::Unknown) continue;  // the visitor meets it as a failure
    const std::string_view name = listed.listing.name(entry);
    if (listed.prefixUtf16 + text::utf16Length(name) < listed.lookAheadFrom) continue;
    EntryHoldPtr hold;
    if (!entry.hasAttributes) {
      Identity identity;
      entry.looked = true;
      entry.lookCode = entry.kind == Kind::Directory
                           ? childAttributes(*listed.directory, name, entry.attributes, identity)
                           : childAttributesHeld(*listed.directory, name, entry.attributes, identity, hold);
      if (entry.lookCode != 0) continue;
      entry.hasAttributes = true;
      // What was looked at is what the visitor records, and what the walk and the probe open.
      entry.identity = identity;
    }
    if (!probe || entry.kind != Kind::Other || entry.attributes.isDirectory) continue;
    const Status probed = hold ? probeHeldChild(*listed.directory, name, entry.identity, *hold, unspelled)
                               : probeChild(*listed.directory, name, entry.identity, unspelled);
    entry.probed = true;
    entry.probeCode = probed.ok() ? 0 : probed.error().code;
  }
}

std::shared_ptr<TreeFileSystem::Listed> TreeFileSystem::listChild(const Listed& parent, Directory& in,
                                                                  std::size_t index, bool childrenAhead) {
  const ListedEntry& entry = parent.listing[index];
  const std::string_view name = parent.listing.name(entry);
  auto listed = std::make_shared<Listed>();
  listed->depth = parent.depth + 1;
  listed->childrenAhead = childrenAhead && listed->depth < kAheadDepth;
  listed->prefixUtf16 = parent.prefixUtf16 + text::utf16Length(name) + 1;
  listed->lookAheadFrom = parent.lookAheadFrom;
  listed->walkEnded = parent.walkEnded;
  listed->stop = parent.stop;
  DirectoryPtr opened;
  listed->code = openChildDirectory(in, name, entry.identity, Hold::Read, opened);
  if (listed->code != 0) return listed;
  listed->opened = true;
  listed->directory = std::move(opened);
  listed->code = readDirectory(*listed->directory, listed->listing);
  if (listed->code != 0) {
    listed->directory.reset();
    return listed;
  }
  completeListing(*listed);
  return listed;
}

Status TreeFileSystem::walk(std::string_view root, const WalkVisitor& visitor, const WalkOptions& options) {
  Result<Attributes> rootAttributes = attributes(root, LinkPolicy::NoFollowFinal);
  // A root that only looks like a link, since a file system is mounted on it, is the folder itself.
  const bool mountedRoot = rootAttributes.ok() && rootAttributes->isLink && isFolderMountedAt(root);
  if (mountedRoot) {
    rootAttributes->isLink = false;
    rootAttributes->isDirectory = true;
  }
  Entry rootEntry(*this);
  rootEntry.path_ = root;
  rootEntry.utf16_ = text::utf16Length(root);
  if (!rootAttributes.ok()) {
    rootEntry.error_ = rootEntry.attributesError_ = &rootAttributes.error();
    return visitor(rootEntry);
  }
  rootEntry.known_ = &rootAttributes.value();
  rootEntry.isDirectory_ = rootAttributes->isDirectory;
  if (!rootEntry.isDirectory_) return visitor(rootEntry);

  Error failure;
  // One buffer holds the path of the entry at hand; each frame remembers where its children's names go.
  // The root's children are the only ones whose path needs normalising: below them the parent's path is
  // already normal and a name is a single element.
  std::string path = joinWalkPath(root, "x");
  path.pop_back();

  const auto rootListed = std::make_shared<Listed>();
  rootListed->childrenAhead = 1 < kAheadDepth;
  rootListed->prefixUtf16 = text::utf16Length(path);
  rootListed->lookAheadFrom = options.lookAheadFromLength;
  const auto walkEnded = std::make_shared<std::atomic<bool>>(false);
  rootListed->walkEnded = walkEnded;
  rootListed->stop = options.stop;
  {
    DirectoryPtr opened;
    std::uint32_t code = openDirectory(root, /*followFinalLink=*/mountedRoot, opened);
    if (code != 0) {
      failure = makeError("open", root, code);
    } else {
      // The root is what this handle lists, whatever the path led to when its attributes were read: a
      // folder above it may be swapped for a link between the two lookups. Whoever deletes finds of
      // this walk later checks the root's path against this identity.
      const DirectoryId id = directoryId(*opened);
      rootAttributes->identity = EntryIdentity{id.device, id.index};
      rootListed->directory = std::move(opened);
      if (code = readDirectory(*rootListed->directory, rootListed->listing); code != 0) {
        failure = makeError(readDirectoryLabel(), root, code);
      }
    }
    if (code != 0) {
      rootEntry.error_ = &failure;
      return visitor(rootEntry);
    }
    if (Status visited = visitor(rootEntry); !visited.ok()) return visited;
    completeListing(*rootListed);
  }

  Frames frames(*this);
  {
    Frames::Frame& first = frames.push();
    first.directory = rootListed->directory;
    first.listed = rootListed;
  }
  // Directories are listed on the pool's threads while the visitor works, unless there are none to list.
  std::optional<ListingPool<Listed>> ahead;
  // Declared after the pool, so ended before the pool's threads are joined: a thread in the middle of a
  // folder then leaves the rest of it unread.
  struct EndsWalk {
    std::atomic<bool>& ended;
    ~EndsWalk() { ended.store(true, std::memory_order_relaxed); }
  } const endsWalk{*walkEnded};
  for (std::size_t i = 0; i < rootListed->listing.size() && !ahead; ++i) {
    if (rootListed->listing[i].kind != Kind::Directory) continue;
    ahead.emplace(rootListed, ListingPool<Listed>::Hooks{
                                  [this](const Listed& parent, std::uint32_t index) -> std::shared_ptr<const Listed> {
                                    return listChild(parent, *parent.directory, index, /*childrenAhead=*/true);
                                  },
                                  [](const Listed& listed, std::vector<std::uint32_t>& out) {
                                    if (listed.code != 0 || !listed.childrenAhead) return;
                                    for (std::size_t j = 0; j < listed.listing.size(); ++j) {
                                      if (listed.listing[j].kind == Kind::Directory) {
                                        out.push_back(static_cast<std::uint32_t>(j));
                                      }
                                    }
                                  },
                                  [](const Listed& listed) { return listed.listing.size(); }});
  }

  frames.top().prefixSize = path.size();
  frames.top().prefixUtf16 = rootListed->prefixUtf16;

  while (!frames.empty()) {
    Frames::Frame& frame = frames.top();
    const Listing& listing = frame.listed->listing;
    if (frame.next == listing.size()) {
      // Keeps the directory open past the pop, so that a pool thread closes it rather than the walk.
      std::shared_ptr<const Listed> done = frame.listed;
      if (const std::uint32_t code = frames.pop(); code != 0) {
        // A directory moved away while deeper ones were walked: the rest of it is no longer in the tree.
        const Frames::Frame& lost = frames.top();
        return makeError("open", frames.depth() == 1 ? root : std::string_view(path).substr(0, lost.prefixSize - 1),
                         code);
      }
      if (ahead) ahead->retire(std::move(done));
      continue;
    }
    if (rootListed->ended()) return stopped();
    const std::size_t index = frame.next++;
    const ListedEntry& listed = listing[index];
    const std::string_view name = listing.name(listed);
    path.resize(frame.prefixSize);
    path.append(name);

    Entry entry(*this);
    entry.path_ = path;
    entry.utf16_ = frame.prefixUtf16 + text::utf16Length(name);
    entry.parent_ = frame.directory.get();
    entry.name_ = name;
    entry.identity_ = &listed.identity;
    entry.device_ = rootAttributes->identity.device;
    if (listed.hasAttributes) entry.known_ = &listed.attributes;
    if (listed.looked) entry.lookCode_ = listed.lookCode;
    if (listed.probed) entry.probed_ = &listed.probeCode;

    if (listed.kind == Kind::Unknown) {
      // Its attributes could not be read when it was listed.
      const std::uint32_t code = frame.listed->kindFailure(index);
      // Gone since the listing: nothing is there to report, and nothing went wrong.
      if (isNotFound(code)) continue;
      failure = makeError(attributesLabel(code), path, code);
      entry.error_ = entry.attributesError_ = &failure;
      if (Status visited = visitor(entry); !visited.ok()) return visited;
      continue;
    }
    entry.isDirectory_ = listed.kind == Kind::Directory;
    if (listed.kind == Kind::Other) {
      if (Status visited = visitor(entry); !visited.ok()) return visited;
      continue;
    }

    std::shared_ptr<const Listed> child;
    if (frame.listed->childrenAhead && ahead) child = ahead->next(options.stop);
    if (rootListed->ended()) return stopped();
    if (!child) child = listChild(*frame.listed, *frame.directory, index, /*childrenAhead=*/false);
    if (child->code != 0) {
      // Gone since the listing: before it could be opened, or (POSIX) removed while open, which makes
      // reading it fail with ENOENT. Nothing is there to report.
      if (isNotFound(child->code)) continue;
      failure = makeError(child->opened ? readDirectoryLabel() : "open", path, child->code);
      entry.error_ = &failure;
      Attributes read;
      if (!child->opened && child->code == win32_error::kDirectory) {
        // Replaced since the listing by a link or a file: visited as what it is now, and never entered.
        Identity identity;
        const std::uint32_t now = childAttributes(*frame.directory, name, read, identity);
        if (isNotFound(now)) continue;
        if (now == 0 && !read.isDirectory) {
          entry.error_ = nullptr;
          entry.known_ = &read;
          entry.isDirectory_ = false;
        }
      }
      if (Status visited = visitor(entry); !visited.ok()) return visited;
      continue;
    }
    if (Status visited = visitor(entry); !visited.ok()) return visited;
    Frames::Frame& pushed = frames.push();
    pushed.directory = child->directory;
    // The pool lists nothing below a folder whose listing does not list ahead: the frame's handle is
    // then the only one, which the budget may close, however deep the tree goes.
    if (!child->childrenAhead) child->directory.reset();
    pushed.listed = std::move(child);
    path.push_back('\\');
    pushed.prefixSize = path.size();
    pushed.prefixUtf16 = entry.utf16_ + 1;
    frames.applyBudget();
  }
  return success();
}

Status TreeFileSystem::removeTree(std::string_view path) {
  if (path.empty()) return success();
  const LastElement last = splitLastElement(path);
  // "." and ".." would name a directory other than the one the path ends in, and a volume root is not
  // an entry anyone can remove; all are refused rather than emptied.
  if (last.name.empty() || last.name == "." || last.name == "..") {
    return Error{"RemoveAll " + std::string(path) + ": invalid argument", win32_error::kInvalidParameter};
  }
  if (Status removed = removeEntry(path); removed.ok() || isNotFound(removed.error().code)) return success();

  DirectoryPtr parent;
  if (const std::uint32_t code = openDirectory(last.parent, /*followFinalLink=*/true, parent); code != 0) {
    if (isNotFound(code)) return success();
    return makeError("open", last.parent, code);
  }
  Attributes attributes;
  Identity listed;
  if (const std::uint32_t code = childAttributes(*parent, last.name, attributes, listed); code != 0) {
    if (isNotFound(code)) return success();
    return makeError(attributesLabel(code), path, code);
  }
  if (Status removed = removeBelow(*parent, last.name, listed, path); !removed.ok()) return removed;
  if (const std::uint32_t kept = lookAfterRemoval(*parent, last.name, listed); kept != 0) {
    return keptAfterRemoval(path, kept);
  }
  return success();
}

Status FileSystem::removeListedEntry(std::string_view path, const ExpectedEntry& /*expected*/) {
  return fileError("RemoveAll", path, win32_error::kNotSupported, usEnglishMessage(win32_error::kNotSupported));
}

Status FileSystem::removeWithin(std::string_view /*root*/, std::string_view /*relative*/, std::string_view path,
                                const EntryIdentity& /*rootIdentity*/, const ExpectedEntry& /*expected*/) {
  return fileError("RemoveAll", path, win32_error::kNotSupported, usEnglishMessage(win32_error::kNotSupported));
}

Result<EntryIdentity> FileSystem::folderIdentity(std::string_view /*path*/) { return EntryIdentity{}; }

Result<std::size_t> InputStream::read(char* /*buffer*/, std::size_t /*size*/) {
  return fileError("read", path(), win32_error::kNotSupported, usEnglishMessage(win32_error::kNotSupported));
}

namespace {

// How often the removal of an emptied directory is tried again while deletions in it are pending.
constexpr int kBusyRetries = 50;

constexpr std::string_view kNotAWholePath =
    "Not opened, since only a whole path from a drive or a share names one folder for certain.";

// What a removal through the scanned tree says when a directory on the way is no longer one.
Error notFollowed(std::string_view way) {
  return fileError("open", way, win32_error::kDirectory,
                   "Not followed, since a link, a junction or a file now stands where the folder was.");
}

Error notTheListedEntry(std::string_view path) {
  return fileError("remove", path, win32_error::kFileInvalid, kNotTheListedEntry);
}

}  // namespace

std::uint32_t TreeFileSystem::lookAfterRemoval(Directory& parent, std::string_view name, const Identity& removed) {
  Attributes now;
  Identity nowIdentity;
  // Gone, or nothing that can be looked at: the removal's word stands.
  if (childAttributes(parent, name, now, nowIdentity) != 0) return 0;
  // Which entry went is not known, or another one has the name: nothing says the removal did not happen.
  if (removed.fileId == 0 || nowIdentity.fileId != removed.fileId) return 0;
  if (removed.stamp != 0 && nowIdentity.stamp != 0 && nowIdentity.stamp != removed.stamp) return 0;
  return win32_error::kAccessDenied;
}

std::optional<Error> TreeFileSystem::keptInside(Directory& parent, std::string_view name, const Identity& identity,
                                                const Listing& removed, std::string_view path) {
  DirectoryPtr directory;
  if (openChildDirectory(parent, name, identity, Hold::Read, directory) != 0) return std::nullopt;
  Listing now;
  if (readDirectory(*directory, now) != 0) return std::nullopt;
  now.sortByName();
  // Both in byte order: what is still there and was removed is met in one pass.
  std::size_t r = 0;
  for (std::size_t i = 0; i < now.size(); ++i) {
    const std::string_view present = now.name(now[i]);
    while (r < removed.size() && removed.name(removed[r]) < present) ++r;
    if (r == removed.size()) break;
    if (removed.name(removed[r]) != present) continue;
    if (const std::uint32_t kept = lookAfterRemoval(*directory, present, removed[r].identity); kept != 0) {
      return keptAfterRemoval(joinWalkPath(path, present), kept);
    }
  }
  return std::nullopt;
}

Result<EntryIdentity> TreeFileSystem::folderIdentity(std::string_view path) {
  DirectoryPtr directory;
  if (const std::uint32_t code = openDirectory(path, /*followFinalLink=*/true, directory); code != 0) {
    return makeError("open", path, code);
  }
  const DirectoryId id = directoryId(*directory);
  return EntryIdentity{id.device, id.index};
}

// The way from the scanned root to a find's folder, gone one folder at a time by handle, as every batch
// of removals or moves from one root goes it. The root and the folders on the way to the previous find
// stay open, pinned as removeWithin pins them; the next find goes through those its path shares, each
// looked at again first (stillAt, stillChild): an open directory may have been moved since, out of the
// tree even, or a link may stand where it was. Whatever is not still in its place is dropped and opened
// afresh, which meets the change exactly as a removal from scratch would.
class TreeFileSystem::Way {
 public:
  // `rootFromVolume`: the root is reached from its volume without following any link (a restore's, whose
  // root comes from a record) and must be the folder `rootIdentity` names.
  Way(TreeFileSystem& fileSystem, std::string_view root, const EntryIdentity& rootIdentity, std::string_view label,
      bool followRootLink = false, bool rootFromVolume = false)
      : fs_(fileSystem),
        root_(root),
        rootIdentity_(rootIdentity),
        label_(label),
        followRootLink_(followRootLink),
        rootFromVolume_(rootFromVolume) {}

  // Reaches the folder holding the last name of `relative` (names separated by single backslashes,
  // `path` naming the find in texts): `parent` is that folder and `last` the name, or `parent` is null
  // when the root or a folder on the way is missing. With `makeMissing` a missing folder below the root
  // is made instead. Refusals: a name that could climb out, a folder on the way or the root that is not
  // (or no longer) a directory, a root whose path leads to another folder than the scan's.
  Status reach(std::string_view relative, std::string_view path, bool makeMissing, Directory*& parent,
               std::string_view& last);
  // Opens the root now, if it is not open, with the checks reach makes.
  Status openRoot(bool& missing);
  // Whether the last reach made the folder holding its last name (makeMissing) rather than finding it.
  [[nodiscard]] bool madeParent() const { return madeParent_; }
  [[nodiscard]] std::uint64_t rootDevice() const { return rootDevice_; }
  // The root as openRoot opened it; null before.
  [[nodiscard]] Directory* rootDirectory() const { return rootDirectory_.get(); }
  [[nodiscard]] const std::string& root() const { return root_; }

  // Whether what a look at a find's name shows now is the entry the scan listed there: of the same kind,
  // and the same file where the scan knew which.
  [[nodiscard]] bool isListedEntry(const Attributes& now, const Identity& nowIdentity,
                                   const ExpectedEntry& expected) const {
    if (now.isDirectory != expected.isDirectory) return false;
    if (!expected.identity.known()) return true;
    return nowIdentity.fileId == expected.identity.index && rootDevice_ == expected.identity.device;
  }

 private:
  struct Level {
    std::string name;
    DirectoryPtr directory;
  };
  void dropWayFrom(std::size_t depth) { way_.erase(way_.begin() + static_cast<std::ptrdiff_t>(depth), way_.end()); }

  TreeFileSystem& fs_;
  std::string root_;
  EntryIdentity rootIdentity_;
  std::string label_;
  // The root is only the way to the entry, which is checked itself: its final link is followed.
  bool followRootLink_ = false;
  bool rootFromVolume_ = false;
  bool madeParent_ = false;
  DirectoryPtr rootDirectory_;
  std::uint64_t rootDevice_ = 0;  // of rootDirectory_
  std::vector<Level> way_;  // way_[i]: the folder names[i] of the previous find, inside way_[i - 1] or the root
  std::vector<std::string_view> names_;
};

Status TreeFileSystem::Way::openRoot(bool& missing) {
  missing = false;
  // The root kept from the previous find counts only while its path still leads to it; its identity was
  // checked when it was opened.
  // A root reached from its volume is never looked up by its path again while its handle can be kept.
  if (rootDirectory_ &&
      !(rootFromVolume_ ? fs_.handlesStayOnTheirFolder() : fs_.stillAt(root_, *rootDirectory_))) {
    way_.clear();
    rootDirectory_.reset();
  }
  if (rootDirectory_) return success();
  if (rootFromVolume_ && !rootIdentity_.known()) {
    return fileError("open", root_, win32_error::kInvalidParameter,
                     "Not opened, since nothing says which folder it must be.");
  }
  DirectoryPtr opened;
  // A scan lists a root with a file system mounted on it (TreeFileSystem::walk): its finds are reached
  // through it as well, the identity below making sure it is still the folder that was listed.
  const std::uint32_t code = rootFromVolume_ ? fs_.openWithoutLinks(root_, opened)
                                             : fs_.openDirectory(root_, followRootLink_ || fs_.isFolderMountedAt(root_), opened);
  if (isNotFound(code)) {
    missing = true;
    return success();
  }
  if (code == win32_error::kDirectory) return notFollowed(root_);
  if (code == win32_error::kInvalidName && rootFromVolume_) {
    return fileError("open", root_, code, kNotAWholePath);
  }
  if (code != 0) return fs_.makeError("open", root_, code);
  const DirectoryId id = fs_.directoryId(*opened);
  if (rootIdentity_.known() && !(EntryIdentity{id.device, id.index} == rootIdentity_)) {
    return fileError("open", root_, win32_error::kDirectory, kLeadsElsewhere);
  }
  rootDevice_ = id.device;
  rootDirectory_ = std::move(opened);
  return success();
}

Status TreeFileSystem::Way::reach(std::string_view relative, std::string_view path, bool makeMissing,
                                  Directory*& parent, std::string_view& last) {
  parent = nullptr;
  madeParent_ = false;
  // The names on the way, each one element: anything else could climb out of `root` or name it twice.
  std::vector<std::string_view>& names = names_;
  names.clear();
  for (std::size_t pos = 0; pos <= relative.size();) {
    const std::size_t end = std::min(relative.find('\\', pos), relative.size());
    names.push_back(relative.substr(pos, end - pos));
    pos = end + 1;
  }
  for (const std::string_view name : names) {
    const std::uint32_t code = checkName(name);
    if (code == win32_error::kFilenameExcedRange) return fs_.makeError(label_, path, code);
    if (name == "." || name == ".." || code != 0) {
      return Error{label_ + " " + std::string(path) + ": invalid argument", win32_error::kInvalidParameter};
    }
  }
  // How texts name the directory that ends where names[i] ends: `path` cut there when it spells
  // `relative` at its end, as the callers write it.
  const bool pathEndsWithRelative = path.size() > relative.size() && path.ends_with(relative);
  const auto wayTo = [&](const std::string_view& name) {
    const std::size_t end = static_cast<std::size_t>(name.data() - relative.data()) + name.size();
    if (pathEndsWithRelative) return std::string(path.substr(0, path.size() - relative.size() + end));
    return root_ + "\\" + std::string(relative.substr(0, end));
  };

  bool rootMissing = false;
  if (Status opened = openRoot(rootMissing); !opened.ok() || rootMissing) return opened;
  // Every directory on the way stays open, pinned, until the work on the find is done (and after it,
  // for the next find): none of them can be moved out from under it meanwhile where the system can
  // prevent it. Only the way this find shares with the previous one is kept; a folder kept open deeper
  // than this find's own folder could be the find itself or inside it, which must not be held while it
  // goes.
  const std::size_t depth = names.size() - 1;
  if (way_.size() > depth) dropWayFrom(depth);
  Directory* directory = rootDirectory_.get();
  for (std::size_t i = 0; i < depth; ++i) {
    if (i < way_.size()) {
      if (way_[i].name == names[i] && fs_.stillChild(*directory, names[i], *way_[i].directory)) {
        directory = way_[i].directory.get();
        continue;
      }
      dropWayFrom(i);
    }
    DirectoryPtr next;
    std::uint32_t code = fs_.openChildDirectory(*directory, names[i], Identity{}, Hold::Pin, next);
    if (isNotFound(code) && makeMissing) {
      code = fs_.createChildDirectory(*directory, names[i]);
      // Somebody else may have made it meanwhile: it is opened, and checked, as any folder on the way.
      if (code == 0 || code == win32_error::kAlreadyExists) {
        madeParent_ = code == 0 && i + 1 == depth;
        code = fs_.openChildDirectory(*directory, names[i], Identity{}, Hold::Pin, next);
      }
    }
    if (isNotFound(code)) return success();
    if (code == win32_error::kDirectory) return notFollowed(wayTo(names[i]));
    if (code != 0) return fs_.makeError("open", wayTo(names[i]), code);
    way_.push_back(Level{std::string(names[i]), std::move(next)});
    directory = way_.back().directory.get();
  }
  parent = directory;
  last = names.back();
  return success();
}

// The removals of one batch from one root, each at the end of the shared way.
class TreeFileSystem::Removals final : public FileSystem::RemovalsWithin {
 public:
  Removals(TreeFileSystem& fileSystem, std::string_view root, const EntryIdentity& rootIdentity,
           bool followRootLink = false)
      : fs_(fileSystem), way_(fileSystem, root, rootIdentity, "RemoveAll", followRootLink) {}
  Status remove(std::string_view relative, std::string_view path, const ExpectedEntry& expected) override;

 private:
  TreeFileSystem& fs_;
  Way way_;
};

std::unique_ptr<FileSystem::RemovalsWithin> FileSystem::removalsWithin(std::string_view root,
                                                                     const EntryIdentity& rootIdentity) {
  class OneByOne final : public RemovalsWithin {
   public:
    OneByOne(FileSystem& fileSystem, std::string_view root, const EntryIdentity& rootIdentity)
        : fs_(fileSystem), root_(root), rootIdentity_(rootIdentity) {}
    Status remove(std::string_view relative, std::string_view path, const ExpectedEntry& expected) override {
      return fs_.removeWithin(root_, relative, path, rootIdentity_, expected);
    }

   private:
    FileSystem& fs_;
    std::string root_;
    EntryIdentity rootIdentity_;
  };
  return std::make_unique<OneByOne>(*this, root, rootIdentity);
}

std::unique_ptr<FileSystem::ProbesWithin> FileSystem::probesWithin(std::string_view /*root*/,
                                                                   const EntryIdentity& /*rootIdentity*/) {
  class ByPath final : public ProbesWithin {
   public:
    explicit ByPath(FileSystem& fileSystem) : fs_(fileSystem) {}
    Status probe(std::span<const FolderOnWay> /*way*/, std::string_view /*name*/, const EntryIdentity& /*file*/,
                 bool /*isLink*/, const WalkEntry::SpelledPath& spelledPath) override {
      return fs_.probeRead(spelledPath());
    }
    Status enter(std::span<const FolderOnWay> /*way*/, const WalkEntry::SpelledPath& /*spelledPath*/) override {
      return success();
    }
    Status look(std::span<const FolderOnWay> /*way*/, std::string_view /*name*/, const EntryIdentity& entry,
                const WalkEntry::SpelledPath& spelledPath, Attributes* out) override {
      const std::string path = spelledPath();
      const Result<Attributes> looked = fs_.attributes(path, LinkPolicy::NoFollowFinal);
      if (!looked.ok()) return looked.error();
      if (entry.index != 0 && looked->identity.index != 0 && looked->identity.index != entry.index) {
        return fileError("open", path, win32_error::kFileInvalid, usEnglishMessage(win32_error::kFileInvalid));
      }
      if (out != nullptr) *out = *looked;
      return success();
    }
    void keepWay(std::size_t /*depth*/) override {}

   private:
    FileSystem& fs_;
  };
  return std::make_unique<ByPath>(*this);
}

// Probes of files a caller found below the root without walking: the way to each is opened as the walk
// would open it, folder by folder from the root, every folder checked against the identity the caller
// has of it. The folders stay open, shared by the next probes below them, until the caller leaves them:
// a scan probes its finds folder after folder in pre-order, so each folder is opened once. What a held
// folder is does not change while it is held (the handle is on that folder wherever it goes), so that
// a probe through it opens only inside the folder the caller named; a folder swapped for a link after
// it was opened is no way out, and one swapped before fails its identity check.
class TreeFileSystem::Probes final : public FileSystem::ProbesWithin {
 public:
  Probes(TreeFileSystem& fileSystem, std::string_view root, const EntryIdentity& rootIdentity)
      : fs_(fileSystem), root_(root), rootIdentity_(rootIdentity) {}

  Status probe(std::span<const FolderOnWay> way, std::string_view name, const EntryIdentity& file, bool isLink,
               const WalkEntry::SpelledPath& spelledPath) override {
    Directory* directory = nullptr;
    DirectoryPtr unheld;
    if (Status reached = reach(way, spelledPath, directory, unheld); !reached.ok()) return reached;
    return fs_.probeNamedChild(*directory, name, Identity{file.index, isLink, true}, spelledPath);
  }

  Status enter(std::span<const FolderOnWay> way, const WalkEntry::SpelledPath& spelledPath) override {
    Directory* directory = nullptr;
    DirectoryPtr unheld;
    return reach(way, spelledPath, directory, unheld);
  }

  Status look(std::span<const FolderOnWay> way, std::string_view name, const EntryIdentity& entry,
              const WalkEntry::SpelledPath& spelledPath, Attributes* out) override {
    Directory* directory = nullptr;
    DirectoryPtr unheld;
    if (Status reached = reach(way, spelledPath, directory, unheld); !reached.ok()) return reached;
    Attributes attributes;
    Identity looked;
    std::uint32_t code = fs_.childAttributes(*directory, name, attributes, looked);
    if (code == 0 && entry.index != 0 && looked.fileId != 0 && looked.fileId != entry.index) {
      code = win32_error::kFileInvalid;
    }
    if (code != 0) return fs_.makeError("open", spelledPath(), code);
    if (out != nullptr) {
      *out = attributes;
      out->identity = {};
    }
    return success();
  }

  void keepWay(std::size_t depth) override {
    if (held_.size() > depth) held_.resize(depth);
  }

 private:
  struct Held {
    std::string name;
    EntryIdentity identity;
    DirectoryPtr directory;
  };

  // The last folder of `way`, every folder down to it opened and checked against its name and identity:
  // held for the next ways that share it, or, where handles are scarce and the way is deeper than the
  // backend keeps open, gone afresh from the root and held in `unheld` alone.
  Status reach(std::span<const FolderOnWay> way, const WalkEntry::SpelledPath& spelledPath, Directory*& directory,
               DirectoryPtr& unheld) {
    if (std::uint32_t code = openRoot(); code != 0) return fs_.makeError("open", spelledPath(), code);
    directory = rootDirectory_.get();
    if (way.size() >= fs_.directoryHandleBudget()) {
      held_.clear();
      for (const FolderOnWay& folder : way) {
        DirectoryPtr next;
        const Identity expected{folder.identity.index, false, true};
        if (const std::uint32_t code = fs_.openChildDirectory(*directory, folder.name, expected, Hold::Traverse, next);
            code != 0) {
          return fs_.makeError("open", spelledPath(), code);
        }
        unheld = std::move(next);
        directory = unheld.get();
      }
      return success();
    }
    std::size_t shared = 0;
    while (shared < held_.size() && shared < way.size() && held_[shared].identity == way[shared].identity &&
           held_[shared].name == way[shared].name) {
      ++shared;
    }
    held_.resize(shared);
    if (!held_.empty()) directory = held_.back().directory.get();
    for (std::size_t i = shared; i < way.size(); ++i) {
      DirectoryPtr next;
      const Identity expected{way[i].identity.index, false, true};
      if (const std::uint32_t code = fs_.openChildDirectory(*directory, way[i].name, expected, Hold::Traverse, next);
          code != 0) {
        return fs_.makeError("open", spelledPath(), code);
      }
      held_.push_back(Held{std::string(way[i].name), way[i].identity, std::move(next)});
      directory = held_.back().directory.get();
    }
    return success();
  }

  // The root, opened once, its final link not followed, as the walk opens it; a root that is not the
  // folder the caller knows fails every probe.
  std::uint32_t openRoot() {
    if (rootDirectory_ || rootCode_ != 0) return rootCode_;
    DirectoryPtr opened;
    rootCode_ = fs_.openDirectory(root_, /*followFinalLink=*/false, opened);
    if (rootCode_ != 0) return rootCode_;
    const DirectoryId id = fs_.directoryId(*opened);
    if (rootIdentity_.known() && !(EntryIdentity{id.device, id.index} == rootIdentity_)) {
      rootCode_ = win32_error::kDirectory;
      return rootCode_;
    }
    rootDirectory_ = std::move(opened);
    return 0;
  }

  TreeFileSystem& fs_;
  std::string root_;
  EntryIdentity rootIdentity_;
  DirectoryPtr rootDirectory_;
  std::uint32_t rootCode_ = 0;
  std::vector<Held> held_;  // held_[i]: the folder way[i] of the previous probe
};

std::unique_ptr<FileSystem::ProbesWithin> TreeFileSystem::probesWithin(std::string_view root,
                                                                     const EntryIdentity& rootIdentity) {
  return std::make_unique<Probes>(*this, root, rootIdentity);
}

std::unique_ptr<FileSystem::RemovalsWithin> TreeFileSystem::removalsWithin(std::string_view root,
                                                                         const EntryIdentity& rootIdentity) {
  return std::make_unique<Removals>(*this, root, rootIdentity);
}

Status TreeFileSystem::removeWithin(std::string_view root, std::string_view relative, std::string_view path,
                                    const EntryIdentity& rootIdentity, const ExpectedEntry& expected) {
  return Removals(*this, root, rootIdentity).remove(relative, path, expected);
}

Status TreeFileSystem::removeListedEntry(std::string_view path, const ExpectedEntry& expected) {
  const LastElement last = splitLastElement(path);
  if (last.name.empty() || last.name == "." || last.name == "..") {
    return Error{"RemoveAll " + std::string(path) + ": invalid argument", win32_error::kInvalidParameter};
  }
  return Removals(*this, last.parent, {}, /*followRootLink=*/true).remove(last.name, path, expected);
}

Status TreeFileSystem::Removals::remove(std::string_view relative, std::string_view path,
                                        const ExpectedEntry& expected) {
  Directory* directory = nullptr;
  std::string_view name;
  if (Status reached = way_.reach(relative, path, /*makeMissing=*/false, directory, name); !reached.ok()) {
    return reached;
  }
  if (directory == nullptr) return success();  // missing on the way: gone already

  Attributes attributes;
  Identity listed;
  std::uint32_t code = fs_.childAttributes(*directory, name, attributes, listed);
  if (isNotFound(code)) return success();
  if (expected.checked) {
    // Only the entry the scan listed goes. From here on every handle is checked against this look,
    // which is the listed entry, so that one swapped in after it is refused as well.
    if (code != 0) return fs_.makeError(attributesLabel(code), path, code);
    if (!way_.isListedEntry(attributes, listed, expected)) return notTheListedEntry(path);
  }
  // The look above is the one the removal is checked against, made right now: a backend that could
  // only look at the name again before removing it need not.
  listed.lookedJustNow = code == 0;
  if (code == 0 && !attributes.isDirectory) {
    code = fs_.removeChild(*directory, name, Kind::Other, listed);
    if (code == win32_error::kDirNotEmpty) {
      // A directory took its place since the look: a listed file's name now holds a folder nobody saw.
      if (expected.checked) return notTheListedEntry(path);
      // Nothing was listed to compare with: it goes as a tree below, checked against a fresh look.
      listed = Identity{};
      if (Status removed = fs_.removeBelow(*directory, name, listed, path); !removed.ok()) return removed;
    } else if (code != 0 && !isNotFound(code)) {
      return fs_.makeError("remove", path, code);
    }
  } else {
    const Kind kind = code == 0 ? Kind::Directory : Kind::Unknown;
    if (Status removed = fs_.removeBelow(*directory, name, listed, path, kind); !removed.ok()) return removed;
  }
  // Reported gone (by this removal, or already by someone else's): the system may still keep the name.
  if (const std::uint32_t kept = fs_.lookAfterRemoval(*directory, name, listed); kept != 0) {
    return keptAfterRemoval(path, kept);
  }
  return success();
}

// The moves of one batch from one root into one destination, each at the end of the shared way; and
// their way back.
class TreeFileSystem::Moves final : public FileSystem::MovesWithin {
 public:
  // `fromVolume`: a restore's, whose root and destination were reached from their volume without
  // following links (see movesBack).
  Moves(TreeFileSystem& fileSystem, std::string_view root, const EntryIdentity& rootIdentity,
        std::string destinationPath, std::shared_ptr<Directory> destination, bool fromVolume = false)
      : fs_(fileSystem),
        way_(fileSystem, root, rootIdentity, "move", /*followRootLink=*/false, fromVolume),
        destinationPath_(std::move(destinationPath)),
        destination_(std::move(destination)),
        fromVolume_(fromVolume) {
    const DirectoryId id = fs_.directoryId(*destination_);
    destinationIdentity_ = EntryIdentity{id.device, id.index};
  }
  [[nodiscard]] Way& way() { return way_; }
  [[nodiscard]] EntryIdentity destination() const override { return destinationIdentity_; }
  [[nodiscard]] Result<std::unique_ptr<OutputStream>> createInDestination(std::string_view name) override;
  Status move(std::string_view relative, std::string_view path, const ExpectedEntry& expected,
              std::string_view newName, Moved& moved) override;
  Status putBack(std::string_view name, const ExpectedEntry& expected, std::string_view relative,
                 std::string_view path) override;
  [[nodiscard]] std::optional<std::string> destinationBelowRoot() override {
    bool missing = false;
    if (!way_.openRoot(missing).ok() || missing || way_.rootDirectory() == nullptr) return std::nullopt;
    std::string root;
    std::string destination;
    if (fs_.resolvedPath(*way_.rootDirectory(), root) != 0 || fs_.resolvedPath(*destination_, destination) != 0) {
      return std::nullopt;
    }
    while (root.size() > 1 && isPathSeparator(root.back())) root.pop_back();
    const std::string foldedRoot = text::toLowerCase(root);
    const std::string foldedDestination = text::toLowerCase(destination);
    if (foldedDestination == foldedRoot) return std::string();
    if (foldedDestination.size() > foldedRoot.size() + 1 && foldedDestination.starts_with(foldedRoot) &&
        isPathSeparator(foldedDestination[foldedRoot.size()])) {
      return destination.substr(root.size() + 1);
    }
    return std::nullopt;
  }
  Status checkRenames() {
    const std::uint32_t code = fs_.checkRenamesInto(*destination_);
    if (code == 0) return success();
    if (code == win32_error::kNotSupported) {
      return fileError("move", destinationPath_, code,
                       "This drive cannot rename an entry without the risk of replacing what has its new name "
                       "(a FUSE mount such as ntfs-3g), so nothing is moved here.");
    }
    return fs_.makeError("move", destinationPath_, code);
  }
  [[nodiscard]] std::string destinationPath() override {
    std::string resolved;
    return fs_.resolvedPath(*destination_, resolved) == 0 ? resolved : destinationPath_;
  }
  [[nodiscard]] std::string rootPath() override {
    bool missing = false;
    std::string resolved;
    if (way_.openRoot(missing).ok() && !missing && way_.rootDirectory() != nullptr &&
        fs_.resolvedPath(*way_.rootDirectory(), resolved) == 0) {
      return resolved;
    }
    return way_.root();
  }
  [[nodiscard]] bool holds(std::string_view relative, const ExpectedEntry& expected) override {
    Directory* directory = nullptr;
    std::string_view name;
    if (!expected.identity.known() || !way_.reach(relative, relative, /*makeMissing=*/false, directory, name).ok() ||
        directory == nullptr) {
      return false;
    }
    Attributes attributes;
    Identity listed;
    return fs_.childAttributes(*directory, name, attributes, listed) == 0 &&
           way_.isListedEntry(attributes, listed, expected);
  }

 private:
  // Where handles resolve names by the path they were opened by, the held destination is reached from
  // its volume again before each entry is taken out of it, and must still be the folder first held: a
  // link put in its place since would otherwise lead the rename to another folder's entry.
  Status keepDestination() {
    if (!fromVolume_ || fs_.handlesStayOnTheirFolder()) return success();
    DirectoryPtr opened;
    if (const std::uint32_t code = fs_.openWithoutLinks(destinationPath_, opened); code != 0) {
      return code == win32_error::kDirectory ? notFollowed(destinationPath_) : fs_.makeError("open", destinationPath_, code);
    }
    const DirectoryId id = fs_.directoryId(*opened);
    if (!(EntryIdentity{id.device, id.index} == destinationIdentity_)) {
      return fileError("open", destinationPath_, win32_error::kDirectory, kLeadsElsewhere);
    }
    destination_ = std::move(opened);
    return success();
  }

  [[nodiscard]] std::string inDestination(std::string_view name) const {
    return joinWalkPath(destinationPath_, name);
  }

  TreeFileSystem& fs_;
  Way way_;
  std::string destinationPath_;
  std::shared_ptr<Directory> destination_;
  EntryIdentity destinationIdentity_;
  bool fromVolume_ = false;
};

Result<std::unique_ptr<FileSystem::MovesWithin>> FileSystem::movesWithin(std::string_view /*root*/,
                                                                         const EntryIdentity& /*rootIdentity*/,
                                                                         std::string_view destination) {
  return fileError("move", destination, win32_error::kNotSupported, usEnglishMessage(win32_error::kNotSupported));
}

Result<std::unique_ptr<FileSystem::MovesWithin>> TreeFileSystem::movesWithin(std::string_view root,
                                                                             const EntryIdentity& rootIdentity,
                                                                             std::string_view destination) {
  DirectoryPtr opened;
  if (const std::uint32_t code = openDirectory(destination, /*followFinalLink=*/true, opened); code != 0) {
    return makeError("open", destination, code);
  }
  auto moves = std::make_unique<Moves>(*this, root, rootIdentity, std::string(destination), std::move(opened));
  // A move is a rename or nothing: another volume is refused before anything moves, not met find by find.
  bool rootMissing = false;
  if (Status rootOpened = moves->way().openRoot(rootMissing); !rootOpened.ok()) return rootOpened.error();
  if (rootMissing) return makeError("open", root, win32_error::kPathNotFound);
  if (moves->destination().device != moves->way().rootDevice()) {
    return fileError("move", destination, win32_error::kNotSameDevice,
                     "The destination is on another drive than the scanned folder; moving there would copy "
                     "every file. Choose a folder on the same drive.");
  }
  if (Status renames = moves->checkRenames(); !renames.ok()) return renames.error();
  return std::unique_ptr<MovesWithin>(std::move(moves));
}

Result<std::unique_ptr<OutputStream>> TreeFileSystem::Moves::createInDestination(std::string_view name) {
  std::unique_ptr<OutputStream> out;
  std::string path = inDestination(name);
  if (const std::uint32_t code = checkName(name); code != 0) return fs_.makeError("open", path, code);
  if (const std::uint32_t code = fs_.createChildFile(*destination_, name, path, out); code != 0) {
    return fs_.makeError("open", path, code);
  }
  return out;
}

Status TreeFileSystem::Moves::move(std::string_view relative, std::string_view path, const ExpectedEntry& expected,
                                   std::string_view newName, Moved& moved) {
  if (const std::uint32_t code = checkName(newName); code != 0) return fs_.makeError("rename", inDestination(newName), code);
  Directory* directory = nullptr;
  std::string_view name;
  if (Status reached = way_.reach(relative, path, /*makeMissing=*/false, directory, name); !reached.ok()) {
    return reached;
  }
  if (directory == nullptr) return fs_.makeError("move", path, win32_error::kPathNotFound);
  if (fs_.listsUnspellableNames() && name.find("\xEF\xBF\xBD") != std::string_view::npos) {
    return fileError("move", path, win32_error::kInvalidName,
                     "Not moved, since its name holds characters this system cannot spell (shown as \xEF\xBF\xBD): it "
                     "could not come back under its own name.");
  }

  Attributes attributes;
  Identity listed;
  if (const std::uint32_t code = fs_.childAttributes(*directory, name, attributes, listed); code != 0) {
    return fs_.makeError(attributesLabel(code), path, code);
  }
  // Only the entry the scan listed moves, and the rename checks its handle against this look.
  if (expected.checked && !way_.isListedEntry(attributes, listed, expected)) {
    return fileError("move", path, win32_error::kFileInvalid, kNotMovedNotTheListedEntry);
  }
  const std::uint32_t code = fs_.renameChild(*directory, name, listed, *destination_, newName);
  if (code == win32_error::kAlreadyExists || code == win32_error::kFileExists) {
    return fs_.makeError("rename", inDestination(newName), win32_error::kAlreadyExists);
  }
  if (code == win32_error::kFileInvalid) return fileError("move", path, code, kNotMovedNotTheListedEntry);
  if (code != 0) return fs_.makeError("move", path, code);
  moved.identity = EntryIdentity{way_.rootDevice(), listed.fileId};
  moved.isDirectory = attributes.isDirectory;
  moved.isLink = attributes.isLink;
  const DirectoryId folder = fs_.directoryId(*directory);
  moved.folder = EntryIdentity{folder.device, folder.index};
  moved.folderStamp = fs_.directoryStamp(*directory);
  // Its stamp as it stands in the destination, where the way back will look: a system that keeps no
  // birth time stamps an entry with its change time, which the rename itself moves.
  Attributes arrivedAttributes;
  Identity arrived;
  if (fs_.childAttributes(*destination_, newName, arrivedAttributes, arrived) == 0 && arrived.fileId == listed.fileId) {
    moved.stamp = arrived.stamp;
  }
  if (!fs_.stampsStayStill()) {
    moved.stamp = 0;
    moved.folderStamp = 0;
  }
  return success();
}

Status TreeFileSystem::Moves::putBack(std::string_view name, const ExpectedEntry& expected, std::string_view relative,
                                      std::string_view path) {
  const std::string from = inDestination(name);
  if (const std::uint32_t code = checkName(name); code != 0) return fs_.makeError("move", from, code);
  // Only an entry known by its identity is ever taken back: anything else under the name may be anybody's.
  if (!expected.identity.known()) return fileError("move", from, win32_error::kFileInvalid, kNotTheMovedEntry);
  if (Status kept = keepDestination(); !kept.ok()) return kept;
  Attributes attributes;
  Identity listed;
  if (const std::uint32_t code = fs_.childAttributes(*destination_, name, attributes, listed); code != 0) {
    return fs_.makeError(attributesLabel(code), from, code);
  }
  // The number alone may have been given to another entry since the move (the moved one removed, a new
  // one made): the stamp tells them apart where the system keeps one.
  const bool same = attributes.isDirectory == expected.isDirectory &&
                    (!expected.linkKnown || attributes.isLink == expected.isLink) &&
                    (expected.stamp == 0 || listed.stamp == expected.stamp) &&
                    listed.fileId == expected.identity.index && destinationIdentity_.device == expected.identity.device;
  if (!same) return fileError("move", from, win32_error::kFileInvalid, kNotTheMovedEntry);
  Directory* directory = nullptr;
  std::string_view last;
  if (Status reached = way_.reach(relative, path, /*makeMissing=*/true, directory, last); !reached.ok()) {
    return reached;
  }
  if (directory == nullptr) return fs_.makeError("move", path, win32_error::kPathNotFound);
  // Whoever can write a folder above the entry's may have put a folder of their own in the place of the
  // one it came from (after it was emptied, or renamed aside): what is put back must not land in it.
  if (expected.folder.known() && !way_.madeParent()) {
    const DirectoryId folder = fs_.directoryId(*directory);
    if (!(EntryIdentity{folder.device, folder.index} == expected.folder) ||
        (expected.folderStamp != 0 && fs_.directoryStamp(*directory) != expected.folderStamp)) {
      return fileError("move", path, win32_error::kDirectory,
                       "Not moved back, since the folder it was taken from has been replaced by another folder "
                       "since; it stays where it was put.");
    }
  }
  const std::uint32_t code = fs_.renameChild(*destination_, name, listed, *directory, last);
  if (code == win32_error::kAlreadyExists || code == win32_error::kFileExists) {
    return fs_.makeError("move", path, win32_error::kAlreadyExists);
  }
  if (code == win32_error::kFileInvalid) return fileError("move", from, code, kNotTheMovedEntry);
  if (code != 0) return fs_.makeError("move", from, code);
  return success();
}

// A folder reached from its volume without following links, held for a restore.
class TreeFileSystem::Held final : public FileSystem::HeldFolder {
 public:
  Held(TreeFileSystem& fileSystem, std::string path, DirectoryPtr directory)
      : fs_(fileSystem), path_(std::move(path)), directory_(std::move(directory)) {
    const DirectoryId id = fs_.directoryId(*directory_);
    identity_ = EntryIdentity{id.device, id.index};
  }
  [[nodiscard]] EntryIdentity identity() const override { return identity_; }
  [[nodiscard]] std::string resolvedPath() override {
    std::string resolved;
    return fs_.resolvedPath(*directory_, resolved) == 0 ? resolved : path_;
  }
  [[nodiscard]] Result<std::string> readFile(std::string_view name, std::size_t largest) override {
    const std::string path = joinWalkPath(path_, name);
    if (const std::uint32_t code = checkName(name); code != 0 || name == "." || name == "..") {
      return fs_.makeError("read", path, code != 0 ? code : win32_error::kInvalidName);
    }
    std::string content;
    if (const std::uint32_t code = fs_.readChildFile(*directory_, name, largest, content); code != 0) {
      if (code == win32_error::kFileInvalid) {
        return fileError("read", path, code, "Not read, since it is not a plain file (a folder, a link or a device).");
      }
      if (code == win32_error::kFileTooLarge) {
        return fileError("read", path, code,
                         "Not read, since it is larger than any record a move writes (" + std::to_string(largest) +
                             " bytes).");
      }
      return fs_.makeError("read", path, code);
    }
    return content;
  }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] const std::shared_ptr<Directory>& directory() const { return directory_; }

 private:
  TreeFileSystem& fs_;
  std::string path_;
  std::shared_ptr<Directory> directory_;
  EntryIdentity identity_;
};

Result<std::unique_ptr<FileSystem::HeldFolder>> FileSystem::holdFolder(std::string_view path) {
  return fileError("open", path, win32_error::kNotSupported, usEnglishMessage(win32_error::kNotSupported));
}

Result<std::unique_ptr<FileSystem::MovesWithin>> FileSystem::movesBack(std::string_view root,
                                                                       const EntryIdentity& /*rootIdentity*/,
                                                                       HeldFolder& /*destination*/) {
  return fileError("move", root, win32_error::kNotSupported, usEnglishMessage(win32_error::kNotSupported));
}

std::uint32_t TreeFileSystem::openWithoutLinks(std::string_view path, DirectoryPtr& out) {
  const std::size_t volume = volumeLength(path);
  // A drive without a separator after it ("C:", "C:x") goes on from that drive's current folder,
  // which is whatever the process was started in.
  const bool driveForm = volume == 2 && path[1] == ':';
  if (volume == 0 || (driveForm && (path.size() == 2 || !isPathSeparator(path[2])))) return win32_error::kInvalidName;
  std::string root;
  for (std::size_t i = 0; i < volume; ++i) root.push_back(isPathSeparator(path[i]) ? '\\' : path[i]);
  root.push_back('\\');
  std::vector<std::string_view> names;
  for (std::size_t pos = volume; pos < path.size();) {
    if (isPathSeparator(path[pos])) {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < path.size() && !isPathSeparator(path[end])) ++end;
    const std::string_view name = path.substr(pos, end - pos);
    if (name == "." || name == "..") return win32_error::kInvalidName;
    if (const std::uint32_t code = checkName(name); code != 0) return code;
    names.push_back(name);
    pos = end;
  }
  return openFromVolume(root, names, out);
}

std::uint32_t TreeFileSystem::openFromVolume(std::string_view volume, const std::vector<std::string_view>& names,
                                             DirectoryPtr& out) {
  DirectoryPtr directory;
  if (const std::uint32_t code = openDirectory(volume, /*followFinalLink=*/true, directory); code != 0) return code;
  for (const std::string_view name : names) {
    Attributes attributes;
    Identity listed;
    if (const std::uint32_t code = childAttributes(*directory, name, attributes, listed); code != 0) return code;
    if (!attributes.isDirectory || attributes.isLink || listed.reparsePoint) return win32_error::kDirectory;
    DirectoryPtr next;
    if (const std::uint32_t code = openChildDirectory(*directory, name, listed, Hold::Read, next); code != 0) {
      return code;
    }
    directory = std::move(next);
  }
  out = std::move(directory);
  return 0;
}

std::uint32_t TreeFileSystem::readChildFile(Directory& /*parent*/, std::string_view /*name*/, std::size_t /*largest*/,
                                            std::string& /*out*/) {
  return win32_error::kNotSupported;
}

Result<std::unique_ptr<FileSystem::HeldFolder>> TreeFileSystem::holdFolder(std::string_view path) {
  DirectoryPtr opened;
  if (const std::uint32_t code = openWithoutLinks(path, opened); code != 0) {
    if (code == win32_error::kDirectory) {
      return fileError("open", path, code, "Not followed, since a link, a junction or a file stands on the way to the folder.");
    }
    if (code == win32_error::kInvalidName) {
      return fileError("open", path, code, kNotAWholePath);
    }
    return makeError("open", path, code);
  }
  return std::unique_ptr<HeldFolder>(std::make_unique<Held>(*this, std::string(path), std::move(opened)));
}

Result<std::unique_ptr<FileSystem::MovesWithin>> TreeFileSystem::movesBack(std::string_view root,
                                                                           const EntryIdentity& rootIdentity,
                                                                           HeldFolder& destination) {
  auto* held = dynamic_cast<Held*>(&destination);
  if (held == nullptr) {
    return fileError("move", root, win32_error::kInvalidParameter, usEnglishMessage(win32_error::kInvalidParameter));
  }
  auto moves = std::make_unique<Moves>(*this, root, rootIdentity, held->path(), held->directory(), /*fromVolume=*/true);
  bool rootMissing = false;
  if (Status rootOpened = moves->way().openRoot(rootMissing); !rootOpened.ok()) return rootOpened.error();
  if (rootMissing) return makeError("open", root, win32_error::kPathNotFound);
  if (moves->destination().device != moves->way().rootDevice()) {
    return fileError("move", root, win32_error::kNotSameDevice,
                     "The folder is on another drive than the record's folder now; only a rename puts entries back.");
  }
  if (Status renames = moves->checkRenames(); !renames.ok()) return renames.error();
  return std::unique_ptr<MovesWithin>(std::move(moves));
}

Status TreeFileSystem::removeBelow(Directory& startParent, std::string_view startName, const Identity& startListed,
                                   std::string_view startPath, Kind startKind) {
  std::string_view prefix = startPath;
  while (prefix.size() > 1 && isPathSeparator(prefix.back())) prefix.remove_suffix(1);
  std::string relative;  // path of the entry at hand below the start; empty for the start itself
  std::optional<Error> first;
  std::size_t failures = 0;
  const auto fail = [&](std::string_view label, std::uint32_t code) {
    ++failures;
    if (first) return;
    if (relative.empty()) {
      first = makeError(label, startPath, code);
      return;
    }
    std::string failed;
    failed.reserve(prefix.size() + 1 + relative.size());
    failed.append(prefix).push_back('\\');
    failed.append(relative);
    first = makeError(label, failed, code);
  };

  Frames frames(*this);
  // Removes `name` of `parent` when it is not a directory with entries; for one that is, pushes a
  // frame whose entries go first. The directory itself goes when its frame ends.
  const auto removeOne = [&](Directory& parent, std::string_view name, Kind kind, const Identity& listed) {
    std::uint32_t unlinkCode = 0;
    if (kind != Kind::Directory) {
      unlinkCode = removeChild(parent, name, kind, listed);
      if (unlinkCode == 0 || isNotFound(unlinkCode)) return;
      // A directory with entries, or one whose removal is refused but whose entries may still go.
      if (unlinkCode != win32_error::kDirNotEmpty && unlinkCode != win32_error::kAccessDenied) {
        fail("unlinkat", unlinkCode);
        return;
      }
    }
    Frames::Frame& frame = frames.push();
    DirectoryPtr opened;
    std::uint32_t code = openChildDirectory(parent, name, listed, Hold::Pin, opened);
    frame.directory = std::move(opened);
    if (code != 0) {
      frames.discardTop();
      if (isNotFound(code)) return;
      if (code == win32_error::kDirectory) {
        // Not a directory (any more): a file, or a link that goes itself and is never entered.
        if (unlinkCode == 0) {
          unlinkCode = removeChild(parent, name, Kind::Other, listed);
          if (unlinkCode == 0 || isNotFound(unlinkCode)) return;
        }
        fail("unlinkat", unlinkCode);
        return;
      }
      // Its entries cannot be reached, but an empty directory still goes.
      const std::uint32_t removed = removeChild(parent, name, Kind::Directory, listed);
      if (removed != 0 && !isNotFound(removed)) fail("openfdat", code);
      return;
    }
    code = readDirectory(*frame.directory, frame.listing);
    if (code != 0) {
      frames.discardTop();
      if (!isNotFound(code)) fail("readdirnames", code);
      return;
    }
    frame.listing.sortByName();
    frame.name.assign(name);
    frame.identity = listed;
    frame.failuresBefore = failures;
    frame.ownSize = relative.size();
    if (!relative.empty()) relative.push_back('\\');
    frame.prefixSize = relative.size();
    frames.applyBudget();
  };

  // What the caller looked at was a directory, or is removed as one: should a file stand there by the
  // time it is opened, the look is no longer what the removal meets, and a backend must look again.
  Identity start = startListed;
  start.lookedJustNow = false;
  removeOne(startParent, startName, startKind, start);
  while (!frames.empty()) {
    Frames::Frame& frame = frames.top();
    if (frame.next < frame.listing.size()) {
      const ListedEntry& listed = frame.listing[frame.next++];
      const std::string_view name = frame.listing.name(listed);
      relative.resize(frame.prefixSize);
      relative.append(name);
      removeOne(*frame.directory, name, listed.kind, listed.identity);
      continue;
    }
    relative.resize(frame.ownSize);
    if (const std::uint32_t code = frames.pop(); code != 0) {
      // The parent moved away while its deeper entries were removed; nothing above can be reached safely.
      relative.resize(frames.top().ownSize);
      fail("open", code);
      return *first;
    }
    Directory& parent = frames.empty() ? startParent : *frames.top().directory;
    std::uint32_t code = removeChild(parent, frame.name, Kind::Directory, frame.identity);
    // Every entry went, yet the directory is not empty: on Windows, entries whose deletion is still
    // pending (another program holds them open) keep their names until the last handle closes. Given
    // a moment they go, as they usually do within milliseconds.
    for (int retry = 0; code == win32_error::kDirNotEmpty && failures == frame.failuresBefore && retry < kBusyRetries;
         ++retry) {
      std::this_thread::sleep_for(std::chrono::milliseconds(retry < 8 ? 0 : 1));
      code = removeChild(parent, frame.name, Kind::Directory, frame.identity);
    }
    if (code == win32_error::kDirNotEmpty && failures == frame.failuresBefore) {
      // Still not empty, with every entry reported gone: one of them may be kept by the system (pending
      // until another program closes it, or refused when its handle closed), which is the failure to
      // name. Only entries made since leave the folder's own "not empty".
      std::string folder(prefix);
      if (!relative.empty()) folder.append("\\").append(relative);
      if (std::optional<Error> kept = keptInside(parent, frame.name, frame.identity, frame.listing, folder)) {
        ++failures;
        if (!first) first = std::move(kept);
        continue;
      }
    }
    if (code != 0 && !isNotFound(code)) fail("unlinkat", code);
  }
  if (first) return *first;
  return success();
}

}  // namespace tessvane::platform
