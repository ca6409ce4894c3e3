/*
 * Applies a stored self-relative security descriptor to a file. Its owner, group and list offsets
 * are first checked against the stored size. Then the security and restore privileges are enabled
 * once per process. The owner, group and DACL are set, and the SACL too, but only when
 * SeSecurityPrivilege was granted. The wide name is used when it is present.
 */
#include <windows.h>

#include "extract/extra_info.h"

namespace {
// The privileges are tried once per process, even if that attempt failed.
bool privilegesDone = false;
bool saclAllowed = false;

bool enableOne(HANDLE token, const char* privilege) {
  TOKEN_PRIVILEGES tp = {};
  if (!LookupPrivilegeValueA(nullptr, privilege, &tp.Privileges[0].Luid)) return false;
  tp.PrivilegeCount = 1;
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // A partial assignment succeeds with ERROR_NOT_ALL_ASSIGNED: only a clean success counts.
  return AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr) && GetLastError() == 0;
}

void enablePrivileges() {
  if (privilegesDone) return;
  privilegesDone = true;
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return;
  saclAllowed = enableOne(token, "SeSecurityPrivilege");
  // Whether the restore privilege was granted is not recorded; the system's answer to
  // SetFileSecurity decides.
  enableOne(token, "SeRestorePrivilege");
  CloseHandle(token);
}
// A self-relative descriptor whose owner, group and lists all lie inside the stored bytes, so
// that the system never reads past them.
bool descriptorFits(const uint8_t* d, size_t size) {
  // The 20-byte header holds revision, padding, control bits (bytes 2–3) and four 32-bit offsets:
  // owner, group, SACL and DACL.
  if (size < 20 || !((d[2] | (d[3] << 8)) & SE_SELF_RELATIVE)) return false;
  for (int field = 0; field < 4; field++) {
    const uint8_t* p = d + 4 + 4 * field;
    size_t offset = size_t(p[0]) | size_t(p[1]) << 8 | size_t(p[2]) << 16 | size_t(p[3]) << 24;
    // Offset 0 means that part is absent.
    if (offset == 0) continue;
    // At least 8 bytes must follow the offset, so the length fields read next exist.
    if (offset >= size || size - offset < 8) return false;
    // Owner and group are SIDs of 8 + 4 × sub-authority count bytes; 2 sub-authorities need 16.
    // The lists hold their own 16-bit size in bytes 2–3.
    size_t need = field < 2 ? 8 + 4 * size_t(d[offset + 1]) : size_t(d[offset + 2] | (d[offset + 3] << 8));
    if (need > size - offset) return false;
  }
  return true;
}
}  // namespace

bool applySecurityDescriptor(const char* name, const WideChar* nameW, const uint8_t* descriptor, size_t size) {
  if (!descriptorFits(descriptor, size)) return false;
  enablePrivileges();
  SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  if (saclAllowed) what |= SACL_SECURITY_INFORMATION;
  PSECURITY_DESCRIPTOR sd = const_cast<uint8_t*>(descriptor);
  // The wide name is used whenever it is non-empty.
  if (nameW && nameW[0]) return SetFileSecurityW(reinterpret_cast<LPCWSTR>(nameW), what, sd) != 0;
  return SetFileSecurityA(name, what, sd) != 0;
}
