/*
 * Keeps string settings in a map that the constructor fills once from the file. Lookups read only
 * that map, and a set writes the whole map back, so changes made to the file meanwhile are
 * overwritten. With an empty path the settings live in memory only.
 */
#include "ui/preferences.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace tessvane::ui {
namespace {

// One "key=value" per line; values cannot hold a line break, which no file name can either.
constexpr char kSeparator = '=';

}  // namespace

Preferences::Preferences(std::filesystem::path file) : file_(std::move(file)) {
  std::ifstream in(file_, std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) {
    while (!line.empty() && line.back() == '\r') line.pop_back();
    const auto cut = line.find(kSeparator);
    // The first separator cuts, so "a=b=c" gives key "a" and value "b=c"; a line without a key is
    // skipped.
    if (cut == std::string::npos || cut == 0) continue;
    values_[line.substr(0, cut)] = line.substr(cut + 1);
  }
}

std::optional<std::string> Preferences::get(const std::string& key) const {
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

Status Preferences::set(const std::string& key, std::string value) {
  for (auto& c : value) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  values_[key] = std::move(value);
  if (file_.empty()) return success();

  std::error_code ec;
  // A failure here needs no check of its own: without the folder, opening the temporary file fails
  // below.
  std::filesystem::create_directories(file_.parent_path(), ec);
  auto temporary = file_;
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const auto& [k, v] : values_) out << k << kSeparator << v << '\n';
    // Brings buffered write errors out before the check; the block then closes the stream ahead of
    // the rename.
    out.flush();
    if (!out) return Error{"cannot write preferences"};
  }
  std::filesystem::rename(temporary, file_, ec);
  if (ec) return Error{"cannot write preferences: " + ec.message()};
  return success();
}

std::filesystem::path defaultPreferencesFile() {
#ifdef _WIN32
  if (const wchar_t* appData = _wgetenv(L"APPDATA"); appData != nullptr && *appData != L'\0') {
    return std::filesystem::path(appData) / L"Tessvane" / L"preferences";
  }
  return {};
#else
  // A relative value is passed over and HOME is tried instead.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
    return std::filesystem::path(config) / "tessvane" / "preferences";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / ".config" / "tessvane" / "preferences";
  }
  return {};
#endif
}

}  // namespace tessvane::ui
