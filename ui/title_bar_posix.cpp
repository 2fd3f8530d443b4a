#include "ui/title_bar.h"

namespace tessvane::ui {

// The desktop's window manager draws the title bar in its own theme.
bool followDarkTheme(GLFWwindow*) { return false; }

}  // namespace tessvane::ui
