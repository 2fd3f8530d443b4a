// A fresh folder under /tmp for a test on the host's file system, removed after it, and the two
// spellings of a path below it.
#pragma once

#include <stdlib.h>  // mkdtemp

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/host_path.h"

namespace tessvane::platform {

class HostTempFolder : public ::testing::Test {
 public:
  void SetUp() override {
    std::string pattern = "/tmp/tessvane-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }

  // `relative`, with forward slashes, as the host spells it and as the program does (Z:\...).
  [[nodiscard]] std::string host(const std::string& relative) const { return base_ + "/" + relative; }
  [[nodiscard]] std::string windows(const std::string& relative) const {
    std::string path = host::pathFromHost(base_);
    for (const char c : "\\" + relative) path.push_back(c == '/' ? '\\' : c);
    return path;
  }

  std::string base_;
};

}  // namespace tessvane::platform
