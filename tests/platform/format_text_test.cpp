#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/format_text.h"

namespace {
template <typename... Args>
std::string fmt(const char* format, Args... args) {
  char out[128];
  formatText(out, sizeof out, format, args...);
  return out;
}

TEST(FormatText, ConversionsFlagsAndWidths) {
  EXPECT_EQ(fmt("Extracting %s", "a.txt"), "Extracting a.txt");
  EXPECT_EQ(fmt("%d|%i|%u", -42, 7, 4000000000u), "-42|7|4000000000");
  EXPECT_EQ(fmt("%x|%X|%08x", 255, 255, 0xbeef), "ff|FF|0000beef");
  EXPECT_EQ(fmt("%5d|%-5d|%05d", 42, 42, -42), "   42|42   |-0042");
  EXPECT_EQ(fmt("%lld|%llu", -9000000000LL, 18000000000ULL), "-9000000000|18000000000");
  EXPECT_EQ(fmt("%zu|%c|%%|%.2s", size_t(12), 'x', "abc"), "12|x|%|ab");
  EXPECT_EQ(fmt("%s.%d.tmp", "C:\\x", 3), "C:\\x.3.tmp");
  EXPECT_EQ(fmt("%d", INT32_MIN), "-2147483648");
}

TEST(FormatText, CutsAtTheBufferAndAlwaysTerminates) {
  char out[6];
  // The return value is the count written, 5, not the 8 the whole text would need. A buffer of one
  // gets only the zero and returns 0.
  EXPECT_EQ(formatText(out, sizeof out, "%s", "abcdefgh"), 5);
  EXPECT_STREQ(out, "abcde");
  char one[1];
  EXPECT_EQ(formatText(one, 1, "%d", 12345), 0);
  EXPECT_STREQ(one, "");
}
}  // namespace
