/*
 * Keeps a Windows-like file system in memory as one tree of nodes per volume and answers with
 * Win32 error codes. Calls that take a path split it with parse and walk the tree with
 * locateParsed, which also follows links. Calls that take an open directory look a name up
 * directly in that directory's node. Faults are bits stored under a canonical path; operations
 * consult them to fail on purpose or to change an entry behind the caller's back. One mutex guards
 * trees and faults; parse, locate, faultsOf, createForSetUp and changeAfterListing do not take it,
 * so their callers must hold it.
 */
#include "platform/memory_file_system.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <utility>

#include "platform/error_text.h"
#include "platform/text.h"
#include "platform/walk_path.h"

namespace tessvane::platform {

using namespace win32_error;

// One entry of the tree. Nodes are held by shared_ptr, so an open directory or writer keeps its
// node usable after the entry has been erased, renamed or replaced in the tree.
struct MemoryFileSystem::Node {
  enum class Type { File, Directory, Link };

  // The id and the stamp start out equal. Later only the id may be overwritten, by setFileIndex or
  // by removeChild's recreated entry, while the stamp keeps the order of making. The stamp reads
  // the id, so id must stay declared before it.
  explicit Node(Type t) : type(t), id(nextId.fetch_add(1, std::memory_order_relaxed)), stamp(id) {}
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Frees a subtree without recursing, so that a tree thousands of levels deep cannot exhaust the stack.
  ~Node() {
    std::vector<std::shared_ptr<Node>> pending;
    // Moves the children out before clearing the map, so the node is left childless and its own
    // destruction has nothing to recurse into.
    const auto release = [&pending](Node& node) {
      for (auto& entry : node.children) pending.push_back(std::move(entry.second));
      node.children.clear();
    };
    release(*this);
    while (!pending.empty()) {
      std::shared_ptr<Node> node = std::move(pending.back());
      pending.pop_back();
      // A count of 1 means this loop is the last owner and the node dies at the end of the turn,
      // so its children are queued first. A node that something else still holds, such as an open
      // directory, keeps its children.
      if (node.use_count() == 1) release(*node);
    }
  }

  Type type;
  // What a listing gives as the entry's file id: a new entry under an old name has another one.
  std::uint64_t id;
  // When it was made, in the order of making: tells an entry given a freed id from the one before.
  std::uint64_t stamp;
  // Names are compared byte by byte, so "A" and "a" are two entries. std::less<> lets find take a
  // string_view without building a string, and iteration in key order makes listings come out
  // sorted by name.
  std::map<std::string, std::shared_ptr<Node>, std::less<>> children;
  std::string contents;
  // Kept apart from contents because addFile sets a size without any bytes: a file may report 5000
  // here while contents is empty. Writing through a Writer brings the two back in line.
  std::int64_t size = 0;
  bool readOnly = false;
  std::string target;     // links only
  bool junction = false;  // a link made as a junction: a directory reparse point that is a name surrogate

  static std::atomic<std::uint64_t> nextId;
};

// Starts at 1, so no node is numbered 0 by the counter; matches reads a listed id of 0 as "not
// known". The counter is shared by every MemoryFileSystem in the process.
std::atomic<std::uint64_t> MemoryFileSystem::Node::nextId{1};

// What a path leads to. When a final link was followed, node, parent and name describe the link's
// target, while key still spells the path as the caller wrote it. Only locate fills key;
// locateParsed leaves it alone.
struct MemoryFileSystem::Located {
  std::shared_ptr<Node> node;    // null when the final element does not exist
  std::shared_ptr<Node> parent;  // the directory holding the final element; null for a volume root
  std::string name;              // the final element
  std::string key;               // the path as written, in canonical form: the key faults attach to
};

namespace {

// Adds a separator only where one is missing: "C:\" and "a" give "C:\a", and "C:\a" and "b" give
// "C:\a\b". The result must be spelled exactly as keyOf spells it, or faults added by path would
// not be found for children of open directories.
std::string childKeyOf(std::string_view directoryKey, std::string_view name) {
  std::string key(directoryKey);
  if (key.empty() || key.back() != '\\') key.push_back('\\');
  key.append(name);
  return key;
}

// Where an open directory was reached, kept as a chain of names rather than a full path per directory,
// which a tree thousands of levels deep could not afford; spelled out only when faults are looked up.
struct KeyChain {
  KeyChain(std::shared_ptr<KeyChain> p, std::string n) : parent(std::move(p)), name(std::move(n)) {}
  KeyChain(const KeyChain&) = delete;
  KeyChain& operator=(const KeyChain&) = delete;
  // Lets go of the ancestors one by one: a chain thousands long must not unwind recursively.
  ~KeyChain() {
    std::shared_ptr<KeyChain> next = std::move(parent);
    // Stops at the first link that another open directory still shares; that holder will let go of
    // the rest. While this is the last owner, the parent is taken out first.
    while (next && next.use_count() == 1) {
      std::shared_ptr<KeyChain> after = std::move(next->parent);
      // Frees the old link here. Its parent has already been moved away, so its destructor finds
      // nothing to unwind.
      next = std::move(after);
    }
  }

  std::shared_ptr<KeyChain> parent;
  std::string name;  // the opened path's key at the start of the chain
};

}  // namespace

// An open directory. It holds the node itself, so it keeps working after the folder is moved or
// removed, but its key chain records the names it was opened by: after a rename, faults are still
// looked up under the old path.
class MemoryFileSystem::MemoryDirectory final : public Directory {
 public:
  MemoryDirectory(std::shared_ptr<Node> node, std::shared_ptr<KeyChain> key, std::uint64_t device)
      : node_(std::move(node)), key_(std::move(key)), device_(device) {}
  [[nodiscard]] Node& node() const { return *node_; }
  [[nodiscard]] const std::shared_ptr<Node>& shared() const { return node_; }
  // The volume it is on, told apart as a serial number tells volumes apart.
  [[nodiscard]] std::uint64_t device() const { return device_; }
  [[nodiscard]] const std::shared_ptr<KeyChain>& chain() const { return key_; }
  // Collects the names from this directory up to the start of the chain, then joins them in
  // reverse: "b", "a", "C:\" becomes "C:\a\b". The cost grows with the depth, which is why callers
  // test whether there are faults before asking for it.
  [[nodiscard]] std::string key() const {
    std::vector<std::string_view> names;
    for (const KeyChain* link = key_.get(); link != nullptr; link = link->parent.get()) names.push_back(link->name);
    std::string key;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      if (!key.empty() && key.back() != '\\') key.push_back('\\');
      key.append(*it);
    }
    return key;
  }
  [[nodiscard]] std::string childKey(std::string_view name) const { return childKeyOf(key(), name); }

 private:
  std::shared_ptr<Node> node_;
  std::shared_ptr<KeyChain> key_;
  std::uint64_t device_;
};

namespace {

// Drive letters are volumes 1 to 26; shares are told apart by their names.
std::uint64_t deviceOfVolume(std::string_view volume) {
  // Relies on the drive letter being upper case, as parse leaves it: "C:" gives 'C' - 'A' + 1 = 3.
  if (volume.size() == 2 && volume[1] == ':') return static_cast<std::uint64_t>(volume[0] - 'A' + 1);
  // Setting bit 0x100 makes a share's number at least 256, so it cannot coincide with a drive's 1
  // to 26.
  return std::hash<std::string_view>{}(volume) | 0x100;
}

// Bounds how deep link targets may nest, so a link that leads to itself ends in
// kCantResolveFilename instead of endless recursion.
constexpr int kMaxLinkHops = 32;
// Counted in UTF-16 units, not bytes, and the limit itself is already too long: 259 units pass,
// 260 do not.
constexpr std::size_t kMaxPath = 260;

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upperDrive(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool has(std::uint32_t faults, Fault fault) { return (faults & static_cast<std::uint32_t>(fault)) != 0; }

// What opening an entry to read meets, given its faults.
std::uint32_t openFaultCode(std::uint32_t faults) {
  if (has(faults, Fault::OpenLocked)) return kSharingViolation;
  if (has(faults, Fault::OpenDenied)) return kAccessDenied;
  return 0;
}


// Refuses an empty path before absolutePath sees it, so both makeAbsolute and parse report
// kInvalidName for one.
Result<std::string> absoluteIn(std::string_view path, std::string_view current) {
  if (path.empty()) return Error{"GetFullPathName : " + usEnglishMessage(kInvalidName), kInvalidName};
  return absolutePath(path, current);
}

// Spells the canonical form that faults are stored under: "C:" alone becomes "C:\", and "C:" with
// the elements a and b becomes "C:\a\b". Only the root ends in a separator.
std::string keyOf(const std::string& volume, const std::vector<std::string>& elements) {
  std::string key = volume;
  if (elements.empty()) key.push_back('\\');
  for (const auto& element : elements) key.append("\\").append(element);
  return key;
}

// Describes the entry itself. A link is reported as a link even when it leads to a directory, and
// the size and read-only flag are given for files alone, so they are 0 and false for directories
// and links.
Attributes attributesOf(const MemoryFileSystem::Node& node) {
  using Type = MemoryFileSystem::Node::Type;
  Attributes a;
  a.isDirectory = node.type == Type::Directory;
  a.isLink = node.type == Type::Link;
  a.readOnly = node.type == Type::File && node.readOnly;
  a.size = node.type == Type::File ? node.size : 0;
  return a;
}

// Owns a copy of the contents, so reading needs no lock on the file system, and later writes to
// the file, or its removal, do not show in a stream that is already open.
class MemoryReader final : public InputStream {
 public:
  // The contents as they were when it was opened.
  MemoryReader(std::string path, std::string contents) : path_(std::move(path)), contents_(std::move(contents)) {}
  [[nodiscard]] const std::string& path() const override { return path_; }
  Result<std::size_t> read(char* buffer, std::size_t size) override {
    if (closed_) return fileError("read", path_, kInvalidHandle, usEnglishMessage(kInvalidHandle));
    // Clamps to what is left, so the end shows as a successful read of 0 bytes. Ten bytes read
    // through a buffer of four come as 4, 4, 2 and then 0.
    const std::size_t count = std::min(size, contents_.size() - at_);
    std::copy_n(contents_.data() + at_, count, buffer);
    at_ += count;
    return count;
  }
  Status close() override {
    // Closing twice is an error, not a no-op: the second call reports an invalid handle, as read
    // does after close.
    if (closed_) return fileError("close", path_, kInvalidHandle, usEnglishMessage(kInvalidHandle));
    closed_ = true;
    return success();
  }

 private:
  std::string path_;
  std::string contents_;
  std::size_t at_ = 0;
  bool closed_ = false;
};

}  // namespace

// Appends straight into the node, so other calls see each write at once, before close. It locks
// the file system's own mutex, so it must not outlive that file system; the node it holds itself,
// so the entry may be removed meanwhile.
class MemoryFileSystem::Writer final : public OutputStream {
 public:
  Writer(MemoryFileSystem& fs, std::shared_ptr<Node> node, std::string path, bool failing)
      : fs_(fs), node_(std::move(node)), path_(std::move(path)), failing_(failing) {}
  [[nodiscard]] const std::string& path() const override { return path_; }
  Status write(std::string_view bytes) override {
    if (closed_) return fileError("write", path_, kInvalidHandle, usEnglishMessage(kInvalidHandle));
    // Opening and closing succeed under this fault; the failure first shows when bytes are
    // written, and nothing is appended.
    if (failing_) return fileError("write", path_, kDiskFull, usEnglishMessage(kDiskFull));
    const std::lock_guard lock(fs_.mutex_);
    node_->contents.append(bytes);
    // Taken from the contents rather than added up, so a size once set by addFile cannot linger
    // after a write.
    node_->size = static_cast<std::int64_t>(node_->contents.size());
    return success();
  }
  Status close() override {
    if (closed_) return fileError("close", path_, kInvalidHandle, usEnglishMessage(kInvalidHandle));
    closed_ = true;
    return success();
  }

 private:
  MemoryFileSystem& fs_;
  std::shared_ptr<Node> node_;
  std::string path_;
  bool failing_;
  bool closed_ = false;
};

MemoryFileSystem::MemoryFileSystem(std::string currentDirectory) {
  const std::size_t volume = volumeLength(currentDirectory);
  // A drive without a separator after it is relative to that drive, so "C:" and "C:work" are
  // refused while "C:\work" passes. A volume whose second character is not a colon is a share and
  // needs no such check. Testing volume first keeps the index within the string.
  const bool absoluteDirectory =
      volume > 0 && (currentDirectory[1] != ':' || (currentDirectory.size() > 2 && isPathSeparator(currentDirectory[2])));
  // The "C:\" is only a base that absoluteIn asks for; a path that depends on it is rejected by
  // the check below.
  const Result<std::string> absolute = absoluteIn(currentDirectory, "C:\\");
  if (!absoluteDirectory || !absolute.ok()) {
    throw std::logic_error("current directory must be absolute: " + currentDirectory);
  }
  // Must be set before addDirectory, because parse resolves plain paths against it. Adding the
  // directory also creates its volume and the folders above it.
  currentDirectory_ = *absolute;
  homeFolder_ = currentDirectory_;
  addDirectory(currentDirectory_);
}

MemoryFileSystem::~MemoryFileSystem() = default;

// Splits a path into a volume ("C:" or "\\server\share") and the elements below it, returning 0 or
// a Win32 code. Drive letters come out in upper case so that "c:\x" and "C:\x" meet in one tree.
// forSetUp lifts the length limit; it is passed by the set-up and inspection calls and for link
// targets. After a failure the outputs must not be used.
std::uint32_t MemoryFileSystem::parse(std::string_view path, bool forSetUp, std::string& volume,
                                      std::vector<std::string>& elements) const {
  elements.clear();
  // Skips empty pieces, so "\a\\b\" gives a and b, and a lone separator gives no elements, which
  // means the volume root.
  const auto split = [&elements](std::string_view rest) {
    std::size_t pos = 0;
    while (pos < rest.size()) {
      const std::size_t end = std::min(rest.find('\\', pos), rest.size());
      if (end > pos) elements.emplace_back(rest.substr(pos, end - pos));
      pos = end + 1;
    }
  };

  if (path.substr(0, 4) == "\\\\?\\") {
    // Extended form: handed to the file system as written, so nothing is resolved or collapsed.
    std::string_view rest = path.substr(4);
    // Cuts off the text up to the next separator and leaves that separator at the front of rest,
    // so the caller can tell "nothing follows" from "more follows".
    const auto take = [&rest]() {
      const std::size_t end = std::min(rest.find('\\'), rest.size());
      const std::string_view element = rest.substr(0, end);
      rest.remove_prefix(end);
      return element;
    };
    // For "\\?\UNC\server\share\a" the volume becomes "\\server\share", the same as for the plain
    // spelling "\\server\share\a", so both reach one tree. A missing server or share gives
    // kBadNetPath.
    if (rest.size() >= 4 && (rest.substr(0, 3) == "UNC" || rest.substr(0, 3) == "unc") && rest[3] == '\\') {
      rest.remove_prefix(4);
      const std::string_view server = take();
      if (!rest.empty()) rest.remove_prefix(1);
      const std::string_view share = take();
      if (server.empty() || share.empty()) return kBadNetPath;
      volume = "\\\\" + std::string(server) + "\\" + std::string(share);
    } else {
      const std::string_view drive = take();
      if (drive.size() != 2 || !isDriveLetter(drive[0]) || drive[1] != ':') return kPathNotFound;
      volume = {upperDrive(drive[0]), ':'};
    }
    if (!rest.empty()) rest.remove_prefix(1);
    std::size_t pos = 0;
    while (pos < rest.size()) {
      const std::size_t end = std::min(rest.find('\\', pos), rest.size());
      const std::string_view element = rest.substr(pos, end - pos);
      // True for the last piece, and for the one before a separator that ends the path. Only there
      // may an element be empty: "a\\" passes, whereas "a\\b" has its empty piece in the middle
      // and gets kInvalidName.
      const bool trailing = end == rest.size() || end + 1 == rest.size();
      // Dots and forward slashes are refused rather than resolved: "a\..\b" and "a/b" both give
      // kInvalidName in this form, though a plain path may contain them.
      if (element.empty() || element == "." || element == ".." || element.find('/') != std::string_view::npos) {
        if (!(element.empty() && trailing)) return kInvalidName;
      } else {
        elements.emplace_back(element);
      }
      pos = end + 1;
    }
    return 0;
  }

  // Device paths such as "\\.\C:\x". The question mark counts here too, since a spelling with
  // forward slashes, "//?/C:/x", does not match the extended prefix tested above.
  const bool device = path.size() >= 4 && isPathSeparator(path[0]) && isPathSeparator(path[1]) &&
                      (path[2] == '.' || path[2] == '?') && isPathSeparator(path[3]);
  std::string absolute;
  if (device) {
    absolute = normalizeWalkPath(path);
  } else {
    Result<std::string> resolved = absoluteIn(path, currentDirectory_);
    if (!resolved.ok()) return resolved.error().code;
    absolute = std::move(resolved).value();
    // Plain paths are limited to MAX_PATH the way Windows limits them: the full path must stay below.
    if (!forSetUp && text::utf16Length(absolute) >= kMaxPath) return kPathNotFound;
  }
  const std::size_t volumeSize = volumeLength(absolute);
  const std::string_view volumeText = std::string_view(absolute).substr(0, volumeSize);
  if (device) {
    // Drops the four characters of the device prefix, so "\\.\C:" leaves "C:". Only drives exist
    // under it; another device name gives kFileNotFound.
    const std::string_view name = volumeText.substr(4);
    if (name.size() != 2 || !isDriveLetter(name[0]) || name[1] != ':') return kFileNotFound;
    volume = {upperDrive(name[0]), ':'};
  } else if (volumeSize == 2 && absolute[1] == ':') {
    volume = {upperDrive(absolute[0]), ':'};
  } else {
    const std::size_t serverEnd = volumeText.find('\\', 2);
    // The shortest share is five characters, as in "\\s\x". A separator at position 2 means an
    // empty server, and nothing after the separator means an empty share.
    if (volumeSize < 5 || serverEnd == std::string_view::npos || serverEnd == 2 || serverEnd + 1 >= volumeSize) {
      return kBadNetPath;
    }
    volume = std::string(volumeText);
  }
  split(std::string_view(absolute).substr(volumeSize));
  return 0;
}

// Walks from the volume root, one element at a time, and fills out. It returns 0 when the entry
// exists. When only the final element is missing it returns kFileNotFound with node null but
// parent and name set, which createForWriting needs to make the file. Anything missing earlier
// gives kPathNotFound. The hops argument is how many links this call is nested in.
std::uint32_t MemoryFileSystem::locateParsed(const std::string& volume, const std::vector<std::string>& elements,
                                             bool followFinalLink, int hops, Located& out) const {
  const auto root = volumes_.find(volume);
  if (root == volumes_.end()) return volume.starts_with("\\\\") ? kBadNetPath : kPathNotFound;
  std::shared_ptr<Node> current = root->second;
  // The path names the volume root. The null parent is how removeEntry recognises a root and
  // refuses to remove it.
  if (elements.empty()) {
    out.node = current;
    out.parent = nullptr;
    out.name.clear();
    return 0;
  }
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const bool last = i + 1 == elements.size();
    const auto found = current->children.find(elements[i]);
    if (found == current->children.end()) {
      if (!last) return kPathNotFound;
      out.node = nullptr;
      out.parent = current;
      out.name = elements[i];
      return kFileNotFound;
    }
    std::shared_ptr<Node> next = found->second;
    // Links in the middle of a path are followed whatever the caller asked for; followFinalLink
    // decides only about the last element.
    if (next->type == Node::Type::Link && (!last || followFinalLink)) {
      // Counts nesting, not links in total: two links side by side in one path are both checked at
      // the same depth, while a link whose target goes through another link adds one. Depths 0 to
      // 31 are followed.
      if (hops >= kMaxLinkHops) return kCantResolveFilename;
      std::string targetVolume;
      std::vector<std::string> targetElements;
      // A target that cannot be parsed is treated like one that does not exist, with the code
      // depending on whether the link was the last element.
      if (parse(next->target, /*forSetUp=*/true, targetVolume, targetElements) != 0) {
        return last ? kFileNotFound : kPathNotFound;
      }
      Located target;
      const std::uint32_t code = locateParsed(targetVolume, targetElements, true, hops + 1, target);
      // Hands back the target's place even when the target is missing. With "C:\l" leading to a
      // missing "C:\new", out gets the parent "C:\" and the name "new", so creating through the
      // link makes the target and leaves the link as it is.
      if (last) {
        out.node = std::move(target.node);
        out.parent = std::move(target.parent);
        out.name = std::move(target.name);
        return code;
      }
      // A missing target is no longer a missing final element from the view of the outer path, so
      // kFileNotFound becomes kPathNotFound. Other codes, such as too many links, pass unchanged.
      if (code != 0) return code == kFileNotFound ? kPathNotFound : code;
      next = std::move(target.node);
    }
    if (last) {
      out.node = std::move(next);
      out.parent = std::move(current);
      out.name = elements[i];
      return 0;
    }
    // An element in the middle must be a directory: "C:\file.txt\x" gives kPathNotFound, not
    // kDirectory.
    if (next->type != Node::Type::Directory) return kPathNotFound;
    current = std::move(next);
  }
  return 0;
}

std::uint32_t MemoryFileSystem::locate(std::string_view path, bool followFinalLink, Located& out) const {
  std::string volume;
  std::vector<std::string> elements;
  if (const std::uint32_t code = parse(path, /*forSetUp=*/false, volume, elements); code != 0) return code;
  // Set before the walk, so the key is there even when the entry is not; createForWriting looks up
  // faults for files yet to be made. It stays empty if the path could not be parsed.
  out.key = keyOf(volume, elements);
  return locateParsed(volume, elements, followFinalLink, 0, out);
}

// Tells whether the node is still the entry a listing gave. Without a listed identity everything
// matches, and an id of 0 is not compared, but being a link or not must agree in either case. The
// stamp is not compared here, so a new entry of the same kind that was given a freed id still
// matches.
bool MemoryFileSystem::matches(const Node& node, const Identity& listed) {
  if (!listed.listed) return true;
  if (listed.fileId != 0 && listed.fileId != node.id) return false;
  return listed.reparsePoint == (node.type == Node::Type::Link);
}

MemoryFileSystem::Identity MemoryFileSystem::identityOf(const Node& node) {
  Identity identity{node.id, node.type == Node::Type::Link, true};
  identity.stamp = node.stamp;
  return identity;
}

// Returns the fault bits for exactly this key, or 0. Neither links nor parent folders are
// considered: a fault on a folder does not apply to what is in it.
std::uint32_t MemoryFileSystem::faultsOf(const std::string& key) const {
  if (faults_.empty()) return 0;
  const auto found = faults_.find(key);
  return found == faults_.end() ? 0 : found->second;
}

// Creates the missing folders of a path, and its volume if need be, and returns the last folder:
// the path itself for a directory path, otherwise the one that is to hold the final element. It
// does not follow links, so a link on the way throws just as a file does. The caller holds the
// mutex.
std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::createForSetUp(std::string_view path, bool directoryPath) {
  std::string volume;
  std::vector<std::string> elements;
  if (parse(path, /*forSetUp=*/true, volume, elements) != 0) {
    throw std::logic_error("not a usable path: " + std::string(path));
  }
  std::shared_ptr<Node>& root = volumes_[volume];
  if (!root) root = std::make_shared<Node>(Node::Type::Directory);
  std::shared_ptr<Node> current = root;
  // "C:\a\b.txt" has two elements and one parent to create. An empty list subtracts nothing, since
  // the unsigned count would otherwise wrap around.
  const std::size_t parents = elements.size() - (directoryPath || elements.empty() ? 0 : 1);
  for (std::size_t i = 0; i < parents; ++i) {
    // The subscript inserts an empty slot for a new name, which the next line fills; the tree must
    // not be left with a null child, because the walks dereference children without a check.
    std::shared_ptr<Node>& child = current->children[elements[i]];
    if (!child) child = std::make_shared<Node>(Node::Type::Directory);
    if (child->type != Node::Type::Directory) {
      throw std::logic_error("not a directory on the way: " + std::string(path));
    }
    current = child;
  }
  return current;
}

void MemoryFileSystem::addDirectory(std::string_view path) {
  const std::lock_guard lock(mutex_);
  (void)createForSetUp(path, /*directoryPath=*/true);
}

// Adding an existing file again changes its size and read-only flag in place, keeping its id and
// any contents. Missing parent folders are created.
void MemoryFileSystem::addFile(std::string_view path, std::int64_t size, bool readOnly) {
  const std::lock_guard lock(mutex_);
  const std::shared_ptr<Node> parent = createForSetUp(path, /*directoryPath=*/false);
  const std::string name(splitLastElement(path).name);
  std::shared_ptr<Node>& node = parent->children[name];
  if (node && node->type != Node::Type::File) throw std::logic_error("exists as another kind: " + std::string(path));
  if (!node) node = std::make_shared<Node>(Node::Type::File);
  node->size = size;
  node->readOnly = readOnly;
}

void MemoryFileSystem::addFileWithContents(std::string_view path, std::string_view contents, bool readOnly) {
  // Called before locking here, because addFile takes the mutex itself. It also records the size,
  // so only the bytes remain to be stored.
  addFile(path, static_cast<std::int64_t>(contents.size()), readOnly);
  const std::lock_guard lock(mutex_);
  std::string volume;
  std::vector<std::string> elements;
  Located found;
  if (parse(path, /*forSetUp=*/true, volume, elements) == 0 &&
      locateParsed(volume, elements, /*followFinalLink=*/false, 0, found) == 0) {
    found.node->contents = std::string(contents);
  }
}

// Stores the target as written without looking it up, so a link may be added before its target
// exists, or lead nowhere. It is parsed each time the link is followed.
void MemoryFileSystem::addLink(std::string_view path, std::string_view target) {
  const std::lock_guard lock(mutex_);
  const std::shared_ptr<Node> parent = createForSetUp(path, /*directoryPath=*/false);
  std::shared_ptr<Node>& node = parent->children[std::string(splitLastElement(path).name)];
  if (node) throw std::logic_error("exists already: " + std::string(path));
  node = std::make_shared<Node>(Node::Type::Link);
  node->target = std::string(target);
}

void MemoryFileSystem::addJunction(std::string_view path, std::string_view target) {
  // Windows keeps a junction's target as a full path of a local volume; anything else is a mistake in
  // the test.
  const std::size_t volume = volumeLength(target);
  // Lets "C:\x" through and refuses "C:" (nothing after the volume), "C:x" (no separator) and
  // "\\server\share\x" (not a drive).
  if (volume == 0 || target.starts_with("\\\\") || target.size() <= volume || !isPathSeparator(target[volume])) {
    throw std::logic_error("a junction leads to an absolute path on a drive: " + std::string(target));
  }
  // Checked first and added second, so a refused target leaves no link behind. addLink locks the
  // mutex itself, hence the lock comes after it.
  addLink(path, target);
  const std::lock_guard lock(mutex_);
  std::string volumeKey;
  std::vector<std::string> elements;
  Located found;
  if (parse(path, /*forSetUp=*/true, volumeKey, elements) == 0 &&
      locateParsed(volumeKey, elements, /*followFinalLink=*/false, 0, found) == 0) {
    found.node->junction = true;
  }
}

// Faults add up: a second call for the same path sets another bit beside the first. The entry need
// not exist yet, and links in the path are not resolved, so a fault on a link's target is not met
// when the file is opened by the link's path.
void MemoryFileSystem::addFault(std::string_view path, Fault fault) {
  const std::lock_guard lock(mutex_);
  std::string volume;
  std::vector<std::string> elements;
  if (parse(path, /*forSetUp=*/true, volume, elements) != 0) {
    throw std::logic_error("not a usable path: " + std::string(path));
  }
  faults_[keyOf(volume, elements)] |= static_cast<std::uint32_t>(fault);
}

// Drops all faults of the path together. A path that cannot be parsed can have none, so it is
// ignored rather than reported.
void MemoryFileSystem::clearFaults(std::string_view path) {
  const std::lock_guard lock(mutex_);
  std::string volume;
  std::vector<std::string> elements;
  if (parse(path, /*forSetUp=*/true, volume, elements) == 0) faults_.erase(keyOf(volume, elements));
}

void MemoryFileSystem::setHomeFolder(std::string path) {
  const std::lock_guard lock(mutex_);
  homeFolder_ = std::move(path);
}

// Overwrites the id but not the stamp, so two entries can be made to share an id, or an entry to
// report 0. A final link is changed itself, not its target.
void MemoryFileSystem::setFileIndex(std::string_view path, std::uint64_t index) {
  const std::lock_guard lock(mutex_);
  std::string volume;
  std::vector<std::string> elements;
  Located found;
  if (parse(path, /*forSetUp=*/true, volume, elements) != 0 ||
      locateParsed(volume, elements, /*followFinalLink=*/false, 0, found) != 0 || !found.node) {
    throw std::logic_error("no such entry: " + std::string(path));
  }
  found.node->id = index;
}

// A final link counts as existing even when its target does not, since it is not followed.
bool MemoryFileSystem::exists(std::string_view path) const {
  const std::lock_guard lock(mutex_);
  std::string volume;
  std::vector<std::string> elements;
  if (parse(path, /*forSetUp=*/true, volume, elements) != 0) return false;
  Located found;
  return locateParsed(volume, elements, /*followFinalLink=*/false, 0, found) == 0 && found.node;
}

// Follows a final link, unlike exists, so a dangling link gives nullopt. A file made by addFile
// with a size alone gives an empty string, not nullopt.
std::optional<std::string> MemoryFileSystem::fileContents(std::string_view path) const {
  const std::lock_guard lock(mutex_);
  std::string volume;
  std::vector<std::string> elements;
  if (parse(path, /*forSetUp=*/true, volume, elements) != 0) return std::nullopt;
  Located found;
  if (locateParsed(volume, elements, /*followFinalLink=*/true, 0, found) != 0) return std::nullopt;
  if (found.node->type != Node::Type::File) return std::nullopt;
  return found.node->contents;
}

std::vector<std::string> MemoryFileSystem::allEntries() const {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  // An explicit stack instead of recursion, so the depth of the tree does not matter. The roots
  // are not listed themselves; links are listed but not entered, which also keeps looping links
  // from going on forever.
  std::vector<std::pair<std::string, const Node*>> pending;
  for (const auto& [volume, root] : volumes_) pending.emplace_back(volume, root.get());
  while (!pending.empty()) {
    auto [path, node] = std::move(pending.back());
    pending.pop_back();
    for (const auto& [name, child] : node->children) {
      std::string childPath = path + "\\" + name;
      if (child->type == Node::Type::Directory) pending.emplace_back(childPath, child.get());
      out.push_back(std::move(childPath));
    }
  }
  // The stack visits folders out of order, so the paths are sorted at the end to give the same
  // result for the same tree.
  std::sort(out.begin(), out.end());
  return out;
}

Result<std::string> MemoryFileSystem::makeAbsolute(std::string_view path) const {
  return absoluteIn(path, currentDirectory_);
}

Result<Attributes> MemoryFileSystem::attributes(std::string_view path, LinkPolicy policy) {
  const std::lock_guard lock(mutex_);
  Located found;
  std::uint32_t code = locate(path, policy == LinkPolicy::Follow, found);
  // The fault counts only once the entry has been found, so a missing entry still reports that it
  // is missing.
  if (code == 0 && has(faultsOf(found.key), Fault::AttributesDenied)) code = kAccessDenied;
  if (code != 0) return makeError(attributesLabel(code), path, code);
  Attributes attributes = attributesOf(*found.node);
  // The volume the path names; a final link to another volume (followed) is the one case this misnames.
  attributes.identity = EntryIdentity{deviceOfVolume(std::string_view(found.key).substr(0, volumeLength(found.key))),
                                      found.node->id};
  return attributes;
}

// As on the other backends, the probe opens the entry itself only: a link is not followed, and so not
// probed, and whatever it leads to is never reported as held.
Status MemoryFileSystem::probeRead(std::string_view path) {
  const std::lock_guard lock(mutex_);
  Located found;
  std::uint32_t code = locate(path, /*followFinalLink=*/false, found);
  if (code == 0 && found.node->type != Node::Type::Link) code = openFaultCode(faultsOf(found.key));
  if (code != 0) return makeError("open", path, code);
  return success();
}

// Probes an entry that came from a listing. Listed links succeed without a lookup, and if another
// entry has taken the name since, that is also a success, because the listed one is no longer
// there to be held. spelledPath is called only on failure, which spares building a long path for
// each entry.
Status MemoryFileSystem::probeChild(Directory& parent, std::string_view name, const Identity& listed,
                                   const WalkEntry::SpelledPath& spelledPath) {
  if (listed.listed && listed.reparsePoint) return success();
  if (const std::uint32_t code = probeCode(parent, name, listed, /*otherEntryFails=*/false); code != 0) {
    return makeError("open", spelledPath(), code);
  }
  return success();
}

// The strict counterpart of probeChild: the caller named this very entry, so finding another one
// under the name is an error, kFileInvalid.
Status MemoryFileSystem::probeNamedChild(Directory& parent, std::string_view name, const Identity& named,
                                        const WalkEntry::SpelledPath& spelledPath) {
  if (const std::uint32_t code = probeCode(parent, name, named, /*otherEntryFails=*/true); code != 0) {
    return makeError("open", spelledPath(), code);
  }
  return success();
}

std::uint32_t MemoryFileSystem::probeCode(Directory& parent, std::string_view name, const Identity& listed,
                                          bool otherEntryFails) {
  const std::lock_guard lock(mutex_);
  // The cast is unchecked, here and in the other calls on open directories: the handle must be one
  // that openDirectory or openChildDirectory of this class gave out.
  const auto& directory = static_cast<MemoryDirectory&>(parent);
  const auto found = directory.node().children.find(name);
  if (found == directory.node().children.end()) return kFileNotFound;
  if (!matches(*found->second, listed)) return otherEntryFails ? kFileInvalid : 0;
  // A named file's number on a folder: its record given to a folder since.
  if (otherEntryFails && !listed.reparsePoint && found->second->type == Node::Type::Directory) return kFileInvalid;
  // Links are not opened, so faults on them do not count. Leaving early when there are no faults
  // at all also avoids spelling out the directory's key.
  if (found->second->type == Node::Type::Link || faults_.empty()) return 0;
  return openFaultCode(faultsOf(directory.childKey(name)));
}

Result<std::unique_ptr<InputStream>> MemoryFileSystem::openForReading(std::string_view path) {
  const std::lock_guard lock(mutex_);
  Located found;
  std::uint32_t code = locate(path, /*followFinalLink=*/true, found);
  if (code == 0) code = openFaultCode(faultsOf(found.key));
  if (code != 0) return makeError("open", path, code);
  // Opening a directory succeeds and gives a stream without any bytes, so the first read reports
  // the end.
  if (found.node->type == Node::Type::Directory) {
    return std::unique_ptr<InputStream>(std::make_unique<MemoryReader>(std::string(path), std::string()));
  }
  return std::unique_ptr<InputStream>(std::make_unique<MemoryReader>(std::string(path), found.node->contents));
}

// Opens a file for writing from the start, creating it if only the final element is missing. All
// checks come before any change, so a refused call neither adds an entry nor empties an existing
// file.
Result<std::unique_ptr<OutputStream>> MemoryFileSystem::createForWriting(std::string_view path) {
  const std::lock_guard lock(mutex_);
  Located found;
  std::uint32_t code = locate(path, /*followFinalLink=*/true, found);
  const std::uint32_t faults = faultsOf(found.key);
  // A missing final element is fine as long as its folder was found. Through a dangling link,
  // parent and name are those of the target, so the target is what gets created.
  if (code == kFileNotFound && found.parent && !found.name.empty()) {
    code = 0;
  } else if (code == 0 && (found.node->type != Node::Type::File || found.node->readOnly)) {
    code = kAccessDenied;
  }
  if (code == 0 && has(faults, Fault::OpenLocked)) code = kSharingViolation;
  if (code == 0 && has(faults, Fault::OpenDenied)) code = kAccessDenied;
  if (code != 0) return makeError("open", path, code);
  if (!found.node) {
    found.node = std::make_shared<Node>(Node::Type::File);
    found.parent->children[found.name] = found.node;
  }
  // An existing file is emptied in place, so it keeps its node and id. Readers opened earlier are
  // not affected, as they hold copies.
  found.node->contents.clear();
  found.node->size = 0;
  return std::unique_ptr<OutputStream>(
      std::make_unique<Writer>(*this, found.node, std::string(path), has(faults, Fault::WriteFails)));
}

Status MemoryFileSystem::removeEntry(std::string_view path) {
  const std::lock_guard lock(mutex_);
  Located found;
  if (const std::uint32_t code = locate(path, /*followFinalLink=*/false, found); code != 0) {
    return makeError("remove", path, code);
  }
  if (!found.parent) return makeError("remove", path, kAccessDenied);  // a volume root
  const std::uint32_t faults = faultsOf(found.key);
  // The reference outlives erase(), because found.node still owns the node after it has left the
  // tree.
  Node& node = *found.node;
  const auto erase = [&] { found.parent->children.erase(found.name); };

  // As DeleteFileW, then RemoveDirectoryW, then (a read-only file) clearing the attribute and deleting
  // again, the way Windows programs remove "a file or an empty directory".
  const auto deleteFile = [&]() -> std::uint32_t {
    if (node.type == Node::Type::Directory || has(faults, Fault::RemoveDenied)) return kAccessDenied;
    if (has(faults, Fault::OpenLocked)) return kSharingViolation;
    if (node.readOnly) return kAccessDenied;
    erase();
    return 0;
  };
  std::uint32_t code = deleteFile();
  if (code == 0) return success();
  // Stands for trying to remove something that is not a directory as one. It applies to files and
  // links; the block below replaces it for directories.
  std::uint32_t directoryCode = kDirectory;
  if (node.type == Node::Type::Directory) {
    if (has(faults, Fault::RemoveDenied)) directoryCode = kAccessDenied;
    else if (has(faults, Fault::OpenLocked)) directoryCode = kSharingViolation;
    else if (!node.children.empty()) directoryCode = kDirNotEmpty;
    else directoryCode = 0;
  }
  if (directoryCode == 0) {
    erase();
    return success();
  }
  // Equal codes, such as both attempts being denied, are reported as they are. For a folder that
  // is not empty, deleteFile gives kAccessDenied and the directory attempt kDirNotEmpty, and the
  // latter is what the caller gets. A read-only file gives kAccessDenied and kDirectory, which
  // leads to clearing the flag and trying once more.
  if (directoryCode != code) {
    if (has(faults, Fault::AttributesDenied)) {
      code = kAccessDenied;
    } else if (node.type == Node::Type::Directory) {
      code = directoryCode;
    } else if (node.readOnly) {
      node.readOnly = false;
      code = deleteFile();
      if (code == 0) return success();
    }
  }
  return makeError("remove", path, code);
}

Result<std::vector<DirectoryEntry>> MemoryFileSystem::list(std::string_view directory) {
  const std::lock_guard lock(mutex_);
  Located found;
  std::uint32_t code = locate(directory, /*followFinalLink=*/true, found);
  if (code == 0 && found.node->type != Node::Type::Directory) code = kDirectory;
  if (code == 0 && has(faultsOf(found.key), Fault::ListDenied)) code = kAccessDenied;
  if (code != 0) return makeError("open", directory, code);
  std::vector<DirectoryEntry> entries;
  for (const auto& [name, child] : found.node->children) {
    bool isDirectory = child->type == Node::Type::Directory;
    // A link counts as a directory when its target, with further links followed, is one. A target
    // that cannot be parsed or found makes it false instead of failing the whole listing.
    if (child->type == Node::Type::Link) {
      std::string volume;
      std::vector<std::string> elements;
      Located target;
      isDirectory = parse(child->target, true, volume, elements) == 0 &&
                    locateParsed(volume, elements, true, 0, target) == 0 &&
                    target.node->type == Node::Type::Directory;
    }
    entries.push_back({name, isDirectory});
  }
  // Runs after the entries were collected, so the caller holds names that have since vanished or
  // been replaced.
  changeAfterListing(*found.node, found.key);
  return entries;
}

// Lists drives alone, as "C:/" with a forward slash; a volume name of two characters is a drive,
// and shares are left out.
std::vector<std::string> MemoryFileSystem::roots() {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [volume, root] : volumes_) {
    if (volume.size() == 2) out.push_back(volume + "/");
  }
  return out;
}

std::string MemoryFileSystem::homeFolder() {
  const std::lock_guard lock(mutex_);
  return homeFolder_;
}

// Applies the faults that make a listing out of date the moment it is returned. The faults are not
// used up: ReplaceOnList makes a new entry at every listing until clearFaults is called. The
// caller holds the mutex.
void MemoryFileSystem::changeAfterListing(Node& directory, const std::string& key) {
  if (faults_.empty()) return;
  for (auto it = directory.children.begin(); it != directory.children.end();) {
    const std::uint32_t faults = faultsOf(childKeyOf(key, it->first));
    if (has(faults, Fault::VanishOnList)) {
      // Continues from the iterator that erase returns, since the erased one is no longer valid.
      it = directory.children.erase(it);
      continue;
    }
    if (has(faults, Fault::ReplaceOnList)) {
      // Moved away and put back as a copy: the same kind and contents, another entry.
      Node& old = *it->second;
      // The constructor gives the copy a fresh id and stamp, so matches rejects the identity
      // listed before.
      auto copy = std::make_shared<Node>(old.type);
      // Moves the subtree over instead of copying it, so the children keep their ids. A handle
      // still open on the old folder then finds it empty.
      copy->children.swap(old.children);
      copy->contents = old.contents;
      copy->size = old.size;
      copy->readOnly = old.readOnly;
      copy->target = old.target;
      copy->junction = old.junction;
      it->second = std::move(copy);
    }
    ++it;
  }
}

// Opens a folder by path. A final link that is not to be followed gives kDirectory, like a file.
// On failure out is left as it was.
std::uint32_t MemoryFileSystem::openDirectory(std::string_view path, bool followFinalLink, DirectoryPtr& out) {
  const std::lock_guard lock(mutex_);
  Located found;
  if (const std::uint32_t code = locate(path, followFinalLink, found); code != 0) return code;
  if (found.node->type != Node::Type::Directory) return kDirectory;
  if (has(faultsOf(found.key), Fault::ListDenied)) return kAccessDenied;
  // Must be worked out before the next statement moves found.key away.
  const std::uint64_t device = deviceOfVolume(std::string_view(found.key).substr(0, volumeLength(found.key)));
  out = std::make_unique<MemoryDirectory>(std::move(found.node),
                                          std::make_shared<KeyChain>(nullptr, std::move(found.key)), device);
  return 0;
}

// Opens a folder by one lookup in its parent, without building or parsing a path, so neither the
// length limit nor the depth matters.
std::uint32_t MemoryFileSystem::openChildDirectory(Directory& parent, std::string_view name, const Identity& listed,
                                                   Hold /*hold*/, DirectoryPtr& out) {
  const std::lock_guard lock(mutex_);
  const auto& directory = static_cast<MemoryDirectory&>(parent);
  const auto found = directory.node().children.find(name);
  if (found == directory.node().children.end()) return kFileNotFound;
  // A link or junction is never entered, nor a directory that took the listed entry's name since.
  if (found->second->type != Node::Type::Directory || !matches(*found->second, listed)) return kDirectory;
  if (!faults_.empty() && has(faultsOf(directory.childKey(name)), Fault::ListDenied)) return kAccessDenied;
  // The new chain adds one name and shares the parent's links. The device is the parent's, since
  // links are not entered and a child therefore stays on the same volume.
  out = std::make_unique<MemoryDirectory>(found->second,
                                          std::make_shared<KeyChain>(directory.chain(), std::string(name)),
                                          directory.device());
  return 0;
}

std::uint32_t MemoryFileSystem::resolvedPath(Directory& directory, std::string& out) {
  // Where the node stands now, found from the volumes down without following links: the folder may have
  // been reached through one, or moved since it was opened.
  const std::lock_guard lock(mutex_);
  const Node* wanted = &static_cast<MemoryDirectory&>(directory).node();
  // Searches by node address with an explicit stack, so a large tree costs a walk over all its
  // folders in the worst case. A folder that has been removed since it was opened is not found and
  // gives kFileNotFound.
  std::vector<std::pair<std::string, const Node*>> pending;
  for (const auto& [volume, root] : volumes_) pending.emplace_back(volume, root.get());
  while (!pending.empty()) {
    auto [path, node] = std::move(pending.back());
    pending.pop_back();
    if (node == wanted) {
      // A path of two characters is a bare drive, which needs its separator: "C:" becomes "C:\",
      // while "C:\a" stays as it is.
      out = path.size() == 2 ? path + "\\" : path;
      return 0;
    }
    for (const auto& [name, child] : node->children) {
      if (child->type == Node::Type::Directory) pending.emplace_back(path + "\\" + name, child.get());
    }
  }
  return kFileNotFound;
}

// The device was fixed when the folder was opened, but the id is read from the node now, so a
// change by setFileIndex shows in handles already open.
TreeFileSystem::DirectoryId MemoryFileSystem::directoryId(Directory& directory) {
  const auto& opened = static_cast<MemoryDirectory&>(directory);
  return {opened.device(), opened.node().id};
}

// Tells two folders apart even when they were given the same id, as the stamp is not touched by
// setFileIndex or by recreating an entry.
std::uint64_t MemoryFileSystem::directoryStamp(Directory& directory) {
  const std::lock_guard lock(mutex_);
  return static_cast<MemoryDirectory&>(directory).node().stamp;
}

// A directory handle here holds its node wherever the node is moved, as a descriptor does on POSIX.
bool MemoryFileSystem::stillChild(Directory& parent, std::string_view name, Directory& child) {
  const std::lock_guard lock(mutex_);
  const auto& directory = static_cast<MemoryDirectory&>(parent);
  const auto found = directory.node().children.find(name);
  if (found == directory.node().children.end() || found->second->type != Node::Type::Directory) return false;
  // A folder that could not be opened by this name now is not confirmed as the child, in line with
  // openChildDirectory refusing it.
  if (!faults_.empty() && has(faultsOf(directory.childKey(name)), Fault::ListDenied)) return false;
  // Compares nodes, not names or ids, so a folder put back under the same name is another one even
  // if it was given the old id.
  return found->second.get() == &static_cast<MemoryDirectory&>(child).node();
}

// Fills out with one record for each child. Denied listing is not tested here, because it was
// already refused when the directory was opened.
std::uint32_t MemoryFileSystem::readDirectory(Directory& directory, Listing& out) {
  const std::lock_guard lock(mutex_);
  const auto& opened = static_cast<MemoryDirectory&>(directory);
  out.clear();
  // Spelled out once for the whole listing rather than for each child, and not at all when there
  // are no faults.
  const std::string directoryKey = faults_.empty() ? std::string() : opened.key();
  for (const auto& [name, child] : opened.node().children) {
    const std::uint32_t faults = faults_.empty() ? 0 : faultsOf(childKeyOf(directoryKey, name));
    // Entries whose attributes will not be there when asked come without them, as from a listing that
    // gives names only.
    if (has(faults, Fault::AttributesDenied) || has(faults, Fault::VanishOnList)) {
      out.add(name, Kind::Unknown);
    } else {
      out.add(name, attributesOf(*child), identityOf(*child));
    }
  }
  // Comes after the loop, so out describes the entries as they were before they vanish or are
  // replaced.
  if (!faults_.empty()) changeAfterListing(opened.node(), directoryKey);
  return 0;
}

// Looks at the entry as it is now and does not follow links. The identity lets the caller compare
// it with the listed one; on failure both outputs stay unchanged.
std::uint32_t MemoryFileSystem::childAttributes(Directory& parent, std::string_view name, Attributes& out,
                                                Identity& identity) {
  const std::lock_guard lock(mutex_);
  const auto& directory = static_cast<MemoryDirectory&>(parent);
  const auto found = directory.node().children.find(name);
  if (found == directory.node().children.end()) return kFileNotFound;
  if (!faults_.empty() && has(faultsOf(directory.childKey(name)), Fault::AttributesDenied)) return kAccessDenied;
  out = attributesOf(*found->second);
  identity = identityOf(*found->second);
  return 0;
}

// Removes one entry, a directory only when it is empty. The identity is checked before anything
// else, so a newcomer under the name is not touched and its faults do not matter. Unlike
// removeEntry, it does not look at the read-only flag.
std::uint32_t MemoryFileSystem::removeChild(Directory& parent, std::string_view name, Kind /*expected*/,
                                            const Identity& listed) {
  const std::lock_guard lock(mutex_);
  const auto& directory = static_cast<MemoryDirectory&>(parent);
  const auto found = directory.node().children.find(name);
  if (found == directory.node().children.end()) return kFileNotFound;
  // Another entry under the listed name is none the removal was asked for: it stays, and says why.
  if (!matches(*found->second, listed)) return kFileInvalid;
  const std::uint32_t faults = faults_.empty() ? 0 : faultsOf(directory.childKey(name));
  if (has(faults, Fault::RemoveDenied)) return kAccessDenied;
  if (has(faults, Fault::OpenLocked)) return kSharingViolation;
  if (found->second->type == Node::Type::Directory && !found->second->children.empty()) return kDirNotEmpty;
  // Reports success although the entry stays, so a caller learns of it only by looking again.
  if (has(faults, Fault::KeptOnRemove)) return 0;
  // The type and id are copied now, because erasing may free the node.
  const Node::Type type = found->second->type;
  const std::uint64_t freedId = found->second->id;
  directory.node().children.erase(found);
  if (has(faults, Fault::RecreatedOnRemove)) {
    // A directory comes back as an empty directory; a file or a link comes back as an empty file.
    auto recreated = std::make_shared<Node>(type == Node::Type::Directory ? type : Node::Type::File);
    // Reuses the freed id while the stamp stays new. For a file or directory, matches therefore
    // accepts the newcomer, and only the stamp gives it away.
    recreated->id = freedId;
    directory.node().children.emplace(std::string(name), std::move(recreated));
  }
  return 0;
}

// Moves the entry to another folder or name on the same volume. It does not replace: a taken new
// name gives kAlreadyExists, even when it is the entry's own current name.
std::uint32_t MemoryFileSystem::renameChild(Directory& parent, std::string_view name, const Identity& listed,
                                            Directory& destination, std::string_view newName) {
  const std::lock_guard lock(mutex_);
  const auto& from = static_cast<MemoryDirectory&>(parent);
  const auto& to = static_cast<MemoryDirectory&>(destination);
  const auto found = from.node().children.find(name);
  if (found == from.node().children.end()) return kFileNotFound;
  if (!matches(*found->second, listed)) return kFileInvalid;
  // A rename needs delete access to the entry, and the destination must take a new entry.
  const std::uint32_t faults = faults_.empty() ? 0 : faultsOf(from.childKey(name));
  if (has(faults, Fault::RemoveDenied)) return kAccessDenied;
  if (has(faults, Fault::OpenLocked)) return kSharingViolation;
  if (from.device() != to.device()) return kNotSameDevice;
  if (to.node().children.contains(newName)) return kAlreadyExists;
  // A folder cannot go into itself or below itself.
  std::vector<const Node*> pending{found->second.get()};
  while (!pending.empty()) {
    const Node* node = pending.back();
    pending.pop_back();
    if (node == &to.node()) return kInvalidParameter;
    for (const auto& [childName, child] : node->children) {
      if (child->type == Node::Type::Directory) pending.push_back(child.get());
    }
  }
  // Keeps the node alive across the erase, which drops the tree's own reference. As the same node
  // is inserted again, its id, its stamp and handles open on it stay valid.
  std::shared_ptr<Node> moved = found->second;
  from.node().children.erase(found);
  to.node().children.emplace(std::string(newName), std::move(moved));
  return 0;
}

std::uint32_t MemoryFileSystem::createChildDirectory(Directory& parent, std::string_view name) {
  const std::lock_guard lock(mutex_);
  const auto& directory = static_cast<MemoryDirectory&>(parent);
  if (directory.node().children.contains(name)) return kAlreadyExists;
  // The fault is looked up on the parent folder itself, not on the new name; createChildFile below
  // does it the other way round.
  if (!faults_.empty() && has(faultsOf(directory.key()), Fault::OpenDenied)) return kAccessDenied;
  directory.node().children.emplace(std::string(name), std::make_shared<Node>(Node::Type::Directory));
  return 0;
}

// Creates a file that must not exist yet; an existing one is neither opened nor emptied. The path
// only names the stream, in path() and in its errors, and plays no part in finding the place.
std::uint32_t MemoryFileSystem::createChildFile(Directory& parent, std::string_view name, std::string path,
                                                std::unique_ptr<OutputStream>& out) {
  const std::lock_guard lock(mutex_);
  const auto& directory = static_cast<MemoryDirectory&>(parent);
  if (directory.node().children.contains(name)) return kAlreadyExists;
  const std::uint32_t faults = faults_.empty() ? 0 : faultsOf(directory.childKey(name));
  if (has(faults, Fault::OpenDenied)) return kAccessDenied;
  auto node = std::make_shared<Node>(Node::Type::File);
  // The empty file is in the tree from here on, before any byte is written. With the WriteFails
  // fault it stays there empty while writes to it fail.
  directory.node().children.emplace(std::string(name), node);
  out = std::make_unique<Writer>(*this, std::move(node), std::move(path), has(faults, Fault::WriteFails));
  return 0;
}

std::uint32_t MemoryFileSystem::readChildFile(Directory& parent, std::string_view name, std::size_t largest,
                                              std::string& out) {
  const std::lock_guard lock(mutex_);
  const auto& directory = static_cast<MemoryDirectory&>(parent);
  const auto found = directory.node().children.find(name);
  if (found == directory.node().children.end()) return kFileNotFound;
  // Links are not followed here: a link gives kFileInvalid just as a directory does.
  if (found->second->type != Node::Type::File) return kFileInvalid;
  if (const std::uint32_t code = openFaultCode(faults_.empty() ? 0 : faultsOf(directory.childKey(name))); code != 0) {
    return code;
  }
  // Measured on the bytes actually held, not on the size addFile may have set. Contents of exactly
  // the largest length are accepted, and out is written only after every check has passed.
  if (found->second->contents.size() > largest) return kFileTooLarge;
  out = found->second->contents;
  return 0;
}

std::string MemoryFileSystem::systemMessage(std::uint32_t code) const { return usEnglishMessage(code); }

}  // namespace tessvane::platform
