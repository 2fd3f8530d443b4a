// The native calls the Windows backend makes for everything it does through handles, behind one small
// interface, so that tests can stand between the backend and the system and produce what Wine cannot
// (a deletion still pending, a listing that starts with "no such file", a file system without some
// information class, a system that opens a link's target where the link itself was asked for).
// Windows builds only.
#pragma once

#include <windows.h>
#include <winternl.h>

namespace tessvane::platform {

class NtLayer {
 public:
  virtual ~NtLayer() = default;
  virtual NTSTATUS createFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK io,
                              ULONG share, ULONG disposition, ULONG options) = 0;
  virtual NTSTATUS queryDirectory(HANDLE directory, PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
                                  FILE_INFORMATION_CLASS informationClass, BOOLEAN returnSingleEntry,
                                  PUNICODE_STRING fileName, BOOLEAN restartScan) = 0;
  virtual NTSTATUS queryInformation(HANDLE handle, PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
                                    FILE_INFORMATION_CLASS informationClass) = 0;
  virtual NTSTATUS setInformation(HANDLE handle, PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
                                  FILE_INFORMATION_CLASS informationClass) = 0;
};

// The calls as ntdll makes them.
NtLayer& systemNtLayer();

// Whether the process runs under Wine, whose NtCreateFile opens what a host symbolic link points to
// even when the link itself is asked for.
[[nodiscard]] bool runningUnderWine();

}  // namespace tessvane::platform
