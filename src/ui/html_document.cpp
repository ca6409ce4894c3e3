#include "ui/html_document.h"

#include <cstring>

#include "platform/encoding.h"
#include "platform/memory.h"
#include "ui/html_text.h"

namespace {
const char kHead[] = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=";

bool startsWithNoCase(const char* text, const char* lowerPrefix) {
  for (; *lowerPrefix; text++, lowerPrefix++) {
    char c = *text;
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != *lowerPrefix) return false;
  }
  return true;
}

// UTF-16 to UTF-8, terminator included; writes only with `out`. Returns the bytes of the result.
// A lone surrogate becomes U+FFFD.
unsigned wideToUtf8(const WideChar* text, char* out) {
  unsigned n = 0;
  for (const WideChar* p = text;; p++) {
    unsigned long c = *p;
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      p++;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    unsigned size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (out) {
      static const unsigned char kLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
      out[n] = size == 1 ? char(c) : char(kLead[size] | (c >> (6 * (size - 1))));
      for (unsigned i = 1; i < size; i++) out[n + i] = char(0x80 | ((c >> (6 * (size - 1 - i))) & 0x3F));
    }
    n += size;
    if (c == 0) return n;
  }
}
}  // namespace

int buildHtmlDocument(const char* source, bool utf8, char* block) {
  bool isHtml = looksLikeHtml(source);
  int charsetAt = -1;
  strcpy(block, "<html>");
  if (utf8) {
    strcat(block, kHead);
    charsetAt = int(strlen(block));
    strcat(block, "utf-8\"></head>");
  }
  const char* text = source;
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') text++;
  if (startsWithNoCase(text, "<html>")) {
    strcat(block, text + 6);
  } else {
    strcat(block, source);
    strcat(block, "</html>");
  }
  if (!isHtml) plainToHtml(block);
  return charsetAt;
}

bool encodeDocumentUtf8(char* block, unsigned blockBytes, int charsetAt) {
  WideChar* wide = static_cast<WideChar*>(allocOrDie(size_t(blockBytes) * 2));
  bool done = ansiToWide(block, wide, int(blockBytes)) && wideToUtf8(wide, nullptr) + 3 <= blockBytes;
  if (done) {
    wideToUtf8(wide, block + 3);
    memcpy(block, "\xEF\xBB\xBF", 3);
  } else if (charsetAt >= 0) {
    block[charsetAt] = '_';
  }
  freeMemory(wide);
  return done;
}
