/*
 * Takes the locale name from the environment in POSIX precedence order, treating empty variables
 * as unset.
 */
#include <cstdlib>

#include "ui/translations.h"

namespace tessvane::ui {

std::string userLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace tessvane::ui
