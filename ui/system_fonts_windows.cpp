#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>

#include "platform/text.h"
#include "ui/system_fonts.h"

namespace tessvane::ui {
namespace {

// Families asked first, in this order: those Windows ships for the scripts names are written in, so
// that a name draws in the font Explorer would draw it in. Every other installed family follows.
constexpr const wchar_t* kPreferred[] = {
    L"Segoe UI",         L"Nirmala UI",          L"Leelawadee UI",     L"Microsoft YaHei UI", L"Microsoft YaHei",
    L"Yu Gothic UI",     L"Meiryo UI",           L"Malgun Gothic",     L"Microsoft JhengHei UI",
    L"Segoe UI Symbol",  L"Segoe UI Historic",   L"Ebrima",            L"Gadugi",
    L"Myanmar Text",     L"Khmer UI",            L"Lao UI",            L"Javanese Text",
    L"Mongolian Baiti",  L"Microsoft Himalaya",  L"Segoe UI Emoji",    L"SimSun",
    L"SimSun-ExtB",      L"Arial Unicode MS",    L"Arial",             L"Tahoma",
};
// GDI reports what a family covers in the Basic Multilingual Plane only. Beyond it these are offered as
// they are, and the caller looks into their files: emoji and symbols, historic scripts, rare CJK.
constexpr const wchar_t* kBeyondBasicPlane[] = {
    L"Segoe UI Emoji", L"Segoe UI Symbol", L"Segoe UI Historic", L"SimSun-ExtB", L"MingLiU-ExtB",
};
// At most this many candidates per character: the first that has it wins.
constexpr std::size_t kMaxCandidates = 4;
// GDI's name for the table that starts a font collection: reading it gives the whole .ttc.
constexpr DWORD kCollectionTag = 0x66637474;  // "ttcf"

struct DcRelease {
  void operator()(HDC dc) const { DeleteDC(dc); }
};
struct FontRelease {
  void operator()(HFONT font) const { DeleteObject(font); }
};

// One family's regular face selected into a memory device context for as long as this lives.
class SelectedFamily {
 public:
  explicit SelectedFamily(const std::wstring& family) : dc_(CreateCompatibleDC(nullptr)) {
    if (!dc_ || family.empty() || family.size() >= LF_FACESIZE) return;
    LOGFONTW description{};
    description.lfHeight = -32;
    description.lfWeight = FW_NORMAL;
    description.lfCharSet = DEFAULT_CHARSET;
    description.lfOutPrecision = OUT_TT_ONLY_PRECIS;
    std::wmemcpy(description.lfFaceName, family.c_str(), family.size() + 1);
    font_.reset(CreateFontIndirectW(&description));
    if (!font_) return;
    previous_ = SelectObject(dc_.get(), font_.get());
    // GDI draws an unknown family with another font: that one is not the family asked for.
    wchar_t selected[LF_FACESIZE] = {};
    selectedAsAsked_ = GetTextFaceW(dc_.get(), LF_FACESIZE, selected) > 0 && _wcsicmp(selected, family.c_str()) == 0;
  }
  ~SelectedFamily() {
    if (previous_ != nullptr) SelectObject(dc_.get(), previous_);
  }
  SelectedFamily(const SelectedFamily&) = delete;
  SelectedFamily& operator=(const SelectedFamily&) = delete;

  [[nodiscard]] bool ok() const { return selectedAsAsked_; }
  [[nodiscard]] HDC dc() const { return dc_.get(); }

 private:
  std::unique_ptr<std::remove_pointer_t<HDC>, DcRelease> dc_;
  std::unique_ptr<std::remove_pointer_t<HFONT>, FontRelease> font_;
  HGDIOBJ previous_ = nullptr;
  bool selectedAsAsked_ = false;
};

int CALLBACK collectFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM out) {
  // Outline fonts only: TrueType, and OpenType with PostScript outlines (Noto CJK), which Wine reports
  // as DEVICE_FONTTYPE; "@" names are the same families turned for vertical writing.
  const bool outline = (type & RASTER_FONTTYPE) == 0;
  if (outline && font->lfFaceName[0] != L'@' && font->lfFaceName[0] != L'\0') {
    reinterpret_cast<std::set<std::wstring>*>(out)->insert(font->lfFaceName);
  }
  return 1;
}

// Which characters of the Basic Multilingual Plane a family maps to glyphs.
struct Coverage {
  std::vector<std::pair<char32_t, char32_t>> ranges;  // first, last
  [[nodiscard]] bool has(char32_t c) const {
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), std::make_pair(c, std::numeric_limits<char32_t>::max()));
    return after != ranges.begin() && c <= (after - 1)->second;
  }
};

Coverage coverageOf(const std::wstring& family) {
  Coverage coverage;
  SelectedFamily selected(family);
  if (!selected.ok()) return coverage;
  const DWORD size = GetFontUnicodeRanges(selected.dc(), nullptr);
  if (size < sizeof(GLYPHSET)) return coverage;
  // GLYPHSET ends in a variable number of ranges: a buffer of WCRANGE-aligned storage holds it.
  std::vector<WCRANGE> storage((size + sizeof(WCRANGE) - 1) / sizeof(WCRANGE) + 1);
  auto* set = reinterpret_cast<GLYPHSET*>(storage.data());
  if (GetFontUnicodeRanges(selected.dc(), set) == 0) return coverage;
  // The ranges come in ascending order. Wine goes on past U+FFFF with the code points cut to 16 bits
  // (DejaVu's mathematical letters at U+1D538 would claim Hangul at U+D538): the list ends where the
  // order breaks.
  for (DWORD i = 0; i < set->cRanges; ++i) {
    const WCRANGE& r = set->ranges[i];
    if (r.cGlyphs == 0) continue;
    const char32_t first = r.wcLow;
    if (!coverage.ranges.empty() && first <= coverage.ranges.back().second) break;
    coverage.ranges.emplace_back(first, std::min<char32_t>(0xFFFF, first + r.cGlyphs - 1));
  }
  return coverage;
}

// The installed families, preferred ones first, and what each covers, asked of GDI once each and only
// when a character the embedded fonts lack first needs a font: start-up asks nothing.
class FamilyIndex {
 public:
  FamilyIndex() {
    std::set<std::wstring> installed;
    if (const std::unique_ptr<std::remove_pointer_t<HDC>, DcRelease> dc(CreateCompatibleDC(nullptr)); dc) {
      LOGFONTW all{};
      all.lfCharSet = DEFAULT_CHARSET;
      EnumFontFamiliesExW(dc.get(), &all, collectFamily, reinterpret_cast<LPARAM>(&installed), 0);
    }
    for (const wchar_t* name : kPreferred) {
      if (const auto found = installed.find(name); found != installed.end()) {
        families_.push_back(*found);
        installed.erase(found);
      }
    }
    families_.insert(families_.end(), installed.begin(), installed.end());
    coverage_.resize(families_.size());
  }

  std::vector<FontFace> candidates(char32_t c) {
    std::vector<FontFace> out;
    if (c > 0xFFFF) {
      for (const wchar_t* name : kBeyondBasicPlane) {
        if (out.size() < kMaxCandidates && std::find(families_.begin(), families_.end(), name) != families_.end()) {
          out.push_back({{}, text::fromWide(name), 0});
        }
      }
      return out;
    }
    for (std::size_t i = 0; i < families_.size() && out.size() < kMaxCandidates; ++i) {
      if (!coverage_[i]) coverage_[i] = coverageOf(families_[i]);
      if (coverage_[i]->has(c)) out.push_back({{}, text::fromWide(families_[i]), 0});
    }
    return out;
  }

 private:
  std::vector<std::wstring> families_;
  std::vector<std::optional<Coverage>> coverage_;
};

std::uint32_t readBigEndian32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// The index in a collection of the face GDI selected: the face whose naming table is the one GDI reads
// for it. (Reading the selected face's own table directory would do on Windows, but Wine hands out
// the collection's start there.)
int faceIndexInCollection(HDC dc, const std::vector<unsigned char>& collection) {
  constexpr DWORD kNameTag = 0x656D616E;  // "name"
  const DWORD size = GetFontData(dc, kNameTag, 0, nullptr, 0);
  if (size == GDI_ERROR || size == 0) return 0;
  std::vector<unsigned char> names(size);
  if (GetFontData(dc, kNameTag, 0, names.data(), size) != size) return 0;
  if (collection.size() < 12) return 0;
  const std::uint32_t faces = readBigEndian32(collection.data() + 8);
  for (std::uint32_t i = 0; i < faces && 12 + 4 * (static_cast<std::size_t>(i) + 1) <= collection.size(); ++i) {
    const std::size_t face = readBigEndian32(collection.data() + 12 + 4 * i);
    if (face > collection.size() || collection.size() - face < 12) continue;
    const std::size_t tables = (static_cast<std::size_t>(collection[face + 4]) << 8) | collection[face + 5];
    for (std::size_t t = 0; t < tables; ++t) {
      const std::size_t record = face + 12 + 16 * t;
      if (record > collection.size() || collection.size() - record < 16) break;
      if (std::memcmp(collection.data() + record, "name", 4) != 0) continue;
      const std::size_t offset = readBigEndian32(collection.data() + record + 8);
      const std::size_t length = readBigEndian32(collection.data() + record + 12);
      if (length == names.size() && offset <= collection.size() && collection.size() - offset >= length &&
          std::memcmp(collection.data() + offset, names.data(), length) == 0) {
        return static_cast<int>(i);
      }
      break;
    }
  }
  return 0;
}

}  // namespace

// Fonts are looked up on the UI thread only, as the window draws.
std::vector<FontFace> systemFontCandidates(char32_t character) {
  static FamilyIndex index;
  return index.candidates(character);
}

FontBytes loadSystemFont(const FontFace& face) {
  if (!face.file.empty()) return {readFontFile(face.file), face.index};
  FontBytes out;
  const SelectedFamily selected(text::toWide(face.family));
  if (!selected.ok()) return out;
  DWORD table = kCollectionTag;
  DWORD size = GetFontData(selected.dc(), table, 0, nullptr, 0);
  if (size == GDI_ERROR || size == 0) {
    table = 0;  // not in a collection: the whole file
    size = GetFontData(selected.dc(), table, 0, nullptr, 0);
  }
  if (size == GDI_ERROR || size == 0 || size > static_cast<DWORD>(std::numeric_limits<int>::max())) return out;
  out.bytes.resize(size);
  if (GetFontData(selected.dc(), table, 0, out.bytes.data(), size) != size) {
    out.bytes.clear();
    return out;
  }
  if (table == kCollectionTag) out.index = faceIndexInCollection(selected.dc(), out.bytes);
  return out;
}

}  // namespace tessvane::ui
