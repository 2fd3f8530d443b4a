// The gallery on its own, for looking at the toolkit and for measuring what an idle window costs.
#include <cstdio>

#include "platform/file_system.h"
#include "ui/testing/gallery.h"

int main() {
  using namespace tessvane;
  auto fileSystem = platform::makeSystemFileSystem();
  ui::ApplicationOptions options;
  options.title = "Tessvane gallery";
  auto app = ui::Application::create(*fileSystem, options);
  if (!app) {
    std::fprintf(stderr, "gallery: %s\n", app.error().text.c_str());
    return 1;
  }
  ui::testing::Gallery gallery(**app);
  (*app)->setContent(gallery.layout());
  (*app)->run();
  (*app)->setContent(nullptr);
  return 0;
}
