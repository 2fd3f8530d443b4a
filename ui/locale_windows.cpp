/*
 * Asks Windows for the user's locale name as UTF-8, giving an empty string on failure.
 */
#include <windows.h>

#include "platform/text.h"
#include "ui/translations.h"

namespace tessvane::ui {

std::string userLocaleName() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0) return {};
  return text::fromWide(name);
}

}  // namespace tessvane::ui
