#include "results/find_store.h"

#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>


namespace tessvane::results {

void retireFinds(app::WindowState& state) {
  std::lock_guard lock(state.findsMutex);
  // Moving a deque leaves its elements where they are, so the rows' views stay valid.
  state.retiredPaths.push_back(std::move(state.allPaths));
  state.allPaths.clear();
  state.pathItems.clear();
  state.findIndex.clear();
}

std::size_t addFind(app::WindowState& state, PathItem item) {
  std::lock_guard lock(state.findsMutex);
  state.allPaths.push_back(item.Path);
  state.findIndex.add(item.Path);
  state.pathItems.push_back(std::move(item));
  return state.allPaths.size();
}

void keepFinds(app::WindowState& state, const std::function<bool(std::string_view)>& keepPath) {
  state.visiblePaths.clear();
  std::lock_guard lock(state.findsMutex);

  std::vector<bool> keptPositions(state.allPaths.size());
  std::deque<std::string> keptPaths;
  for (std::size_t position = 0; position < state.allPaths.size(); ++position) {
    keptPositions[position] = keepPath(state.allPaths[position]);
    if (keptPositions[position]) keptPaths.push_back(std::move(state.allPaths[position]));
  }

  const std::unordered_set<std::string_view> stillListed(keptPaths.begin(), keptPaths.end());
  std::vector<bool> keptRecords(state.pathItems.size());
  std::vector<PathItem> keptItems;
  for (std::size_t record = 0; record < state.pathItems.size(); ++record) {
    keptRecords[record] = stillListed.contains(state.pathItems[record].Path);
    if (keptRecords[record]) keptItems.push_back(std::move(state.pathItems[record]));
  }

  state.findIndex.keep(keptPositions, keptRecords, keptItems);
  state.allPaths = std::move(keptPaths);
  state.pathItems = std::move(keptItems);
}

void clearFinds(app::WindowState& state) {
  state.visiblePaths.clear();
  std::lock_guard lock(state.findsMutex);
  state.allPaths.clear();
  state.pathItems.clear();
  state.findIndex.clear();
}

}  // namespace tessvane::results
