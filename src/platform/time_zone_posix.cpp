#include <ctime>

#include "platform/time_zone.h"

// Local time follows the TZ of the process, with the offset that applied at the instant itself
// (daylight saving included). A local time inside the hour repeated when clocks go back maps to
// the instant mktime chooses.
namespace {
constexpr int64_t kUnitsPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

FileTime localFileTimeOf(FileTime utc) {
  time_t seconds = time_t(floorDiv(int64_t(utc), kUnitsPerSecond) - kSecondsFrom1601To1970);
  tm parts;
  if (!localtime_r(&seconds, &parts)) return utc;
  return FileTime(int64_t(utc) + int64_t(parts.tm_gmtoff) * kUnitsPerSecond);
}

FileTime utcFileTimeOf(FileTime local) {
  time_t asIfUtc = time_t(floorDiv(int64_t(local), kUnitsPerSecond) - kSecondsFrom1601To1970);
  tm parts;
  if (!gmtime_r(&asIfUtc, &parts)) return local;
  parts.tm_isdst = -1;
  time_t instant = mktime(&parts);
  return FileTime(int64_t(local) - int64_t(asIfUtc - instant) * kUnitsPerSecond);
}
