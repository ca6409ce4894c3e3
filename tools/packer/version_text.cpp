/*
 * Parses the -version text into a VersionInfo. Pieces split on ';' become key/value pairs, checked
 * against the fixed key list, converted to UTF-16 and kept in input order. PrivateBuild and
 * SpecialBuild also set their file flags. FileVersion gives the numeric file version, and the
 * product version too when ProductVersion is not four numbers. The finished info is built once
 * with buildVersionResource, only so that text too long for the resource is rejected.
 */
#include "version_text.h"

#include <algorithm>

#include "name_encoding.h"

namespace {

const char* const kKeys[] = {"Comments",       "CompanyName",    "FileDescription", "FileVersion",
                             "InternalName",   "LegalCopyright", "LegalTrademarks", "OriginalFilename",
                             "PrivateBuild",   "ProductName",    "ProductVersion",  "SpecialBuild"};
constexpr uint32_t kPrivateBuild = 0x08, kSpecialBuild = 0x20;  // VS_FF_ flags that name these strings

// "a.b.c.d", each 0..65535 in decimal digits.
bool parseFourNumbers(const std::string& text, uint16_t out[4]) {
  // A dot must end each of the first three parts and none may follow the fourth, so "1.2.3" and
  // "1.2.3.4.5" fail. Each part is one to five digits, so stoul cannot overflow before the 65535
  // check.
  size_t at = 0;
  for (int i = 0; i < 4; i++) {
    size_t end = text.find('.', at);
    if ((end == std::string::npos) != (i == 3)) return false;
    std::string part = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long v = std::stoul(part);
    if (v > 0xFFFF) return false;
    out[i] = uint16_t(v);
    at = end + 1;
  }
  return true;
}

// Only spaces are cut here, not tabs.
std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

bool parseVersionText(const std::string& text, VersionInfo& info, std::string& error) {
  info = VersionInfo();
  std::string fileVersion, productVersion;
  size_t at = 0;
  // at may equal the text's size, so a last piece without a trailing ';' is still read; after it
  // at passes the end and the loop stops. Empty pieces, as in "a=1;;b=2", are skipped.
  while (at <= text.size()) {
    size_t end = std::min(text.find(';', at), text.size());
    std::string piece = text.substr(at, end - at);
    at = end + 1;
    if (trimmed(piece).empty()) continue;
    size_t equals = piece.find('=');
    if (equals == std::string::npos) return error = "-version: \"" + piece + "\" is not Key=value", false;
    // Only the key is trimmed; the value is kept as written, spaces included.
    std::string key = trimmed(piece.substr(0, equals)), value = piece.substr(equals + 1);
    if (std::find_if(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return key == k; }) == std::end(kKeys)) {
      std::string known;
      for (const char* k : kKeys) known += std::string(known.empty() ? "" : ", ") + k;
      return error = "-version: unknown key \"" + key + "\" (known keys: " + known + ")", false;
    }
    std::u16string key16, value16;
    // The key has just matched one of the ASCII names in kKeys, so its conversion is not checked.
    utf8ToUtf16(key, key16);
    if (!utf8ToUtf16(value, value16)) return error = "-version: the value of " + key + " is not UTF-8 text", false;
    // info.strings holds only distinct known keys, so this scan covers at most twelve entries.
    for (const auto& s : info.strings)
      if (s.first == key16) return error = "-version: " + key + " is given twice", false;
    info.strings.emplace_back(key16, value16);
    if (key == "FileVersion") fileVersion = value;
    if (key == "ProductVersion") productVersion = value;
    if (key == "PrivateBuild") info.fileFlags |= kPrivateBuild;
    if (key == "SpecialBuild") info.fileFlags |= kSpecialBuild;
  }
  // Both a missing FileVersion and an empty "FileVersion=" end here.
  if (fileVersion.empty()) return error = "-version needs FileVersion=a.b.c.d (four numbers 0..65535)", false;
  if (!parseFourNumbers(fileVersion, info.fileVersion))
    return error = "-version: FileVersion \"" + fileVersion + "\" is not four numbers 0..65535 (as in 1.2.3.4)", false;
  // An absent or malformed ProductVersion copies all four file version numbers, overwriting any
  // partly parsed values; its string is still stored as given.
  if (!parseFourNumbers(productVersion, info.productVersion)) std::copy_n(info.fileVersion, 4, info.productVersion);
  std::vector<uint8_t> bytes;
  // The bytes are thrown away: the build only checks the size.
  if (!buildVersionResource(info, bytes)) return error = "-version: the version information is too long", false;
  return true;
}
