// Where each widget was drawn in the last frame, by its label, so that the GUI tests address widgets
// the way a person does: by what they read on screen.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/layout.h"

namespace tessvane::ui {

enum class WidgetKind { Label, Button, Entry, TextArea, List, Row, RowCheck, Tooltip, Banner, CardTitle, DialogButton, PickerItem, DialogText, TextRow };

struct WidgetRecord {
  std::string name;
  WidgetKind kind = WidgetKind::Label;
  Rect rect;
  bool enabled = true;
};

class WidgetRegistry {
 public:
  void beginFrame() { records_.clear(); }
  void record(std::string_view name, WidgetKind kind, const Rect& rect, bool enabled = true) {
    records_.push_back({std::string(name), kind, rect, enabled});
  }
  [[nodiscard]] const std::vector<WidgetRecord>& records() const { return records_; }
  // The topmost (last drawn) widget of that name, of that kind when one is given.
  [[nodiscard]] std::optional<WidgetRecord> find(std::string_view name,
                                                 std::optional<WidgetKind> kind = std::nullopt) const {
    for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
      if (it->name == name && (!kind || it->kind == *kind)) return *it;
    }
    return std::nullopt;
  }

 private:
  std::vector<WidgetRecord> records_;
};

}  // namespace tessvane::ui
