#include <cstdint>
#include <cstdlib>
#include <cstring>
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

namespace {
// Whether TZ still names the zone it named at the last call (a program may change it).
bool sameZoneAsBefore() {
  static char last[128] = "\x01";  // never a real value: the first call always converts
  const char* zone = getenv("TZ");
  if (!zone) zone = "";
  if (std::strncmp(zone, last, sizeof last) == 0) return true;
  std::strncpy(last, zone, sizeof last - 1);
  last[sizeof last - 1] = 0;
  return false;
}

}  // namespace

// mktime reads the zone file again on every call, and an extraction converts the times of
// thousands of files, mostly of few distinct hours: the offset of the last local hour is kept
// (offsets change only on whole local hours). Extraction runs on one thread.
FileTime utcFileTimeOf(FileTime local) {
  static int64_t lastHour = INT64_MIN, lastOffset = 0;
  time_t asIfUtc = time_t(floorDiv(int64_t(local), kUnitsPerSecond) - kSecondsFrom1601To1970);
  const int64_t hour = floorDiv(int64_t(asIfUtc), 3600);
  if (!sameZoneAsBefore() || hour != lastHour) {
    tm parts;
    if (!gmtime_r(&asIfUtc, &parts)) return local;
    parts.tm_isdst = -1;
    time_t instant = mktime(&parts);
    lastOffset = int64_t(asIfUtc - instant);
    lastHour = hour;
  }
  return FileTime(int64_t(local) - lastOffset * kUnitsPerSecond);
}
