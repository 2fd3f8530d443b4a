// The window frame the system draws around our dark content.
#pragma once

struct GLFWwindow;

namespace tessvane::ui {

// Asks the system for a dark title bar where it offers one (Windows 10 1809 and later); elsewhere,
// and where the system declines, nothing changes. Returns whether the system took it.
bool followDarkTheme(GLFWwindow* window);

}  // namespace tessvane::ui
