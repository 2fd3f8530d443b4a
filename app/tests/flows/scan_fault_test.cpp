// Scans of trees with faults in them (in memory, since the tests run as root, where permissions deny
// nothing): what cannot be read is logged once and the rest is still found; what vanishes during the
// walk is no failure at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/testing/harness.h"

namespace tessvane::app {
namespace {

using testing::AppHarness;

// Occurrences of `needle` in `text`.
std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// The panel just before the end-of-scan summary replaces it: what the user saw while the scan ran.
std::string panelBeforeTheSummary(AppHarness& app, const std::string& folder) {
  app.noteStatusAtWorkerReadings();
  app.scan(folder);
  return app.notedPanel.empty() ? std::string() : app.notedPanel.back();
}

TEST(ScanFaults, OneFolderInTenThatCannotBeListedIsLoggedOnceAndTheRestIsFound) {
  constexpr int kFolders = 60;
  AppHarness app;
  const std::string longName(250, 'n');
  std::vector<std::string> denied;
  std::vector<std::string> expected;
  for (int i = 0; i < kFolders; ++i) {
    const std::string folder = "C:\\scan\\d" + std::to_string(100 + i);
    app.fs.addFile(folder + "\\" + longName);
    app.fs.addFile(folder + "\\sub\\" + longName);
    if (i % 10 == 3) {
      app.fs.addFault(folder, platform::Fault::ListDenied);
      denied.push_back(folder);
    } else {
      expected.push_back(folder + "\\" + longName);
      expected.push_back(folder + "\\sub\\" + longName);
    }
  }

  const std::string panel = panelBeforeTheSummary(app, "C:\\scan");
  for (const auto& folder : denied) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(count(panel, "⚠ Cannot access: " + folder + " (error: open " + folder + ": Access is denied.)\n"), 1u);
  }
  EXPECT_EQ(count(panel, "⚠ Cannot access"), denied.size());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(app.listed(), expected);
  EXPECT_TRUE(app.state.resultsPanel.text().starts_with("=== Scan Summary ===\nTotal items found: " +
                                                        std::to_string(expected.size()) + "\n"));
}

TEST(ScanFaults, EntriesThatVanishDuringTheWalkAreNeitherFailuresNorFinds) {
  AppHarness app;
  const std::string longName(250, 'n');
  const std::vector<std::string> vanishing = {"C:\\scan\\a\\" + longName, "C:\\scan\\gone", "C:\\scan\\b\\sub"};
  app.fs.addFile("C:\\scan\\a\\" + longName);
  app.fs.addFile("C:\\scan\\b\\" + longName);
  app.fs.addFile("C:\\scan\\b\\sub\\" + longName);
  app.fs.addFile("C:\\scan\\gone\\" + longName);
  app.fs.addFile("C:\\scan\\z\\" + longName);
  for (const auto& path : vanishing) app.fs.addFault(path, platform::Fault::VanishOnList);

  const std::string panel = panelBeforeTheSummary(app, "C:\\scan");
  EXPECT_EQ(count(panel, "Cannot access"), 0u) << panel;
  EXPECT_EQ(app.listed(), (std::vector<std::string>{"C:\\scan\\b\\" + longName, "C:\\scan\\z\\" + longName}));
  for (const auto& path : vanishing) EXPECT_FALSE(app.fs.exists(path)) << path;
}

}  // namespace
}  // namespace tessvane::app
