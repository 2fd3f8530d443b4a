// The content tree of a window: controls (ui/controls.h) placed by box, grid, border, card and split
// layouts. The tree is built once; each frame it is measured (minimum sizes, which the window never
// goes below) and drawn into the window's rectangle. Nodes refer to the controls, which the
// application owns and which must outlive the tree.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/controls.h"

namespace tessvane::ui {

struct Size {
  float width = 0;
  float height = 0;
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  [[nodiscard]] float right() const { return x + width; }
  [[nodiscard]] float bottom() const { return y + height; }
};

class DrawContext;
namespace access {
class Builder;
}

class Node {
 public:
  virtual ~Node() = default;
  // In pixels; a node that is not shown measures {0, 0}.
  [[nodiscard]] virtual Size minSize(const DrawContext& context) const = 0;
  virtual void draw(DrawContext& context, const Rect& rect) = 0;
  // Hidden nodes take no space and no spacing.
  [[nodiscard]] virtual bool shown() const { return true; }
  // Takes the height a vertical box has left over (text areas, lists, and boxes holding them).
  [[nodiscard]] virtual bool expands() const { return false; }
  // Adds what the node shows, as it was last drawn, to a screen reader's tree (ui/accessibility.h).
  virtual void describe(access::Builder& builder) { (void)builder; }
};

using NodePtr = std::unique_ptr<Node>;

// --- controls ---------------------------------------------------------------------------------
struct LabelOptions {
  // The full text width is the minimum width (never cut); otherwise the label is cut with "…".
  bool keepWholeText = false;
  // The window's status line: a screen reader announces its changes.
  bool status = false;
};
NodePtr label(const Label& label, LabelOptions options = {});
NodePtr button(Button& button);
NodePtr textEntry(TextEntry& entry);
// `name` identifies the area to the test driver; `spokenName` names it to a screen reader.
NodePtr textArea(TextArea& area, std::string name, std::string spokenName = {});
NodePtr progressBar(const ProgressBar& bar);
NodePtr checkList(CheckList& list, std::string name, std::string spokenName = {});
NodePtr banner(const Banner& banner);

// --- layouts ------------------------------------------------------------------------------------
NodePtr vbox(std::vector<NodePtr> children);
// Cells share the width equally; each row is as tall as its tallest cell.
NodePtr grid(int columns, std::vector<NodePtr> children);
// Any part may be null. The centre gets whatever the others leave.
NodePtr border(NodePtr top, NodePtr bottom, NodePtr left, NodePtr right, NodePtr centre);
NodePtr card(std::string title, std::string subtitle, NodePtr content);
// Side by side with a divider the user drags; `leadingShare` of the width goes left at first.
NodePtr horizontalSplit(NodePtr leading, NodePtr trailing, float leadingShare);

}  // namespace tessvane::ui
