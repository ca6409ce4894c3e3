#include <gtest/gtest.h>

#include <string>

#include "platform/printable_text.h"

namespace {

TEST(PrintableText, ControlCharactersBecomeQuestionMarks) {
  struct Case {
    std::string in, utf8, ansi;  // ansi: as makePrintable leaves it on Windows
  };
  const Case cases[] = {
      {"plain name.txt", "plain name.txt", "plain name.txt"},
      {"a\x01z\x1f", "a?z?", "a?z?"},
      {"\x1b[2J\x1b]0;title\x07", "?[2J?]0;title?", "?[2J?]0;title?"},
      {"cr\rlf\ntab\t", "cr?lf?tab?", "cr?lf?tab?"},
      {"del\x7f", "del?", "del?"},
      {"csi\xC2\x9B" "31m", "csi?31m", "csi\xC2\x9B" "31m"},  // U+009B; two letters in an ANSI code page
      {"\xC2\x80\xC2\x9F\xC2\xA0", "??\xC2\xA0", "\xC2\x80\xC2\x9F\xC2\xA0"},  // U+00A0 is no control
      {"\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},
      {"end\xC2", "end\xC2", "end\xC2"},  // a lead byte before the end is left alone
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    makePrintableUtf8(&text[0]);
    EXPECT_EQ(std::string(text.c_str()), c.utf8) << c.in;
    text = c.in;
    makePrintable(&text[0]);
#ifdef _WIN32
    EXPECT_EQ(std::string(text.c_str()), c.ansi) << c.in;
#else
    EXPECT_EQ(std::string(text.c_str()), c.utf8) << c.in;
#endif
  }
}

}  // namespace
