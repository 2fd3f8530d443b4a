// The toolkit's own standard words in the user's language. The program's own texts stay English; only
// these words, which every dialog and picker shows, follow the regional-format locale.
#pragma once

#include <string>
#include <string_view>

namespace tessvane::ui {

enum class Word { Ok, Yes, No, Error, Open, Save, Cancel, File, Folder };

// Languages with a translation; English is the fallback for every other locale.
enum class Language {
  English, Czech, German, Greek, Spanish, French, Polish, BrazilianPortuguese, Russian, Swedish, Tamil,
  Ukrainian, SimplifiedChinese
};

// Reads a locale name as POSIX ("de_DE.UTF-8@euro") or Windows ("zh-Hans-CN") writes it.
[[nodiscard]] Language languageForLocale(std::string_view localeName);

// The regional-format locale of the user: Windows asks GetUserDefaultLocaleName; elsewhere LC_ALL,
// then LC_TIME, then LANG, the first that is set and not empty.
[[nodiscard]] std::string userLocaleName();

[[nodiscard]] std::string_view translate(Word word, Language language);

// Picker titles are two words joined by one space ("Open Folder").
[[nodiscard]] std::string joinWords(Word first, Word second, Language language);

}  // namespace tessvane::ui
