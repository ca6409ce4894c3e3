#pragma once
#include "platform/file_time.h"

// Backend of the time conversions: a UTC file time to the same instant counted in local time of
// the process, and back (time_zone_win32.cpp, time_zone_posix.cpp).
FileTime localFileTimeOf(FileTime utc);
FileTime utcFileTimeOf(FileTime local);
