// Windows has no screen-reader adapter yet: the tree is built by no one and costs nothing.
#include "ui/accessibility_adapter.h"

namespace tessvane::ui::access {

std::unique_ptr<PlatformAdapter> startPlatformAdapter(Accessibility&, std::string) { return nullptr; }

}  // namespace tessvane::ui::access
