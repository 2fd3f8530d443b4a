// The toolkit's own small preferences file (today: the folder a picker showed last). It lives in the
// per-user configuration folder; tests hand it a file of their own.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/result.h"

namespace tessvane::ui {

class Preferences {
 public:
  // Reads the file if it exists; a missing or unreadable file is an empty set of preferences.
  explicit Preferences(std::filesystem::path file);

  [[nodiscard]] std::optional<std::string> get(const std::string& key) const;
  // Stores the value and rewrites the file (through a temporary file and a rename, so that a crash
  // never leaves half a file behind).
  Status set(const std::string& key, std::string value);

  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  std::map<std::string, std::string> values_;
};

// %APPDATA%\Tessvane\preferences on Windows; $XDG_CONFIG_HOME/tessvane/preferences, else
// ~/.config/tessvane/preferences elsewhere. Empty when none of these can be found.
[[nodiscard]] std::filesystem::path defaultPreferencesFile();

}  // namespace tessvane::ui
