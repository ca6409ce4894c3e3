/*
 * Turns an HTML text into RTF for a rich edit control, with the link ranges and their targets.
 * htmlToRtf clears the RichDocument and runs one RtfBuilder over the text. run walks the
 * characters and hands tags to tag and element, entities to decodeEntity and UTF-8 to nextUtf8.
 * element only changes nesting counters and asks for breaks. Paragraph starts, list markers and
 * format changes are written lazily by text and openParagraph just before the next character.
 * position_ counts the characters the control will hold, so each recorded link is a character
 * range pointing at a zero-terminated target in targets.
 */
#include "ui/html_rtf.h"

#include <cstring>

namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAlnum(char c) { return isAlpha(c) || (c >= '0' && c <= '9'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool startsWithNoCase(const char* text, const char* lowerPrefix) {
  for (; *lowerPrefix; text++, lowerPrefix++)
    if (lower(*text) != *lowerPrefix) return false;
  return true;
}

struct NamedEntity {
  char name[7];
  uint16_t code;
};
// Names are matched exactly and case-sensitively; a name of more than seven letters or digits
// never matches, because decodeEntity then finds no ";" right after the seven it read.
const NamedEntity kEntities[] = {
    {"amp", '&'},       {"lt", '<'},        {"gt", '>'},        {"quot", '"'},      {"apos", '\''},
    {"nbsp", 0xA0},     {"copy", 0xA9},     {"reg", 0xAE},      {"deg", 0xB0},      {"middot", 0xB7},
    {"laquo", 0xAB},    {"raquo", 0xBB},    {"shy", 0xAD},      {"ndash", 0x2013},  {"mdash", 0x2014},
    {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"bull", 0x2022},
    {"hellip", 0x2026}, {"euro", 0x20AC},   {"trade", 0x2122},
};

// The character of the entity at p ("&..."), moving p past it; -1 (p unchanged) when it is none.
// Named entities need their ";", numeric ones may end without it.
long decodeEntity(const char*& p) {
  const char* q = p + 1;
  long code = -1;
  if (*q == '#') {
    q++;
    int base = 10;
    if (*q == 'x' || *q == 'X') {
      base = 16;
      q++;
    }
    long value = 0;
    int digits = 0;
    for (;; q++, digits++) {
      char c = lower(*q);
      int d = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) break;
      // Digits past the point where the value exceeds 0x10FFFF are still consumed but no longer
      // added, so a long digit run cannot overflow.
      if (value <= 0x10FFFF) value = value * base + d;
    }
    if (!digits) return -1;
    // Zero, anything beyond Unicode and surrogates become U+FFFD, e.g. "&#xD800;" or "&#1114112;".
    code = value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ? 0xFFFD : value;
  } else {
    char name[8];
    int n = 0;
    while (n < 7 && isAlnum(q[n])) {
      name[n] = q[n];
      n++;
    }
    name[n] = 0;
    if (q[n] != ';') return -1;
    for (const NamedEntity& e : kEntities)
      if (strcmp(e.name, name) == 0) code = e.code;
    if (code < 0) return -1;
    q += n;
  }
  // A named entity always reaches here with its ";" next, so this skips it; a numeric one may have
  // none.
  if (*q == ';') q++;
  p = q;
  return code;
}

// One character of UTF-8 at p; a malformed byte gives U+FFFD and is stepped over alone.
unsigned long nextUtf8(const char*& p) {
  unsigned char b = static_cast<unsigned char>(*p);
  // Continuation bytes expected after the lead byte; leads C0, C1 (always overlong) and F5 to FF
  // (beyond Unicode) are invalid.
  int extra = b < 0x80 ? 0 : b >= 0xC2 && b < 0xE0 ? 1 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xF0 && b < 0xF5 ? 3 : -1;
  // The mask keeps the lead's payload bits: "é" is C3 A9, so extra is 1, c starts at 0x03 and
  // becomes (0x03 << 6) | 0x29 = 0xE9.
  unsigned long c = extra > 0 ? b & (0x3F >> extra) : b;
  for (int i = 1; i <= extra; i++) {
    unsigned char t = static_cast<unsigned char>(p[i]);
    // A byte that is not a continuation, the terminator included, stops the loop, so reading never
    // passes the end of the text.
    if ((t & 0xC0) != 0x80) extra = -1;
    else c = (c << 6) | (t & 0x3F);
    if (extra < 0) break;
  }
  if (extra < 0 || (extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF)) {
    // Only the lead byte is skipped, so the following byte is read again as a lead.
    p++;
    return 0xFFFD;
  }
  p += extra + 1;
  return c;
}

void appendUtf8(GrowableArray<char>& out, unsigned long c) {
  // For U+20AC the size is 3 and the bytes are E2, 82, AC.
  int size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  static const unsigned char kLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
  out.push(size == 1 ? char(c) : char(kLead[size] | (c >> (6 * (size - 1)))));
  for (int i = 1; i < size; i++) out.push(char(0x80 | ((c >> (6 * (size - 1 - i))) & 0x3F)));
}

// What a tag does; tags not listed are dropped with their text kept.
enum TagKind : uint8_t { Bold, Italic, Underline, BlankLine, Preformatted, NewLine, List, Item, Break, Cell, Anchor, Hidden };
struct TagRule {
  char name[11];
  uint8_t kind;
};
const TagRule kTags[] = {
    {"b", Bold},          {"strong", Bold},     {"i", Italic},        {"em", Italic},       {"cite", Italic},
    {"var", Italic},      {"dfn", Italic},      {"u", Underline},     {"ins", Underline},   {"p", BlankLine},
    {"blockquote", BlankLine}, {"table", BlankLine}, {"hr", BlankLine}, {"dl", BlankLine}, {"address", BlankLine},
    {"pre", Preformatted}, {"div", NewLine},    {"tr", NewLine},      {"dt", NewLine},      {"dd", NewLine},
    {"section", NewLine}, {"article", NewLine}, {"header", NewLine},  {"footer", NewLine},  {"nav", NewLine},
    {"form", NewLine},    {"caption", NewLine}, {"center", NewLine},  {"figure", NewLine},  {"main", NewLine},
    {"aside", NewLine},   {"ul", List},         {"ol", List},         {"li", Item},         {"br", Break},
    {"td", Cell},         {"th", Cell},         {"a", Anchor},        {"script", Hidden},   {"style", Hidden},
    {"title", Hidden},
};
// Deeper lists still count depth, but their numbering shares the slot of the eighth level.
const int kListLevels = 8;

class RtfBuilder {
 public:
  explicit RtfBuilder(RichDocument& document) : doc_(document) {}
  void run(const char* html);

 private:
  struct Format {
    bool bold, italic, underline, link;
    // 20 half points is the 10-point body size.
    int size;  // half points
  };

  void raw(const char* text) { doc_.rtf.append(text, strlen(text)); }
  void control(const char* word, long value) {  // "\word<value> "
    char digits[16];
    int n = 0;
    // Negating in unsigned keeps the most negative long from overflowing.
    unsigned long v = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do digits[n++] = char('0' + v % 10);
    while ((v /= 10) != 0);
    doc_.rtf.push('\\');
    raw(word);
    if (value < 0) doc_.rtf.push('-');
    while (n) doc_.rtf.push(digits[--n]);
    doc_.rtf.push(' ');
  }
  void unit(unsigned long u) {  // one UTF-16 unit as \uN with "?" for readers without Unicode
    control("u", long(static_cast<int16_t>(u)));
    doc_.rtf.push('?');
  }

  void applyFormat();
  void putCode(unsigned long c);
  void openParagraph();
  void text(unsigned long c);
  void space();
  void lineBreak();
  void blockBreak(int kind);
  void startLink(const char* value, const char* end);
  void endLink();
  const char* tag(const char* p);
  // Acts on a tag; returns its kind (-1 for one without a rule).
  int element(const char* name, bool closing, const char* href, const char* hrefEnd);

  RichDocument& doc_;
  // Characters in the control's text: one per BMP character, two per surrogate pair, one per \par
  // or \line; link ranges are counted in it.
  int32_t position_ = 0;
  int bold_ = 0, italic_ = 0, underline_ = 0, pre_ = 0, heading_ = 0, listDepth_ = 0;
  bool ordered_[kListLevels] = {};
  int counter_[kListLevels] = {};
  int pendingBreak_ = 0;  // 1: a new paragraph, 2: a blank line before it
  bool paragraphStarted_ = false, anyText_ = false, lineStart_ = true, spacePending_ = false;
  bool itemPending_ = false;
  // Offset in targets of the open link's target, or -1 with no link open; linkStart_ stays -1
  // until the link's first character.
  long linkTarget_ = -1;
  int32_t linkStart_ = -1;
  // Every attribute is written before the first character: a control may not take the document's
  // defaults for its own (Wine's starts in a bold system font).
  Format written_ = {true, true, true, true, 0};
};
}  // namespace

namespace {
void RtfBuilder::applyFormat() {
  static const int kHeadingSizes[6] = {32, 28, 24, 20, 20, 20};
  // Link formatting starts only with the link's first character, so a pending blank before it is
  // not coloured or underlined.
  bool link = linkTarget_ >= 0 && linkStart_ >= 0;
  Format want = {bold_ > 0 || heading_ > 0, italic_ > 0, underline_ > 0 || link, link,
                 heading_ ? kHeadingSizes[heading_ - 1] : 20};
  if (want.bold != written_.bold) raw(want.bold ? "\\b " : "\\b0 ");
  if (want.italic != written_.italic) raw(want.italic ? "\\i " : "\\i0 ");
  if (want.underline != written_.underline) raw(want.underline ? "\\ul " : "\\ulnone ");
  // Colour 1 is the blue entry of the colour table that run writes; colour 0 is the automatic
  // colour.
  if (want.link != written_.link) raw(want.link ? "\\cf1 " : "\\cf0 ");
  if (want.size != written_.size) control("fs", want.size);
  written_ = want;
}

void RtfBuilder::putCode(unsigned long c) {
  applyFormat();
  if (c == '\t') {
    raw("\\tab ");
  } else if (c >= 0x20 && c < 0x80) {
    if (c == '\\' || c == '{' || c == '}') doc_.rtf.push('\\');
    doc_.rtf.push(char(c));
  } else if (c < 0x10000) {
    unit(c);
  } else {
    // U+1F600 gives 0xD83D and 0xDE00; position_ then counts two units.
    unit(0xD800 + ((c - 0x10000) >> 10));
    unit(0xDC00 + (c & 0x3FF));
    position_++;
  }
  position_++;
  anyText_ = true;
}

// Starts a paragraph when a block, a list item or the text's start asks for one, with the
// indent of the list it is in and the item's bullet or number.
void RtfBuilder::openParagraph() {
  if (paragraphStarted_ && !pendingBreak_ && !itemPending_) return;
  // No \par is written before the first text, so the document does not open with an empty
  // paragraph.
  if (anyText_) {
    for (int n = pendingBreak_ == 2 ? 2 : 1; n > 0; n--) {
      raw("\\par ");
      position_++;
    }
  }
  raw("\\pard ");
  if (listDepth_) {
    // Each level indents 360 twips, the first line hangs 270 twips back for the marker, and the
    // tab stop at the indent lines up the text after the marker's tab; at depth 2: \li720 \fi-270
    // \tx720.
    control("li", 360L * listDepth_);
    control("fi", -270);
    control("tx", 360L * listDepth_);
  }
  paragraphStarted_ = true;
  pendingBreak_ = 0;
  lineStart_ = true;
  spacePending_ = false;
  // An item's marker goes before its first text; a list closed before that text took the item
  // with it, and the text after the list gets no marker.
  if (itemPending_ && listDepth_ == 0) itemPending_ = false;
  if (itemPending_) {
    itemPending_ = false;
    int level = (listDepth_ < kListLevels ? listDepth_ : kListLevels) - 1;
    if (ordered_[level]) {
      char digits[12];
      int n = 0;
      // The digits are gathered lowest first and written back in reverse: counter 12 gives "12."
      // and a tab.
      for (int v = counter_[level]; v > 0 || n == 0; v /= 10) digits[n++] = char('0' + v % 10);
      while (n) putCode(static_cast<unsigned char>(digits[--n]));
      putCode('.');
    } else {
      putCode(0x2022);
    }
    putCode('\t');
  }
}

void RtfBuilder::text(unsigned long c) {
  openParagraph();
  if (spacePending_) {
    spacePending_ = false;
    putCode(' ');
  }
  // The link's range is started after any pending blank, so that blank is not part of the link.
  if (linkTarget_ >= 0 && linkStart_ < 0) linkStart_ = position_;
  putCode(c);
  lineStart_ = false;
}

// White space between words: one blank, none at a line's start or end.
void RtfBuilder::space() {
  if (!lineStart_ && !pendingBreak_ && !itemPending_) spacePending_ = true;
}

void RtfBuilder::lineBreak() {
  openParagraph();
  raw("\\line ");
  position_++;
  anyText_ = true;
  lineStart_ = true;
  spacePending_ = false;
}

void RtfBuilder::blockBreak(int kind) {
  // The stronger request wins, so a blank line asked for next to a plain line break still gives a
  // blank line.
  if (kind > pendingBreak_) pendingBreak_ = kind;
  spacePending_ = false;
}

void RtfBuilder::startLink(const char* value, const char* end) {
  while (value < end && isSpace(*value)) value++;
  while (end > value && isSpace(end[-1])) end--;
  linkTarget_ = long(doc_.targets.size());
  linkStart_ = -1;
  for (const char* p = value; p < end;) {
    const char* q = p;
    long code = *p == '&' ? decodeEntity(q) : -1;
    // An entity is decoded only when it ends inside the value; "&amp;" in an href is stored as
    // "&".
    if (code >= 0 && q <= end) {
      appendUtf8(doc_.targets, static_cast<unsigned long>(code));
      p = q;
    } else {
      doc_.targets.push(*p++);
    }
  }
  // Each target ends with its own terminator, so linkTarget_ is the start of a C string.
  doc_.targets.push(0);
}

void RtfBuilder::endLink() {
  // A link that received no characters is not recorded.
  if (linkTarget_ >= 0 && linkStart_ >= 0 && position_ > linkStart_)
    doc_.links.push(RichLink{linkStart_, position_, uint32_t(linkTarget_)});
  linkTarget_ = -1;
  linkStart_ = -1;
}

// Reads the tag at p ("<") and acts on it; returns where the text goes on.
const char* RtfBuilder::tag(const char* p) {
  if (strncmp(p, "<!--", 4) == 0) {
    const char* end = strstr(p + 4, "-->");
    // An unclosed comment swallows the rest of the text.
    return end ? end + 3 : p + strlen(p);
  }
  const char* q = p + 1;
  bool closing = *q == '/';
  if (closing) q++;
  // "a < b" keeps its "<" as text.
  if (!isAlpha(*q) && *q != '!' && *q != '?') {  // not a tag: the "<" is text
    text('<');
    return p + 1;
  }
  char name[12];
  int n = 0;
  for (; isAlnum(*q); q++)
    if (n < 11) name[n++] = lower(*q);
  name[n] = 0;
  const char* href = nullptr;
  const char* hrefEnd = nullptr;
  while (*q && *q != '>') {
    if (!isAlpha(*q)) {
      q++;
      continue;
    }
    const char* attribute = q;
    while (isAlnum(*q) || *q == '-' || *q == '_' || *q == ':') q++;
    bool isHref = q - attribute == 4 && startsWithNoCase(attribute, "href");
    while (isSpace(*q)) q++;
    // An attribute without "=" is skipped; the loop goes on from the character after its name.
    if (*q != '=') continue;
    for (q++; isSpace(*q);) q++;
    const char* value = q;
    if (*q == '"' || *q == '\'') {
      char quote = *q++;
      value = q;
      while (*q && *q != quote) q++;
    } else {
      while (*q && !isSpace(*q) && *q != '>') q++;
    }
    if (isHref) {
      href = value;
      hrefEnd = q;
    }
    if (*q && *q != '>' && !isSpace(*q)) q++;  // the closing quote
  }
  if (*q) q++;
  // A tag with no name, such as "<!DOCTYPE html>" or "<?xml ...?>", is skipped without any effect.
  // For a hidden element, everything up to the first closing tag of that name is skipped, e.g. the
  // body of "<script>if (a<b) f();</script>".
  if (n && element(name, closing, href, hrefEnd) == Hidden && !closing) {  // their text is never shown
    const char* end = q;
    while (*end && !(end[0] == '<' && end[1] == '/' && startsWithNoCase(end + 2, name))) end++;
    while (*end && *end != '>') end++;
    q = *end ? end + 1 : end;
  }
  return q;
}

int RtfBuilder::element(const char* name, bool closing, const char* href, const char* hrefEnd) {
  // A closing tag never takes a counter below zero, so stray closing tags do no harm.
  auto nest = [closing](int& depth) { depth = closing ? (depth ? depth - 1 : 0) : depth + 1; };
  // Headings do not nest: any closing h1 to h6 returns to the body size, and both ends ask for a
  // blank line.
  if (name[0] == 'h' && name[1] >= '1' && name[1] <= '6' && !name[2]) {
    blockBreak(2);
    heading_ = closing ? 0 : name[1] - '0';
    return -1;
  }
  int kind = -1;
  for (const TagRule& rule : kTags)
    if (strcmp(rule.name, name) == 0) kind = rule.kind;
  switch (kind) {
    case Bold: nest(bold_); break;
    case Italic: nest(italic_); break;
    case Underline: nest(underline_); break;
    case Preformatted: nest(pre_); [[fallthrough]];
    case BlankLine: blockBreak(2); break;
    case NewLine: blockBreak(1); break;
    case List:
      if (!closing) {
        if (listDepth_ < kListLevels) {
          ordered_[listDepth_] = name[0] == 'o';
          counter_[listDepth_] = 0;
        }
        listDepth_++;
      } else if (listDepth_) {
        listDepth_--;
      }
      // A list opened or closed inside another list only starts a new line; the outermost list
      // gets a blank line before and after it.
      blockBreak(listDepth_ > (closing ? 0 : 1) ? 1 : 2);
      break;
    case Item:
      blockBreak(1);
      if (!closing && listDepth_) {
        itemPending_ = true;
        // The counter is raised at the item's opening tag, so the first item of an ordered list is
        // numbered 1.
        counter_[(listDepth_ < kListLevels ? listDepth_ : kListLevels) - 1]++;
      }
      break;
    case Break: lineBreak(); break;
    case Cell: space(); break;
    case Anchor:
      // Each a tag, opening or closing, ends the current link, so nested anchors never overlap.
      endLink();
      if (!closing && href) startLink(href, hrefEnd);
      break;
    default: break;
  }
  return kind;
}

void RtfBuilder::run(const char* html) {
  // The UTF-8 byte-order mark that encodeDocumentUtf8 writes is skipped.
  if (strncmp(html, "\xEF\xBB\xBF", 3) == 0) html += 3;
  raw("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl ;\\red0\\green0\\blue238;}\\uc1\\f0 ");
  for (const char* p = html; *p;) {
    char c = *p;
    if (c == '<') {
      p = tag(p);
    } else if (c == '&') {
      long code = decodeEntity(p);
      // An "&" that starts no entity is shown as "&", and the text after it is read as ordinary
      // text.
      if (code < 0) p++;
      text(code < 0 ? '&' : static_cast<unsigned long>(code));
    } else if (isSpace(c)) {
      p++;
      // Outside pre, runs of white space collapse into single blanks; inside pre, a newline
      // becomes a line break, a CR is dropped and a tab is kept.
      if (!pre_) space();
      else if (c == '\n') lineBreak();
      else if (c != '\r') text(c == '\t' ? '\t' : ' ');
    } else {
      unsigned long code = nextUtf8(p);
      // Control characters (C0, DEL and C1) are dropped; the U+FFFD of a malformed byte is kept.
      if (code >= 0x20 && !(code >= 0x7F && code < 0xA0)) text(code);
    }
  }
  endLink();
  // A rich edit control may give the last paragraph its format only at its end mark.
  if (paragraphStarted_) raw("\\par ");
  raw("}");
  doc_.rtf.push(0);
}
}  // namespace

void htmlToRtf(const char* html, RichDocument& out) {
  out.rtf.clear();
  out.links.clear();
  out.targets.clear();
  RtfBuilder(out).run(html);
}

bool isOpenableLink(const char* target) {
  // Any control byte anywhere rejects the target; otherwise only the http, https and mailto
  // prefixes count, in any case.
  for (const char* p = target; *p; p++)
    if (static_cast<unsigned char>(*p) < 0x20) return false;
  return startsWithNoCase(target, "http://") || startsWithNoCase(target, "https://") ||
         startsWithNoCase(target, "mailto:");
}
