/*
 * Checks the file-name encoder. The compact form is read back by a separate decoder written here
 * and compared with the UTF-16 of the input, and one known name is checked byte for byte. The
 * other tests cover the plain, UTF-8 and OEM forms with their Unicode flag, the rejection of
 * broken UTF-8 and of empty names, the length limit and the CP437 lookup. Each case builds its own
 * EncodedName and error string, so no state passes from one case to the next.
 */
#include "name_encoding.h"

#include <gtest/gtest.h>

namespace {

// The documented decoding of the compact form, written out independently of the encoder.
std::u16string decodeCompact(const std::string& stored) {
  // The stored bytes are the 8-bit part, one zero, then the encoded part. The first encoded byte
  // is the high byte that ops 1 and 3 add as high * 256.
  size_t zero = stored.find('\0');
  const auto* all = reinterpret_cast<const unsigned char*>(stored.data());
  const unsigned char* enc = all + zero + 1;
  size_t encSize = stored.size() - zero - 1;
  std::u16string out;
  unsigned high = enc[0];
  size_t in = 1;
  unsigned flags = 0, flagBits = 0;
  while (in < encSize) {
    // Each flag byte holds four 2-bit ops, read from the top bits down, and a new one is fetched
    // only when all four are spent. The loop stops when the input runs out, so unused ops left in
    // the last flag byte are never acted on.
    if (flagBits == 0) flags = enc[in++], flagBits = 8;
    switch (flags >> 6) {
      case 0: out += char16_t(enc[in++]); break;
      case 1: out += char16_t(enc[in++] + high * 256); break;
      case 2: out += char16_t(enc[in] + enc[in + 1] * 256); in += 2; break;
      // A run copies from the 8-bit part at the output's own position. The count is the byte plus
      // 2, or with the top bit set the low seven bits plus 2, and then a correction byte is added
      // mod 256 with the high byte on top. Example from the known-name test: flags 0x0C give ops
      // 0, 0, 3, so 'h', then 0xE9, then count 1 copies 3 units, 'l', 'l' and 'o', from positions
      // 2 to 4.
      case 3: {
        unsigned n = enc[in++];
        if (n & 0x80) {
          unsigned corr = enc[in++];
          for (unsigned k = 0; k < (n & 0x7F) + 2; k++) {
            size_t pos = out.size();
            out += char16_t(((all[pos] + corr) & 0xFF) + high * 256);
          }
        } else {
          for (unsigned k = 0; k < n + 2; k++) out += char16_t(all[out.size()]);
        }
      }
    }
    flags = (flags << 2) & 0xFF;
    flagBits -= 2;
  }
  return out;
}

std::u16string wide(const std::string& utf8) {
  std::u16string w;
  // EXPECT rather than ASSERT, so a failed conversion is recorded but the test still goes on with
  // whatever w holds.
  EXPECT_TRUE(utf8ToUtf16(utf8, w));
  return w;
}

TEST(NameEncoding, CompactFormRoundTripsThroughTheDocumentedDecoding) {
  const std::string cases[] = {
      "plain.txt",
      "dir\\h\xC3\xA9llo w\xC3\xB6rld.txt",                           // Latin-1 range, CP437 bytes
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt",         // Cyrillic: one high byte
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\\\xE6\x96\x87.doc",       // CJK: mixed high bytes
      "emoji \xF0\x9F\x98\x80\xF0\x9F\x8E\x89 end",                   // outside the BMP
      std::string(300, 'a') + "\xC3\xA9" + std::string(200, 'b'),     // runs longer than one step
      std::string(10, 'x') + "\xD0\x96\xD0\x96\xD0\x96\xD0\x96" + "y", // corrected run
  };
  for (const std::string& name : cases) {
    // Names with more bytes than the limit are cut at byte 500. For the case of 300 'a', é and 200
    // 'b' the cut falls after the two-byte é, so no UTF-8 sequence is split and 499 units remain.
    std::string utf8 = name.size() > kMaxNameUnits ? name.substr(0, 500) : name;
    EncodedName enc;
    std::string error;
    ASSERT_TRUE(encodeName(utf8, NameForm::Compact, enc, error)) << error;
    EXPECT_TRUE(enc.unicodeFlag);
    ASSERT_NE(enc.bytes.find('\0'), std::string::npos);
    // The 8-bit part has one byte per UTF-16 unit, so runs can refer to it by position.
    EXPECT_EQ(enc.bytes.find('\0'), wide(utf8).size());
    EXPECT_EQ(decodeCompact(enc.bytes), wide(utf8)) << utf8;
  }
}

TEST(NameEncoding, CompactBytesOfAKnownName) {
  EncodedName enc;
  std::string error;
  ASSERT_TRUE(encodeName("h\xC3\xA9llo", NameForm::Auto, enc, error));
  // 8-bit part "h" 0x82 "llo" (CP437), zero, high byte 0, flag 0x0C = [0: 'h'][0: 0xE9][3: run of 3][unused]
  const char expected[] = {'h', '\x82', 'l', 'l', 'o', 0, 0, '\x0C', 'h', '\xE9', 1};
  // Auto chose the compact form for this name, since the expected bytes hold the zero separator
  // and an encoded part rather than plain UTF-8.
  EXPECT_EQ(enc.bytes, std::string(expected, sizeof expected));
}

TEST(NameEncoding, FormsAndFlags) {
  struct Case {
    const char* name;
    NameForm form;
    bool ok;
    const char* bytes;  // nullptr: not checked
    bool unicode;
  } cases[] = {
      {"a\\b.txt", NameForm::Auto, true, "a\\b.txt", false},
      {"a\\b.txt", NameForm::Utf8, true, "a\\b.txt", false},
      {"caf\xC3\xA9", NameForm::Utf8, true, "caf\xC3\xA9", true},
      {"caf\xC3\xA9", NameForm::Oem, true, "caf\x82", false},
      {"\xE6\x97\xA5", NameForm::Oem, false, nullptr, false},
      {"bad\xC3", NameForm::Auto, false, nullptr, false},       // cut UTF-8 sequence
      {"\xC0\xAF", NameForm::Auto, false, nullptr, false},      // overlong "/"
      {"\xED\xA0\x80", NameForm::Auto, false, nullptr, false},  // encoded surrogate
      {"", NameForm::Auto, false, nullptr, false},
  };
  for (const Case& c : cases) {
    EncodedName enc;
    std::string error;
    EXPECT_EQ(encodeName(c.name, c.form, enc, error), c.ok) << c.name;
    // A rejected name must still fill in an error message; its bytes and flag are not checked.
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    if (c.bytes) {
      EXPECT_EQ(enc.bytes, c.bytes) << c.name;
    }
    // The flag is set only for the UTF-8 form with a non-ASCII character. ASCII in the UTF-8 form
    // and é in the OEM form both leave it clear.
    EXPECT_EQ(enc.unicodeFlag, c.unicode) << c.name;
  }
}

TEST(NameEncoding, LengthLimitCountsUtf16Units) {
  EncodedName enc;
  std::string error;
  // The limit is inclusive: exactly kMaxNameUnits single-unit characters pass, and one more fails.
  EXPECT_TRUE(encodeName(std::string(kMaxNameUnits, 'a'), NameForm::Auto, enc, error));
  EXPECT_FALSE(encodeName(std::string(kMaxNameUnits + 1, 'a'), NameForm::Auto, enc, error));
  // 512 characters outside the BMP are 1024 units.
  std::string emoji;
  for (int i = 0; i < 512; i++) emoji += "\xF0\x9F\x98\x80";
  EXPECT_FALSE(encodeName(emoji, NameForm::Auto, enc, error));
}

TEST(NameEncoding, Cp437Table) {
  struct Case {
    char16_t unit;
    int byte;  // -1: none
  } cases[] = {{u'A', 'A'}, {0x00C7, 0x80}, {0x00E9, 0x82}, {0x00DF, 0xE1}, {0x00A0, 0xFF},
               {0x2592, 0xB1}, {0x20AC, -1}, {0x0001, -1}, {0x7F, -1}};
  for (const Case& c : cases) {
    uint8_t b = 0;
    // The Euro sign and the units 0x01 and 0x7F have no CP437 byte, while ASCII letters map to
    // themselves.
    EXPECT_EQ(unitToCp437(c.unit, b), c.byte >= 0) << int(c.unit);
    if (c.byte >= 0) {
      EXPECT_EQ(b, c.byte) << int(c.unit);
    }
  }
}

}  // namespace
