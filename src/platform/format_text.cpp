/*
 * Formats printf-style text into a fixed buffer without the C library's formatter. formatTextV
 * walks the format once and writes literal characters and each conversion through put, which stops
 * storing one byte before the end so that the terminator always fits. formatText only gathers its
 * arguments for it.
 */
#include "platform/format_text.h"

#include <cstddef>
#include <cstdint>

// A small printf subset (%s %c %d %i %u %x %X %p %%, with flags "-0", width, precision and the
// l/ll/z/I64 sizes), so that the module carries no floating-point formatting code.
int formatTextV(char* out, int outSize, const char* format, va_list args) {
  // A size of zero or less stores nothing, not even a terminator.
  if (outSize <= 0) return 0;
  int n = 0;
  auto put = [&](char c) {
    if (n < outSize - 1) out[n++] = c;
  };
  for (const char* f = format; *f; f++) {
    if (*f != '%') {
      put(*f);
      continue;
    }
    f++;
    bool left = false, zero = false;
    // Flags may repeat and come in any order.
    for (;; f++) {
      if (*f == '-') left = true;
      else if (*f == '0') zero = true;
      else break;
    }
    int width = 0, precision = -1;
    // '*' takes the width from the arguments.
    if (*f == '*') {
      width = va_arg(args, int);
      f++;
    } else {
      while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    }
    // Precision limits only %s; numbers ignore it.
    if (*f == '.') {
      f++;
      precision = 0;
      if (*f == '*') {
        precision = va_arg(args, int);
        f++;
      } else {
        while (*f >= '0' && *f <= '9') precision = precision * 10 + (*f++ - '0');
      }
    }
    int size = 0;  // 0 int, 1 long, 2 long long, 3 size_t
    // ll and I64 both read 64-bit values; z reads a size_t.
    if (f[0] == 'l' && f[1] == 'l') size = 2, f += 2;
    else if (*f == 'l') size = 1, f++;
    else if (*f == 'z') size = 3, f++;
    else if (f[0] == 'I' && f[1] == '6' && f[2] == '4') size = 2, f += 3;
    // digits holds up to 20 decimal digits and a sign, enough for any 64-bit value; %s points text
    // at its argument instead.
    char digits[24];
    const char* text = digits;
    int length = 0;
    bool negative = false;
    switch (*f) {
      case 's': {
        text = va_arg(args, const char*);
        if (!text) text = "(null)";
        while (text[length] && (precision < 0 || length < precision)) length++;
        break;
      }
      case 'c':
        digits[0] = char(va_arg(args, int));
        length = 1;
        break;
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'p': {
        uint64_t value;
        bool isSigned = *f == 'd' || *f == 'i';
        // %p prints the pointer value in lowercase hexadecimal with no prefix.
        if (*f == 'p') value = uintptr_t(va_arg(args, void*));
        else if (size == 2) value = isSigned ? uint64_t(va_arg(args, long long)) : va_arg(args, unsigned long long);
        else if (size == 1) value = isSigned ? uint64_t(int64_t(va_arg(args, long))) : va_arg(args, unsigned long);
        else if (size == 3) value = va_arg(args, size_t);
        else value = isSigned ? uint64_t(int64_t(va_arg(args, int))) : va_arg(args, unsigned);
        if (isSigned && int64_t(value) < 0) {
          negative = true;
          // Negating in unsigned arithmetic also works for the most negative value.
          value = uint64_t(0) - value;
        }
        unsigned base = (*f == 'x' || *f == 'X' || *f == 'p') ? 16 : 10;
        const char* set = *f == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        char reversed[24];
        int r = 0;
        // Digits come out lowest first and are copied in reverse after any sign.
        do {
          reversed[r++] = set[value % base];
          value /= base;
        } while (value);
        if (negative) digits[length++] = '-';
        while (r) digits[length++] = reversed[--r];
        break;
      }
      case '%':
        digits[0] = '%';
        length = 1;
        break;
      // An unknown conversion prints nothing. When the format ends right after '%' or its
      // modifiers, f steps back so that the loop's f++ lands on the terminator.
      default:
        if (!*f) f--;
        continue;
    }
    // Padding fills the width to the left of the text, or to the right with '-'.
    int pad = width > length ? width - length : 0;
    if (!left) {
      // Zero padding goes between the sign and the digits, so %05d of -42 gives -0042; %s and %c
      // ignore it and pad with spaces.
      if (zero && *f != 's' && *f != 'c') {
        int at = 0;
        if (negative) put(text[at++]);
        while (pad--) put('0');
        for (; at < length; at++) put(text[at]);
        continue;
      }
      while (pad-- > 0) put(' ');
    }
    for (int i = 0; i < length; i++) put(text[i]);
    if (left)
      while (pad-- > 0) put(' ');
  }
  // n never passes outSize - 1, so the terminator fits; the return counts the characters stored,
  // not those cut.
  out[n] = 0;
  return n;
}

int formatText(char* out, int outSize, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = formatTextV(out, outSize, format, args);
  va_end(args);
  return n;
}
