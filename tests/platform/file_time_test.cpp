/*
 * Tests conversions among LocalTime, the 100-ns FileTime count and the packed DOS form, along with
 * day of year, weekday and comparisons. Local times follow the process time zone, so on POSIX some
 * checks run under fixed TZ settings that ScopedTimeZone applies and then restores.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/file_time.h"

namespace {
LocalTime makeTime(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
  LocalTime t;
  t.year = year, t.month = month, t.day = day, t.hour = hour, t.minute = minute, t.second = second;
  return t;
}

#ifndef _WIN32
// Runs the test body under another time zone of the process.
class ScopedTimeZone {
 public:
  // Saves any TZ value, sets the new one and calls tzset so the C library rereads the zone. The
  // destructor restores or removes TZ and rereads it again.
  explicit ScopedTimeZone(const char* zone) {
    const char* old = getenv("TZ");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadOld_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool hadOld_;
  std::string old_;
};
#endif

// Instants across five centuries, with odd 100-ns parts. Where clocks go back, one local time
// names two instants; such a time must at least give back the same local time.
void expectFileTimeRoundTrips() {
  const int64_t start = 116444736000000000ll;  // 1970-01-01
  const int64_t step = 25925923333333ll;        // about 30 days
  for (int i = -3000; i < 3000; i++) {
    // C++ % keeps the dividend's sign, so adding 10000000 before the second % keeps the fraction
    // within 0..9999999: for i = -1, -1234567 becomes 8765433.
    int64_t fraction = ((int64_t(i) * 1234567) % 10000000 + 10000000) % 10000000;
    FileTime t = FileTime(start + int64_t(i) * step + fraction);
    LocalTime local = fromFileTime(t);
    ASSERT_GE(local.subSecond, 0);
    ASSERT_LT(local.subSecond, 10000000);
    FileTime back = toFileTime(local);
    if (back != t) {
      // The only mismatch allowed is exactly 36000000000 ticks, 3600 seconds: the hour by which a
      // local time is ambiguous when clocks go back.
      ASSERT_EQ(back > t ? back - t : t - back, 36000000000ull) << i;
      ASSERT_TRUE(sameTime(fromFileTime(back), local)) << i;
    }
  }
}
}  // namespace

TEST(FileTime, DayOfYearAndWeek) {
  struct Case {
    LocalTime time;
    int dayOfYear;
    int dayOfWeek;
  } cases[] = {
      {makeTime(2024, 3, 1), 60, 5},    // leap year
      {makeTime(2023, 3, 1), 59, 3},
      {makeTime(2024, 12, 31), 365, 2},
      {makeTime(2023, 12, 31), 364, 0},
      {makeTime(2000, 2, 29), 59, 2},
      {makeTime(1601, 1, 1), 0, 1},
      {makeTime(2100, 3, 1), 59, 1},    // not a leap year
  };
  // dayOfYear counts from 0 on the first of January, so March 1 is day 60 in a leap year and 59
  // otherwise. The year 2100 case shows that a century year not divisible by 400 is no leap year.
  for (const Case& c : cases) {
    LocalTime back = fromFileTime(toFileTime(c.time));
    EXPECT_TRUE(sameTime(back, c.time)) << c.time.year << "-" << c.time.month << "-" << c.time.day;
    EXPECT_EQ(back.dayOfYear, c.dayOfYear) << c.time.year;
    EXPECT_EQ(back.dayOfWeek, c.dayOfWeek) << c.time.year;
  }
}

TEST(FileTime, RoundTripsExactlyIncludingSubSeconds) {
  expectFileTimeRoundTrips();
  LocalTime t = makeTime(2019, 7, 14, 23, 59, 58);
  t.subSecond = 9999999;
  LocalTime back = fromFileTime(toFileTime(t));
  EXPECT_TRUE(sameTime(back, t));
  EXPECT_EQ(back.subSecond, 9999999);
}

#ifndef _WIN32
TEST(FileTime, LocalTimeFollowsTheProcessZone) {
  {
    ScopedTimeZone utc("UTC0");
    LocalTime t = fromFileTime(116444736000000000ull);  // 1970-01-01 00:00:00 UTC
    EXPECT_EQ(t.year, 1970);
    EXPECT_EQ(t.hour, 0);
    expectFileTimeRoundTrips();
  }
  {
    ScopedTimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(fromFileTime(116444736000000000ull).hour, 1);  // winter: UTC+1
    LocalTime summer = makeTime(2021, 7, 1, 14, 0, 0);
    LocalTime summerUtc = fromFileTime(toFileTime(summer));
    EXPECT_TRUE(sameTime(summerUtc, summer));
    // 2021-07-01 12:00 UTC is 14:00 in summer time.
    FileTime noonUtc = 116444736000000000ull + FileTime(1625140800) * 10000000ull;
    EXPECT_EQ(fromFileTime(noonUtc).hour, 14);
    expectFileTimeRoundTrips();
  }
}
#endif

TEST(FileTime, ComparesAndFlagsUnsetTimes) {
  LocalTime early = makeTime(2020, 1, 1), late = makeTime(2020, 1, 1, 12, 0, 1);
  EXPECT_TRUE(isLater(late, early));
  EXPECT_FALSE(isLater(early, late));
  EXPECT_TRUE(isLaterOrSame(early, early));
  LocalTime unset;
  // An unset LocalTime converts to 0, and any set time counts as later than it.
  EXPECT_EQ(toFileTimeValue(unset), 0u);
  EXPECT_TRUE(isLater(early, unset));
  LocalTime fraction = early;
  fraction.subSecond = 1;
  // subSecond takes part in both equality and ordering.
  EXPECT_FALSE(sameTime(fraction, early));
  EXPECT_TRUE(isLater(fraction, early));
}

TEST(DosTime, FieldsAndRoundTrip) {
  // 2009-10-11 12:34:56 -> packed form.
  LocalTime t = makeTime(2009, 10, 11, 12, 34, 56);
  uint32_t dos = makeDosTime(t);
  // The fields pack year minus 1980, month, day, hour, minute and seconds halved, so 56 s is
  // stored as 28.
  EXPECT_EQ(dos, (29u << 25) | (10u << 21) | (11u << 16) | (12u << 11) | (34u << 5) | 28u);
  LocalTime back = fromDosTime(dos);
  EXPECT_TRUE(sameTime(back, t));

  LocalTime odd = makeTime(1980, 1, 1, 0, 0, 59);
  EXPECT_EQ(fromDosTime(makeDosTime(odd)).second, 58);  // odd seconds drop to the even one below
  LocalTime last = makeTime(2107, 12, 31, 23, 59, 58);
  EXPECT_TRUE(sameTime(fromDosTime(makeDosTime(last)), last));
  // All bits set give the largest year field, 127, and 1980 + 127 = 2107; all bits clear give
  // 1980.
  EXPECT_EQ(fromDosTime(0xFFFFFFFFu).year, 2107);
  EXPECT_EQ(fromDosTime(0).year, 1980);
}
