#pragma once

#include <cstdint>
#include <set>

#include "ui/draw_support.h"
#include "ui/overlay_dialogs.h"

namespace tessvane::ui {

// The picker's line saying why a typed path was not opened: a light red that reads at well over 4.5:1
// on the dialog's card.
inline constexpr Rgb kPickerErrorInk{255, 138, 128};

// Draws the overlay stack above the window's content: each overlay over a scrim that swallows every
// click outside it, the topmost last.
class OverlayView {
 public:
  void draw(DrawContext& context, OverlayDialogs& dialogs, const Rect& window);

 private:
  std::set<std::uint64_t> seen_;  // overlays drawn last frame: a new one takes the keyboard focus
};

}  // namespace tessvane::ui
