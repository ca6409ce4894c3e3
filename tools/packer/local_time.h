#pragma once
#include <cstdint>

// A broken-down local time as archive headers keep it; year 0 means that no time is set.
struct LocalStamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  uint32_t subSecond = 0;  // 100-nanosecond units below the second
  bool isSet() const { return year != 0; }
};

// The DOS form (two-second steps); times outside 1980..2107 are clamped to that range.
uint32_t toDosTime(const LocalStamp& t);
// The same time clamped to what the DOS form and the extended field can hold.
LocalStamp clampToArchiveRange(const LocalStamp& t);
// Parses YYYYMMDD[HHMM[SS]] (separators "-", ":", "T", " " allowed); false when malformed.
bool parseStamp(const char* text, LocalStamp& out);
