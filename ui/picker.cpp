#include "ui/picker.h"

#include <algorithm>
#include <cctype>

#include "platform/text.h"

namespace tessvane::ui {
namespace picker_paths {

std::string withBackslashes(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

std::string withForwardSlashes(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string child(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != '\\') out += '\\';
  out += name;
  return out;
}

namespace {

// Length of the part no "up" may remove: "C:\" or "\\server\share".
std::size_t rootLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return path.size() >= 3 && path[2] == '\\' ? 3 : 2;
  if (path.starts_with("\\\\")) {
    const auto server = path.find('\\', 2);
    if (server == std::string_view::npos) return path.size();
    const auto share = path.find('\\', server + 1);
    return share == std::string_view::npos ? path.size() : share;
  }
  return path.starts_with('\\') ? 1 : 0;
}

}  // namespace

std::optional<std::string> parent(std::string_view folder) {
  const std::size_t root = rootLength(folder);
  while (folder.size() > root && folder.back() == '\\') folder.remove_suffix(1);
  if (folder.size() <= root) return std::nullopt;
  const auto cut = folder.rfind('\\');
  if (cut == std::string_view::npos && root == 0) return std::nullopt;
  // "C:\a" -> "C:\": a drive root keeps its separator.
  if (cut == std::string_view::npos || cut < root) return std::string(folder.substr(0, root));
  return std::string(folder.substr(0, cut));
}

std::string forSystem(std::string_view path) {
  // A listing appends "\*": 258 units and more would cross the 260 limit of the plain form.
  constexpr std::size_t kLongFrom = 248;
  if (path.starts_with("\\\\?\\") || path.starts_with("\\\\.\\")) return std::string(path);
  if (text::utf16Length(path) < kLongFrom) return std::string(path);
  if (path.starts_with("\\\\")) return "\\\\?\\UNC\\" + std::string(path.substr(2));
  return "\\\\?\\" + std::string(path);
}

}  // namespace picker_paths

namespace {

bool lessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

Picker::Picker(platform::FileSystem& fileSystem, PickerMode mode, std::string_view startFolder,
               std::string suggestedName)
    : name(std::move(suggestedName)),
      fileSystem_(&fileSystem),
      mode_(mode),
      folder_(picker_paths::withBackslashes(startFolder)) {
  load();
}

void Picker::load() {
  ++listingNumber_;
  items_.clear();
  listError_.reset();
  selected_.reset();
  if (mode_ == PickerMode::OpenFile) name.clear();
  auto listed = fileSystem_->list(picker_paths::forSystem(folder_));
  if (!listed) {
    listError_ = listed.takeError();
    return;
  }
  for (auto& entry : *listed) {
    if (mode_ == PickerMode::Folder && !entry.isDirectory) continue;
    items_.push_back({std::move(entry.name), entry.isDirectory});
  }
  std::sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
    if (a.isDirectory != b.isDirectory) return a.isDirectory;
    if (lessIgnoringCase(a.name, b.name)) return true;
    if (lessIgnoringCase(b.name, a.name)) return false;
    return a.name < b.name;
  });
}

void Picker::select(std::size_t index) {
  if (index >= items_.size()) return;
  selected_ = index;
  if (!items_[index].isDirectory && mode_ != PickerMode::Folder) name = items_[index].name;
}

void Picker::activate(std::size_t index) {
  if (index >= items_.size()) return;
  if (items_[index].isDirectory) {
    folder_ = picker_paths::child(folder_, items_[index].name);
    load();
    return;
  }
  select(index);
}

void Picker::goUp() {
  if (auto up = picker_paths::parent(folder_)) {
    folder_ = std::move(*up);
    load();
  }
}

void Picker::goTo(std::string_view folder) {
  folder_ = picker_paths::withBackslashes(folder);
  load();
}

std::vector<std::string> Picker::drives() const {
  auto roots = fileSystem_->roots();
  for (auto& root : roots) root = picker_paths::withForwardSlashes(root);
  return roots;
}

bool Picker::canConfirm() const {
  switch (mode_) {
    case PickerMode::Folder:
      return !listError_.has_value();
    case PickerMode::OpenFile:
    case PickerMode::SaveFile:
      return !name.empty() && name.find_first_of("\\/") == std::string::npos;
  }
  return false;
}

}  // namespace tessvane::ui
