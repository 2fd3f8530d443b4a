// Whether this process may delete: membership of the enabled built-in Administrators group.
#pragma once

#include <functional>
#include <optional>

namespace tessvane::platform {

// Never fails: anything that goes wrong reads as "not an administrator", so the window falls back to
// view-only instead of offering deletion it may not be able to carry out.
[[nodiscard]] bool isAdmin();

// The decision itself, over the two security calls, so that their failures can be tested anywhere.
// `buildAdministratorsSid` answers whether the group's identifier could be built; `groupEnabledInToken`
// answers the membership test, or nothing when the test itself failed.
struct AdminProbe {
  std::function<bool()> buildAdministratorsSid;
  std::function<std::optional<bool>()> groupEnabledInToken;
};
[[nodiscard]] bool decideAdmin(const AdminProbe& probe);

}  // namespace tessvane::platform
