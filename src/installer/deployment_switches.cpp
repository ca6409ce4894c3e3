/*
 * Scans a command-line tail once, from left to right, noting /quiet and cutting /log= switches out
 * of the tail in place. A running count of double quotes marks text inside quotes, where only a
 * switch wrapped whole in quotes is recognized. After a cut the scan resumes where text was
 * removed, so the shifted text is examined too.
 */
#include "installer/deployment_switches.h"

#include <cstring>


namespace {
bool sameNoCase(const char* text, const char* word, size_t n) {
  for (size_t i = 0; i < n; i++) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}
bool endsSwitch(char c) { return c == ' ' || c == 0; }
}  // namespace

void takeDeploymentSwitches(char* tail, DeploymentSwitches& out) {
  out.quiet = false;
  out.logPath[0] = 0;
  int quotes = 0;
  for (size_t next = 0, i = 0; tail[i]; i = next) {
    next = i + 1;
    if (tail[i] == '"') quotes++;
    // "/log=C:\my logs\run.log": the whole switch in double quotes, as programs quote an
    // argument with blanks.
    if (tail[i] == '"' && (quotes & 1) && (i == 0 || tail[i - 1] == ' ') && (tail[i + 1] == '/' || tail[i + 1] == '-') &&
        sameNoCase(tail + i + 2, "log=", 4)) {
      // In `a "/log=C:\x y.log" b` the value starts 6 characters past the opening quote; the
      // switch, its quotes and the blank before it are removed, leaving `a b`, and the quote count
      // drops back to even.
      const char* value = tail + i + 6;
      const char* close = strchr(value, '"');
      size_t length = close ? size_t(close - value) : 0;
      if (length == 0 || length >= sizeof out.logPath || !endsSwitch(close[1])) continue;
      memcpy(out.logPath, value, length);
      out.logPath[length] = 0;
      size_t from = i > 0 ? i - 1 : i;
      memmove(tail + from, close + 1, strlen(close + 1) + 1);
      next = from;
      quotes--;
      continue;
    }
    if (quotes & 1) continue;
    bool lead = (tail[i] == '-' && (i == 0 || tail[i - 1] == ' ')) || tail[i] == '/';
    if (!lead) continue;
    const char* name = tail + i + 1;
    if (sameNoCase(name, "quiet", 5) && endsSwitch(name[5])) {
      out.quiet = true;
    } else if (sameNoCase(name, "log=", 4)) {
      const char* value = name + 4;
      const char* end;
      size_t length;
      if (*value == '"') {
        const char* close = strchr(value + 1, '"');
        if (!close) continue;  // unclosed: not a switch
        length = size_t(close - value - 1);
        end = close + 1;
        value++;
      } else {
        end = value;
        while (!endsSwitch(*end)) end++;
        length = size_t(end - value);
      }
      // An empty or too-long value, or text glued right after the closing quote, leaves the switch
      // in the tail unused.
      if (length == 0 || length >= sizeof out.logPath || !endsSwitch(*end)) continue;
      memcpy(out.logPath, value, length);
      out.logPath[length] = 0;
      // The switch leaves with the blank before it.
      size_t from = i > 0 && tail[i - 1] == ' ' ? i - 1 : i;
      memmove(tail + from, end, strlen(end) + 1);
      next = from;
    }
  }
}
