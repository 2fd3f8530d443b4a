/*
 * Builds patterned path records for benchmarks and feeds them to a window's store of finds. Nested
 * loops over project, module and file put each path together from padded counters and a name out
 * of one of four tables, and stop as soon as the wanted number of records exists. Sizes and lock
 * states come from a running file counter, and lengths are filled in last, from the finished
 * paths.
 */
#include "bench/synthetic_finds.h"

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "results/find_store.h"

namespace tessvane::bench {
namespace {

// The tables share the size ten because namesOf returns them through one array type. With fewer
// initializers the rest would be empty views, and some folder names would lose their word.
constexpr std::array<std::string_view, 10> kMixedNames = {"alpha", "Beta",  "gamma", "données", "Résumé",
                                                          "项目",  "文件夹", "Über",  "naïve",   "zeta"};
constexpr std::array<std::string_view, 10> kLatinNames = {"alpha", "Beta", "gamma", "donnees", "Resume",
                                                          "xiangmu", "wenjian", "Ueber", "naive", "zeta"};
constexpr std::array<std::string_view, 10> kRightToLeftNames = {
    "مشروع", "تقرير نهائي", "項目資料", "פרויקט 2", "سجلات", "文件夹", "גרסה final", "ملفات 2024", "报告", "ארכיון"};
constexpr std::array<std::string_view, 10> kSixScriptNames = {
    "مشروع", "פרויקט 2", "परियोजना", "கோப்பு", "ภาษาไทย", "报告", "ملفات 2024", "हिन्दी", "இல்லை", "ที่นี่"};

const std::array<std::string_view, 10>& namesOf(NameScripts scripts) {
  switch (scripts) {
    case NameScripts::Latin: return kLatinNames;
    case NameScripts::RightToLeft: return kRightToLeftNames;
    case NameScripts::SixScripts: return kSixScriptNames;
    case NameScripts::Mixed: break;
  }
  return kMixedNames;
}

std::string numbered(std::string_view stem, std::size_t number, int digits) {
  // `digits` is a minimum width: 7 with two digits gives "07", which sorts before "10" as text,
  // while a wider number is printed whole.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*zu", digits, number);
  return std::string(stem) + buffer;
}

}  // namespace

std::vector<results::PathItem> syntheticFinds(std::size_t count, NameScripts scripts) {
  const auto& kNames = namesOf(scripts);
  // 40 files under each deep directory, 20 deep directories per module, modules under projects: the
  // directory is listed before its files, as the walk's pre-order has it.
  std::vector<results::PathItem> items;
  items.reserve(count);
  std::size_t serial = 0;
  for (std::size_t project = 0; items.size() < count; ++project) {
    const std::string projectPath =
        "Z:\\srv\\archive\\" + numbered("project_", project, 5) + "_" + std::string(kNames[project % kNames.size()]);
    // A full project gives 25 directories of 40 files, 1025 records. A count of 42 ends on the
    // second directory, with none of its files.
    for (std::size_t module = 0; module < 25 && items.size() < count; ++module) {
      std::string directory = projectPath + "\\" + numbered("module_", module, 2) + "_" +
                              std::string(5 + (project * 7 + module) % 26, 'x');
      // Counts UTF-8 bytes, where Length below counts UTF-16 units: "données" is 8 bytes but 7
      // units.
      for (int level = 0; directory.size() < 255; ++level) {
        directory += "\\" + numbered("nested_level_", static_cast<std::size_t>(level), 1) + "_" +
                     std::string(kNames[(module + static_cast<std::size_t>(level)) % kNames.size()]) + "_yyyyyyyyyyyy";
      }
      results::PathItem dir;
      dir.Path = directory;
      dir.IsDir = true;
      dir.Size = 4096;
      items.push_back(std::move(dir));
      for (std::size_t file = 0; file < 40 && items.size() < count; ++file, ++serial) {
        results::PathItem item;
        item.Path = directory + "\\" + numbered("deep_file_", file, 3) + (file % 3 == 0 ? ".dat" : ".txt");
        // Spreads sizes over 0 to 3000 without a random source: serial 0 gives 0, serial 1 gives
        // 244.
        item.Size = static_cast<std::int64_t>((serial * 2654435761u) % 3001);
        if (serial % 97 == 0) {
          item.Locked = true;
          item.LockError = "open \\\\?\\" + item.Path +
                           ": The process cannot access the file because it is being used by another process.";
        }
        items.push_back(std::move(item));
      }
    }
  }
  for (auto& item : items) item.Length = static_cast<std::int64_t>(text::utf16Length(item.Path));
  return items;
}

void addFinds(app::WindowState& state, std::vector<results::PathItem> items) {
  for (const auto& item : items) state.finds.append(item);
}

}  // namespace tessvane::bench
