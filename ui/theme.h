// The one dark theme of the program, in units that the monitor's content scale turns into pixels.
#pragma once

#include "ui/controls.h"

namespace tessvane::ui {

struct Theme {
  Rgb background{23, 23, 24};
  Rgb text{243, 243, 243};
  Rgb button{40, 41, 46};
  Rgb input{32, 32, 35};
  Rgb disabledText{57, 57, 58};
  Rgb placeholder{178, 178, 178};
  Rgb primary{41, 111, 246};
  // Not part of the fixed palette: shades derived for hover, press, cards, highlight and scrim.
  Rgb hover{52, 53, 60};
  Rgb pressed{62, 64, 72};
  Rgb card{30, 30, 32};
  Rgb highlight{41, 63, 110};
  Rgb divider{48, 48, 52};
  // The keyboard focus outline: at least 3:1 against every face a focusable control has and against
  // the window and the cards it lies on.
  Rgb focusRing{243, 243, 243};

  float textSize = 14;
  float titleSize = 24;
  float spacing = 4;
  float innerPadding = 8;
  float iconSize = 20;
  float dialogIconSize = 48;
  float scrollBarSize = 12;
  float scale = 1;

  [[nodiscard]] float px(float units) const { return units * scale; }
};

// The contrast of two colours as WCAG defines it, from 1 (the same) to 21 (black on white).
[[nodiscard]] double contrastRatio(Rgb a, Rgb b);
// Of a light and a dark ink, the one that reads better on `fill`.
[[nodiscard]] Rgb readableInk(Rgb fill, Rgb light, Rgb dark);

// Sets Dear ImGui's style from the theme (colours, paddings, rounding), scaled.
void applyTheme(const Theme& theme);

}  // namespace tessvane::ui
