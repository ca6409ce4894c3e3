/*
 * Builds a version resource as nested blocks. Each string becomes a block, and the strings fill a
 * table keyed by language and code page inside StringFileInfo. The language and code page pair
 * fills Translation inside VarFileInfo. Both sit under the root block, whose value is the fixed
 * version structure. Blocks are built from the inside out, each child complete before its parent
 * copies it.
 */
#include "version_resource.h"

#include "pe_bytes.h"

namespace {

constexpr uint32_t kFixedSignature = 0xFEEF04BD, kFixedStructVersion = 0x00010000;
constexpr uint32_t kFlagsMask = 0x3F;       // every VS_FF_ flag is defined
constexpr uint32_t kOsNtWindows32 = 0x00040004;
constexpr uint32_t kFileTypeApp = 1;

// One block: length, value length, type, key (zero-terminated UTF-16), padding to 32 bits,
// value, then the children, each on a 32-bit boundary. The length leaves out padding after the
// last member. False when it does not fit in 16 bits.
bool appendBlock(std::vector<uint8_t>& out, const std::u16string& key, uint16_t type, const std::vector<uint8_t>& value,
                 uint16_t valueLength, const std::vector<std::vector<uint8_t>>& children) {
  pePadTo(out, 4);
  size_t start = out.size();
  // The length is a placeholder, patched below once the value and children are in.
  peAppend16(out, 0);
  peAppend16(out, valueLength);
  peAppend16(out, type);
  for (char16_t c : key) peAppend16(out, uint16_t(c));
  // The key's terminator.
  peAppend16(out, 0);
  if (!value.empty()) {
    pePadTo(out, 4);
    out.insert(out.end(), value.begin(), value.end());
  }
  for (const std::vector<uint8_t>& child : children) {
    pePadTo(out, 4);
    out.insert(out.end(), child.begin(), child.end());
  }
  // Measured before any padding a following sibling adds, so trailing padding is left out.
  size_t length = out.size() - start;
  if (length > 0xFFFF) return false;
  pePut16(out, start, uint16_t(length));
  return true;
}

// Splits a four-part version into the fixed structure's two 32-bit halves; for example, {1, 2, 3,
// 4} gives 0x00010002 and 0x00030004.
uint32_t high(const uint16_t v[4]) { return uint32_t(v[0]) << 16 | v[1]; }
uint32_t low(const uint16_t v[4]) { return uint32_t(v[2]) << 16 | v[3]; }

// Four upper-case hex digits, most significant first; for example, language 0x0409 and code page
// 0x04B0 give the table key "040904B0".
std::u16string hex4(uint16_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::u16string s;
  for (int shift = 12; shift >= 0; shift -= 4) s.push_back(char16_t(kDigits[(v >> shift) & 0xF]));
  return s;
}

}  // namespace

bool buildVersionResource(const VersionInfo& info, std::vector<uint8_t>& out) {
  std::vector<std::vector<uint8_t>> strings;
  for (const auto& s : info.strings) {
    std::vector<uint8_t> value;
    for (char16_t c : s.second) peAppend16(value, uint16_t(c));
    peAppend16(value, 0);
    std::vector<uint8_t> block;
    // A string's value length counts UTF-16 units, its terminator included.
    if (!appendBlock(block, s.first, 1, value, uint16_t(s.second.size() + 1), {})) return false;
    strings.push_back(std::move(block));
  }
  std::vector<uint8_t> table, stringInfo, translation, varInfo;
  if (!appendBlock(table, hex4(info.language) + hex4(info.codePage), 1, {}, 0, strings)) return false;
  if (!appendBlock(stringInfo, u"StringFileInfo", 1, {}, 0, {table})) return false;
  std::vector<uint8_t> pair;
  peAppend16(pair, info.language);
  peAppend16(pair, info.codePage);
  // Translation's value is binary (type 0), and its value length counts bytes, here 4.
  appendBlock(translation, u"Translation", 0, pair, uint16_t(pair.size()), {});
  appendBlock(varInfo, u"VarFileInfo", 1, {}, 0, {translation});

  std::vector<uint8_t> fixed;
  // Thirteen 32-bit fields, 52 bytes: signature, structure version, file and product versions,
  // flag mask, flags, OS and file type, followed by a zero subtype and date.
  for (uint32_t v : {kFixedSignature, kFixedStructVersion, high(info.fileVersion), low(info.fileVersion),
                     high(info.productVersion), low(info.productVersion), kFlagsMask, info.fileFlags, kOsNtWindows32,
                     kFileTypeApp, 0u, 0u, 0u})
    peAppend32(fixed, v);
  out.clear();
  return appendBlock(out, u"VS_VERSION_INFO", 0, fixed, uint16_t(fixed.size()), {stringInfo, varInfo});
}
