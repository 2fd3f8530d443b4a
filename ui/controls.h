// Controls as plain state. The application owns them and changes them from its actions; the drawing
// code (ui/draw_*.cpp) renders them each frame and reports input through their callbacks. Nothing here
// calls ImGui, so the application's behaviour can be tested without a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessvane::ui {

enum class Icon { None, Search, Cancel, Delete, Warning, Check, Info, Error, Question, Folder, File };
enum class Align { Leading, Center, Trailing };

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

// How a path drawn in too little room is cut (ui/path_cut.h): the beginning gives way first, at whole
// names, and the name and whatever is to be kept in sight stay.
struct PathCutHints {
  // The bytes before this (a row's marks and "[N chars] ") are always shown; the path follows them.
  std::size_t pathBegin = 0;
  // Bytes to keep in sight, such as the filter's match; none when empty.
  std::size_t keepBegin = 0;
  std::size_t keepEnd = 0;

  friend bool operator==(const PathCutHints&, const PathCutHints&) = default;
};

struct Label {
  std::string text;
  Align align = Align::Leading;
  // A path: too wide, it is cut as a path (its name kept) rather than at its end, and the pointer
  // resting on it shows the whole text.
  bool isPath = false;
};

struct Button {
  std::string text;
  Icon icon = Icon::None;
  bool enabled = true;
  bool emphasised = false;
  std::function<void()> onPress;

  void enable() { enabled = true; }
  void disable() { enabled = false; }
  // What a click does: nothing while disabled.
  void press() {
    if (enabled && onPress) onPress();
  }
};

struct TextEntry {
  std::string placeholder;
  std::function<void(const std::string&)> onChanged;
  // The window's search field: Ctrl+F takes the keyboard to it and Esc in it empties it.
  bool isSearchField = false;

  [[nodiscard]] const std::string& text() const { return text_; }
  // Every change, typed or set, reaches onChanged.
  void setText(std::string text) {
    text_ = std::move(text);
    if (onChanged) onChanged(text_);
  }

 private:
  std::string text_;
};

// Read-only multi-line text. Appends only extend the text, so the drawing code can lay out just the
// added part; `revision` tells it whether anything changed, `replacements` whether the old layout is
// void.
class TextArea {
 public:
  std::string placeholder;

  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] std::uint64_t revision() const { return revision_; }
  [[nodiscard]] std::uint64_t replacements() const { return replacements_; }

  void setText(std::string text) {
    text_ = std::move(text);
    ++revision_;
    ++replacements_;
  }
  void append(std::string_view more) {
    text_.append(more);
    ++revision_;
  }

 private:
  std::string text_;
  std::uint64_t revision_ = 0;
  std::uint64_t replacements_ = 0;
};

// Indeterminate: it only runs (animated and shown) or stops (hidden).
struct ProgressBar {
  bool running = false;
  void start() { running = true; }
  void stop() { running = false; }
};

// A virtual list of rows made of a check box and a one-line label; rows are fetched through
// `updateRow` only for what is on screen.
class CheckList {
 public:
  struct Row {
    std::string label;
    bool checked = false;
    std::function<void(bool)> onCheckedChanged;  // bound by updateRow; the user toggling the box calls it
    // The label holds a path: where it may be cut when the row is too narrow for it.
    PathCutHints cut;
    // What a screen reader reads as the row's name, when it is not the label (a path without the
    // marks the label puts before it).
    std::string spokenLabel{};
  };

  std::function<std::size_t()> rowCount;
  std::function<void(std::ptrdiff_t index, Row& row)> updateRow;
  std::function<void(std::ptrdiff_t index)> onHighlighted;
  std::function<void(std::ptrdiff_t index)> onUnhighlighted;
  // The tooltip of a row: its whole text, line breaks kept, never cut. Fetched only for the row the
  // pointer rests on or the keyboard moved to.
  std::function<std::string(std::ptrdiff_t index)> rowDetails;
  // Ctrl+C while the list has the keyboard.
  std::function<void()> onCopy;

  [[nodiscard]] std::optional<std::size_t> highlighted() const { return highlighted_; }
  [[nodiscard]] std::uint64_t revision() const { return revision_; }

  // Rows must be fetched again (their count or content changed).
  void refresh() { ++revision_; }

  // The user highlighting a row; highlighting the row that already is reports nothing.
  void highlight(std::size_t index) {
    if (highlighted_ == index) return;
    if (highlighted_ && onUnhighlighted) onUnhighlighted(static_cast<std::ptrdiff_t>(*highlighted_));
    highlighted_ = index;
    if (onHighlighted) onHighlighted(static_cast<std::ptrdiff_t>(index));
  }
  // Removes the highlight, reporting it like the toolkit reports any unhighlight.
  void unhighlight() {
    if (!highlighted_) return;
    const auto old = *highlighted_;
    highlighted_.reset();
    if (onUnhighlighted) onUnhighlighted(static_cast<std::ptrdiff_t>(old));
  }

 private:
  std::optional<std::size_t> highlighted_;
  std::uint64_t revision_ = 0;
};

// A coloured strip with one centred label that is never wrapped or cut; its text width counts toward
// the window's minimum width while it is visible.
struct Banner {
  Rgb fill;
  float minHeight = 32.0f;
  Label label{{}, Align::Center};
  bool visible = true;
};

}  // namespace tessvane::ui
