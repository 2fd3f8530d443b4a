/*
 * Chooses a language from a locale name and looks up words in a fixed table. languageForLocale
 * gives the Language that translate uses as the row, with Word as the column, so the table has to
 * keep the order of both enums. joinWords builds on translate.
 */
#include "ui/translations.h"

#include <array>
#include <cctype>

namespace tessvane::ui {
namespace {

// Has to match the number of Word values. A row with fewer strings still compiles and ends in
// empty words.
constexpr std::size_t kWordCount = 9;
using Row = std::array<std::string_view, kWordCount>;

// Order of Word: OK, Yes, No, Error, Open, Save, Cancel, File, Folder.
constexpr std::array<Row, 13> kWords = {{
    {"OK", "Yes", "No", "Error", "Open", "Save", "Cancel", "File", "Folder"},
    {"OK", "Ano", "Ne", "Chyba", "Otevřít", "Uložit", "Zrušit", "Soubor", "Složka"},
    {"OK", "Ja", "Nein", "Fehler", "Öffnen", "Speichern", "Abbrechen", "Datei", "Ordner"},
    {"OK", "Ναι", "Όχι", "Σφάλμα", "Άνοιγμα", "Αποθήκευση", "Ακύρωση", "Αρχείο", "Φάκελος"},
    {"Aceptar", "Sí", "No", "Error", "Abrir", "Guardar", "Cancelar", "Archivo", "Carpeta"},
    {"OK", "Oui", "Non", "Erreur", "Ouvrir", "Enregistrer", "Annuler", "Fichier", "Dossier"},
    {"OK", "Tak", "Nie", "Błąd", "Otwórz", "Zapisz", "Anuluj", "Plik", "Folder"},
    {"OK", "Sim", "Não", "Erro", "Abrir", "Salvar", "Cancelar", "Arquivo", "Pasta"},
    {"ОК", "Да", "Нет", "Ошибка", "Открыть", "Сохранить", "Отмена", "Файл", "Папка"},
    {"OK", "Ja", "Nej", "Fel", "Öppna", "Spara", "Avbryt", "Fil", "Mapp"},
    {"சரி", "ஆம்", "இல்லை", "பிழை", "திற", "சேமி", "ரத்துசெய்", "கோப்பு", "கோப்புறை"},
    {"Гаразд", "Так", "Ні", "Помилка", "Відкрити", "Зберегти", "Скасувати", "Файл", "Тека"},
    {"确定", "是", "否", "错误", "打开", "保存", "取消", "文件", "文件夹"},
}};

// Works byte by byte, which is enough for the ASCII codes compared here. The cast to unsigned char
// matters: std::tolower is undefined for negative values other than EOF.
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Compares the language part exactly, in lower case. An empty name, "C" or an unlisted language
// ends in English.
Language languageForLocale(std::string_view localeName) {
  // Drop the code set and modifier: "pt_BR.UTF-8@x" -> "pt_BR".
  if (const auto cut = localeName.find_first_of(".@"); cut != std::string_view::npos) {
    localeName = localeName.substr(0, cut);
  }
  const std::string name = lower(localeName);
  // Accepts the POSIX and the Windows separator: "zh-Hans-CN" splits into "zh" and "hans-cn",
  // "pt_BR" into "pt" and "br". Without a separator the whole name is the language.
  const auto sep = name.find_first_of("_-");
  const std::string language = name.substr(0, sep);
  const std::string rest = sep == std::string::npos ? std::string() : name.substr(sep + 1);

  if (language == "cs") return Language::Czech;
  if (language == "de") return Language::German;
  if (language == "el") return Language::Greek;
  if (language == "es") return Language::Spanish;
  if (language == "fr") return Language::French;
  if (language == "pl") return Language::Polish;
  // Brazilian Portuguese is the only Portuguese we have; it serves every Portuguese locale better
  // than English does.
  if (language == "pt") return Language::BrazilianPortuguese;
  if (language == "ru") return Language::Russian;
  if (language == "sv") return Language::Swedish;
  if (language == "ta") return Language::Tamil;
  if (language == "uk") return Language::Ukrainian;
  // The only language whose remainder counts: "zh-Hant-TW" is caught by its script and "zh_TW" by
  // its region, while plain "zh" gets simplified characters.
  if (language == "zh") {
    // Traditional-script regions read simplified characters poorly; they keep English.
    const bool traditional = rest.starts_with("hant") || rest == "tw" || rest == "hk" || rest == "mo";
    return traditional ? Language::English : Language::SimplifiedChinese;
  }
  return Language::English;
}

std::string_view translate(Word word, Language language) {
  // at() throws std::out_of_range for a value outside the table. The view points at a string
  // literal, so it stays valid for the whole run.
  return kWords.at(static_cast<std::size_t>(language)).at(static_cast<std::size_t>(word));
}

// Keeps the given order and the table's forms in every language: Open and Folder give "Öffnen
// Ordner" in German.
std::string joinWords(Word first, Word second, Language language) {
  std::string title(translate(first, language));
  title += ' ';
  title += translate(second, language);
  return title;
}

}  // namespace tessvane::ui
