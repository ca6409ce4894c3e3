/*
 * Clamps, packs and parses the broken-down local times kept in archive headers: times are held to
 * 1980..2107, packed into the DOS form, and user-given stamps are checked field by field.
 */
#include "local_time.h"

#include <cctype>
#include <cstring>
#include <string>

LocalStamp clampToArchiveRange(const LocalStamp& t) {
  if (t.year < 1980) {
    // An earlier time becomes the start of 1980; the time fields stay 0, so midnight.
    LocalStamp first;
    first.year = 1980, first.month = 1, first.day = 1;
    return first;
  }
  if (t.year > 2107) {
    LocalStamp last;
    last.year = 2107, last.month = 12, last.day = 31, last.hour = 23, last.minute = 59, last.second = 59;
    return last;
  }
  return t;
}

uint32_t toDosTime(const LocalStamp& in) {
  LocalStamp t = clampToArchiveRange(in);
  // Example: 2024-03-15 13:45:31 gives a year field of 44 and a seconds field of 15, so odd
  // seconds round down.
  return uint32_t(t.year - 1980) << 25 | uint32_t(t.month) << 21 | uint32_t(t.day) << 16 | uint32_t(t.hour) << 11 |
         uint32_t(t.minute) << 5 | uint32_t(t.second / 2);
}

bool parseStamp(const char* text, LocalStamp& out) {
  std::string digits;
  for (const char* p = text; *p; p++) {
    if (std::isdigit(static_cast<unsigned char>(*p)))
      digits += *p;
    else if (!std::strchr("-:T ", *p))
      return false;
  }
  if (digits.size() != 8 && digits.size() != 12 && digits.size() != 14) return false;
  auto num = [&](size_t at, size_t n) { return std::stoi(digits.substr(at, n)); };
  LocalStamp t;
  t.year = num(0, 4), t.month = num(4, 2), t.day = num(6, 2);
  if (digits.size() >= 12) t.hour = num(8, 2), t.minute = num(10, 2);
  if (digits.size() == 14) t.second = num(12, 2);
  // February allows 29 days in every year, so a date such as 2023-02-29 is accepted.
  static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.year < 1980 || t.year > 2107 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > kDays[t.month - 1] ||
      t.hour > 23 || t.minute > 59 || t.second > 59)
    return false;
  out = t;
  return true;
}
