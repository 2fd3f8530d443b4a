// Check-box state per find, by the find's index in the store. A find may be one the filter hides: its
// mark stays. The number of checked finds is kept as marks change, so that the count label costs
// nothing per click however many finds were checked with "Select All".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessvane::results {

class CheckMarks {
 public:
  [[nodiscard]] bool isChecked(std::uint32_t id) const { return id < marks_.size() && marks_[id] != 0; }

  void set(std::uint32_t id, bool checked) {
    if (id >= marks_.size()) {
      if (!checked) return;
      marks_.resize(static_cast<std::size_t>(id) + 1, 0);
    }
    if ((marks_[id] != 0) == checked) return;
    marks_[id] = checked ? 1 : 0;
    if (checked) {
      ++checkedCount_;
    } else {
      --checkedCount_;
    }
  }

  void clear() {
    marks_.clear();
    checkedCount_ = 0;
  }

  [[nodiscard]] std::size_t checkedCount() const { return checkedCount_; }

  // The checked finds in the order of their indices: walk order.
  [[nodiscard]] std::vector<std::uint32_t> checkedList() const {
    std::vector<std::uint32_t> ids;
    ids.reserve(checkedCount_);
    for (std::size_t id = 0; id < marks_.size(); ++id) {
      if (marks_[id] != 0) ids.push_back(static_cast<std::uint32_t>(id));
    }
    return ids;
  }

 private:
  std::vector<std::uint8_t> marks_;
  std::size_t checkedCount_ = 0;
};

}  // namespace tessvane::results
