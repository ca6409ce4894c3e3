#pragma once
#include <cstdint>
#include <string>

// How an entry's name is stored in its file header.
enum class NameForm {
  Auto,     // 8-bit when the name is plain ASCII, else the compact Unicode form
  Oem,      // 8-bit CP437 only (fails when a character has no CP437 byte)
  Utf8,     // UTF-8 bytes with the Unicode flag (8-bit when plain ASCII)
  Compact,  // CP437 approximation, a zero byte, then the compact Unicode encoding
};

// The stored name bytes and whether the header needs the Unicode flag.
struct EncodedName {
  std::string bytes;
  bool unicodeFlag = false;
};

// Longest name in UTF-16 units that an extractor takes (its name buffers hold 1024 with the terminator).
constexpr size_t kMaxNameUnits = 1023;

// UTF-8 <-> UTF-16. utf8ToUtf16 fails on malformed input (overlong forms, lone surrogates included).
bool utf8ToUtf16(const std::string& utf8, std::u16string& out);
std::string utf16ToUtf8(const std::u16string& text);
// An archived name ("\" between components) as this system writes paths, for messages.
std::string localSeparators(const std::string& archiveName);

// UTF-8 text with a name in it as it may be shown on a terminal: control characters become '?'.
std::string printableName(std::string utf8);

// True when every byte is printable ASCII (0x20..0x7E).
bool isPlainName(const std::string& utf8);

// The CP437 byte of one UTF-16 unit; false when it has none.
bool unitToCp437(char16_t unit, uint8_t& byte);

// The compact encoding of `name` against `plain`, the 8-bit name stored in front of it
// (one byte per UTF-16 unit of `name`). Returns the bytes after the separating zero.
std::string encodeCompactName(const std::u16string& name, const std::string& plain);

// Encodes a UTF-8 name (path separators already "\") in the requested form.
// False with `error` set when the name cannot be stored that way.
bool encodeName(const std::string& utf8, NameForm form, EncodedName& out, std::string& error);
