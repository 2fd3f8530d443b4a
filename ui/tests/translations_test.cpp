/*
 * Checks the path from the user's environment to the words shown: userLocaleName() picks a locale
 * name from the environment variables, languageForLocale() maps such a name to a Language, and
 * translate() and joinWords() give the text in that language. The steps are tested separately with
 * tables of cases, so a failure points to one of them. Tests that change environment variables
 * share a fixture that puts the old values back, and are left out on Windows.
 */
#include "ui/translations.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tessvane::ui {
namespace {

// The whole language code has to match, in either letter case: "csb" is not "cs", while "DE_de" is
// German. Region, encoding and modifier are ignored for most languages. Chinese is the exception:
// CN, SG and Hans give the simplified form, while TW and Hant fall back to English, as do unknown
// names and the empty one.
TEST(Translations, LocaleNamesPickTheLanguage) {
  const struct {
    const char* locale;
    Language language;
  } cases[] = {
      {"cs_CZ.UTF-8", Language::Czech},
      {"de_AT.UTF-8@euro", Language::German},
      {"de-DE", Language::German},
      {"el_GR", Language::Greek},
      {"es_MX.UTF-8", Language::Spanish},
      {"fr_CA", Language::French},
      {"pl-PL", Language::Polish},
      {"pt_BR.UTF-8", Language::BrazilianPortuguese},
      {"pt-PT", Language::BrazilianPortuguese},
      {"ru_RU.KOI8-R", Language::Russian},
      {"sv_SE", Language::Swedish},
      {"ta_IN", Language::Tamil},
      {"uk_UA.UTF-8", Language::Ukrainian},
      {"zh_CN.UTF-8", Language::SimplifiedChinese},
      {"zh-Hans-CN", Language::SimplifiedChinese},
      {"zh_SG", Language::SimplifiedChinese},
      {"zh_TW.UTF-8", Language::English},
      {"zh-Hant-HK", Language::English},
      {"en_US.UTF-8", Language::English},
      {"C", Language::English},
      {"POSIX", Language::English},
      {"", Language::English},
      {"csb_PL", Language::English},  // Kashubian shares a prefix with Czech, not its language
      {"DE_de", Language::German},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(languageForLocale(c.locale), c.language);
  }
}

TEST(Translations, WordsOfEachLanguage) {
  const struct {
    Language language;
    const char* ok;
    const char* yes;
    const char* no;
    const char* error;
    const char* open;
    const char* save;
    const char* cancel;
    const char* file;
    const char* folder;
  } cases[] = {
      {Language::English, "OK", "Yes", "No", "Error", "Open", "Save", "Cancel", "File", "Folder"},
      {Language::German, "OK", "Ja", "Nein", "Fehler", "Öffnen", "Speichern", "Abbrechen", "Datei", "Ordner"},
      {Language::French, "OK", "Oui", "Non", "Erreur", "Ouvrir", "Enregistrer", "Annuler", "Fichier", "Dossier"},
      {Language::SimplifiedChinese, "确定", "是", "否", "错误", "打开", "保存", "取消", "文件", "文件夹"},
      {Language::Russian, "ОК", "Да", "Нет", "Ошибка", "Открыть", "Сохранить", "Отмена", "Файл", "Папка"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ok + std::string(" / ") + c.folder);
    EXPECT_EQ(translate(Word::Ok, c.language), c.ok);
    EXPECT_EQ(translate(Word::Yes, c.language), c.yes);
    EXPECT_EQ(translate(Word::No, c.language), c.no);
    EXPECT_EQ(translate(Word::Error, c.language), c.error);
    EXPECT_EQ(translate(Word::Open, c.language), c.open);
    EXPECT_EQ(translate(Word::Save, c.language), c.save);
    EXPECT_EQ(translate(Word::Cancel, c.language), c.cancel);
    EXPECT_EQ(translate(Word::File, c.language), c.file);
    EXPECT_EQ(translate(Word::Folder, c.language), c.folder);
  }
}

TEST(Translations, EveryLanguageHasEveryWord) {
  // Both loops run up to the enumerator taken as the last one. A language or word added after
  // these would not be checked until the bounds are moved.
  for (int l = 0; l <= static_cast<int>(Language::SimplifiedChinese); ++l) {
    for (int w = 0; w <= static_cast<int>(Word::Folder); ++w) {
      SCOPED_TRACE("language " + std::to_string(l) + " word " + std::to_string(w));
      EXPECT_FALSE(translate(static_cast<Word>(w), static_cast<Language>(l)).empty());
    }
  }
}

// The words keep the order in which they are passed, in German too: "Öffnen Datei".
TEST(Translations, PickerTitlesJoinTwoWordsWithOneSpace) {
  EXPECT_EQ(joinWords(Word::Open, Word::Folder, Language::English), "Open Folder");
  EXPECT_EQ(joinWords(Word::Save, Word::File, Language::English), "Save File");
  EXPECT_EQ(joinWords(Word::Open, Word::File, Language::German), "Öffnen Datei");
}

#ifndef _WIN32
// Environment variables belong to the whole process, so each test's changes are undone afterwards;
// otherwise later tests would see them.
class LocaleVariables : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      // The text is copied because a later setenv() may invalidate the pointer from getenv(). An
      // empty optional records that the variable was not set, which differs from being set to "".
      saved_.emplace_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < 3; ++i) {
      if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1);
      else unsetenv(kNames[i]);
    }
  }
  // A null pointer removes the variable and "" sets it to an empty text, so the cases can tell the
  // two apart. The arguments must stay in the order of kNames.
  static void set(const char* all, const char* time, const char* lang) {
    const char* values[] = {all, time, lang};
    for (std::size_t i = 0; i < 3; ++i) {
      if (values[i] != nullptr) setenv(kNames[i], values[i], 1);
      else unsetenv(kNames[i]);
    }
  }
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_TIME", "LANG"};
  std::vector<std::optional<std::string>> saved_;
};

// LC_ALL comes first, then LC_TIME, then LANG. A variable that is set but empty counts as missing:
// with LC_ALL "" the German LC_TIME wins. The name comes back whole, encoding included, and is
// empty when none is set.
TEST_F(LocaleVariables, RegionalFormatWinsOverLanguage) {
  const struct {
    const char* all;
    const char* time;
    const char* lang;
    const char* expected;
  } cases[] = {
      {"fr_FR.UTF-8", "de_DE.UTF-8", "sv_SE.UTF-8", "fr_FR.UTF-8"},
      {nullptr, "de_DE.UTF-8", "sv_SE.UTF-8", "de_DE.UTF-8"},
      {"", "de_DE.UTF-8", "sv_SE.UTF-8", "de_DE.UTF-8"},
      {nullptr, "", "sv_SE.UTF-8", "sv_SE.UTF-8"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    set(c.all, c.time, c.lang);
    EXPECT_EQ(userLocaleName(), c.expected);
  }
}
#endif

}  // namespace
}  // namespace tessvane::ui
