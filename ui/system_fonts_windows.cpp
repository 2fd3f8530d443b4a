#include <cstdlib>

#include "ui/system_fonts.h"

namespace tessvane::ui {

std::vector<FontFace> systemFontCandidates(char32_t) {
  // The fonts Windows ships for the scripts our texts may hold, most general first.
  static const wchar_t* const kFiles[] = {
      L"segoeui.ttf",  L"seguisym.ttf", L"msyh.ttc",    L"msyh.ttf",    L"simsun.ttc", L"Nirmala.ttf",
      L"LeelawUI.ttf", L"mangal.ttf",
      L"latha.ttf",    L"meiryo.ttc",   L"msgothic.ttc", L"malgun.ttf", L"arialuni.ttf", L"arial.ttf",
      L"tahoma.ttf",
  };
  std::vector<FontFace> faces;
  const wchar_t* windows = _wgetenv(L"WINDIR");
  if (windows == nullptr || *windows == L'\0') return faces;
  const std::filesystem::path folder = std::filesystem::path(windows) / L"Fonts";
  std::error_code ec;
  for (const wchar_t* name : kFiles) {
    if (std::filesystem::is_regular_file(folder / name, ec)) faces.push_back({folder / name, 0});
  }
  return faces;
}

}  // namespace tessvane::ui
