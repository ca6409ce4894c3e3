#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/wide.h"

// Allocation-free operations on file names in caller-owned buffers (1024 bytes or units).
// Both '\' and '/' are separators everywhere. Names keep '\' inside the program; the Linux
// backend turns it into '/' only where a name reaches the file system.
// "Character stepping" below means a double-byte character is stepped over as a whole (encoding.h).

inline bool isSeparator(int ch) { return ch == '\\' || ch == '/'; }
inline bool isColon(int ch) { return ch == ':'; }

// The name part: the character after the last separator; 'C:name' gives 'name'.
const char* nameStart(const char* path);
inline char* nameStart(char* path) { return const_cast<char*>(nameStart(static_cast<const char*>(path))); }
const WideChar* nameStartW(const WideChar* path);
inline WideChar* nameStartW(WideChar* path) {
  return const_cast<WideChar*>(nameStartW(static_cast<const WideChar*>(path)));
}
// The first byte of the last character (the path itself when empty).
const char* lastCharOf(const char* path);
inline char* lastCharOf(char* path) { return const_cast<char*>(lastCharOf(static_cast<const char*>(path))); }
// The last '.' of the name part, or null.
const char* extensionOf(const char* name);
inline char* extensionOf(char* name) { return const_cast<char*>(extensionOf(static_cast<const char*>(name))); }
// The extension (given without the dot) equals ext, ignoring case.
bool hasExtension(const char* name, const char* ext);
// '*' or '?' in the wide name when it is given and not empty, otherwise in the ANSI name.
bool hasWildcards(const char* name, const WideChar* wideName);

// The folder with its trailing separator.
void copyFolderPart(const char* path, char* out);
// Cuts the name part and the separator before it, keeping a root separator ('C:\', '\', 'C:').
void cutNameFromPath(char* path);
bool startsWithDriveLetter(const char* path);
// 'd:\' for a drive path, '\\server\share\' for a UNC path, otherwise empty.
void rootOfPath(const char* path, char* out);

// The position in name from which it is safe to append to a destination folder (no parent steps,
// drives, UNC prefixes or leading separators); copied into out (at most 1023 characters) when out
// is given (out may be name). A name that reduces to exactly ".." gives the empty name.
const char* sanitizeArchivePath(const char* name, char* out);
const WideChar* sanitizeArchivePathW(const WideChar* name, WideChar* out);
// '/' becomes '\'. out null: in place. Otherwise src is copied first; a src of outSize characters
// or more gives the empty string.
char* slashesToBackslashes(char* src, char* out, size_t outSize);

// Names Windows would refuse: a ':' from the third byte on, a control character, an empty name,
// or any of ?*<>|".
bool nameIsValid(const char* name);
// '*' and '?' (strict: also <>|" and control characters) become '_', then a ':' from the third
// character on becomes '_'.
void repairName(char* name, bool strict);
// Control characters (0x01..0x1F), which Windows refuses in names, become '_': the one rule for
// names written to disk, whichever form the archive stores them in. DEL stays (Windows takes it).
void controlCharsToUnderscore(char* name);
void controlCharsToUnderscoreW(WideChar* name);

// The number after the last ';' (0 without one); cut terminates the name(s) at that ';'.
uint32_t splitVersionSuffix(char* name, WideChar* wideName, bool cut);
// The last digit of the volume number inside the name part of a volume's file name.
char* volumeDigitsEnd(char* name);

// Case-insensitive comparison: negative, 0 or positive. compareNoCaseN looks at the first n
// characters of each.
int compareNoCase(const char* a, const char* b);
int compareNoCaseN(const char* a, const char* b, size_t n);

// Every byte (unit) is between 32 and 127.
bool isPlainAscii(const char* text);
bool isPlainAsciiW(const WideChar* text);
const WideChar* emptyIfNullW(const WideChar* text);
