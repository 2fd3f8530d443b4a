// Finds placed straight into a harness's state, as a scan would leave them before its hand-over.
#pragma once

#include <vector>

#include "app/testing/harness.h"
#include "platform/text.h"
#include "results/find_store.h"
#include "results/path_item.h"

namespace tessvane::results {

inline PathItem file(std::string path, std::int64_t size = 0) {
  const auto length = static_cast<std::int64_t>(text::utf16Length(path));
  return PathItem{std::move(path), length, false, size, false, {}};
}
inline PathItem lockedFile(std::string path, std::string lockError) {
  PathItem item = file(std::move(path));
  item.Locked = true;
  item.LockError = std::move(lockError);
  return item;
}
inline PathItem directory(std::string path, std::int64_t size = 0) {
  PathItem item = file(std::move(path), size);
  item.IsDir = true;
  return item;
}

// Adds the finds in walk order and runs the end-of-scan refresh.
inline void seedFinds(testing::AppHarness& app, const std::vector<PathItem>& walkOrder) {
  for (const auto& item : walkOrder) app.state.finds.append(item);
  app.state.refreshResults(true);
}

}  // namespace tessvane::results
