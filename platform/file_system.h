// The file-system service every other layer uses. Three backends implement it: Win32 (the real one),
// host (POSIX, showing the host tree the way Wine shows it to a Windows program: drive Z: is /), and
// in-memory (tests, with injectable faults).
//
// Paths are Windows path texts held as WTF-8 (see text.h). Every error text has the form
// "<label> <path as given>: <system message>", with the labels the operations below name.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tessvane::platform {

// Which entry a name led to when it was looked at: the same value for the same file or folder however it
// is reached (the names of a hard-linked file share it), another for any other entry. Unknown (all zero)
// where a backend cannot tell.
struct EntryIdentity {
  std::uint64_t device = 0;  // the volume (serial number, st_dev)
  std::uint64_t index = 0;   // the file on it (file index, inode)
  [[nodiscard]] bool known() const { return index != 0; }
  friend bool operator==(const EntryIdentity&, const EntryIdentity&) = default;
};

struct Attributes {
  bool isDirectory = false;  // a real directory; a link or junction to one is not
  bool isLink = false;       // symbolic link or junction
  bool readOnly = false;
  std::int64_t size = 0;     // bytes; for directories whatever the file system reports
  // The walk's entries carry it (for the root, the folder the walk opened and lists); elsewhere unknown
  // unless a backend has it at no cost.
  EntryIdentity identity;
};

enum class LinkPolicy { Follow, NoFollowFinal };

// What a scan saw of an entry it listed, so that a removal acts on that entry alone: between the scan
// and the deletion somebody may have put another file, or a folder full of files, under the same name.
struct ExpectedEntry {
  EntryIdentity identity;    // unknown: whatever stands under the name is taken, as for a typed path
  bool isDirectory = false;  // as the scan listed it, links not followed
  bool checked = false;      // false: nothing is known, nothing is compared
  // Whether it is a link, where the caller knows (the way back of a move made): a link that took the
  // number of a file since, or the reverse, is not the entry.
  bool isLink = false;
  bool linkKnown = false;
  // The folder it stood in, where the caller knows (the way back of a move made): put back only into
  // that folder, or into one made anew, never into another folder that took its place meanwhile.
  EntryIdentity folder{};
  // When the entry came to be, where the caller knows it (0: not compared): a file system may give a
  // freed file number to the next entry made (POSIX inodes), and this tells that newcomer apart.
  std::uint64_t stamp = 0;
  std::uint64_t folderStamp = 0;  // the same for `folder`
};

// One entry as the walk hands it to its visitor. The kind comes from the directory listing; the full
// attributes are read on request, since most entries of a large tree never need them.
class WalkEntry {
 public:
  virtual ~WalkEntry() = default;

  // The root exactly as given for the root itself; below it, parent path + "\" + name, normalised.
  [[nodiscard]] virtual std::string_view path() const = 0;
  // Length of path() in UTF-16 units, carried along the walk instead of recounted per entry.
  [[nodiscard]] virtual std::size_t pathUtf16Length() const = 0;
  // Directory by the listing, links not followed.
  [[nodiscard]] virtual bool isDirectory() const = 0;
  // Non-null when the entry's attributes could not be read, or when it is a directory that could not
  // be listed (labels "open", "GetFileInformationByHandleEx" or "readdir"); the walk does not enter it.
  [[nodiscard]] virtual const Error* error() const = 0;
  // Attributes read without following links (labels as for FileSystem::attributes).
  [[nodiscard]] virtual Result<Attributes> attributes() const = 0;
  // FileSystem::probeRead of this entry, reached through the directory the walk listed it in where the
  // backend can: a scan probes every long file, and resolving a path of hundreds of characters each time
  // costs more than the open itself. `spelledPath` gives the path the caller would have probed (its
  // extended form, say): errors (label "open") name it, and the root, and backends that cannot open
  // relative to a directory, open by it. It is asked for only when needed.
  using SpelledPath = std::function<std::string()>;
  virtual Status probeRead(const SpelledPath& spelledPath) const = 0;
};

// Returning an error ends the walk, which then returns that error.
using WalkVisitor = std::function<Status(const WalkEntry&)>;

// What a walk may do for its visitor ahead of time, on the threads that list directories for it.
struct WalkOptions {
  // Entries whose path is at least this many UTF-16 units long have their attributes read, and the
  // files among them are probed (WalkEntry::probeRead), as soon as their directory is listed, so that
  // the visitor finds both done. A visitor that asks for them gets what that found, as it would have
  // when asking itself a moment earlier. By default nothing is done ahead.
  std::size_t lookAheadFromLength = std::numeric_limits<std::size_t>::max();
  // Set by another thread (the user's Stop) to end the walk early, with an error of code kCancelled:
  // the visitor, which could end it too, is not called while the walk waits for a folder of many
  // thousands of entries to be listed and looked at ahead, and the walk must not wait for all of them.
  const std::atomic<bool>* stop = nullptr;
};

struct DirectoryEntry {
  std::string name;
  bool isDirectory = false;  // following links, as a picker shows it
};

class InputStream {
 public:
  virtual ~InputStream() = default;
  [[nodiscard]] virtual const std::string& path() const = 0;
  // Up to `size` bytes into `buffer`; 0 at the end. Streams that only name a file for the pickers
  // cannot be read (ERROR_NOT_SUPPORTED). Label "read".
  [[nodiscard]] virtual Result<std::size_t> read(char* buffer, std::size_t size);
  virtual Status close() = 0;
};

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  [[nodiscard]] virtual const std::string& path() const = 0;
  virtual Status write(std::string_view bytes) = 0;
  virtual Status close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Full, normalised path against the process's current directory (GetFullPathNameW semantics).
  [[nodiscard]] virtual Result<std::string> makeAbsolute(std::string_view path) const = 0;

  // Labels: "GetFileAttributesEx" when the entry or its path does not exist, "FindFirstFile" after a
  // sharing violation, "CreateFile" otherwise.
  [[nodiscard]] virtual Result<Attributes> attributes(std::string_view path, LinkPolicy policy) = 0;

  // Root first, then depth-first pre-order, names of a directory in ascending byte order; links are
  // never followed; reaches any depth and any path length.
  virtual Status walk(std::string_view root, const WalkVisitor& visitor, const WalkOptions& options = {}) = 0;

  // Opens for reading, sharing read and write but not delete, and closes at once. Label "open".
  virtual Status probeRead(std::string_view path) = 0;

  // One file, link or empty directory; clears read-only when that is what stops it. Label "remove".
  virtual Status removeEntry(std::string_view path) = 0;

  // The entry and everything below it, links removed and never followed; goes on after a failure and
  // reports the first; a missing entry is success. Labels "RemoveAll", "open", "unlinkat",
  // "openfdat", "readdirnames".
  virtual Status removeTree(std::string_view path) = 0;

  // Removes an entry a walk of `root` found, as removeEntry takes a file or a link and removeTree a
  // directory, but reaches it from `root` one directory at a time by handle instead of by path: `relative`
  // holds the names from `root` down to the entry, separated by single backslashes. A directory on the
  // way, or `root` itself, that is now a link, a junction or something other than a directory is never
  // followed: the removal is refused with ERROR_DIRECTORY. Between a scan and a deletion somebody may
  // replace a directory of the tree with a link to anywhere; this keeps the deletion inside the tree.
  // Missing on the way or at the end is success. `path` is how error texts name the entry; entries
  // below it are named `path`, a backslash and their names. Labels: "open" (a directory on the way),
  // "remove" (a file or link), and those of removeTree for a directory.
  // With `rootIdentity` known, `root` must still lead to that folder (the identity the scan's walk saw
  // of the folder it listed): somebody may as well have replaced a folder above the root by a link to a
  // copy of the tree elsewhere; the removal is then refused with ERROR_DIRECTORY.
  // With `expected` checked, the entry under the last name must be the one the scan listed (its identity
  // where known, and its kind): anything else there is refused (label "remove", ERROR_FILE_INVALID) and
  // nothing of it is touched. A folder that is still the listed one goes with whatever it holds now.
  // The default refuses: only backends that can open handle-relative may offer it.
  virtual Status removeWithin(std::string_view root, std::string_view relative, std::string_view path,
                              const EntryIdentity& rootIdentity = {}, const ExpectedEntry& expected = {});

  // Several removals from one root, one after the other, each as removeWithin(root, relative, path,
  // rootIdentity) would do it, refused and succeeding in the same cases. A batch deletion removes
  // thousands of finds from the same root, most of them in the same few folders: a backend may keep the
  // folders on the previous find's way open for the next one, and look at each before it goes through
  // it again instead of opening it again. What it keeps open is closed when the object goes.
  class RemovalsWithin {
   public:
    virtual ~RemovalsWithin() = default;
    virtual Status remove(std::string_view relative, std::string_view path, const ExpectedEntry& expected = {}) = 0;
  };
  // The default calls removeWithin for each removal.
  [[nodiscard]] virtual std::unique_ptr<RemovalsWithin> removalsWithin(std::string_view root,
                                                                       const EntryIdentity& rootIdentity = {});

  // Moves of entries a walk of `root` found into one folder on the same volume, and back: renames, never
  // copies. Each find is reached as RemovalsWithin reaches it (from the root one folder at a time by
  // handle, nothing followed, the root's identity and the listed entry checked), and renamed relative to a
  // handle on the destination that was opened when the object was made and is held until it goes: the
  // destination's path may lead elsewhere since (a link swapped in), its folder is still the one chosen.
  class MovesWithin {
   public:
    virtual ~MovesWithin() = default;
    // The folder things are moved into, as opened: its volume (device) and index.
    [[nodiscard]] virtual EntryIdentity destination() const = 0;
    // A new file `name` in the destination, created through the held folder; an existing one is never
    // opened (ERROR_ALREADY_EXISTS). Every write is on the disk when it returns. Label "open".
    [[nodiscard]] virtual Result<std::unique_ptr<OutputStream>> createInDestination(std::string_view name) = 0;
    // Renames the find `relative` below the root (named `path` in error texts) to `newName` inside the
    // destination, never replacing anything there (ERROR_ALREADY_EXISTS, label "rename"). `moved` gets
    // what was moved: its identity (device and index) and kind, as looked at right before the rename.
    // A find that is missing fails with ERROR_FILE_NOT_FOUND; refusals as for RemovalsWithin::remove.
    struct Moved {
      EntryIdentity identity;
      bool isDirectory = false;
      bool isLink = false;
      EntryIdentity folder{};  // the folder it was taken out of
      std::uint64_t stamp = 0;  // when it came to be, as it arrived (0: the system does not tell)
      std::uint64_t folderStamp = 0;  // the same for `folder`
    };
    virtual Status move(std::string_view relative, std::string_view path, const ExpectedEntry& expected,
                        std::string_view newName, Moved& moved) = 0;
    // The way back: renames `name` of the destination, provided it is still the entry `expected` (its
    // identity, on the destination's volume, and its kind), to `relative` below the root, making the
    // folders on the way that are missing; never replacing what stands at `relative` now
    // (ERROR_ALREADY_EXISTS). Missing at `name`: ERROR_FILE_NOT_FOUND. Another entry there: ERROR_FILE_INVALID.
    virtual Status putBack(std::string_view name, const ExpectedEntry& expected, std::string_view relative,
                           std::string_view path) = 0;
    // Where the held destination lies below the scanned root, both as the system resolves them now from
    // their handles (links on the way followed): the names from the root down to it, "" for the root
    // itself; nullopt when it lies elsewhere or the system cannot tell.
    [[nodiscard]] virtual std::optional<std::string> destinationBelowRoot() = 0;
    // The destination and the root as the system resolves their handles now, in this program's form
    // (drive, folders, name): where things really go, whatever has become of the paths they were opened by (those
    // paths where the system cannot tell).
    [[nodiscard]] virtual std::string destinationPath() = 0;
    [[nodiscard]] virtual std::string rootPath() = 0;
    // Whether `relative` below the root holds `expected` (its identity and kind) now: an entry a restore
    // put back already. False when anything on the way is missing or another entry.
    [[nodiscard]] virtual bool holds(std::string_view relative, const ExpectedEntry& expected) = 0;
  };
  // Opens `destination` (a final link followed, as the user chose it) and keeps it open; refuses a
  // destination on another volume than the root's (ERROR_NOT_SAME_DEVICE, label "move"), since only a
  // rename is wanted. The default refuses: only backends that can rename handle-relative offer it.
  [[nodiscard]] virtual Result<std::unique_ptr<MovesWithin>> movesWithin(std::string_view root,
                                                                         const EntryIdentity& rootIdentity,
                                                                         std::string_view destination);

  // A folder opened from its volume's root one name at a time, no link followed anywhere on the way (the
  // last name included), and held open from then on: what a restore reads its record from and takes
  // the moved entries out of, so that nothing it does after the question looks the path up again.
  class HeldFolder {
   public:
    virtual ~HeldFolder() = default;
    // The folder as opened: its volume (device) and index.
    [[nodiscard]] virtual EntryIdentity identity() const = 0;
    // Where the system resolves the held folder now, in this program's form; the path it was opened by
    // where the system cannot tell.
    [[nodiscard]] virtual std::string resolvedPath() = 0;
    // The content of the plain file `name` inside the folder, a link never followed: anything else (a
    // folder, a link, a device, a FIFO) fails with ERROR_FILE_INVALID unread, and so does a file larger
    // than `largest` bytes (ERROR_FILE_TOO_LARGE), told by its size before anything is read. Label "read".
    [[nodiscard]] virtual Result<std::string> readFile(std::string_view name, std::size_t largest) = 0;
  };
  // `path` must be absolute (a drive's root, a share's, or the extended form, and names below it): a
  // drive-relative or relative path, and "." or ".." among its names, are refused (ERROR_INVALID_NAME); a link on the way fails with
  // ERROR_DIRECTORY (label "open"). The default cannot hold a folder (ERROR_NOT_SUPPORTED).
  [[nodiscard]] virtual Result<std::unique_ptr<HeldFolder>> holdFolder(std::string_view path);
  // The moves of a restore: as movesWithin, with `destination` the held folder the record came from, and
  // the root reached as holdFolder reaches a folder, from its volume without following any link, and
  // only while it is the folder `rootIdentity` names (which a restore always knows). The root is opened
  // here, once: a root that is missing, a link or another folder fails here (label "open").
  [[nodiscard]] virtual Result<std::unique_ptr<MovesWithin>> movesBack(std::string_view root,
                                                                       const EntryIdentity& rootIdentity,
                                                                       HeldFolder& destination);

  // Removes the entry at `path` as removeEntry takes a file or a link and removeTree a folder, but through
  // a handle on its parent (a final link in the parent's path followed, as opening `path` would follow
  // it), and only while the entry under its name is the one `expected` describes: a walk's root that is a
  // find, or the file the user confirmed. Anything else there is refused (label "remove",
  // ERROR_FILE_INVALID) and left alone; a listed folder goes with whatever it holds now. Missing is
  // success. The default refuses: only backends that can open handle-relative may offer it.
  virtual Status removeListedEntry(std::string_view path, const ExpectedEntry& expected);

  // Lock probes (probeRead) of files below `root` that a scan knows of without having walked to them
  // (from the volume's file table): each reached from the root one folder at a time by handle, as the
  // walk reaches what it probes, instead of by a path of hundreds of characters resolved again for every
  // file. The caller names every folder on the way by name and identity: one that is no longer that
  // folder, a link or anything but a directory fails the probe (label "open"), so that nothing outside
  // the root, and nothing the scan did not list, is ever opened. With `rootIdentity` known, the root must
  // be that folder too. The folders of one probe's way stay open for the next probe that shares them,
  // until a shorter way is named (keepWay) or the object goes.
  // What the caller named and the folders hold apart is told apart from a probe that failed: a folder on
  // the way that is not the named one fails with ERROR_DIRECTORY, an entry under the name that is not
  // `file` with ERROR_FILE_INVALID, a name that is not there with a not-found code (isNotFound).
  struct FolderOnWay {
    std::string_view name;
    EntryIdentity identity;  // its index is what openings are checked against
  };
  class ProbesWithin {
   public:
    virtual ~ProbesWithin() = default;
    // probeRead of `name` inside the last folder of `way` (the root when empty); `file` and `isLink` are
    // what the scan knows of it: a link is not opened where the walk would not open it either, and a
    // file known by identity is probed only while it is that file. `spelledPath` as for WalkEntry.
    virtual Status probe(std::span<const FolderOnWay> way, std::string_view name, const EntryIdentity& file,
                         bool isLink, const WalkEntry::SpelledPath& spelledPath) = 0;
    // Opens the way down to its last folder as a probe inside that folder would, and holds it: for a
    // caller that must know the folder itself is still there as named. The probes below share it.
    virtual Status enter(std::span<const FolderOnWay> way, const WalkEntry::SpelledPath& spelledPath) = 0;
    // Looks `name` up in the last folder of `way`, reached as a probe reaches it, and opens nothing of
    // it: for an entry the caller reports without opening (one whose own record it could not read, or
    // whose attributes only the system can say), which must still be the entry that folder holds under
    // that name. Another entry there fails with ERROR_FILE_INVALID, none with a not-found code. `out`,
    // where given, receives the entry's attributes as the folder holds it (its identity left unset).
    virtual Status look(std::span<const FolderOnWay> way, std::string_view name, const EntryIdentity& entry,
                        const WalkEntry::SpelledPath& spelledPath, Attributes* out = nullptr) = 0;
    // The scan has left every folder of the way deeper than `depth` names: they need not stay open.
    virtual void keepWay(std::size_t depth) = 0;
  };
  // The default probes each file by the spelled path, as probeRead would.
  [[nodiscard]] virtual std::unique_ptr<ProbesWithin> probesWithin(std::string_view root,
                                                                   const EntryIdentity& rootIdentity = {});

  // The identity of the directory at `path`, a final link followed. Unknown where the backend has none.
  // A scan takes its root's identity from the walk instead: a second lookup of the path may meet
  // another folder than the one the walk lists.
  [[nodiscard]] virtual Result<EntryIdentity> folderIdentity(std::string_view path);

  // For the pickers: a directory's entries (unsorted), the drive roots ("C:/"), the home folder, and
  // opening a file to read or to write (created or truncated).
  [[nodiscard]] virtual Result<std::vector<DirectoryEntry>> list(std::string_view directory) = 0;
  [[nodiscard]] virtual std::vector<std::string> roots() = 0;
  [[nodiscard]] virtual std::string homeFolder() = 0;
  [[nodiscard]] virtual Result<std::unique_ptr<InputStream>> openForReading(std::string_view path) = 0;
  [[nodiscard]] virtual Result<std::unique_ptr<OutputStream>> createForWriting(std::string_view path) = 0;
};

// The backend of the machine the program runs on: Win32 on Windows, host elsewhere.
[[nodiscard]] std::unique_ptr<FileSystem> makeSystemFileSystem();

}  // namespace tessvane::platform
