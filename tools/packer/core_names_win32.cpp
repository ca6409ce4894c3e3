/*
 * On Windows, converts the packer's UTF-8 names into the two forms the core keeps: a UTF-16 name
 * written into a wide buffer and an ANSI-code-page copy in a byte buffer. Each must fit its fixed
 * buffer with a terminator, or the call fails. Passwords must convert to ANSI exactly rather than
 * with '?' substitutes. Core messages go the other way, from ANSI through UTF-16 to printable
 * UTF-8.
 */
#include <windows.h>

#include "core_names.h"
#include "name_encoding.h"
#include "platform/file_system.h"

namespace {

// UTF-8 that utf8ToUtf16 rejects gives an empty result, which the callers treat as failure. The
// UTF-16 units are copied one by one into the 16-bit wchar_t of Windows.
std::wstring widen(const std::string& utf8) {
  std::u16string u;
  if (!utf8ToUtf16(utf8, u)) u.clear();
  return std::wstring(u.begin(), u.end());
}

// The ANSI form of a wide name: characters the code page lacks become "?", which the core only
// shows; it opens and creates through the wide form.
bool toAnsi(const std::wstring& wide, char* out, int outBytes) {
  // With a length of -1 the terminator is converted too. A result of 0, also returned when the
  // buffer is too small, leaves an empty string.
  int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, out, outBytes, nullptr, nullptr);
  if (n == 0) out[0] = 0;
  return n != 0;
}

bool toWideBuffer(const std::wstring& wide, WideChar* out, size_t outUnits) {
  // Room for the terminator is needed, so a name of exactly outUnits units fails.
  if (wide.size() >= outUnits) return false;
  for (size_t i = 0; i < wide.size(); i++) out[i] = WideChar(wide[i]);
  out[wide.size()] = 0;
  return true;
}

}  // namespace

bool setCoreArchiveName(const std::string& path, bool absolute, CommandOptions& options) {
  std::wstring wide = widen(path);
  if (wide.empty()) return false;
  if (absolute) {
    wchar_t full[kNameUnits];
    DWORD n = GetFullPathNameW(wide.c_str(), kNameUnits, full, nullptr);
    // When the buffer is too small, GetFullPathNameW returns the size it needs, so n >= kNameUnits
    // means the full path did not fit.
    if (n == 0 || n >= DWORD(kNameUnits)) return false;
    wide = full;
  }
  return toWideBuffer(wide, options.archiveNameW, kNameUnits) &&
         toAnsi(wide, options.archiveName, int(sizeof options.archiveName));
}

bool enterFolder(const std::string& path, std::string& previous) {
  wchar_t saved[kNameUnits];
  DWORD n = GetCurrentDirectoryW(kNameUnits, saved);
  previous.clear();
  // On success GetCurrentDirectoryW returns the length without the terminator; otherwise it
  // returns 0 or the size it needs. Only a result that fits is kept; otherwise `previous` stays
  // empty.
  if (n > 0 && n < DWORD(kNameUnits)) {
    std::u16string u(saved, saved + n);
    previous = utf16ToUtf8(u);
  }
  std::wstring wide = widen(path);
  WideChar pathW[kNameUnits];
  char ansi[kNameBytes];
  if (wide.empty() || !toWideBuffer(wide, pathW, kNameUnits) || !toAnsi(wide, ansi, sizeof ansi)) return false;
  makeFolderPath(ansi, pathW, false);
  return SetCurrentDirectoryW(wide.c_str()) != 0;
}

void leaveFolder(const std::string& previous) {
  if (!previous.empty()) SetCurrentDirectoryW(widen(previous).c_str());
}

bool toCorePassword(const std::string& password, std::string& out) {
  out.clear();
  std::wstring wide = widen(password);
  // An empty password converts to empty text and succeeds. Non-empty text that widens to nothing
  // was rejected as UTF-8 and fails.
  if (wide.empty()) return password.empty();
  BOOL usedDefault = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), int(wide.size()), nullptr, 0, nullptr,
                              &usedDefault);
  // With WC_NO_BEST_FIT_CHARS, usedDefault is set for any character without an exact ANSI form, so
  // no look-alike replaces a password character.
  if (n <= 0 || usedDefault) return false;
  out.resize(size_t(n));
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), int(wide.size()), &out[0], n, nullptr, nullptr);
  // The UTF-16 copy of the password is zeroed before it is freed.
  SecureZeroMemory(&wide[0], wide.size() * sizeof(wchar_t));
  return true;
}

std::string coreTextToUtf8(const char* text) {
  int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  // units counts the terminator, so a value of 1 means empty text. The conversion below drops the
  // terminator with end() - 1.
  if (units <= 1) return std::string();
  std::wstring wide(size_t(units), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], units);
  return printableName(utf16ToUtf8(std::u16string(wide.begin(), wide.end() - 1)));
}
