// The one way a fuzz target reports a broken invariant: say which, show the input, and abort so that
// libFuzzer keeps the input as a crash artifact.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tessvane::fuzz {

inline void require(bool holds, const char* invariant, std::string_view input = {}) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\ninput: \"%.*s\"\n", invariant, static_cast<int>(input.size()),
               input.data());
  std::abort();
}

inline bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace tessvane::fuzz
