/*
 * Tests buildHtmlDocument, which writes a whole document into a buffer of htmlBufferSize bytes and
 * returns the offset of the charset value, or -1 when none is written. Also tests
 * encodeDocumentUtf8, which rewrites that ANSI result in place as UTF-8 with a byte-order mark.
 * Document keeps the buffer, so a test can re-encode it afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/encoding.h"
#include "ui/html_document.h"
#include "ui/html_text.h"

namespace {
const std::string kHead = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";
const std::string kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

struct Document {
  std::string block;
  int charsetAt;
  Document(const std::string& source, bool utf8) : block(htmlBufferSize(unsigned(source.size())), '\0') {
    charsetAt = buildHtmlDocument(source.c_str(), utf8, &block[0]);
  }
  // c_str stops at the first zero, which drops the unused tail of the buffer.
  std::string text() const { return block.c_str(); }
};

TEST(HtmlDocument, HtmlTextAfterHtmlTagGoesInUnchanged) {
  Document d("  \r\n<HTML><body><b>x</b></body></html>", true);
  EXPECT_EQ(d.text(), "<html>" + kHead + "<body><b>x</b></body></html>");
  // charsetAt points at the "utf-8" inside the inserted head.
  EXPECT_EQ(d.text().substr(size_t(d.charsetAt), 5), "utf-8");
}

TEST(HtmlDocument, HtmlWithoutHtmlTagIsWrappedNotConverted) {
  EXPECT_EQ(Document("a  <b>b</b>\r\n\r\nc", false).text(), "<html>a  <b>b</b>\r\n\r\nc</html>");
  // Without the utf8 flag no head is written, so there is no charset to point at.
  EXPECT_EQ(Document("x</i>", false).charsetAt, -1);
}

TEST(HtmlDocument, PlainTextIsConvertedAsAWhole) {
  EXPECT_EQ(Document("a\r\nb\r\n\r\nc  d", true).text(),
            kStyle + "<html>" + kHead + "a\r\nb<br>c &nbsp;d</html>");
}

TEST(HtmlDocument, Utf8WithByteOrderMark) {
  // The text in this system's ANSI code page (UTF-8 on Linux, a Windows code page elsewhere).
  const std::string utf8 = "caf\xC3\xA9 \xE2\x82\xAC";
  WideChar wide[64];
  utf8ToWide(utf8.c_str(), wide, 64);
  char ansiText[64];
  ASSERT_TRUE(wideToAnsi(wide, ansiText, sizeof ansiText));
  // The closing tag makes the source count as HTML, so the text goes in without conversion.
  Document d(std::string(ansiText) + "</i>", true);
  std::string ansi = d.text();
  size_t at = ansi.find(ansiText);
  ASSERT_NE(at, std::string::npos);
  ASSERT_TRUE(encodeDocumentUtf8(&d.block[0], unsigned(d.block.size()), d.charsetAt));
  // Expected: the byte-order mark, then the document with only the ANSI span swapped for the
  // original UTF-8 bytes.
  EXPECT_EQ(d.text(), "\xEF\xBB\xBF" + ansi.substr(0, at) + utf8 + ansi.substr(at + strlen(ansiText)));
}

TEST(HtmlDocument, ResultThatDoesNotFitKeepsAnsiAndSpoilsTheCharset) {
  Document d("\xE2\x82\xAC</i>", true);
  std::string ansi = d.text();
  // Room for the text and its terminator but not for the byte-order mark in front.
  EXPECT_FALSE(encodeDocumentUtf8(&d.block[0], unsigned(ansi.size()) + 3, d.charsetAt));
  // On failure the text stays ANSI and only the first byte of the charset value is overwritten,
  // here shown as '_'.
  ansi[size_t(d.charsetAt)] = '_';
  EXPECT_EQ(d.text(), ansi);
}
}  // namespace
