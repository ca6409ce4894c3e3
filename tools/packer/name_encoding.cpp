/*
 * Converts file names between UTF-8, UTF-16 and the CP437 8-bit code page, and packs them into the
 * stored name forms. encodeName validates the name and measures it in UTF-16 units. It then stores
 * plain bytes, CP437 bytes, UTF-8 with the unicode flag, or the CP437 bytes followed by a NUL and
 * a compact stream. encodeCompactName builds that stream through CompactWriter, describing each
 * UTF-16 unit relative to the CP437 bytes before it.
 */
#include "name_encoding.h"

#include <array>
#include <cstring>

#include "platform/printable_text.h"

namespace {

// Code points of the CP437 bytes 0x80..0xFF.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Replacement for units without a CP437 byte in the 8-bit name: harmless in a file name.
constexpr char kNoOemByte = '_';

// Longest run of one compact step: a 7-bit count plus 2.
constexpr size_t kMaxRun = 0x7F + 2;

// Appends compact steps, each announced by two bits of a flag byte placed in front of its data.
class CompactWriter {
 public:
  // The stream opens with the shared high byte; flag bytes are inserted later, as steps need them.
  explicit CompactWriter(uint8_t highByte) { out_.push_back(char(highByte)); }
  // Each flag byte holds the two-bit kinds of the next four steps, filled from its top bits down.
  // Example: steps of kinds 3, 0 and 1 give the flag 0xC4 (3 shifted by 6, 0 by 4, 1 by 2) ahead
  // of their data.
  void step(unsigned kind, std::initializer_list<uint8_t> data) {
    if (slotsLeft_ == 0) {
      flagPos_ = out_.size();
      out_.push_back(0);
      slotsLeft_ = 4;
    }
    slotsLeft_--;
    out_[flagPos_] = char(uint8_t(out_[flagPos_]) | (kind << (slotsLeft_ * 2)));
    for (uint8_t b : data) out_.push_back(char(b));
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  size_t flagPos_ = 0;
  unsigned slotsLeft_ = 0;
};

}  // namespace

std::string printableName(std::string utf8) {
  // The resize cuts the string at its first NUL, so any shortening makePrintableUtf8 does in place
  // takes effect.
  makePrintableUtf8(&utf8[0]);
  utf8.resize(std::strlen(utf8.c_str()));
  return utf8;
}

bool utf8ToUtf16(const std::string& utf8, std::u16string& out) {
  out.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t n = utf8.size(), i = 0;
  while (i < n) {
    unsigned char b = p[i];
    uint32_t cp;
    size_t len;
    if (b < 0x80) {
      cp = b, len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07, len = 4;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; k++) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (p[i + k] & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and surrogate code points. Example: F0 9F 98 80
    // decodes to U+1F600, which is stored as the pair D83D DE00.
    static const uint32_t kMinForLength[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinForLength[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp >= 0x10000) {
      out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += len;
  }
  return true;
}

std::string utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t cp = text[i];
    // Only a high surrogate followed by a low one is combined; a lone surrogate is written as its
    // own three-byte sequence.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      i++;
    }
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | cp >> 6);
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | cp >> 12);
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | cp >> 18);
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

bool isPlainName(const std::string& utf8) {
  for (unsigned char c : utf8)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// Printable ASCII maps to itself, while control codes and DEL get no byte. Any other unit is
// searched in the table, and a match at index i gives byte 0x80 + i.
bool unitToCp437(char16_t unit, uint8_t& byte) {
  if (unit >= 0x20 && unit < 0x7F) {
    byte = uint8_t(unit);
    return true;
  }
  for (size_t i = 0; i < kCp437High.size(); i++) {
    if (kCp437High[i] == unit) {
      byte = uint8_t(0x80 + i);
      return true;
    }
  }
  return false;
}

std::string encodeCompactName(const std::u16string& name, const std::string& plain) {
  // The high byte shared by most units outside the first 256 makes their steps one byte long.
  unsigned counts[256] = {};
  for (char16_t u : name)
    if (u >> 8) counts[u >> 8]++;
  uint8_t high = 0;
  // Ties go to the lowest high byte; with no unit above 0xFF, high stays 0.
  for (unsigned h = 1; h < 256; h++)
    if (counts[h] > counts[high]) high = uint8_t(h);

  auto plainAt = [&](size_t i) -> uint8_t { return i < plain.size() ? uint8_t(plain[i]) : 0; };
  CompactWriter w(high);
  size_t pos = 0, n = name.size();
  while (pos < n) {
    // A run copied from the 8-bit name (units equal to their 8-bit byte, high byte 0).
    size_t copy = 0;
    while (pos + copy < n && pos + copy < plain.size() && copy < kMaxRun && name[pos + copy] == plainAt(pos + copy))
      copy++;
    // The count is stored minus 2 in seven bits (0..127), leaving the top bit clear so it is told
    // apart from a corrected run.
    if (copy >= 2) {
      w.step(3, {uint8_t(copy - 2)});
      pos += copy;
      continue;
    }
    // A run in the shared high byte whose low bytes differ from the 8-bit name by one constant.
    size_t corrected = 0;
    uint8_t correction = uint8_t((name[pos] & 0xFF) - plainAt(pos));
    while (pos + corrected < n && pos + corrected < plain.size() && corrected < kMaxRun &&
           (name[pos + corrected] >> 8) == high &&
           uint8_t((name[pos + corrected] & 0xFF) - plainAt(pos + corrected)) == correction)
      corrected++;
    if (corrected >= 3) {
      // Sets the top bit and adds the correction byte, so each low byte equals the 8-bit byte plus
      // the correction, modulo 256. Example: unit 0x0410 against '_' (0x5F) gives correction 0xB1.
      w.step(3, {uint8_t(0x80 | (corrected - 2)), correction});
      pos += corrected;
      continue;
    }
    // A single unit: kind 0 stores a unit below 0x100, kind 1 the low byte of a unit in the shared
    // high byte, and kind 2 the low byte and then the high byte.
    char16_t u = name[pos++];
    if ((u >> 8) == 0)
      w.step(0, {uint8_t(u)});
    else if ((u >> 8) == high)
      w.step(1, {uint8_t(u)});
    else
      w.step(2, {uint8_t(u), uint8_t(u >> 8)});
  }
  return w.take();
}

bool encodeName(const std::string& utf8, NameForm form, EncodedName& out, std::string& error) {
  out = EncodedName();
  std::u16string wide;
  // An empty name is refused like invalid UTF-8; the length limit counts UTF-16 units, so a
  // character past U+FFFF counts twice.
  if (utf8.empty() || !utf8ToUtf16(utf8, wide)) {
    error = "the name is not valid UTF-8";
    return false;
  }
  if (wide.size() > kMaxNameUnits) {
    error = "the name is longer than " + std::to_string(kMaxNameUnits) + " characters";
    return false;
  }
  bool plain = isPlainName(utf8);
  // Printable ASCII is stored as it stands, without the unicode flag, unless the compact form is
  // asked for.
  if (plain && form != NameForm::Compact) {
    out.bytes = utf8;
    return true;
  }
  std::string oem;
  bool allOem = true;
  for (char16_t u : wide) {
    uint8_t b;
    // Units with no CP437 byte become '_', so the compact form still has an 8-bit name to work
    // against.
    if (!unitToCp437(u, b)) {
      allOem = false;
      b = uint8_t(kNoOemByte);
    }
    oem += char(b);
  }
  switch (form) {
    case NameForm::Oem:
      if (!allOem) {
        error = "the name has characters outside the 8-bit code page";
        return false;
      }
      out.bytes = oem;
      return true;
    case NameForm::Utf8:
      out.bytes = utf8;
      out.unicodeFlag = true;
      return true;
    case NameForm::Auto:
    // The NUL separates the 8-bit name from the compact stream, which is built against that same
    // 8-bit name.
    case NameForm::Compact:
      out.bytes = oem;
      out.bytes += '\0';
      out.bytes += encodeCompactName(wide, oem);
      out.unicodeFlag = true;
      return true;
  }
  return false;
}
