// A path typed in a POSIX shell names what the host says it names: ".." after a symbolic link is the
// parent of the link's target there, not the folder the link sits in, so such a path is refused instead
// of being read by Windows' rule onto another folder (one that would then be scanned and emptied).
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/host_file_system.h"
#include "platform/host_path.h"

namespace tessvane::platform {
namespace {

// A scratch folder under /tmp, removed with everything in it (links removed, never followed).
class Scratch {
 public:
  Scratch() {
    std::string pattern = "/tmp/tessvane-argument-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    base_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  [[nodiscard]] std::string host(std::string_view relative) const { return base_ + "/" + std::string(relative); }
  [[nodiscard]] std::string windows(std::string_view relative) const {
    return host::pathFromHost(base_) + "\\" + std::string(relative);
  }
  void makeDirectory(std::string_view relative) const { std::filesystem::create_directories(host(relative)); }
  void makeFile(std::string_view relative) const { std::ofstream(host(relative)) << "data"; }
  void makeLink(std::string_view relative, std::string_view targetRelative) const {
    std::filesystem::create_directory_symlink(host(targetRelative), host(relative));
  }

 private:
  std::string base_;
};

TEST(HostArgument, DotsAreResolvedAsTheHostResolvesThemOrRefused) {
  Scratch tree;
  tree.makeDirectory("x/real/sub");
  tree.makeDirectory("elsewhere/inside");
  tree.makeFile("x/file");
  tree.makeLink("x/link", "elsewhere/inside");
  tree.makeLink("x/real/uplink", "x");

  const struct {
    const char* name;
    std::string argument;
    std::string expected;  // empty: refused
  } cases[] = {
      {"a plain folder", tree.host("x/real"), tree.windows("x\\real")},
      {"dots inside real folders", tree.host("x/real/sub/.././/sub/.."), tree.windows("x\\real")},
      {"a final link is kept, not resolved", tree.host("x/link"), tree.windows("x\\link")},
      {"below a link, without dots", tree.host("x/link/more"), tree.windows("x\\link\\more")},
      {"the root's parent is the root", "/../..", "Z:\\"},
      {"'..' after a link", tree.host("x/link/.."), ""},
      {"'..' after a link, later in the path", tree.host("x/real/uplink/../sub"), ""},
      {"'..' after a file", tree.host("x/file/.."), ""},
      {"'..' after nothing", tree.host("x/missing/.."), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::string> resolved = windowsPathOfHostArgument(c.argument);
    if (c.expected.empty()) {
      EXPECT_FALSE(resolved.ok()) << resolved.value();
    } else {
      ASSERT_TRUE(resolved.ok()) << resolved.error().text;
      EXPECT_EQ(*resolved, c.expected);
    }
  }
  const Result<std::string> refused = windowsPathOfHostArgument(tree.host("x/link/.."));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().text.find("follows the symbolic link " + tree.host("x/link")), std::string::npos)
      << refused.error().text;
}

TEST(HostArgument, ARelativePathStartsFromTheCurrentFolder) {
  Scratch tree;
  tree.makeDirectory("x/real");
  tree.makeLink("x/link", "x/real");
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(tree.host("x").c_str()), 0);
  const Result<std::string> plain = windowsPathOfHostArgument("real/../real");
  const Result<std::string> afterLink = windowsPathOfHostArgument("link/..");
  ASSERT_EQ(::chdir(previous), 0);
  ASSERT_TRUE(plain.ok()) << plain.error().text;
  EXPECT_EQ(*plain, tree.windows("x\\real"));
  EXPECT_FALSE(afterLink.ok());
}

}  // namespace
}  // namespace tessvane::platform
