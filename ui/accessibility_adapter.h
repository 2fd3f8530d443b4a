// The platform's side of the screen-reader tree: an adapter answers the platform's accessibility
// clients from `Accessibility`'s snapshots and raises its events. Linux: AT-SPI over D-Bus
// (ui/accessibility_atspi.cpp), served on the adapter's own thread and switched on only while the
// accessibility bus says assistive technology is on.
#pragma once

#include <memory>
#include <string>

#include "ui/accessibility.h"

namespace tessvane::ui::access {

class PlatformAdapter {
 public:
  virtual ~PlatformAdapter() = default;
};

// Nothing on a platform without an adapter, or where the session offers no accessibility bus.
[[nodiscard]] std::unique_ptr<PlatformAdapter> startPlatformAdapter(Accessibility& hub, std::string applicationName);

}  // namespace tessvane::ui::access
