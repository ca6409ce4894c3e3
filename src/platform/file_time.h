#pragma once
#include <cstdint>

// A file time: 100-nanosecond units since 1 January 1601, UTC.
using FileTime = uint64_t;

// A broken-down local time. year 0 means that no time is set.
struct LocalTime {
  int32_t year = 0;
  int32_t month = 0;   // 1..12
  int32_t day = 0;     // 1..31
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t subSecond = 0;  // below a whole second, in 100-ns units
  int32_t dayOfWeek = 0;  // 0 is Sunday; filled only by fromFileTime
  int32_t dayOfYear = 0;  // 0 is 1 January; filled only by fromFileTime
};

// UTC file time <-> local time of the process. toFileTime(fromFileTime(t)) == t.
LocalTime fromFileTime(FileTime fileTime);
FileTime toFileTime(const LocalTime& localTime);
// 0 when year is 0, else toFileTime.
uint64_t toFileTimeValue(const LocalTime& localTime);

bool sameTime(const LocalTime& a, const LocalTime& b);
bool isLater(const LocalTime& a, const LocalTime& b);
bool isLaterOrSame(const LocalTime& a, const LocalTime& b);

// 32-bit DOS date and time (seconds in steps of 2, years 1980..2107).
uint32_t makeDosTime(const LocalTime& localTime);
LocalTime fromDosTime(uint32_t dosTime);

bool isLeapYear(int32_t year);
