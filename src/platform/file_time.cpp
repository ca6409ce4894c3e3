#include "platform/file_time.h"

LocalTime fromFileTime(FileTime) { return LocalTime(); }
FileTime toFileTime(const LocalTime&) { return 0; }
uint64_t toFileTimeValue(const LocalTime&) { return 0; }
bool sameTime(const LocalTime&, const LocalTime&) { return false; }
bool isLater(const LocalTime&, const LocalTime&) { return false; }
bool isLaterOrSame(const LocalTime&, const LocalTime&) { return false; }
uint32_t makeDosTime(const LocalTime&) { return 0; }
LocalTime fromDosTime(uint32_t) { return LocalTime(); }
bool isLeapYear(int32_t) { return false; }
