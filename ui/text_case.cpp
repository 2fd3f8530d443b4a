#include "ui/text_case.h"

#include <utf8proc.h>

namespace tessvane::ui {

std::string capitaliseFirst(std::string_view text) {
  utf8proc_int32_t first = 0;
  const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                       static_cast<utf8proc_ssize_t>(text.size()), &first);
  if (length <= 0) return std::string(text);
  const utf8proc_int32_t upper = utf8proc_toupper(first);
  if (upper == first) return std::string(text);
  utf8proc_uint8_t encoded[4];
  const auto encodedLength = utf8proc_encode_char(upper, encoded);
  std::string out(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(encodedLength));
  out.append(text.substr(static_cast<std::size_t>(length)));
  return out;
}

}  // namespace tessvane::ui
