/*
 * Converts through UTF-16 with the Windows API, sizing each step with a first call and filling it
 * with a second. WC_NO_BEST_FIT_CHARS keeps look-alike substitutes out, so every missing character
 * becomes "?" and sets usedDefault. Empty text succeeds exactly when the code page is valid.
 */
#include <windows.h>

#include "code_page.h"

bool utf8ToCodePage(const std::string& utf8, unsigned codePage, std::string& out) {
  out.clear();
  if (utf8.empty()) return IsValidCodePage(codePage) != 0;
  if (!IsValidCodePage(codePage)) return false;
  int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring wide(size_t(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &wide[0], units);
  BOOL usedDefault = FALSE;
  int bytes = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), units, nullptr, 0, "?", &usedDefault);
  out.resize(size_t(bytes));
  WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), units, &out[0], bytes, "?", &usedDefault);
  return !usedDefault;
}
