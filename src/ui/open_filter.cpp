/*
 * Builds the open dialog's filter block, sized exactly from its texts.
 */
#include "ui/open_filter.h"

#include <cstring>

#include "platform/memory.h"

namespace {
char* appendText(char* out, const char* text) {
  size_t length = strlen(text) + 1;
  memcpy(out, text, length);
  return out + length;
}
}  // namespace

char* makeOpenFilter(const char* mask, const char* allFilesText) {
  bool withMask = mask && mask[0];
  // Mask "*.r01" with "All files": 2 × 6 + 10 + 2 for "*" + 1 closing NUL = 25 bytes.
  size_t size = 2 * (withMask ? strlen(mask) + 1 : 0) + strlen(allFilesText) + 1 + 2 + 1;
  char* filter = static_cast<char*>(allocOrDie(size));
  char* p = filter;
  if (withMask) {
    p = appendText(p, mask);
    p = appendText(p, mask);
  }
  p = appendText(p, allFilesText);
  p = appendText(p, "*");
  *p = 0;
  return filter;
}
