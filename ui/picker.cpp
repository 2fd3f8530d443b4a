/*
 * Keeps the state of one folder listing and changes it on clicks, typed paths and key presses. A
 * new listing enters through fill(), which drops what belonged to the previous one, so a
 * selection, a reveal request or an error has to be set after it. Clicks go through load(), which
 * moves even to a folder that cannot be listed and shows why; typed paths go through tryLoad(),
 * which moves only on success. Typed text first passes resolve(), and forSystem() gives a path its
 * final form just before the file system is asked.
 */
#include "ui/picker.h"

#include <algorithm>
#include <cctype>

#include "platform/text.h"
#include "platform/walk_path.h"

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
  // Only a backslash counts as a separator here, so the folder must already be in backslash form.
  // "C:\" and "a" give "C:\a" without a doubled separator, and an empty folder gives the bare
  // name.
  if (!out.empty() && out.back() != '\\') out += '\\';
  out += name;
  return out;
}

namespace {

constexpr std::string_view kExtended = "\\\\?\\";
constexpr std::string_view kExtendedUnc = "\\\\?\\UNC\\";

bool isDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Length of "\\server\share" at the start of `path`, the server starting at `from`.
std::size_t shareLength(std::string_view path, std::size_t from) {
  const auto server = path.find('\\', from);
  if (server == std::string_view::npos) return path.size();
  const auto share = path.find('\\', server + 1);
  return share == std::string_view::npos ? path.size() : share;
}

// Length of the part no "up" may remove: "C:\", "\\server\share", "\\?\C:\" or "\\?\UNC\server\share".
std::size_t rootLength(std::string_view path) {
  // The UNC prefix begins with the shorter extended prefix, so it is tested first.
  if (path.starts_with(kExtendedUnc)) return shareLength(path, kExtendedUnc.size());
  if (path.starts_with(kExtended) && isDrive(path.substr(kExtended.size()))) {
    const std::size_t drive = kExtended.size() + 2;
    // "\\?\C:\x" has a root of 7, its separator included, and a bare "\\?\C:" one of 6.
    return path.size() > drive && path[drive] == '\\' ? drive + 1 : drive;
  }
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

// Trailing separators go first, down to the root, so "C:\a\" and "C:\a" have the same parent. What
// is then no longer than its root has none.
std::optional<std::string> parent(std::string_view folder) {
  const std::size_t root = rootLength(folder);
  while (folder.size() > root && folder.back() == '\\') folder.remove_suffix(1);
  if (folder.size() <= root) return std::nullopt;
  const auto cut = folder.rfind('\\');
  if (cut == std::string_view::npos && root == 0) return std::nullopt;
  // "C:\a" -> "C:\": a drive root keeps its separator.
  if (cut == std::string_view::npos || cut < root) return std::string(folder.substr(0, root));
  // A share root carries no separator of its own: for "\\server\share\x" both root and cut are 14,
  // which leaves "\\server\share".
  return std::string(folder.substr(0, cut));
}

std::string forSystem(std::string_view path) {
  // A listing appends "\*": 258 units and more would cross the 260 limit of the plain form.
  constexpr std::size_t kLongFrom = 248;
  // A path that already has a prefix must not get a second one. Windows takes what follows "\\?\"
  // literally, so a path to be extended below has to be absolute and written with backslashes.
  if (path.starts_with("\\\\?\\") || path.starts_with("\\\\.\\")) return std::string(path);
  if (text::utf16Length(path) < kLongFrom) return std::string(path);
  // The two leading backslashes give way to the prefix: "\\server\share\x" becomes
  // "\\?\UNC\server\share\x".
  if (path.starts_with("\\\\")) return "\\\\?\\UNC\\" + std::string(path.substr(2));
  return "\\\\?\\" + std::string(path);
}

std::string unquote(std::string_view typed) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!typed.empty() && isSpace(typed.front())) typed.remove_prefix(1);
  // Both views are needed: `trimmed` serves quoted and plain text, while `typed` still has its
  // trailing white space for the extended case below.
  std::string_view trimmed = typed;
  while (!trimmed.empty() && isSpace(trimmed.back())) trimmed.remove_suffix(1);
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"') {
    return std::string(trimmed.substr(1, trimmed.size() - 2));
  }
  // An extended path reaches the system as written, a name's trailing space included; line ends and
  // tabs, which no Windows name holds, still go.
  if (typed.starts_with(kExtended) || typed.starts_with("//?/")) {
    while (!typed.empty() && typed.back() != ' ' && isSpace(typed.back())) typed.remove_suffix(1);
    return std::string(typed);
  }
  return std::string(trimmed);
}

std::string withoutExtendedPrefix(std::string_view path) {
  std::string plain;
  std::size_t volume = 0;
  // Builds the plain form first, then walks its elements after the drive or share. The first
  // element that Windows would read differently without the prefix makes the function return the
  // path unchanged.
  if (path.starts_with(kExtendedUnc)) {
    plain = "\\\\" + std::string(path.substr(kExtendedUnc.size()));
    volume = shareLength(plain, 2);
  } else if (path.starts_with(kExtended) && isDrive(path.substr(kExtended.size()))) {
    plain = std::string(path.substr(kExtended.size()));
    if (plain.size() > 2 && plain[2] != '\\') return std::string(path);  // "\\?\C:x" has no plain form
    volume = 2;
  } else {
    return std::string(path);
  }
  // Plain paths lose what Win32 normalises away: dot elements, trailing dots and spaces, empty names.
  std::string_view rest = std::string_view(plain).substr(std::min(volume + 1, plain.size()));
  while (!rest.empty()) {
    const auto end = rest.find('\\');
    const std::string_view element = rest.substr(0, end);
    const bool last = end == std::string_view::npos;
    // An empty element counts against the plain form only when something follows it, as in "a\\b";
    // separators at the very end pass.
    if (element.empty() && !last && end + 1 < rest.size()) return std::string(path);
    if (element == "." || element == ".." || (!element.empty() && (element.back() == '.' || element.back() == ' '))) {
      return std::string(path);
    }
    if (last) break;
    rest.remove_prefix(end + 1);
  }
  // "\\?\C:" ends up as "C:\", because a bare "C:" would mean the current directory on that drive.
  if (plain.size() == 2) plain += '\\';
  return plain;
}

}  // namespace picker_paths

namespace {

bool lessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // std::tolower is undefined for negative values, which bytes of a UTF-8 name can be where char
    // is signed; hence the casts.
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
  auto listed = fileSystem_->list(picker_paths::forSystem(folder_));
  if (!listed) {
    fill({});
    // The error is set after fill(), which would otherwise clear it. The folder stays the one that
    // failed, so goUp() still works from there.
    listError_ = listed.takeError();
    return;
  }
  fill(std::move(*listed));
}

// Lists before it touches any member, so a failure leaves folder, entries, selection and name as
// they were.
std::optional<Error> Picker::tryLoad(const std::string& folder) {
  auto listed = fileSystem_->list(picker_paths::forSystem(folder));
  if (!listed) return listed.takeError();
  folder_ = folder;
  fill(std::move(*listed));
  return std::nullopt;
}

void Picker::fill(std::vector<platform::DirectoryEntry> entries) {
  ++listingNumber_;
  items_.clear();
  listError_.reset();
  pathError_.reset();
  selected_.reset();
  reveal_ = false;
  typedPrefix_.clear();
  pathField = folder_;
  // In open mode the name belongs to a file of the old listing. In save mode it is the suggested
  // or typed name and survives a change of folder.
  if (mode_ == PickerMode::OpenFile) name.clear();
  for (auto& entry : entries) {
    if (mode_ == PickerMode::Folder && !entry.isDirectory) continue;
    items_.push_back({std::move(entry.name), entry.isDirectory});
  }
  std::sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
    if (a.isDirectory != b.isDirectory) return a.isDirectory;
    if (lessIgnoringCase(a.name, b.name)) return true;
    if (lessIgnoringCase(b.name, a.name)) return false;
    // Names equal but for case, such as "a" and "A", are ordered by their bytes, so the order does
    // not depend on how the system listed them.
    return a.name < b.name;
  });
}

void Picker::select(std::size_t index) {
  if (index >= items_.size()) return;
  selected_ = index;
  // Highlighting a folder leaves the name alone, so a name typed for saving is not lost while
  // browsing.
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
      // chosenPath() appends the name to the folder shown, so it must be a bare one here.
      return !name.empty() && name.find_first_of("\\/") == std::string::npos;
    case PickerMode::SaveFile: {
      // A folder may come with the name; a name it must have.
      const std::string path = picker_paths::withBackslashes(picker_paths::unquote(name));
      // Quotes are removed first, since a quoted "C:\out\" would otherwise end in a quote and pass
      // as having a name.
      return !path.empty() && path.back() != '\\';
    }
  }
  return false;
}

std::optional<std::string> Picker::resolve(std::string_view typed) const {
  std::string path = picker_paths::withBackslashes(picker_paths::unquote(typed));
  if (path.empty()) return std::nullopt;
  // "C:" alone means the drive, as in Explorer's address bar, not the drive's current directory.
  if (path.size() == 2 && path[1] == ':') path += '\\';
  if (path.size() >= 2 && path[1] == ':') path[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  if (!path.starts_with(picker_paths::kExtended)) {
    if (folder_.starts_with(picker_paths::kExtended) && platform::volumeLength(path) == 0 && !path.starts_with('\\')) {
      // Below a folder that only the extended form reaches, a relative path continues it as written.
      path = picker_paths::child(folder_, path);
    } else {
      // Relative paths, "\x" and "/x" (a POSIX path on the host) continue from the folder shown.
      path = platform::absolutePath(path, folder_);
    }
  }
  // The prefix goes where the plain form means the same, and forSystem() adds it again for a long
  // path. Under "\\?\C:\a." a typed "b" gives "\\?\C:\a.\b", which keeps it because of the dot.
  path = picker_paths::withoutExtendedPrefix(path);
  // "C:\out\" becomes "C:\out" while "C:\" stays whole. takeFolderFromName() compares the result
  // with the folder shown as plain text, so a stray separator would cause a needless new listing.
  const std::size_t root = picker_paths::rootLength(path);
  while (path.size() > root && path.back() == '\\') path.pop_back();
  return path;
}

Picker::Typed Picker::openTyped(std::string_view typed) {
  const auto path = resolve(typed);
  if (!path) {
    pathField = folder_;
    pathError_.reset();
    return Typed::Nothing;
  }
  // The path is tried as a folder first; this error is kept and reported if it does not turn out
  // to be a file either.
  auto failed = tryLoad(*path);
  if (!failed) return Typed::Listed;
  if (mode_ != PickerMode::Folder) {
    const auto found = fileSystem_->attributes(picker_paths::forSystem(*path), platform::LinkPolicy::Follow);
    const auto up = picker_paths::parent(*path);
    // tryLoad() comes last because it moves the picker; if the parent cannot be listed, nothing
    // has changed.
    if (found && !found->isDirectory && up && !tryLoad(*up)) {
      // The separator is skipped unless the parent already ends in one: "C:\list.txt" is cut at 3,
      // "C:\out\list.txt" at 7.
      std::string leaf = path->substr(up->size() + (up->back() == '\\' ? 0 : 1));
      const auto item = std::find_if(items_.begin(), items_.end(),
                                     [&](const Item& i) { return !i.isDirectory && i.name == leaf; });
      if (item != items_.end()) {
        select(static_cast<std::size_t>(item - items_.begin()));
        reveal_ = true;
      }
      // Set after the listing, which clears the name in open mode, and even when no entry matched
      // exactly.
      name = std::move(leaf);
      return Typed::File;
    }
  }
  pathError_ = std::move(*failed);
  return Typed::Refused;
}

bool Picker::takeFolderFromName() {
  if (mode_ != PickerMode::SaveFile) return true;
  std::string path = picker_paths::unquote(name);
  // Swapping slashes changes no positions, so the cut found in the converted copy also fits
  // `path`.
  const auto cut = picker_paths::withBackslashes(path).rfind('\\');
  if (cut == std::string::npos) {
    name = std::move(path);
    return true;
  }
  // The separator stays with the folder part, so "\list.txt" yields "\" and not an empty text,
  // which resolve() would treat as nothing typed.
  const auto target = resolve(std::string_view(path).substr(0, cut + 1));
  if (target && *target != folder_) {
    if (auto failed = tryLoad(*target)) {
      pathError_ = std::move(*failed);
      return false;
    }
  }
  // Reached only once the folder is listed or already shown; after a refusal the name keeps its
  // full text for correction.
  name = path.substr(cut + 1);
  return true;
}

namespace {

constexpr double kTypeAheadSeconds = 1.0;

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Only the name is lowered here, so the prefix must come in lower case already.
bool beginsWith(std::string_view name, std::string_view lowerPrefix) {
  return name.size() >= lowerPrefix.size() && lowerAscii(name.substr(0, lowerPrefix.size())) == lowerPrefix;
}

}  // namespace

void Picker::typeAhead(std::string_view utf8, double seconds) {
  if (utf8.empty()) return;
  if (seconds - typedAt_ > kTypeAheadSeconds) typedPrefix_.clear();
  typedAt_ = seconds;
  // A space starts no name anyone types for; inside a name it belongs to it.
  if (typedPrefix_.empty() && utf8 == " ") return;
  const std::string typed = lowerAscii(utf8);
  typedPrefix_ += typed;
  if (items_.empty()) return;
  // True when the prefix is the latest key over and over. "s" then "s" searches for "s" from the
  // entry after the selected one; "s" then "a" searches for "sa" from the selected entry itself.
  bool repeated = true;
  for (std::size_t at = 0; at < typedPrefix_.size() && repeated; at += typed.size()) {
    repeated = std::string_view(typedPrefix_).substr(at, typed.size()) == typed;
  }
  // A first letter, or the same one again, moves on from the selected entry; a longer start of a
  // name may still be the selected entry's.
  const std::string_view wanted = repeated ? std::string_view(typed) : std::string_view(typedPrefix_);
  const std::size_t count = items_.size();
  const std::size_t from = selected_ ? (*selected_ + (repeated ? 1 : 0)) % count : 0;
  // Goes once round the list, past its end to the start. When stepping on, the selected entry is
  // tried last, so a sole match stays selected; with no match the selection does not move.
  for (std::size_t step = 0; step < count; ++step) {
    const std::size_t index = (from + step) % count;
    if (beginsWith(items_[index].name, wanted)) {
      select(index);
      reveal_ = true;
      return;
    }
  }
}

void Picker::moveSelection(int delta) {
  typedPrefix_.clear();
  if (items_.empty()) return;
  const auto last = static_cast<std::ptrdiff_t>(items_.size() - 1);
  // Signed arithmetic lets the index pass below zero before it is clamped: row 1 moved by -3 gives
  // -2, then 0. Without a selection either direction starts at the first row.
  std::ptrdiff_t index = selected_ ? static_cast<std::ptrdiff_t>(*selected_) + delta : 0;
  index = std::clamp<std::ptrdiff_t>(index, 0, last);
  select(static_cast<std::size_t>(index));
  reveal_ = true;
}

bool Picker::enterSelected() {
  typedPrefix_.clear();
  if (selected_ && items_[*selected_].isDirectory) {
    activate(*selected_);
    // False because Enter was spent on entering the folder; the caller must not confirm as well.
    return false;
  }
  return canConfirm();
}

std::optional<std::size_t> Picker::takeReveal() {
  if (!reveal_ || !selected_) return std::nullopt;
  // Cleared on reading, so the view scrolls once per move and the user can then scroll away
  // freely.
  reveal_ = false;
  return selected_;
}

}  // namespace tessvane::ui
