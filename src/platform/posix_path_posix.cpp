/*
 * Fills a caller buffer with the narrow name, or with the converted wide name when the narrow one
 * is empty, then turns backslashes into slashes.
 */
#include "platform/posix_path.h"

#include <cstring>

#include "platform/encoding.h"

bool nativePath(const char* name, const WideChar* nameW, char* out, int outBytes) {
  if (outBytes <= 0) return false;
  // When both names are empty, the result is the empty string and the call still returns true.
  out[0] = 0;
  if (name && name[0]) {
    size_t n = strlen(name);
    if (n >= size_t(outBytes)) return false;
    memcpy(out, name, n + 1);
  } else if (nameW && nameW[0]) {
    if (!wideToAnsi(nameW, out, outBytes)) return false;
  }
  for (char* p = out; *p; p++)
    if (*p == '\\') *p = '/';
  return true;
}
