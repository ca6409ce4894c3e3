/*
 * Implements the ANSI and OEM code-page conversions and the lead-byte table with the Win32
 * conversion calls. Each conversion also keeps its output terminated inside the buffer when the
 * call fails or the text is cut.
 */
#include <windows.h>

#include <cstring>

#include "platform/encoding.h"

bool ansiToWide(const char* text, WideChar* out, int outUnits) {
  if (outUnits <= 0) return false;
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<wchar_t*>(out), outUnits) != 0) return true;
  out[outUnits - 1] = 0;  // a cut result is still terminated
  return false;
}

bool wideToAnsi(const WideChar* text, char* out, int outBytes) {
  if (outBytes <= 0) return false;
  if (WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(text), -1, out, outBytes, nullptr,
                          nullptr) != 0)
    return true;
  out[outBytes - 1] = 0;
  return false;
}

namespace {
// Length of text in bytes, cut to fit a buffer of outBytes.
DWORD fittingLength(const char* text, int outBytes) {
  size_t n = strlen(text);
  // Cuts the length to outBytes - 1, so out[n] always has room for the terminator the callers
  // write.
  if (n > size_t(outBytes - 1)) n = size_t(outBytes - 1);
  return DWORD(n);
}
}  // namespace

void oemToAnsi(const char* text, char* out, int outBytes) {
  if (outBytes <= 0) return;
  DWORD n = fittingLength(text, outBytes);
  // The buffer call converts exactly n bytes, so the terminator is set after it.
  OemToCharBuffA(text, out, n);
  out[n] = 0;
}

void ansiToOem(const char* text, char* out, int outBytes) {
  if (outBytes <= 0) return;
  DWORD n = fittingLength(text, outBytes);
  CharToOemBuffA(text, out, n);
  out[n] = 0;
}

void initMultibyteTable() {
  CPINFO info;
  multibyteCodePage = GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
  // Each byte value is tested against the ANSI code page; on a single-byte page every entry stays
  // false.
  for (int b = 0; b < 256; b++) leadByteTable[b] = IsDBCSLeadByte(BYTE(b)) != 0;
}
