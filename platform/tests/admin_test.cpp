#include "platform/admin.h"

#include <gtest/gtest.h>

namespace tessvane::platform {
namespace {

struct AdminCase {
  const char* name;
  bool sidBuilt;
  std::optional<bool> membership;
  bool expected;
};

TEST(DecideAdmin, OnlyAnEnabledMembershipGrantsDeletion) {
  // The row without a SID still offers a membership of true, so its false result can come only
  // from the failed SID.
  const AdminCase cases[] = {
      {"member", true, true, true},
      {"not a member", true, false, false},
      {"SID cannot be built", false, true, false},
      {"membership test fails", true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int membershipCalls = 0;
    const bool admin = decideAdmin({[&] { return c.sidBuilt; },
                                    [&] {
                                      ++membershipCalls;
                                      return c.membership;
                                    }});
    EXPECT_EQ(admin, c.expected);
    // Without a SID there is nothing to test the token against.
    if (!c.sidBuilt) {
      EXPECT_EQ(membershipCalls, 0);
    }
  }
}

TEST(DecideAdmin, MissingProbesReadAsNotAdmin) {
  EXPECT_FALSE(decideAdmin({}));
  // The SID probe succeeds here, so the refusal must come from the empty membership probe.
  EXPECT_FALSE(decideAdmin({[] { return true; }, {}}));
}

}  // namespace
}  // namespace tessvane::platform
