// PNG encoding through stb_image_write (Debian's libstb-dev), into memory so that the caller writes
// the file with a path type that handles every file name.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include <string>

#include "ui/testing/gui_driver.h"

namespace tessvane::ui::testing {

std::string encodePng(const unsigned char* rgba, int width, int height) {
  std::string out;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
      },
      &out, width, height, 4, rgba, width * 4);
  return out;
}

}  // namespace tessvane::ui::testing
