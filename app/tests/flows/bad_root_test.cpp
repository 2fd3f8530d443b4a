// "Scan Folder" with every odd thing a folder text can be, over the in-memory file system and (on POSIX)
// the host's real one: each either scans what it names or answers with its dialog, and a refused root
// leaves the window exactly as the previous scan left it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/testing/harness.h"
#include "app/testing/worlds.h"
#include "platform/text.h"
#include "platform/walk_path.h"
#include "results/unicode_text.h"

namespace tessvane::app {
namespace {

using testing::information;
using testing::WindowHarness;
using testing::World;
using testing::WorldKind;

// Names below the scanned folder: a short file, and a file whose path passes MAX_PATH in any of the
// worlds' folders, written with letters outside ASCII so that bytes and UTF-16 units differ.
const std::string kDeepFile = [] {
  std::string relative;
  for (int i = 0; i < 4; ++i) relative += std::string(60, 'd') + "\\";
  return relative + "f\xC3\xA9.txt";
}();
const std::string kNonAscii = "donn\xC3\xA9" "es\\\xE9\xA1\xB9\xE7\x9B\xAE";  // données\项目

class BadRoot : public ::testing::TestWithParam<WorldKind> {};


TEST_P(BadRoot, EachFolderTextScansWhatItNamesOrIsRefusedWithItsDialogAndNothingChanges) {
  const std::unique_ptr<World> world = GetParam().make();
  world->makeFile("scan\\plain.txt");
  world->makeFile("scan\\" + kDeepFile);
  world->makeFile(kNonAscii + "\\" + kDeepFile);
  const std::string scan = world->at("scan");
  const std::string deep = world->at("scan\\" + kDeepFile);
  std::string forward = scan;
  std::replace(forward.begin(), forward.end(), '\\', '/');

  struct Case {
    std::string name;
    std::string folder;
    std::optional<testing::ShownDialog> refusal;  // none: the scan runs
    std::string find;                              // for a scan that runs: one find it must list
  };
  const auto cannotAccess = [&world](const std::string& path) {
    const auto attributes = world->fs().attributes(path, platform::LinkPolicy::Follow);
    return testing::error("cannot access folder: " + (attributes.ok() ? std::string("(reachable)") : attributes.error().text));
  };
  const std::vector<Case> cases = {
      {"surrounding white space", " \t" + scan + " \xE3\x80\x80", std::nullopt, deep},
      {"trailing backslash", scan + "\\", std::nullopt, deep},
      {"forward slashes and a trailing one, as a picker writes them", forward + "/", std::nullopt, deep},
      {"letters outside ASCII", world->at(kNonAscii), std::nullopt, world->at(kNonAscii + "\\" + kDeepFile)},
      {"extended form", "\\\\?\\" + scan, std::nullopt, "\\\\?\\" + deep},
      {"device form", "\\\\.\\" + scan, std::nullopt, "\\\\.\\" + deep},
      {"a file", world->at("scan\\plain.txt"), information("Invalid Folder", "That path is not a directory."), ""},
      {"a missing folder", world->at("missing"), cannotAccess(world->at("missing")), ""},
      {"a path through a file", world->at("scan\\plain.txt\\below"), cannotAccess(world->at("scan\\plain.txt\\below")), ""},
      {"a missing UNC share", "\\\\no-such-server\\share\\dir", cannotAccess("\\\\no-such-server\\share\\dir"), ""},
      {"a device that is no folder", "\\\\.\\PhysicalDrive0", cannotAccess("\\\\.\\PhysicalDrive0"), ""},
      {"only white space", " \t ", information("Missing Folder", "Please choose a folder first."), ""},
  };

  WindowHarness window(world->fs());
  window.scan(scan);
  ASSERT_FALSE(window.listed().empty());
  window.checkAll();
  window.state.filterEntry.setText("f");

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + ": \"" + c.folder + "\"");
    const testing::WindowSnapshot before = testing::snapshotOf(window.state);
    const std::size_t dialogsBefore = window.dialogs.shown.size();
    window.scan(c.folder);
    if (c.refusal) {
      ASSERT_EQ(window.dialogs.shown.size(), dialogsBefore + 1);
      EXPECT_EQ(window.dialogs.last(), *c.refusal);
      EXPECT_EQ(testing::snapshotOf(window.state), before);
      continue;
    }
    EXPECT_EQ(window.dialogs.shown.size(), dialogsBefore) << window.dialogs.last().message;
    EXPECT_EQ(window.state.scanRoot, results::trimWhiteSpace(c.folder));
    const std::vector<std::string> listed = window.listed();
    EXPECT_NE(std::find(listed.begin(), listed.end(), c.find), listed.end());
    // Every find lies in the scanned tree, written below the root as the walk writes it.
    std::string prefix = platform::joinWalkPath(window.state.scanRoot, "x");
    prefix.pop_back();
    for (const auto& path : listed) EXPECT_TRUE(path == window.state.scanRoot || path.starts_with(prefix)) << path;
    EXPECT_TRUE(window.state.resultsPanel.text().starts_with("=== Scan Summary ===\n")) << window.state.resultsPanel.text();
    EXPECT_EQ(window.state.resultsPanel.text().find("Cannot access"), std::string::npos);
    EXPECT_EQ(window.state.statusLabel.text, "Ready");
    EXPECT_TRUE(window.state.scanButton.enabled);
    for (const auto& item : window.state.finds.records()) {
      EXPECT_EQ(item.Length, static_cast<std::int64_t>(text::utf16Length(item.Path))) << item.Path;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Worlds, BadRoot, ::testing::ValuesIn(testing::worldKinds()),
                         [](const ::testing::TestParamInfo<WorldKind>& kind) { return kind.param.name; });

}  // namespace
}  // namespace tessvane::app
