/*
 * Tests the helpers between plain text and HTML: looksLikeHtml's detection, plainToHtml's in-place
 * conversion in a buffer of htmlBufferSize bytes, and htmlToPlain, whose result is allocated and
 * must be released with freeMemory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/memory.h"
#include "ui/html_text.h"

namespace {
std::string toHtml(const std::string& plain) {
  std::string buffer(htmlBufferSize(unsigned(plain.size())), '\0');
  // Copies the terminator as well, since plainToHtml converts a zero-terminated string in place.
  memcpy(&buffer[0], plain.c_str(), plain.size() + 1);
  plainToHtml(&buffer[0]);
  return buffer.c_str();
}

std::string toPlain(const std::string& html) {
  char* text = htmlToPlain(html.c_str());
  std::string result = text;
  freeMemory(text);
  return result;
}

const std::string kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

TEST(LooksLikeHtml, ClosingTagOfAtMostSeventeenCharacters) {
  EXPECT_TRUE(looksLikeHtml("a</b>c"));
  // 17 characters between "</" and ">" still count; 18 do not.
  EXPECT_TRUE(looksLikeHtml("</12345678901234567>"));
  EXPECT_FALSE(looksLikeHtml("</123456789012345678>"));
  EXPECT_FALSE(looksLikeHtml("<b>bold"));
  EXPECT_FALSE(looksLikeHtml("ends with </abc"));
}

TEST(PlainToHtml, LineEndsAndBlanks) {
  // A single line end stays. One blank line becomes one <br>, and two blank lines become two.
  EXPECT_EQ(toHtml("a\r\nb\r\n\r\nc"), kStyle + "a\r\nb<br>c");
  EXPECT_EQ(toHtml("a\r\n\r\n\r\nb"), kStyle + "a<br><br>b");
  // The second of two spaces becomes &nbsp;, so both stay visible.
  EXPECT_EQ(toHtml("x  y"), kStyle + "x &nbsp;y");
  EXPECT_EQ(toHtml(" lead"), kStyle + " lead");
}

TEST(HtmlToPlain, TagsEntitiesAndBreaks) {
  EXPECT_EQ(toPlain("<b>One</b><br>Two</p>Three"), "One\r\nTwo\r\n\r\nThree");
  // Entities are dropped, not decoded.
  EXPECT_EQ(toPlain("a&amp;b</i>"), "ab");
  EXPECT_EQ(toPlain(kStyle + "x</i>"), "x");
  // Line ends and the spaces after them collapse into one space.
  EXPECT_EQ(toPlain("a\r\n  b</i>"), "a b");
}

TEST(HtmlToPlain, NeverScansPastTheEnd) {
  // Unclosed entity, style and tag at the very end of the text.
  EXPECT_EQ(toPlain("x</i>&amp"), "x&amp");
  EXPECT_EQ(toPlain("x</i><style>unclosed"), "x");
  EXPECT_EQ(toPlain("x</i><tag"), "x");
}

TEST(PlainThenStripped, ReadsAsPlainLines) {
  // "a" CR LF "b" CR LF CR LF "c": "a b" on the first line, "c" on the next.
  EXPECT_EQ(toPlain(toHtml("a\r\nb\r\n\r\nc")), "a b\r\nc");
}
}  // namespace
