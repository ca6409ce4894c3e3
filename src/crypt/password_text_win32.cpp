#include <windows.h>

#include "crypt/password_text.h"

int passwordToUnits(const char* password, WideChar out[kPasswordUnits]) {
  char field[kPasswordFieldBytes];
  int length = 0;
  while (length < kPasswordMaxBytes && password[length]) {
    field[length] = password[length];
    length++;
  }
  field[length] = 0;
  for (int i = 0; i < kPasswordUnits; i++) out[i] = 0;
  // 127 bytes and the zero convert to at most 128 units, so the conversion always fits.
  MultiByteToWideChar(CP_ACP, 0, field, -1, reinterpret_cast<wchar_t*>(out), kPasswordUnits);
  SecureZeroMemory(field, sizeof field);
  out[kPasswordUnits - 1] = 0;
  int n = 0;
  while (out[n]) n++;
  return n;
}
