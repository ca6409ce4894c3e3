/*
 * Tests the text conversions: UTF-8 and raw little-endian bytes into 16-bit wide units, ANSI and
 * OEM forms both ways, and small wide-string helpers. Most checks pin down where a conversion
 * stops (on bad input or at the buffer's room) and where its terminating zero goes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/encoding.h"

namespace {
// Fills the buffer with non-zero filler plus four spare slots, converts with a room of outUnits,
// then collects units up to the first zero or outUnits. A missing terminator therefore shows up as
// filler units in the result.
std::vector<uint16_t> utf8Units(const char* text, int outUnits) {
  std::vector<WideChar> out(size_t(outUnits) + 4, WideChar(0xAAAA));
  utf8ToWide(text, out.data(), outUnits);
  std::vector<uint16_t> units;
  for (int i = 0; i < outUnits && out[size_t(i)]; i++) units.push_back(out[size_t(i)]);
  return units;
}
}  // namespace

TEST(Utf8ToWide, DecodesAndStopsSafely) {
  using Units = std::vector<uint16_t>;
  struct Case {
    const char* name;
    const char* text;
    int outUnits;
    Units expected;
  } cases[] = {
      {"two-byte", "\x41\xC3\xA9", 16, {0x0041, 0x00E9}},
      {"three-byte", "\xE2\x82\xAC", 16, {0x20AC}},
      {"surrogate pair", "\xF0\x9F\x98\x80", 16, {0xD83D, 0xDE00}},
      {"pair needs two units of room", "a\xF0\x9F\x98\x80", 3, {0x0061}},
      {"pair with exact room", "a\xF0\x9F\x98\x80", 4, {0x0061, 0xD83D, 0xDE00}},
      {"lone continuation", "ab\x80zz", 16, {0x61, 0x62}},
      {"missing continuation", "a\xC3", 16, {0x61}},
      {"bad continuation", "a\xE2\x28\xA1", 16, {0x61}},
      {"byte F8", "a\xF8\x80\x80\x80\x80", 16, {0x61}},
      {"above 0x10FFFF", "a\xF4\x90\x80\x80", 16, {0x61}},
      {"room of one", "abc", 1, {}},
      {"room cuts", "abcdef", 4, {0x61, 0x62, 0x63}},
      {"overlong kept as its bits", "\xC0\xAF", 16, {0x002F}},
      {"encoded surrogate kept", "\xED\xA0\x80", 16, {0xD800}},
  };
  // The room counts the terminator. With 3 slots, 'a' plus a two-unit pair would need 4, so the
  // pair is dropped whole, while 4 slots fit all three units and the zero. Bad or cut sequences
  // end the output at the last good unit, and overlong or surrogate encodings are decoded from
  // their bits.
  for (const Case& c : cases) EXPECT_EQ(utf8Units(c.text, c.outUnits), c.expected) << c.name;

  // The terminator always follows the last unit written, inside the buffer.
  WideChar out[3] = {1, 1, 1};
  utf8ToWide("a\xF0\x9F\x98\x80", out, 3);
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(out[1], 0);
  WideChar one[1] = {7};
  // A room of one leaves space for the terminator only.
  utf8ToWide("xyz", one, 1);
  EXPECT_EQ(one[0], 0);
}

TEST(RawBytes, LittleEndianUnitsUpToTheZero) {
  const uint8_t bytes[] = {0x41, 0x00, 0x00, 0x00, 0x42, 0x00};
  WideChar out[3] = {9, 9, 9};
  // Units are read low byte first; the zero unit is written and reading stops there.
  rawBytesToWide(bytes, out, 3);
  EXPECT_EQ(out[0], 0x0041);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 9);  // nothing after the zero unit

  const uint8_t pair[] = {0x3D, 0xD8, 0x00, 0xDE, 0x7A, 0x00};
  WideChar cut[2];
  rawBytesToWide(pair, cut, 2);  // maxUnits reached before a zero: exactly two units
  EXPECT_EQ(cut[0], 0xD83D);
  EXPECT_EQ(cut[1], 0xDE00);

  uint8_t back[8];
  memset(back, 0xEE, sizeof back);
  const WideChar text[] = {0x20AC, 0x0041, 0, 0x0042};
  // The zero unit becomes two zero bytes and nothing follows it, so the last two filler bytes stay
  // untouched.
  wideToRawBytes(text, back, 4);
  const uint8_t expected[] = {0xAC, 0x20, 0x41, 0x00, 0x00, 0x00, 0xEE, 0xEE};
  EXPECT_EQ(memcmp(back, expected, sizeof back), 0);
}

TEST(AnsiWide, RoundTripAndOverflow) {
  const char* text = "Setup \xC3\xA9t\xC3\xA9";  // UTF-8 on Linux; other bytes still round-trip on Windows
#ifndef _WIN32
  WideChar wide[64];
  ASSERT_TRUE(ansiToWide(text, wide, 64));
  EXPECT_EQ(std::u16string(wide), u"Setup \u00e9t\u00e9");
  char back[64];
  ASSERT_TRUE(wideToAnsi(wide, back, sizeof back));
  EXPECT_STREQ(back, text);
  const WideChar pair[] = {'x', 0xD83D, 0xDE00, 0xDC00, 0};  // a pair, then a lone surrogate
  ASSERT_TRUE(wideToAnsi(pair, back, sizeof back));
  // The pair becomes one four-byte UTF-8 sequence and the lone surrogate becomes '?'.
  EXPECT_STREQ(back, "x\xF0\x9F\x98\x80?");
#else
  (void)text;
  WideChar wide[64];
  ASSERT_TRUE(ansiToWide("plain", wide, 64));
  EXPECT_EQ(std::u16string(wide), u"plain");
  char back[64];
  ASSERT_TRUE(wideToAnsi(wide, back, sizeof back));
  EXPECT_STREQ(back, "plain");
#endif
  WideChar small[4];
  // Too little room returns false but still writes a zero in the last slot.
  EXPECT_FALSE(ansiToWide("abcdef", small, 4));
  EXPECT_EQ(small[3], 0);  // cut but terminated
  char smallAnsi[4];
  EXPECT_FALSE(wideToAnsi(u"abcdef", smallAnsi, 4));
  EXPECT_EQ(smallAnsi[3], 0);
}

#ifndef _WIN32
TEST(OemCodePage, Cp437BothWays) {
  // 0x82 e-acute, 0x9C pound, 0xE1 sharp s, 0xFE black square, 0xB3 box line.
  const char oem[] = "A\x82\x9C\xE1\xFE\xB3";
  char ansi[64];
  oemToAnsi(oem, ansi, sizeof ansi);
  EXPECT_STREQ(ansi, "A\xC3\xA9\xC2\xA3\xC3\x9F\xE2\x96\xA0\xE2\x94\x82");
  char again[64];
  ansiToOem(ansi, again, sizeof again);
  EXPECT_STREQ(again, oem);
  ansiToOem("\xE4\xB8\xAD|x", again, sizeof again);  // no CP437 form
  EXPECT_STREQ(again, "?|x");

  // In place: the UTF-8 form is longer than the OEM form.
  char buffer[16] = "\x82\x82\x82";
  oemToAnsi(buffer, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "\xC3\xA9\xC3\xA9\xC3\xA9");
  // Cut at whole characters when the buffer is short.
  char shortOut[4];
  oemToAnsi("\x82\x82\x82", shortOut, sizeof shortOut);
  // Each converted character takes two bytes here, so a buffer of four holds one character and the
  // zero; a second one would need five.
  EXPECT_STREQ(shortOut, "\xC3\xA9");
  EXPECT_STREQ(oemToAnsiShared("\x9C"), "\xC2\xA3");
  EXPECT_EQ(oemUpperChar('c'), 'C');

  initMultibyteTable();
  EXPECT_FALSE(multibyteCodePage);  // UTF-8 needs no lead-byte stepping
}
#endif

TEST(WideStrings, CopyFindAndNumber) {
  WideChar buffer[16];
  wideCopy(buffer, u"abc");
  wideAppend(buffer, u"d;e;");
  EXPECT_EQ(std::u16string(buffer), u"abcd;e;");
  EXPECT_EQ(wideLength(buffer), 7u);
  // wideFindChar gives the first match at offset 4, wideFindLastChar the last at 6, and
  // wideFindAny the first unit found in the set.
  EXPECT_EQ(wideFindChar(buffer, ';') - buffer, 4);
  EXPECT_EQ(wideFindLastChar(buffer, ';') - buffer, 6);
  EXPECT_EQ(wideFindChar(buffer, 'z'), nullptr);
  EXPECT_EQ(wideFindAny(buffer, u"ed") - buffer, 3);
  EXPECT_EQ(wideFindAny(buffer, u"xy"), nullptr);

  WideChar target[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  wideCopyN(target, u"abcdef", 3);  // n runs out first: no zero added
  EXPECT_EQ(target[2], 'c');
  EXPECT_EQ(target[3], 1);
  // The source ends before n, so copying stops after writing its zero and leaves later slots as
  // they were.
  wideCopyN(target, u"ab", 8);
  EXPECT_EQ(target[2], 0);
  EXPECT_EQ(target[3], 1);

  // wideToNumber reads leading decimal digits and stops at the first other unit; an empty string
  // or a leading minus gives 0.
  EXPECT_EQ(wideToNumber(u"12a"), 12u);
  EXPECT_EQ(wideToNumber(u""), 0u);
  EXPECT_EQ(wideToNumber(u"-5"), 0u);
}
