/*
 * Works out the contrast between colours and turns a Theme into Dear ImGui's style. applyTheme
 * fills a local style, scales it and only then replaces the global one, which requires a current
 * ImGui context.
 */
#include "ui/theme.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ui/draw_support.h"

namespace tessvane::ui {

namespace {

// Undoes the sRGB curve per channel, then weighs the channels by how bright they look. The weights
// add up to 1, so black gives 0 and white 1.
double relativeLuminance(Rgb c) {
  const auto linear = [](std::uint8_t channel) {
    const double v = channel / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

}  // namespace

// The order of the colours does not matter. The 0.05 keeps the divisor above zero: white on black
// is 1.05 / 0.05 = 21.
double contrastRatio(Rgb a, Rgb b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb readableInk(Rgb fill, Rgb light, Rgb dark) {
  // On a tie the light ink wins.
  return contrastRatio(fill, light) >= contrastRatio(fill, dark) ? light : dark;
}

void applyTheme(const Theme& theme) {
  // Starts from a fresh style because ScaleAllSizes multiplies in place: scaling the live style
  // again on a second call would compound.
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.WindowPadding = {0, 0};
  style.WindowRounding = 0;
  style.WindowBorderSize = 0;
  style.ChildBorderSize = 0;
  style.PopupBorderSize = 1;
  style.PopupRounding = 4;
  style.FramePadding = {theme.innerPadding, theme.innerPadding};
  style.FrameRounding = 4;
  style.ItemSpacing = {theme.spacing, theme.spacing};
  style.ItemInnerSpacing = {theme.spacing, theme.spacing};
  style.ScrollbarSize = theme.scrollBarSize;
  style.ScrollbarRounding = 4;
  style.GrabRounding = 4;
  // Has to come after the sizes above, which are unscaled: a padding of 8 at scale 1.5 becomes 12.
  // Defaults not set here are scaled along.
  style.ScaleAllSizes(theme.scale);

  auto* c = style.Colors;
  const ImVec4 text = toVec4(theme.text);
  c[ImGuiCol_Text] = text;
  c[ImGuiCol_TextDisabled] = toVec4(theme.disabledText);
  c[ImGuiCol_WindowBg] = toVec4(theme.background);
  // Transparent, so a child shows whatever it lies on.
  c[ImGuiCol_ChildBg] = {0, 0, 0, 0};
  c[ImGuiCol_PopupBg] = toVec4(theme.card);
  c[ImGuiCol_Border] = toVec4(theme.divider);
  c[ImGuiCol_FrameBg] = toVec4(theme.input);
  // The same colour in all three states: input fields do not change their face on hover or press.
  c[ImGuiCol_FrameBgHovered] = toVec4(theme.input);
  c[ImGuiCol_FrameBgActive] = toVec4(theme.input);
  c[ImGuiCol_Button] = toVec4(theme.button);
  c[ImGuiCol_ButtonHovered] = toVec4(theme.hover);
  c[ImGuiCol_ButtonActive] = toVec4(theme.pressed);
  c[ImGuiCol_CheckMark] = toVec4(theme.primary);
  c[ImGuiCol_Header] = toVec4(theme.highlight);
  c[ImGuiCol_HeaderHovered] = toVec4(theme.hover);
  c[ImGuiCol_HeaderActive] = toVec4(theme.highlight);
  c[ImGuiCol_TextSelectedBg] = toVec4(theme.highlight);
  c[ImGuiCol_ScrollbarBg] = {0, 0, 0, 0};
  c[ImGuiCol_ScrollbarGrab] = toVec4(theme.hover);
  c[ImGuiCol_ScrollbarGrabHovered] = toVec4(theme.pressed);
  c[ImGuiCol_ScrollbarGrabActive] = toVec4(theme.pressed);
  c[ImGuiCol_Separator] = toVec4(theme.divider);
  c[ImGuiCol_SeparatorHovered] = toVec4(theme.primary);
  c[ImGuiCol_SeparatorActive] = toVec4(theme.primary);
  c[ImGuiCol_ModalWindowDimBg] = {0, 0, 0, 0.55f};
  c[ImGuiCol_NavHighlight] = toVec4(theme.primary);
  // Replaces the whole style, so changes made to it elsewhere are lost.
  ImGui::GetStyle() = style;
}

}  // namespace tessvane::ui
