#include "ui/title_bar.h"

#include <initializer_list>

#include <windows.h>
#include <dwmapi.h>

#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

namespace tessvane::ui {

bool followDarkTheme(GLFWwindow* window) {
  HWND handle = glfwGetWin32Window(window);
  if (handle == nullptr) return false;
  // The attribute is 20 since Windows 10 20H1 and was 19 in the builds before; older systems know
  // neither and refuse both.
  constexpr DWORD kImmersiveDarkMode = 20;
  constexpr DWORD kImmersiveDarkModeBefore20H1 = 19;
  const BOOL dark = TRUE;
  for (const DWORD attribute : {kImmersiveDarkMode, kImmersiveDarkModeBefore20H1}) {
    if (SUCCEEDED(DwmSetWindowAttribute(handle, attribute, &dark, sizeof dark))) return true;
  }
  return false;
}

}  // namespace tessvane::ui
