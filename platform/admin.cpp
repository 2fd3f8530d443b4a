#include "platform/admin.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tessvane::platform {

bool decideAdmin(const AdminProbe& probe) {
  if (!probe.buildAdministratorsSid || !probe.buildAdministratorsSid()) return false;
  if (!probe.groupEnabledInToken) return false;
  const std::optional<bool> enabled = probe.groupEnabledInToken();
  return enabled.value_or(false);
}

#ifdef _WIN32

bool isAdmin() {
  // Large enough for any SID (SECURITY_MAX_SID_SIZE), so no second call is needed.
  alignas(SID) BYTE sidBuffer[SECURITY_MAX_SID_SIZE] = {};
  PSID sid = sidBuffer;
  return decideAdmin({
      [&] {
        DWORD size = sizeof sidBuffer;
        return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) != FALSE;
      },
      [&]() -> std::optional<bool> {
        // No explicit token: the calling thread's effective token. Under UAC an unelevated admin holds
        // the group for deny checks only, so the answer is false there, as it should be.
        BOOL member = FALSE;
        if (!CheckTokenMembership(nullptr, sid, &member)) return std::nullopt;
        return member != FALSE;
      },
  });
}

#else

bool isAdmin() {
  // On the host, root plays the part of an elevated administrator.
  return decideAdmin({[] { return true; }, []() -> std::optional<bool> { return geteuid() == 0; }});
}

#endif

}  // namespace tessvane::platform
