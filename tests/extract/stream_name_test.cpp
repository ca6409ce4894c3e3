/*
 * Checks buildStreamName, which joins a file name and a stored UTF-16 stream name into a full
 * "file:stream" name in a caller's buffer. The cases show that the stored name must start with ':'
 * and contain no path separator. They also show that reading stops at a zero unit and that an odd
 * trailing byte is dropped. A one-unit file name gets a ".\" prefix, and a result that would not
 * fit the output buffer is refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "extract/extra_info.h"

namespace {

// Lays out each UTF-16 unit as two bytes, low byte first, the form the stored stream name is read
// in.
std::string rawUtf16(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    out += char(c & 0xFF);
    out += char(c >> 8);
  }
  return out;
}

TEST(StreamName, BuiltFromFileAndStoredName) {
  struct Case {
    const char* what;
    std::u16string file;
    std::string stored;
    bool ok;
    std::u16string full;
  } cases[] = {
      {"plain", u"dir\\file.txt", rawUtf16(u":meta:$DATA"), true, u"dir\\file.txt:meta:$DATA"},
      {"one-character file", u"a", rawUtf16(u":s"), true, u".\\a:s"},
      {"stops at a zero unit", u"f", rawUtf16(std::u16string(u":s\0junk", 7)), true, u".\\f:s"},
      {"odd byte ignored", u"ff", rawUtf16(u":s") + "x", true, u"ff:s"},
      {"not a stream name", u"f.txt", rawUtf16(u"other.exe"), false, u""},
      {"path separator", u"f.txt", rawUtf16(u":..\\..\\x"), false, u""},
      {"forward slash", u"f.txt", rawUtf16(u":a/b"), false, u""},
      {"empty", u"f.txt", "", false, u""},
      {"too long", std::u16string(1000, u'n'), rawUtf16(u":" + std::u16string(30, u's')), false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 1024 units, also passed as the capacity; the "too long" case needs 1000 file units plus 31
    // stream units, over that limit, so the call returns false.
    WideChar out[1024];
    bool ok = buildStreamName(reinterpret_cast<const WideChar*>(c.file.c_str()),
                              reinterpret_cast<const uint8_t*>(c.stored.data()), c.stored.size(), out, 1024);
    EXPECT_EQ(ok, c.ok);
    if (ok) {
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out)), c.full);
    }
  }
}

}  // namespace
