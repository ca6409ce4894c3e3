/*
 * Converts file times between UTC and local time through the Windows calls, splitting the 64-bit
 * value into the two 32-bit halves of FILETIME and joining them back; when a call fails, the input
 * is returned unchanged.
 */
#include <windows.h>

#include "platform/time_zone.h"

namespace {
FILETIME split(FileTime t) {
  FILETIME ft;
  ft.dwLowDateTime = DWORD(t);
  ft.dwHighDateTime = DWORD(t >> 32);
  return ft;
}
FileTime join(const FILETIME& ft) { return (FileTime(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }
}  // namespace

FileTime localFileTimeOf(FileTime utc) {
  FILETIME in = split(utc), out;
  if (!FileTimeToLocalFileTime(&in, &out)) return utc;
  return join(out);
}

FileTime utcFileTimeOf(FileTime local) {
  FILETIME in = split(local), out;
  if (!LocalFileTimeToFileTime(&in, &out)) return local;
  return join(out);
}
