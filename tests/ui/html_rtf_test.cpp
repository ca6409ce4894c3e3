/*
 * Tests htmlToRtf by reading its RTF back with a small reader and comparing the visible characters
 * and their formats. It also checks the link ranges and targets recorded in the RichDocument, and
 * which targets isOpenableLink accepts. readRtf keeps group state on a stack. Converted runs the
 * conversion, drops the closing paragraph mark, and offers text ranges and a per-word style
 * summary.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/html_rtf.h"

namespace {
// A small RTF reader standing in for the rich edit control: the text as the control numbers its
// characters (a paragraph end, a line break and a tab are one character each) and each
// character's format.
struct ShownChar {
  char16_t code;
  bool bold, italic, underline;
  int color, size, indent;
};

std::vector<ShownChar> readRtf(const std::string& rtf) {
  struct State {
    // skip hides the font and color tables. Like every field, it is copied into nested groups and
    // dropped when the group closes.
    bool bold = false, italic = false, underline = false, skip = false;
    int color = 0, size = 24, indent = 0;
  };
  std::vector<ShownChar> shown;
  std::vector<State> stack(1);
  int skipChars = 0;
  auto put = [&](char16_t c) {
    if (skipChars > 0) {
      skipChars--;
      return;
    }
    State& s = stack.back();
    if (!s.skip) shown.push_back({c, s.bold, s.italic, s.underline, s.color, s.size, s.indent});
  };
  for (size_t i = 0; i < rtf.size();) {
    char c = rtf[i];
    if (c == '{') {
      // Each group starts as a copy of its parent's state, so formats set inside it vanish at its
      // closing brace.
      stack.push_back(stack.back());
      i++;
    } else if (c == '}') {
      stack.pop_back();
      // Closing the outermost group ends reading; anything after it is ignored.
      if (stack.empty()) break;
      i++;
    } else if (c == '\\' && i + 1 < rtf.size() && !isalpha(static_cast<unsigned char>(rtf[i + 1]))) {
      put(char16_t(static_cast<unsigned char>(rtf[i + 1])));
      i += 2;
    } else if (c == '\\') {
      size_t j = i + 1;
      while (j < rtf.size() && isalpha(static_cast<unsigned char>(rtf[j]))) j++;
      std::string word = rtf.substr(i + 1, j - i - 1);
      size_t k = j;
      // The number may be negative. One space after the control word or its number is a delimiter
      // and is consumed.
      if (k < rtf.size() && rtf[k] == '-') k++;
      while (k < rtf.size() && isdigit(static_cast<unsigned char>(rtf[k]))) k++;
      bool hasValue = k > j;
      // A control word without a number counts as 1, so \b turns bold on and \b0 turns it off.
      long value = hasValue ? std::stol(rtf.substr(j, k - j)) : 1;
      if (k < rtf.size() && rtf[k] == ' ') k++;
      i = k;
      State& s = stack.back();
      if (word == "fonttbl" || word == "colortbl") s.skip = true;
      else if (word == "b") s.bold = value != 0;
      else if (word == "i") s.italic = value != 0;
      else if (word == "ul") s.underline = value != 0;
      else if (word == "ulnone") s.underline = false;
      else if (word == "cf") s.color = int(value);
      else if (word == "fs") s.size = int(value);
      else if (word == "pard") s.indent = 0;
      else if (word == "li") s.indent = int(value);
      else if (word == "par") put(u'\r');
      else if (word == "line") put(u'\v');
      else if (word == "tab") put(u'\t');
      else if (word == "u") {
        put(char16_t(uint16_t(int16_t(value))));
        skipChars = 1;
      }
    } else {
      // Raw line breaks in RTF source are layout only, not text.
      if (c != '\r' && c != '\n') put(char16_t(static_cast<unsigned char>(c)));
      i++;
    }
  }
  return shown;
}

struct Converted {
  RichDocument doc;
  std::vector<ShownChar> shown;
  explicit Converted(const char* html) {
    htmlToRtf(html, doc);
    shown = readRtf(doc.rtf.data());
    // The end mark that closes the last paragraph.
    if (!shown.empty() && shown.back().code == u'\r') shown.pop_back();
  }
  std::u16string text(int32_t from = 0, int32_t to = -1) const {
    std::u16string t;
    // A negative `to` means up to the end. Indices count characters as readRtf produced them,
    // which is the numbering the link ranges are checked against.
    for (int32_t i = from; i < (to < 0 ? int32_t(shown.size()) : to); i++) t += shown[size_t(i)].code;
    return t;
  }
  // The format shared by every character of the first occurrence of `word`: "b i u c1 fsN liN".
  std::string styleOf(const std::u16string& word) const {
    size_t at = text().find(word);
    if (at == std::u16string::npos) return "missing";
    std::string style;
    for (size_t i = at; i < at + word.size(); i++) {
      const ShownChar& c = shown[i];
      std::string one = std::string(c.bold ? "b " : "") + (c.italic ? "i " : "") + (c.underline ? "u " : "") +
                        (c.color ? "c" + std::to_string(c.color) + " " : "") + "fs" + std::to_string(c.size) +
                        (c.indent ? " li" + std::to_string(c.indent) : "");
      // Any character whose format differs from the first makes the word "mixed".
      if (i > at && one != style) return "mixed";
      style = one;
    }
    return style;
  }
  // targets is one character buffer, and each link holds the offset of its zero-terminated target.
  std::string target(size_t link) const { return &doc.targets[doc.links[link].target]; }
};

TEST(HtmlToRtf, ParagraphsBreaksAndBlanks) {
  struct Case {
    const char* html;
    std::u16string shown;
  } cases[] = {
      {"<p>One</p><p>Two</p>", u"One\r\rTwo"},
      {"a<br>b<br/>c", u"a\vb\vc"},
      {"  lots \r\n of\t\tspace  ", u"lots of space"},
      {"<div>x</div><div>y</div>", u"x\ry"},
      {"x&nbsp;&nbsp;y", u"x\u00A0\u00A0y"},
      {"<b>bold</b> <i>it</i>", u"bold it"},
      {"<p>  lead and trail  </p>", u"lead and trail"},
      {"<pre>a  b\nc</pre>", u"a  b\vc"},
  };
  // Whitespace runs collapse to one space, leading and trailing blanks inside a block are dropped,
  // and <pre> keeps spaces and turns its line end into a line break.
  for (const Case& c : cases) EXPECT_EQ(Converted(c.html).text(), c.shown) << c.html;
}

TEST(HtmlToRtf, CharacterFormats) {
  Converted c("plain <b>bold</b> <i>italic</i> <u>under</u> <strong><em>both</em></strong>");
  // fs counts half-points, so body text is fs20 (10 pt).
  EXPECT_EQ(c.styleOf(u"plain"), "fs20");
  EXPECT_EQ(c.styleOf(u"bold"), "b fs20");
  EXPECT_EQ(c.styleOf(u"italic"), "i fs20");
  EXPECT_EQ(c.styleOf(u"under"), "u fs20");
  EXPECT_EQ(c.styleOf(u"both"), "b i fs20");
}

TEST(HtmlToRtf, HeadingsStandAloneInBoldAndLarger) {
  Converted c("Intro<h1>Big</h1>after<h3>Small</h3>end");
  // Each heading stands as its own paragraph, with a blank paragraph on each side.
  EXPECT_EQ(c.text(), u"Intro\r\rBig\r\rafter\r\rSmall\r\rend");
  EXPECT_EQ(c.styleOf(u"Big"), "b fs32");
  EXPECT_EQ(c.styleOf(u"Small"), "b fs24");
  EXPECT_EQ(c.styleOf(u"end"), "fs20");
}

TEST(HtmlToRtf, ListItemsGetBulletsNumbersAndIndent) {
  Converted c("<ul><li>one</li><li>two<ol><li>sub</li><li>sub2</ol></li></ul>after");
  // Bullets and numbers are followed by a tab, and each nesting level indents a further 360 twips.
  EXPECT_EQ(c.text(), u"\u2022\tone\r\u2022\ttwo\r1.\tsub\r2.\tsub2\r\rafter");
  EXPECT_EQ(c.styleOf(u"one"), "fs20 li360");
  EXPECT_EQ(c.styleOf(u"sub2"), "fs20 li720");
  EXPECT_EQ(c.styleOf(u"after"), "fs20");
}

TEST(HtmlToRtf, ItemWithoutTextBeforeItsListEnds) {
  struct Case {
    const char* html;
    std::u16string shown;
  } cases[] = {
      {"<ul><li></ul>after", u"after"},
      {"<ol><li><li></ol></ol>after", u"after"},
      {"<ul><li><ol></ol>text</li></ul>", u"\u2022\ttext"},
  };
  for (const Case& c : cases) EXPECT_EQ(Converted(c.html).text(), c.shown) << c.html;
}

TEST(HtmlToRtf, LinksAreBlueUnderlinedAndPlaced) {
  Converted c("<h2>Head</h2><ul><li>See <a href=\"https://example.com/?a=1&amp;b=2\">our  site</a> now</li></ul>"
              "<a href='mailto:x@example.com'>mail</a><a name=top>anchor</a><a href=\"\"></a>");
  // The name-only anchor and the empty link add no entries.
  ASSERT_EQ(c.doc.links.size(), 2u);
  // Spaces inside the link text collapse as they do elsewhere.
  EXPECT_EQ(c.text(c.doc.links[0].start, c.doc.links[0].end), u"our site");
  // The &amp; in the target is decoded.
  EXPECT_EQ(c.target(0), "https://example.com/?a=1&b=2");
  EXPECT_EQ(c.text(c.doc.links[1].start, c.doc.links[1].end), u"mail");
  EXPECT_EQ(c.target(1), "mailto:x@example.com");
  EXPECT_EQ(c.styleOf(u"our site"), "u c1 fs20 li360");
  EXPECT_EQ(c.styleOf(u" now"), "fs20 li360");
  EXPECT_EQ(c.styleOf(u"anchor"), "fs20");
}

TEST(HtmlToRtf, UnknownTagsDroppedHiddenContentGone) {
  Converted c("<!DOCTYPE html><html><head><title>T</title><style>p{x}</style>"
              "<script>if (a<b) alert('x')</script></head><body><!-- note --><blink>kept</blink> "
              "<font color=red>also</font> 1 < 2 <3</body></html>");
  // The head, scripts and comments vanish. Unknown tags keep their text, and a '<' that starts no
  // tag stays as text.
  EXPECT_EQ(c.text(), u"kept also 1 < 2 <3");
}

TEST(HtmlToRtf, EntitiesAndUnicode) {
  Converted c("&lt;&amp;&gt; &#233;&#x20AC;&eacute; &bogus; AT&T &copy &copy; \xC3\xA9\xF0\x9F\x98\x80 \xFF.");
  // Unknown entities and &copy without a semicolon stay literal. The four-byte emoji survives, and
  // an invalid UTF-8 byte becomes U+FFFD.
  EXPECT_EQ(c.text(), u"<&> \u00E9\u20AC&eacute; &bogus; AT&T &copy \u00A9 \u00E9\U0001F600 \uFFFD.");
}

TEST(HtmlToRtf, RtfSpecialCharactersEscaped) {
  Converted c("a\\b {c}");
  // The backslash and braces appear as text, so the writer escaped them.
  EXPECT_EQ(c.text(), u"a\\b {c}");
}

TEST(HtmlToRtf, UnterminatedConstructsEndAtTheText) {
  for (const char* html : {"x<!-- open", "x<script>open", "x<a href=\"open", "x<b", "x&#", "x&amp"}) {
    Converted c(html);
    // Only the leading x is checked: each unfinished construct must end conversion at the end of
    // the text.
    EXPECT_EQ(c.text().substr(0, 1), u"x") << html;
  }
}

TEST(HtmlToRtf, ByteOrderMarkSkipped) { EXPECT_EQ(Converted("\xEF\xBB\xBFhi").text(), u"hi"); }

TEST(OpenableLink, OnlyWebAndMailTargets) {
  EXPECT_TRUE(isOpenableLink("http://example.com"));
  EXPECT_TRUE(isOpenableLink("HTTPS://example.com/x"));
  EXPECT_TRUE(isOpenableLink("mailto:a@b.c"));
  // Only http, https and mailto pass, in any case. A bare scheme, an empty target or a control
  // character in the target fails.
  for (const char* bad : {"file:///c:/windows/system32/calc.exe", "c:\\setup.exe", "javascript:alert(1)",
                          "setup.exe", "\\\\server\\share\\x.exe", "ftp://x", "", "http://x\ny", "https:"})
    EXPECT_FALSE(isOpenableLink(bad)) << bad;
}
}  // namespace
