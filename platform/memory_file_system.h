// A file system held in memory, for tests: Windows path semantics (drive letters "C:", UNC shares
// "\\server\share", the "\\?\" and "\\.\" forms addressing the same entries as plain paths, plain paths
// of 260 or more UTF-16 units rejected as Windows rejects them), Windows error codes and US-English
// texts, and faults a test can attach to a path, since tests run as root where permissions cannot
// produce a real "Access is denied.". Names are case-sensitive.
//
// Thread-safe: one mutex guards the tree; the walk's visitor runs without it held.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tree_file_system.h"

namespace tessvane::platform {

enum class Fault : std::uint32_t {
  ListDenied = 1 << 0,        // opening the directory to list it fails: "open <path>: Access is denied."
  OpenLocked = 1 << 1,        // held open by another program without sharing: opening it, and removing
                              // it, fail with a sharing violation (32)
  OpenDenied = 1 << 2,        // opening it to read or to write fails with 5
  RemoveDenied = 1 << 3,      // removing it fails with 5 (its entries, for a directory, still go)
  AttributesDenied = 1 << 4,  // reading its attributes fails: "CreateFile <path>: Access is denied."
  VanishOnList = 1 << 5,      // removed by "someone else" right after its parent directory is listed
  WriteFails = 1 << 6,        // writes to a stream opened on it fail: disk full (112)
  ReplaceOnList = 1 << 7,     // replaced by "someone else" right after its parent directory is listed, by
                              // a copy of the same kind and contents: the same name, another entry
  KeptOnRemove = 1 << 8,      // its removal reports success and it stays, as Wine's removal of a file the
                              // host refuses to unlink (immutable): Wine unlinks only when the handle closes
  RecreatedOnRemove = 1 << 9, // removed, and at once "someone else" makes a new empty entry (a folder for a
                              // folder, else a file) under the name, given the freed id as a POSIX file
                              // system may give a freed inode number: the same number, a later stamp
};

class MemoryFileSystem final : public TreeFileSystem {
 public:
  // `currentDirectory` is the absolute directory relative paths resolve against; it is created.
  explicit MemoryFileSystem(std::string currentDirectory = "C:\\");
  ~MemoryFileSystem() override;
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  // Set-up. Paths may be plain (of any length), extended or device form; missing parent directories are
  // created. A path that cannot be created (a file on its way, an existing entry of another kind)
  // throws std::logic_error, since it is a mistake in the test itself.
  void addDirectory(std::string_view path);
  void addFile(std::string_view path, std::int64_t size = 0, bool readOnly = false);
  void addFileWithContents(std::string_view path, std::string_view contents, bool readOnly = false);
  // A symbolic link whose target is an absolute path (it may dangle).
  void addLink(std::string_view path, std::string_view target);
  // A junction: a directory reparse point to the absolute directory path `target` (it may dangle).
  // Like a link it shows as a link and not a directory, is never entered by a walk or a removal, is
  // removed itself, and is followed only where a caller asks for links to be followed.
  void addJunction(std::string_view path, std::string_view target);
  // Faults attach to the path (after "." and ".." are resolved; links in it are not followed) and stay
  // until cleared, also across removal and re-creation of the entry.
  void addFault(std::string_view path, Fault fault);
  void clearFaults(std::string_view path);
  void setHomeFolder(std::string path);
  // Gives the entry (links not followed) the file index a volume's own records give it, for a test
  // that holds the same tree in a volume image: what a handle on it is checked against.
  void setFileIndex(std::string_view path, std::uint64_t index);

  // Inspection, links not followed.
  [[nodiscard]] bool exists(std::string_view path) const;
  [[nodiscard]] std::optional<std::string> fileContents(std::string_view path) const;
  // Every entry as "C:\dir\name", drive roots excluded, in byte order.
  [[nodiscard]] std::vector<std::string> allEntries() const;

  [[nodiscard]] Result<std::string> makeAbsolute(std::string_view path) const override;
  [[nodiscard]] Result<Attributes> attributes(std::string_view path, LinkPolicy policy) override;
  Status probeRead(std::string_view path) override;
  Status removeEntry(std::string_view path) override;
  [[nodiscard]] Result<std::vector<DirectoryEntry>> list(std::string_view directory) override;
  [[nodiscard]] std::vector<std::string> roots() override;
  [[nodiscard]] std::string homeFolder() override;
  [[nodiscard]] Result<std::unique_ptr<InputStream>> openForReading(std::string_view path) override;
  [[nodiscard]] Result<std::unique_ptr<OutputStream>> createForWriting(std::string_view path) override;

  struct Node;

 protected:
  std::uint32_t openDirectory(std::string_view path, bool followFinalLink, DirectoryPtr& out) override;
  std::uint32_t openChildDirectory(Directory& parent, std::string_view name, const Identity& listed, Hold hold,
                                   DirectoryPtr& out) override;
  std::uint32_t readDirectory(Directory& directory, Listing& out) override;
  [[nodiscard]] const char* readDirectoryLabel() const override { return "readdir"; }
  std::uint32_t childAttributes(Directory& parent, std::string_view name, Attributes& out,
                                Identity& identity) override;
  std::uint32_t removeChild(Directory& parent, std::string_view name, Kind expected,
                            const Identity& listed) override;
  Status probeChild(Directory& parent, std::string_view name, const Identity& listed,
                    const WalkEntry::SpelledPath& spelledPath) override;
  Status probeNamedChild(Directory& parent, std::string_view name, const Identity& named,
                         const WalkEntry::SpelledPath& spelledPath) override;
  [[nodiscard]] bool probesChildrenByHandle() const override { return true; }
  std::uint32_t renameChild(Directory& parent, std::string_view name, const Identity& listed, Directory& destination,
                            std::string_view newName) override;
  std::uint32_t createChildDirectory(Directory& parent, std::string_view name) override;
  std::uint32_t createChildFile(Directory& parent, std::string_view name, std::string path,
                                std::unique_ptr<OutputStream>& out) override;
  [[nodiscard]] std::string systemMessage(std::uint32_t code) const override;
  [[nodiscard]] DirectoryId directoryId(Directory& directory) override;
  [[nodiscard]] std::uint64_t directoryStamp(Directory& directory) override;
  std::uint32_t resolvedPath(Directory& directory, std::string& out) override;
  bool stillChild(Directory& parent, std::string_view name, Directory& child) override;
  std::uint32_t readChildFile(Directory& parent, std::string_view name, std::size_t largest, std::string& out) override;

 private:
  // A probe's outcome; another entry than `listed` under the name fails only where `otherEntryFails`.
  std::uint32_t probeCode(Directory& parent, std::string_view name, const Identity& listed, bool otherEntryFails);
  struct Located;
  class MemoryDirectory;
  class Writer;

  [[nodiscard]] std::uint32_t parse(std::string_view path, bool forSetUp, std::string& key,
                                    std::vector<std::string>& elements) const;
  [[nodiscard]] std::uint32_t locate(std::string_view path, bool followFinalLink, Located& out) const;
  [[nodiscard]] std::uint32_t locateParsed(const std::string& volume, const std::vector<std::string>& elements,
                                           bool followFinalLink, int hops, Located& out) const;
  [[nodiscard]] std::uint32_t faultsOf(const std::string& key) const;
  // Whether `node` is the entry `listed` describes, as far as the listing told; the identity a listing
  // gives of it.
  [[nodiscard]] static bool matches(const Node& node, const Identity& listed);
  [[nodiscard]] static Identity identityOf(const Node& node);
  std::shared_ptr<Node> createForSetUp(std::string_view path, bool directoryPath);
  void changeAfterListing(Node& directory, const std::string& key);

  mutable std::mutex mutex_;
  std::string currentDirectory_;
  std::string homeFolder_;
  std::map<std::string, std::shared_ptr<Node>, std::less<>> volumes_;  // "C:", "\\server\share"
  std::map<std::string, std::uint32_t, std::less<>> faults_;           // canonical path -> Fault bits
};

}  // namespace tessvane::platform
