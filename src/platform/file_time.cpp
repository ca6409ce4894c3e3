/*
 * Converts between UTC file times, broken-down local times and DOS date-time words. Dates pass
 * through whole days counted from 1970 in the proleptic Gregorian calendar, moved to the 1601
 * epoch by kDaysFrom1601To1970; the local-time shift is left to localFileTimeOf and utcFileTimeOf.
 * fromFileTime splits a time into fields and recovers the part below a second by rebuilding the
 * whole seconds with fileTimeFromFields, and toFileTime adds that part back.
 */
#include "platform/file_time.h"

#include "platform/time_zone.h"

namespace {
constexpr int64_t kUnitsPerSecond = 10000000;
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kDaysFrom1601To1970 = 134774;
const int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March so the leap day ends a year, and 400-year eras of 146097 days
  // (400*365+97) keep the arithmetic exact for negative years. For 1970-01-01, y becomes 1969, era
  // 4, yoe 369, doy 306 and doe 135080, and 4*146097+135080-719468 gives 0.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of daysFromCivil: z days since 1970-01-01 become a year, a month 1..12 and a day 1..31.
void civilFromDays(int64_t z, int32_t* year, int32_t* month, int32_t* day) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  *year = int32_t(yoe + era * 400 + (m <= 2));
  *month = int32_t(m);
  *day = int32_t(d);
}

// A file time from the whole-second fields (milliseconds zero); 0 for a date a file time cannot
// hold or a field out of its range.
FileTime fileTimeFromFields(const LocalTime& t) {
  if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.day < 1 || t.hour < 0 ||
      t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59)
    return 0;
  // February gains a day in leap years; a day past the month's end gives 0.
  int32_t monthDays = kMonthDays[t.month - 1] + (t.month == 2 && isLeapYear(t.year) ? 1 : 0);
  if (t.day > monthDays) return 0;
  int64_t days = daysFromCivil(t.year, t.month, t.day) + kDaysFrom1601To1970;
  int64_t seconds = days * kSecondsPerDay + t.hour * 3600 + t.minute * 60 + t.second;
  return FileTime(seconds * kUnitsPerSecond);
}
}  // namespace

bool isLeapYear(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

LocalTime fromFileTime(FileTime fileTime) {
  FileTime local = localFileTimeOf(fileTime);
  // The local time is split into whole days and the second within the day.
  uint64_t seconds = local / kUnitsPerSecond;
  uint64_t days = seconds / kSecondsPerDay;
  uint64_t secondOfDay = seconds % kSecondsPerDay;
  LocalTime t;
  civilFromDays(int64_t(days) - kDaysFrom1601To1970, &t.year, &t.month, &t.day);
  t.hour = int32_t(secondOfDay / 3600);
  t.minute = int32_t(secondOfDay / 60 % 60);
  t.second = int32_t(secondOfDay % 60);
  t.dayOfWeek = int32_t((days + 1) % 7);  // 1 January 1601 was a Monday
  // dayOfYear sums the days of earlier months, plus one after February in a leap year.
  t.dayOfYear = t.day - 1;
  for (int m = 1; m < t.month; m++) t.dayOfYear += kMonthDays[m - 1];
  if (t.month > 2 && isLeapYear(t.year)) t.dayOfYear++;
  // The rebuilt value holds only whole seconds, so the difference is local modulo ten million; it
  // stays below 2^32, so the 32-bit subtraction gives it exactly.
  FileTime rebuilt = fileTimeFromFields(t);
  t.subSecond = int32_t(uint32_t(local) - uint32_t(rebuilt));
  return t;
}

FileTime toFileTime(const LocalTime& localTime) {
  FileTime local = fileTimeFromFields(localTime) + uint32_t(localTime.subSecond);  // carries into the high half
  return utcFileTimeOf(local);
}

// An unset time (year 0) compares as the earliest value.
uint64_t toFileTimeValue(const LocalTime& localTime) { return localTime.year == 0 ? 0 : toFileTime(localTime); }

// Compares only the calendar and clock fields; dayOfWeek and dayOfYear are ignored.
bool sameTime(const LocalTime& a, const LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.subSecond == b.subSecond;
}

bool isLater(const LocalTime& a, const LocalTime& b) {
  // Signed high halves, unsigned low halves: the same order as signed 64-bit values.
  return int64_t(toFileTimeValue(a)) > int64_t(toFileTimeValue(b));
}

bool isLaterOrSame(const LocalTime& a, const LocalTime& b) { return isLater(a, b) || sameTime(a, b); }

// Packs the year minus 1980 in the top 7 bits, then the month (4 bits), day (5), hour (5), minute
// (6) and halved seconds (5); 1980-01-01 00:00:00 gives 0x210000.
uint32_t makeDosTime(const LocalTime& t) {
  return (uint32_t(t.year - 1980) << 25) | (uint32_t(t.month) << 21) | (uint32_t(t.day) << 16) |
         (uint32_t(t.hour) << 11) | (uint32_t(t.minute) << 5) | uint32_t(t.second / 2);
}

// Reverses makeDosTime; seconds come back even, since the word holds them halved, and subSecond is
// 0.
LocalTime fromDosTime(uint32_t dosTime) {
  LocalTime t;
  t.second = int32_t(dosTime & 0x1F) * 2;
  t.minute = int32_t((dosTime >> 5) & 0x3F);
  t.hour = int32_t((dosTime >> 11) & 0x1F);
  t.day = int32_t((dosTime >> 16) & 0x1F);
  t.month = int32_t((dosTime >> 21) & 0x0F);
  t.year = int32_t(dosTime >> 25) + 1980;
  t.subSecond = 0;
  return t;
}
