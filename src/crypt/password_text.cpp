#include "crypt/password_text.h"

#include "crypt/secure_wipe.h"
#include "platform/encoding.h"

int passwordToUnits(const char* password, WideChar out[kPasswordUnits]) {
  char field[kPasswordFieldBytes];
  int length = 0;
  while (length < kPasswordMaxBytes && password[length]) {
    field[length] = password[length];
    length++;
  }
  field[length] = 0;
  for (int i = 0; i < kPasswordUnits; i++) out[i] = 0;
  // 127 bytes and the zero never need more than 128 units, so the conversion always fits.
  ansiToWide(field, out, kPasswordUnits);
  secureWipe(field, sizeof field);
  out[kPasswordUnits - 1] = 0;
  int n = 0;
  while (out[n]) n++;
  return n;
}
