/*
 * Builds the viewer's document in a block the caller sizes: buildHtmlDocument writes the ANSI text
 * and reports where its charset value starts, and encodeDocumentUtf8 uses that offset either to
 * re-encode the same block or to spoil the declaration.
 */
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

}  // namespace

int buildHtmlDocument(const char* source, bool utf8, char* block) {
  bool isHtml = looksLikeHtml(source);
  int charsetAt = -1;
  strcpy(block, "<html>");
  if (utf8) {
    strcat(block, kHead);
    // The offset is taken before "utf-8" is appended, so it points at the first letter of that
    // value.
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
  // The length from the call without an output buffer, plus three bytes for the mark, must fit
  // within blockBytes.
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
