/*
 * Converts display texts between plain and HTML forms: looksLikeHtml decides the form, plainToHtml
 * rewrites plain text in place behind a style prefix, and htmlToPlain strips tags for a plain
 * control. The prefix holds "</style>", so a text that went through plainToHtml always counts as
 * HTML in htmlToPlain.
 */
#include "ui/html_text.h"

#include <cstring>

#include "platform/memory.h"

namespace {
// Only the text side is lowered, so every prefix must already be lower case; a text shorter than
// the prefix fails at its terminator.
bool startsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; text++, prefix++) {
    char a = *text, b = *prefix;
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}
}  // namespace

bool looksLikeHtml(const char* text) {
  for (const char* p = text; *p; p++) {
    if (p[0] != '<' || p[1] != '/') continue;
    // A ">" at the 2nd to the 19th character after the "<", without passing the terminator.
    for (int i = 2; i <= 19 && p[i - 1]; i++)
      if (p[i] == '>') return true;
  }
  return false;
}

void plainToHtml(char* buffer) {
  static const char kStyle[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
  size_t length = strlen(buffer);
  char* input = static_cast<char*>(allocOrDie(length + 1));
  memcpy(input, buffer, length + 1);
  char* out = buffer;
  memcpy(out, kStyle, sizeof kStyle - 1);
  out += sizeof kStyle - 1;
  for (const char* p = input; *p;) {
    // A blank-line run: the first line end is dropped and each further CRLF becomes "<br>", so
    // "a\r\n\r\nb" gives "a<br>b".
    if (p[0] == '\r' && p[1] == '\n' && p[2] == '\r' && p[3] == '\n') {
      p += 2;  // the first line end
      while (p[0] == '\r' && p[1] == '\n') {
        memcpy(out, "<br>", 4);
        out += 4;
        p += 2;
      }
      continue;
    }
    // Each space after a space becomes "&nbsp;", the growth the 6 × length rule covers.
    if (*p == ' ' && p > input && p[-1] == ' ') {
      memcpy(out, "&nbsp;", 6);
      out += 6;
      p++;
      continue;
    }
    *out++ = *p++;
  }
  *out = 0;
  freeMemory(input);
}

char* htmlToPlain(const char* text) {
  size_t length = strlen(text);
  // The output never outgrows the input: "</p>" gives four bytes for four, "<br>" two for four,
  // any other byte at most one.
  char* result = static_cast<char*>(allocOrDie(length + 1));
  char* out = result;
  bool isHtml = looksLikeHtml(text);
  auto endsWithBlank = [&] { return out > result && out[-1] == ' '; };
  const char* p = text;
  while (*p) {
    if (*p != '<') {
      char c = *p;
      if (isHtml && (c == '\r' || c == '\n')) {
        if (!endsWithBlank()) *out++ = ' ';
        p++;
        continue;
      }
      // An entity closed by ";" within 20 characters is dropped undecoded; a lone "&" is kept.
      if (isHtml && c == '&') {
        const char* semi = nullptr;
        for (int i = 1; i <= 20 && p[i]; i++)
          if (p[i] == ';') {
            semi = p + i;
            break;
          }
        if (semi) {
          p = semi + 1;
          continue;
        }
      }
      if (c == ' ' && endsWithBlank()) {
        p++;
        continue;
      }
      *out++ = c;
      p++;
      continue;
    }
    if (startsWithNoCase(p, "</p>")) {
      memcpy(out, "\r\n\r\n", 4);
      out += 4;
    } else if (startsWithNoCase(p, "<br>")) {
      memcpy(out, "\r\n", 2);
      out += 2;
    }
    if (startsWithNoCase(p, "<style>")) {
      const char* end = p;
      while (*end && !startsWithNoCase(end, "</style>")) end++;
      p = *end ? end + 8 : end;
      continue;
    }
    while (*p && *p != '>') p++;
    if (*p) p++;
  }
  *out = 0;
  return result;
}
