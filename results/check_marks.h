// Check-box state per path. A path may be present with false and may be one the filter hides. The
// number of checked paths is kept as marks change, so that the count label costs nothing per click
// however many paths were checked with "Select All".
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tessvane::results {

class CheckMarks {
 public:
  [[nodiscard]] bool isChecked(std::string_view path) const {
    const auto found = marks_.find(path);
    return found != marks_.end() && found->second;
  }

  void set(std::string_view path, bool checked) {
    auto found = marks_.find(path);
    if (found == marks_.end()) {
      marks_.emplace(std::string(path), checked);
      if (checked) ++checkedCount_;
      return;
    }
    if (found->second != checked) {
      found->second = checked;
      if (checked) {
        ++checkedCount_;
      } else {
        --checkedCount_;
      }
    }
  }

  // Room for `count` more paths, so that marking a whole list of them rehashes once, not every doubling.
  void reserveMore(std::size_t count) { marks_.reserve(marks_.size() + count); }

  void clear() {
    marks_.clear();
    checkedCount_ = 0;
  }

  [[nodiscard]] std::size_t checkedCount() const { return checkedCount_; }
  [[nodiscard]] std::size_t size() const { return marks_.size(); }

  // The checked paths in the map's own iteration order, which is no particular order.
  [[nodiscard]] std::vector<std::string> checkedList() const {
    std::vector<std::string> paths;
    paths.reserve(checkedCount_);
    for (const auto& [path, checked] : marks_) {
      if (checked) paths.push_back(path);
    }
    return paths;
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  std::unordered_map<std::string, bool, Hash, std::equal_to<>> marks_;
  std::size_t checkedCount_ = 0;
};

}  // namespace tessvane::results
