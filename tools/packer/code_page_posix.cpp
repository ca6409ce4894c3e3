/*
 * Converts UTF-8 text to a Windows code page through iconv, using the encoding name "CP" plus the
 * number, in chunks of up to 256 output bytes. A character that cannot be converted becomes a
 * single "?" and makes the result false. An encoding iconv cannot open gives false with `out`
 * empty.
 */
#include <iconv.h>

#include "code_page.h"

bool utf8ToCodePage(const std::string& utf8, unsigned codePage, std::string& out) {
  out.clear();
  std::string name = "CP" + std::to_string(codePage);
  iconv_t cd = iconv_open(name.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  bool complete = true;
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  while (inLeft > 0) {
    char buffer[256];
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buffer, size_t(o - buffer));
    // Only a stop that produced no output this pass counts as a bad character. A stop caused by a
    // full buffer has already appended its bytes and simply loops for the next chunk.
    if (r == size_t(-1) && oLeft == sizeof buffer && inLeft > 0) {
      // A character without a form in the code page (or broken UTF-8): skip it whole.
      complete = false;
      out += '?';
      // Drops the lead byte and every following 10xxxxxx continuation byte, so one "?" stands for
      // the whole sequence.
      do {
        in++;
        inLeft--;
      } while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
    }
  }
  iconv_close(cd);
  return complete;
}
