// The Windows backend, over the wide-character Win32 API and, for the handle-relative work of the walk
// and the removal, the native NtCreateFile. Plain paths below MAX_PATH reach the system in extended form
// after this program's own resolution, so that a name with a trailing dot or space, or one spelling a
// device (CON, NUL...), addresses the entry it spells instead of being normalised onto another one.
//
// Nothing is done through a handle before it is checked to be the entry a listing showed: Wine, filter
// drivers and network redirectors do not all honour "open the link itself", and this program runs
// elevated and deletes.
#pragma once

#include <memory>

#include "platform/tree_file_system.h"

namespace tessvane::platform {

class NtLayer;

class Win32FileSystem final : public TreeFileSystem {
 public:
  // Over the system's own calls.
  Win32FileSystem();
  // Over `layer`; `opensLinksThemselves` says whether the system honours a request to open a link
  // rather than its target (Windows does, Wine does not). Where it does not, a listed link is never
  // opened at all to be probed.
  Win32FileSystem(NtLayer& layer, bool opensLinksThemselves);
  ~Win32FileSystem() override;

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
  [[nodiscard]] bool isFolderMountedAt(std::string_view path) override;
  std::uint32_t openChildDirectory(Directory& parent, std::string_view name, const Identity& listed, Hold hold,
                                   DirectoryPtr& out) override;
  std::uint32_t readDirectory(Directory& directory, Listing& out) override;
  [[nodiscard]] const char* readDirectoryLabel() const override { return "GetFileInformationByHandleEx"; }
  std::uint32_t childAttributes(Directory& parent, std::string_view name, Attributes& out,
                                Identity& identity) override;
  std::uint32_t removeChild(Directory& parent, std::string_view name, Kind expected,
                            const Identity& listed) override;
  std::uint32_t lookAfterRemoval(Directory& parent, std::string_view name, const Identity& removed) override;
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
  bool stillAt(std::string_view path, Directory& directory) override;
  std::uint32_t readChildFile(Directory& parent, std::string_view name, std::size_t largest, std::string& out) override;
  [[nodiscard]] bool handlesStayOnTheirFolder() const override { return opensLinksThemselves_; }
  [[nodiscard]] bool listsUnspellableNames() const override { return !opensLinksThemselves_; }
  [[nodiscard]] bool stampsStayStill() const override { return opensLinksThemselves_; }

 private:
  class Win32Directory;
  // What a fresh listing of `parent` shows of `name` alone, without opening the entry.
  std::uint32_t lookUp(Directory& parent, std::string_view name, Attributes& out, Identity& identity);
  // 0 when the open `handle` is the entry `listed` describes; otherwise why not.
  std::uint32_t checkIdentity(void* handle, const Identity& listed);
  // 0 when `handle`, opened as `name` inside `parent`, is named there by the system too; where the
  // open reached another place (a link's target), why not.
  std::uint32_t checkOpenedWhereListed(Directory& parent, std::string_view name, void* handle);

  NtLayer& nt_;
  bool opensLinksThemselves_;
};

// The system's text for a Windows error code: US English, else the default language, else
// "winapi error #<code>"; without the trailing line break.
[[nodiscard]] std::string win32Message(std::uint32_t code);

}  // namespace tessvane::platform
