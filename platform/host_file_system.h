// The host (POSIX) backend: the host tree as a Windows program sees it under Wine's default mapping,
// drive Z: being "/" (see host_path.h for how names map). Windows error codes and US-English texts
// stand in for errno; the read-only attribute is the owner's write bit.
#pragma once

#include <cstddef>
#include <string>

#include "platform/tree_file_system.h"

namespace tessvane::platform {

class HostFileSystem final : public TreeFileSystem {
 public:
  [[nodiscard]] Result<std::string> makeAbsolute(std::string_view path) const override;
  [[nodiscard]] Result<Attributes> attributes(std::string_view path, LinkPolicy policy) override;
  Status probeRead(std::string_view path) override;
  Status removeEntry(std::string_view path) override;
  [[nodiscard]] Result<std::vector<DirectoryEntry>> list(std::string_view directory) override;
  [[nodiscard]] std::vector<std::string> roots() override;
  [[nodiscard]] std::string homeFolder() override;
  [[nodiscard]] Result<std::unique_ptr<InputStream>> openForReading(std::string_view path) override;
  [[nodiscard]] Result<std::unique_ptr<OutputStream>> createForWriting(std::string_view path) override;

 protected:
  std::uint32_t openDirectory(std::string_view path, bool followFinalLink, DirectoryPtr& out) override;
  std::uint32_t openChildDirectory(Directory& parent, std::string_view name, const Identity& listed, Hold hold,
                                   DirectoryPtr& out) override;
  std::uint32_t readDirectory(Directory& directory, Listing& out) override;
  [[nodiscard]] const char* readDirectoryLabel() const override { return "readdir"; }
  std::uint32_t childAttributes(Directory& parent, std::string_view name, Attributes& out,
                                Identity& identity) override;
  Status probeChild(Directory& parent, std::string_view name, const Identity& listed,
                    const WalkEntry::SpelledPath& spelledPath) override;
  Status probeNamedChild(Directory& parent, std::string_view name, const Identity& named,
                         const WalkEntry::SpelledPath& spelledPath) override;
  [[nodiscard]] bool probesChildrenByHandle() const override { return true; }
  std::uint32_t childAttributesHeld(Directory& parent, std::string_view name, Attributes& out, Identity& identity,
                                    EntryHoldPtr& hold) override;
  Status probeHeldChild(Directory& parent, std::string_view name, const Identity& listed, EntryHold& hold,
                        const WalkEntry::SpelledPath& spelledPath) override;
  std::uint32_t removeChild(Directory& parent, std::string_view name, Kind expected,
                            const Identity& listed) override;
  std::uint32_t renameChild(Directory& parent, std::string_view name, const Identity& listed, Directory& destination,
                            std::string_view newName) override;
  std::uint32_t createChildDirectory(Directory& parent, std::string_view name) override;
  std::uint32_t createChildFile(Directory& parent, std::string_view name, std::string path,
                                std::unique_ptr<OutputStream>& out) override;
  [[nodiscard]] std::string systemMessage(std::uint32_t code) const override;
  [[nodiscard]] std::size_t directoryHandleBudget() const override;
  std::uint32_t openParentDirectory(Directory& child, DirectoryPtr& out) override;
  [[nodiscard]] DirectoryId directoryId(Directory& directory) override;
  [[nodiscard]] std::uint64_t directoryStamp(Directory& directory) override;
  std::uint32_t resolvedPath(Directory& directory, std::string& out) override;
  // Every name opened without following a link, a mount on the way crossed as the path crosses it.
  std::uint32_t openFromVolume(std::string_view volume, const std::vector<std::string_view>& names,
                               DirectoryPtr& out) override;
  std::uint32_t readChildFile(Directory& parent, std::string_view name, std::size_t largest, std::string& out) override;
  // A FUSE mount (ntfs-3g) may refuse renames that never replace: tried once on a scratch file.
  std::uint32_t checkRenamesInto(Directory& destination) override;
  bool stillChild(Directory& parent, std::string_view name, Directory& child) override;
  bool stillAt(std::string_view path, Directory& directory) override;

 private:
  class HostDirectory;
  class HeldFile;
  // openChildDirectory without looking at which directory it opened.
  std::uint32_t openChildDirectoryAs(Directory& parent, std::string_view name, Hold hold, DirectoryPtr& out);
};

// The Windows path (on Z:) of a path as a POSIX user writes it ("/srv/x", "../x", "x/y"), relative ones
// against the process's current directory. "." and ".." mean what they mean to the host, where ".."
// after a symbolic link is the parent of the link's target, while Windows' rule would only drop the
// link's name: the two would name different folders, and such a path is refused (ERROR_BAD_PATHNAME,
// with a text that says why) rather than scanned, or emptied, somewhere else. A ".." after something
// that is not a folder is refused as the host refuses it.
[[nodiscard]] Result<std::string> windowsPathOfHostArgument(std::string_view hostPath);

}  // namespace tessvane::platform
