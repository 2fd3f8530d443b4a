// Tessvane's entry point: the start-up order of the window, then the event loop until it is closed.
#include <cstdio>

#include "app/main_window_view.h"
#include "app/pickers.h"
#include "app/startup.h"
#include "app/window_state.h"
#include "platform/admin.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "scan/table_source.h"
#include "ui/application.h"

int main() {
  using namespace tessvane;
  auto fileSystem = platform::makeSystemFileSystem();

  // The application with its identifier, the dark theme, and the window titled "Tessvane" at
  // 980 x 680 units.
  ui::ApplicationOptions options;
  options.applicationId = "io.github.tessvane";
  options.title = "Tessvane";
  options.width = 980;
  options.height = 680;
  auto created = ui::Application::create(*fileSystem, options);
  if (!created) {
    std::fprintf(stderr, "Tessvane: %s\n", created.error().text.c_str());
    return 1;
  }
  ui::Application& application = **created;

  platform::SystemClock clock;
  const auto tableVolumes = scan::makeSystemTableVolumes();
  const app::Services services{*fileSystem,          application.dialogs(), application.clipboard(),
                               application.tasks(),  clock,                 tableVolumes.get(),
                               platform::loadRecordKey};
  {
    // Declared after the application, so the state goes first and the task queue never runs without it.
    app::WindowState state(services);
    app::startUp(state, platform::isAdmin());
    application.setContent(app::buildMainWindowView(state));
    application.setTitle(state.windowTitle);
    application.onCloseRequest([&] { return app::requestClose(state); });
    application.onDrop([&](const std::vector<std::string>& paths) { app::takeDroppedPaths(state, paths); });
    application.onFrame([&] {
      application.setTitle(state.windowTitle);
      if (app::closeDue(state)) application.close();
    });

    application.run();

    application.onFrame({});
    application.onCloseRequest({});
    application.setContent(nullptr);
  }
  return 0;
}
