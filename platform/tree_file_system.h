// The directory-tree walk and the tree removal, written once over a few handle-relative primitives in
// the manner of openat/unlinkat that each backend supplies. Working relative to open directory handles
// is what keeps both immune to a directory being swapped for a link while they run, and lets them reach
// any depth without ever building a path the system would reject. Both are iterative: the depth of a
// tree costs memory, never stack.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace tessvane::platform {

class TreeFileSystem : public FileSystem {
 public:
  Status walk(std::string_view root, const WalkVisitor& visitor, const WalkOptions& options = {}) final;
  Status removeTree(std::string_view path) final;
  Status removeWithin(std::string_view root, std::string_view relative, std::string_view path,
                      const EntryIdentity& rootIdentity = {}, const ExpectedEntry& expected = {}) final;
  // Keeps the root and the folders on the way to the previous find open, and goes through each again
  // only once stillAt / stillChild say it is still where the find's path leads.
  [[nodiscard]] std::unique_ptr<RemovalsWithin> removalsWithin(std::string_view root,
                                                               const EntryIdentity& rootIdentity = {}) final;
  // Reaches each find as removalsWithin does, on the same kept and re-checked way, and renames it into a
  // destination held open from the start.
  [[nodiscard]] Result<std::unique_ptr<MovesWithin>> movesWithin(std::string_view root,
                                                                 const EntryIdentity& rootIdentity,
                                                                 std::string_view destination) final;
  // Keeps the root and the folders on the way to the previous probe open; each folder is opened as the
  // walk opens one it listed, checked against the identity the caller names.
  [[nodiscard]] std::unique_ptr<ProbesWithin> probesWithin(std::string_view root,
                                                           const EntryIdentity& rootIdentity = {}) final;
  [[nodiscard]] Result<EntryIdentity> folderIdentity(std::string_view path) final;
  Status removeListedEntry(std::string_view path, const ExpectedEntry& expected) final;
  [[nodiscard]] Result<std::unique_ptr<HeldFolder>> holdFolder(std::string_view path) final;
  [[nodiscard]] Result<std::unique_ptr<MovesWithin>> movesBack(std::string_view root, const EntryIdentity& rootIdentity,
                                                               HeldFolder& destination) final;

 protected:
  // An open directory; closed when destroyed.
  class Directory {
   public:
    virtual ~Directory() = default;
  };
  using DirectoryPtr = std::unique_ptr<Directory>;

  enum class Kind : std::uint8_t { Directory, Other, Unknown };

  // What a listing showed of an entry, so that a handle opened on the name since can be checked to be
  // that entry before anything is done through it. Not every system honours "open the link itself"
  // (Wine opens what a host symbolic link points to), and a name can be swapped between the listing
  // and the open.
  struct Identity {
    std::uint64_t fileId = 0;   // the file system's identity of the entry; 0 where the listing gave none
    bool reparsePoint = false;  // listed as a reparse point (a link or junction among them)
    bool listed = false;        // false: nothing was listed, the caller has only the name
    // Taken by a look at the name (childAttributes) right before the call it is handed to, not by a
    // listing a while ago: a backend whose own check could only look at the name again may rely on it.
    bool lookedJustNow = false;
    // When the entry came to be, as the backend tells it (0: not told): a file system may give a freed
    // file number to the next entry made (POSIX inodes; Wine's file ids are inode numbers), and this
    // tells such a newcomer from the entry that had the number before.
    std::uint64_t stamp = 0;
  };

  struct ListedEntry {
    std::uint32_t nameOffset = 0;
    std::uint32_t nameSize = 0;
    Kind kind = Kind::Unknown;    // Directory only for a real directory, never for a link to one
    bool hasAttributes = false;   // the listing carried them, or they were read ahead of the walk
    bool looked = false;          // read ahead of the walk: lookCode says whether that failed
    bool probed = false;          // probed ahead of the walk (WalkOptions): probeCode is the outcome
    std::uint32_t lookCode = 0;
    std::uint32_t probeCode = 0;
    Attributes attributes;
    Identity identity;
  };

  // One directory's entries; the buffers are kept between directories to spare allocations.
  class Listing {
   public:
    void clear() {
      names_.clear();
      entries_.clear();
    }
    void add(std::string_view name, Kind kind) {
      ListedEntry& entry = entries_.emplace_back();
      entry.nameOffset = static_cast<std::uint32_t>(names_.size());
      entry.nameSize = static_cast<std::uint32_t>(name.size());
      entry.kind = kind;
      names_.append(name);
    }
    void add(std::string_view name, const Attributes& attributes) { add(name, attributes, Identity()); }
    void add(std::string_view name, const Attributes& attributes, const Identity& identity) {
      add(name, attributes.isDirectory ? Kind::Directory : Kind::Other);
      entries_.back().hasAttributes = true;
      entries_.back().attributes = attributes;
      entries_.back().identity = identity;
    }
    void sortByName();
    // Gives an entry the listing left without its kind the attributes read for it since.
    void resolve(std::size_t i, const Attributes& attributes, const Identity& identity) {
      entries_[i].kind = attributes.isDirectory ? Kind::Directory : Kind::Other;
      entries_[i].hasAttributes = true;
      entries_[i].attributes = attributes;
      entries_[i].identity = identity;
    }
    [[nodiscard]] std::size_t size() const { return entries_.size(); }
    [[nodiscard]] const ListedEntry& operator[](std::size_t i) const { return entries_[i]; }
    [[nodiscard]] ListedEntry& at(std::size_t i) { return entries_[i]; }
    [[nodiscard]] std::string_view name(const ListedEntry& e) const {
      return std::string_view(names_).substr(e.nameOffset, e.nameSize);
    }

   private:
    std::string names_;
    std::vector<ListedEntry> entries_;
  };

  struct DirectoryId {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    friend bool operator==(const DirectoryId&, const DirectoryId&) = default;
  };

  // The primitives. Each returns 0 or a Windows error code; texts are built here from the code, the
  // operation's label and the path the caller knows.

  // Opens the directory at `path`; a link as the final element is followed only when asked. A path
  // naming something that is not a directory, or a link not to be followed, gives ERROR_DIRECTORY.
  virtual std::uint32_t openDirectory(std::string_view path, bool followFinalLink, DirectoryPtr& out) = 0;
  // Whether `path` is a folder that the system marks as a reparse point only because another file system
  // is mounted on it (Wine marks a host's mount point so, as it marks a host's symbolic link). A scan's
  // root so marked is still the folder the user named: it is listed rather than passed over as a link.
  [[nodiscard]] virtual bool isFolderMountedAt(std::string_view /*path*/) { return false; }
  // How long a directory handle is held: while a walk reads it, or while a removal empties it. A
  // removal's handles keep the directory from being renamed or deleted meanwhile where the system can
  // (Windows: no delete sharing), so that a folder on the way cannot be moved out of the tree.
  // A probe's way holds a directory only to open what is inside it by name (Traverse): it is neither
  // listed nor emptied, and a backend opens it as lightly as it can.
  enum class Hold : std::uint8_t { Read, Pin, Traverse };

  // Opens the directory `name` inside `parent`, never following a link (ERROR_DIRECTORY). A handle
  // that is not the entry `listed` describes (another identity; not a reparse point where one was
  // listed) is refused the same way, never used.
  virtual std::uint32_t openChildDirectory(Directory& parent, std::string_view name, const Identity& listed,
                                           Hold hold, DirectoryPtr& out) = 0;
  // Every entry of `directory` but "." and "..", in any order.
  virtual std::uint32_t readDirectory(Directory& directory, Listing& out) = 0;
  // The label a failed readDirectory carries in walk errors ("readdir", "GetFileInformationByHandleEx").
  [[nodiscard]] virtual const char* readDirectoryLabel() const = 0;
  // Attributes of `name` inside `parent` as a listing of `parent` shows them, a link not followed, and
  // the entry's identity where the backend has one.
  virtual std::uint32_t childAttributes(Directory& parent, std::string_view name, Attributes& out,
                                        Identity& identity) = 0;
  // Deletes `name` inside `parent`: a file, a link (never what it points to) or an empty directory,
  // read-only or not. ERROR_DIR_NOT_EMPTY for a directory with entries. `expected` is what the caller
  // believes it is, so that the likely call comes first; the entry is removed whatever it turns out to
  // be, provided it is still the entry `listed` describes (as for openChildDirectory).
  virtual std::uint32_t removeChild(Directory& parent, std::string_view name, Kind expected,
                                    const Identity& listed) = 0;
  // What stands under `name` inside `parent` right after removeChild reported its entry gone, `removed`
  // being what that removal was checked against. A system may take a removal and keep the entry all the
  // same: Windows while another program holds it open without POSIX semantics (the deletion stays
  // pending until that program closes it), Wine when the host file system refuses the unlink it makes
  // only when the handle closes (an immutable file). 0: the name is free, or holds another entry than
  // the removed one (made since: not what was removed; told by file number and stamp). Otherwise
  // win32_error::kDeletePending, or kAccessDenied when the system kept the entry. The default looks with
  // childAttributes; where it cannot tell which entry stands there, the removal's own word counts.
  virtual std::uint32_t lookAfterRemoval(Directory& parent, std::string_view name, const Identity& removed);
  // Renames `name` inside `parent` to `newName` inside `destination`, a directory on the same volume,
  // never replacing an entry there (ERROR_ALREADY_EXISTS), provided it is still the entry `listed`
  // describes (as for removeChild). A link is renamed itself, never what it points to. The default
  // cannot (ERROR_NOT_SUPPORTED).
  virtual std::uint32_t renameChild(Directory& parent, std::string_view name, const Identity& listed,
                                    Directory& destination, std::string_view newName);
  // Makes the directory `name` inside `parent`; ERROR_ALREADY_EXISTS when the name is taken.
  virtual std::uint32_t createChildDirectory(Directory& parent, std::string_view name);
  // Creates the new file `name` inside `parent`, never opening one that exists (ERROR_ALREADY_EXISTS);
  // each write to it is on the disk when it returns. `path` is what the stream calls itself.
  virtual std::uint32_t createChildFile(Directory& parent, std::string_view name, std::string path,
                                        std::unique_ptr<OutputStream>& out);
  // The system's message for a code.
  [[nodiscard]] virtual std::string systemMessage(std::uint32_t code) const = 0;

  // Opens the directory `names` leads to from the root of the volume `volume` (a drive's or a share's), one
  // name at a time, a link never followed (ERROR_DIRECTORY), the volume's own root taken as it opens.
  // The names are single elements, none "." or "..". This default looks at each name in its parent and
  // opens it as that listed directory.
  virtual std::uint32_t openFromVolume(std::string_view volume, const std::vector<std::string_view>& names,
                                       DirectoryPtr& out);
  // The content of the plain file `name` inside `parent`, as HeldFolder::readFile: a link never
  // followed; anything but a plain file ERROR_FILE_INVALID, unopened where the system can look first; a
  // file over `largest` bytes ERROR_FILE_TOO_LARGE, told by its size. The default cannot
  // (ERROR_NOT_SUPPORTED).
  virtual std::uint32_t readChildFile(Directory& parent, std::string_view name, std::size_t largest, std::string& out);
  // Whether an open directory handle stays on its folder wherever the folder is moved or its path
  // changes, so that a root reached once can be kept: where the system resolves a handle's relative
  // names by the path it was opened by (Wine), it cannot, and the root is reached again for every entry.
  [[nodiscard]] virtual bool handlesStayOnTheirFolder() const { return true; }
  // 0 when entries can be renamed into `destination` without ever replacing what is there, which is all
  // a move or a restore does; otherwise why not, so that a run is refused before anything moves rather
  // than failing entry by entry. The default can.
  virtual std::uint32_t checkRenamesInto(Directory& /*destination*/) { return 0; }
  // Whether a name the system lists with U+FFFD in it may stand for another name it cannot spell (Wine
  // shows a host name that is not UTF-8 so): renamed under what it was listed as, such an entry would
  // come back under another name, or not at all.
  [[nodiscard]] virtual bool listsUnspellableNames() const { return false; }

  // WalkEntry::probeRead of `name` inside `parent`, opening only the entry `listed` describes. This
  // default probes the spelled path; a backend that can open relative to a directory handle with
  // probeRead's sharing overrides it.
  virtual Status probeChild(Directory& parent, std::string_view name, const Identity& listed,
                            const WalkEntry::SpelledPath& spelledPath);
  // probeChild of an entry the caller knows from elsewhere than a listing of `parent` (a volume's file
  // table): another entry under the name is not passed over as one that changed since the listing, it
  // fails with ERROR_FILE_INVALID, and so does the named entry as another kind (a folder or a link where
  // a file was named, anything but a link where a link was: a record number given to something else
  // since); a link is looked at without being opened, and must be the named one too. This default can tell nothing more than probeChild.
  virtual Status probeNamedChild(Directory& parent, std::string_view name, const Identity& named,
                                 const WalkEntry::SpelledPath& spelledPath);
  // Whether probeChild opens relative to `parent` and spells the path only for an error text, so that
  // a walk may probe ahead of its visitor, before anyone has spelled the path. The default probes by
  // the spelled path, and so cannot.
  [[nodiscard]] virtual bool probesChildrenByHandle() const { return false; }

  // What a backend may keep of an entry from reading its attributes to probing it. The scan does both
  // for every long file, one right after the other; a backend that must look at an entry before it
  // opens it can then look once, and the probe meets the very entry whose attributes were read.
  class EntryHold {
   public:
    virtual ~EntryHold() = default;
  };
  using EntryHoldPtr = std::unique_ptr<EntryHold>;
  // childAttributes of an entry that is about to be probed, with what the backend keeps of it for
  // probeHeldChild (nothing, by default).
  virtual std::uint32_t childAttributesHeld(Directory& parent, std::string_view name, Attributes& out,
                                            Identity& identity, EntryHoldPtr& hold);
  // probeChild of the entry `hold` keeps, which childAttributesHeld of the same `parent` and `name` gave.
  virtual Status probeHeldChild(Directory& parent, std::string_view name, const Identity& listed, EntryHold& hold,
                                const WalkEntry::SpelledPath& spelledPath);

  // Backends whose handles are scarce (file descriptors under a per-process limit) keep at most this
  // many directories of a deep tree open; a closed one is re-opened through its child's ".." and used
  // only if it is still the same directory.
  // Whether `name` inside `parent` is, right now, the very directory `child` has open, in the way
  // openChildDirectory would accept it: a directory, not a link, a junction or something mounted there.
  // A removal from the scanned root keeps the folders of one find's way open for the next find and asks
  // this before it goes through one again: where an open directory follows the folder wherever it is
  // moved (POSIX), a folder renamed out of the tree, or replaced, since the previous find must not be
  // gone through. False whenever it cannot tell: the folder is then opened afresh. The default always
  // says false.
  virtual bool stillChild(Directory& parent, std::string_view name, Directory& child);
  // Whether `path`, a final link not followed, leads right now to `directory`, which openDirectory opened
  // from it. The default opens the path again and compares directoryId.
  virtual bool stillAt(std::string_view path, Directory& directory);

  [[nodiscard]] virtual std::size_t directoryHandleBudget() const;
  virtual std::uint32_t openParentDirectory(Directory& child, DirectoryPtr& out);
  [[nodiscard]] virtual DirectoryId directoryId(Directory& directory);
  // When the open directory came to be, as Identity::stamp tells it for an entry (0: not told): its
  // number may be given to a folder made after it was removed.
  [[nodiscard]] virtual std::uint64_t directoryStamp(Directory& /*directory*/) { return 0; }
  // Whether stamps stay as they are while nobody changes the entry itself, so that a move's way back
  // may hold them against what it finds: not where the system stamps with the host's change time (Wine),
  // which moves whenever a folder's entries come and go.
  [[nodiscard]] virtual bool stampsStayStill() const { return true; }
  // The path of the open `directory` as the system resolves it now, links followed, in this program's
  // form ("C:\\..."). The default cannot tell (ERROR_NOT_SUPPORTED).
  virtual std::uint32_t resolvedPath(Directory& directory, std::string& out);

  [[nodiscard]] Error makeError(std::string_view label, std::string_view path, std::uint32_t code) const;

 private:
  class Frames;
  class Entry;
  struct Listed;
  class Way;
  class Removals;
  class Moves;
  class Probes;
  class Held;
  // openFromVolume of the absolute `path`: ERROR_INVALID_NAME for one that is relative, drive-relative
  // or holds "." or ".." (it could lead elsewhere than it reads).
  std::uint32_t openWithoutLinks(std::string_view path, DirectoryPtr& out);
  // Opens entry `index` of `parent`, open as `in`, and lists it the way the walk uses a listing;
  // `childrenAhead`: the listing pool lists its directories (down to a depth) before the walk reaches them.
  [[nodiscard]] std::shared_ptr<Listed> listChild(const Listed& parent, Directory& in, std::size_t index,
                                                  bool childrenAhead);
  void completeListing(Listed& listed);
  // What WalkOptions asks to be done ahead of the visitor for the entries of a fresh listing.
  void lookAhead(Listed& listed);
  // Removes the entry `startName` of `startParent` and everything below it; `startKind` as the caller
  // knows it (Unknown: tried as a file first).
  Status removeBelow(Directory& startParent, std::string_view startName, const Identity& startListed,
                     std::string_view startPath, Kind startKind = Kind::Unknown);
  // Why an emptied directory (`name` of `parent`, whose own listing was `removed`) would not go: an entry
  // whose removal was reported done and that is still there names the failure; nullopt where only
  // entries made since stand in it (which leaves the directory's own "not empty").
  std::optional<Error> keptInside(Directory& parent, std::string_view name, const Identity& identity,
                                  const Listing& removed, std::string_view path);
};

}  // namespace tessvane::platform
