/*
 * Parses and rewrites names in caller buffers without allocating. Narrow forms mostly step with
 * nextCharMb, so a byte inside a double-byte character is not taken for a separator, colon or
 * wildcard; wide forms step one unit at a time. safeStart, shared by both sanitize forms, peels
 * parent steps and root prefixes until a pass changes nothing, and copySafe caps what remains at
 * kMaxName units.
 */
#include "platform/path_names.h"

#include <cstring>

#include "platform/encoding.h"

namespace {
constexpr size_t kMaxName = 1023;

bool isWildcard(int ch) { return ch == '*' || ch == '?'; }
// The zero is excluded explicitly because strchr would otherwise match the string's own
// terminator.
bool isForbidden(int ch) { return ch != 0 && strchr("?*<>|\"", ch) != nullptr; }

template <typename Ch>
bool isDots(Ch ch) {
  return ch == '.';
}

// Shared by the ANSI and wide forms of sanitizeArchivePath; every unit is examined.
template <typename Ch>
const Ch* safeStart(const Ch* name) {
  const Ch* start = name;
  // Parent steps: the name starts after the last "<sep>..<sep>".
  for (const Ch* p = name; *p; p++) {
    // For "a\..\..\b" the last match begins at the second separator, so start lands on "b". A
    // leading ".." with no separator before it is left to the loop below.
    if (isSeparator(p[0]) && p[1] == '.' && p[2] == '.' && isSeparator(p[3])) start = p + 4;
  }
  // Repeats until a pass moves nothing: "C:\..\x" becomes "x" in the first pass, and the second
  // pass changes nothing and ends the loop.
  for (;;) {
    const Ch* p = start;
    if (*p == 0) break;
    if (p[1] == ':') p += 2;  // drive prefix
    if (p[0] == '\\' && p[1] == '\\') {
      // "\\server\share\": skipped only when both following backslashes exist.
      const Ch* server = p + 2;
      const Ch* afterServer = server;
      while (*afterServer && *afterServer != '\\') afterServer++;
      if (*afterServer == '\\') {
        const Ch* afterShare = afterServer + 1;
        while (*afterShare && *afterShare != '\\') afterShare++;
        // A server with no share separator after it leaves p unchanged, so "\\srv" loses its
        // backslashes to the separator run below and gives "srv".
        if (*afterShare == '\\') p = afterShare + 1;
      }
    }
    // A leading run of separators and dots, up to and including its last separator.
    const Ch* q = p;
    const Ch* afterLastSeparator = nullptr;
    // Dots count only inside this run: "...\x" loses "...\", while a run with no separator, such
    // as ".hidden" or a bare "..", stays whole.
    while (isSeparator(*q) || isDots(*q)) {
      if (isSeparator(*q)) afterLastSeparator = q + 1;
      q++;
    }
    if (afterLastSeparator) p = afterLastSeparator;
    if (p == start) break;
    start = p;
  }
  return start;
}

template <typename Ch>
bool isExactlyDotDot(const Ch* s) {
  return s[0] == '.' && s[1] == '.' && s[2] == 0;
}

template <typename Ch>
size_t unitLength(const Ch* s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}

// Copies the safe rest into out (at most kMaxName units); out may be name itself.
template <typename Ch>
void copySafe(const Ch* rest, Ch* out) {
  size_t n = unitLength(rest);
  if (n > kMaxName) n = kMaxName;
  // memmove is used because out may be the same buffer as rest. A rest of 1500 units keeps its
  // first 1023.
  memmove(out, rest, n * sizeof(Ch));
  out[n] = 0;
}
}  // namespace

const char* nameStart(const char* path) {
  const char* start = nullptr;
  for (const char* p = path; *p; p = nextCharMb(p))
    if (isSeparator(*p)) start = p + 1;
  if (start) return start;
  if (path[0] == 0) return path;
  // With no separator, a ':' as the second byte marks a drive unless the first byte is a lead
  // byte, in which case the ':' is taken as part of that character.
  if (path[1] == ':' && !(multibyteCodePage && leadByteTable[uint8_t(path[0])])) return path + 2;
  return path;
}

const WideChar* nameStartW(const WideChar* path) {
  size_t n = wideLength(path);
  for (size_t i = n; i-- > 0;)
    if (isSeparator(path[i])) return path + i + 1;
  // Unlike nameStart, any first unit followed by ':' counts here, with no lead-byte check, since
  // wide units are whole characters.
  if (n >= 2 && path[1] == ':') return path + 2;
  return path;
}

const char* lastCharOf(const char* path) {
  const char* last = path;
  for (const char* p = path; *p; p = nextCharMb(p)) last = p;
  return last;
}

// Searching from nameStart keeps a dot in a folder, as in "a.b\c", from being taken; "c" has none.
const char* extensionOf(const char* name) { return findLastCharMb(nameStart(name), '.'); }

bool hasExtension(const char* name, const char* ext) {
  const char* dot = extensionOf(name);
  return dot != nullptr && compareNoCase(dot + 1, ext) == 0;
}

bool hasWildcards(const char* name, const WideChar* wideName) {
  if (wideName && wideName[0]) {
    for (const WideChar* p = wideName; *p; p++)
      if (isWildcard(*p)) return true;
    return false;
  }
  if (!name) return false;
  for (const char* p = name; *p; p = nextCharMb(p))
    if (isWildcard(*p)) return true;
  return false;
}

void copyFolderPart(const char* path, char* out) {
  // Everything up to nameStart is copied, keeping the trailing separator or "C:"; a bare name
  // gives the empty string.
  size_t n = size_t(nameStart(path) - path);
  memmove(out, path, n);
  out[n] = 0;
}

void cutNameFromPath(char* path) {
  char* name = nameStart(path);
  bool drive = startsWithDriveLetter(path);
  if (name == path) {
    path[0] = 0;
  } else if (name == path + 1 && isSeparator(path[0])) {
    path[1] = 0;  // '\name' keeps the root separator
  } else if (drive && name == path + 3 && isSeparator(path[2])) {
    path[3] = 0;  // 'C:\name' keeps 'C:\'
  } else if (drive && name == path + 2) {
    path[2] = 0;  // 'C:name' keeps 'C:'
  } else if (isSeparator(name[-1])) {
    name[-1] = 0;
  } else {
    // Reached for a prefix such as "1:name", which nameStart treats as a drive but
    // startsWithDriveLetter does not; "1:" is kept.
    name[0] = 0;
  }
}

bool startsWithDriveLetter(const char* path) {
  char first = oemUpperChar(path[0]);
  return first >= 'A' && first <= 'Z' && path[1] == ':';
}

void rootOfPath(const char* path, char* out) {
  out[0] = 0;
  if (startsWithDriveLetter(path)) {
    out[0] = path[0];
    out[1] = ':';
    out[2] = '\\';
    out[3] = 0;
    return;
  }
  if (path[0] != '\\' || path[1] != '\\') return;
  const char* server = findCharMb(path + 2, '\\');
  if (!server) return;  // '\\server' has no share
  const char* share = findCharMb(server + 1, '\\');
  // Without a separator after the share, the whole path is taken, so "\\srv\sh" stays as it is
  // with no trailing backslash.
  size_t n = share ? size_t(share + 1 - path) : strlen(path);
  if (n > kMaxName) n = kMaxName;
  memcpy(out, path, n);
  out[n] = 0;
}

const char* sanitizeArchivePath(const char* name, char* out) {
  const char* rest = safeStart(name);
  if (isExactlyDotDot(rest)) rest += 2;  // the empty name
  if (out) {
    copySafe(rest, out);
    return out;
  }
  return rest;
}

// The wide form turns ".." into the empty name too: a folder entry named ".." must never reach
// the folder above the destination.
const WideChar* sanitizeArchivePathW(const WideChar* name, WideChar* out) {
  const WideChar* rest = safeStart(name);
  if (isExactlyDotDot(rest)) rest += 2;
  if (out) {
    copySafe(rest, out);
    return out;
  }
  return rest;
}

char* slashesToBackslashes(char* src, char* out, size_t outSize) {
  char* target = src;
  if (out && out != src) {
    // The length is checked before strcpy so the copy never runs past out. A source that does not
    // fit gives the empty string rather than a partial copy.
    if (strlen(src) >= outSize) {
      if (outSize > 0) out[0] = 0;
      return out;
    }
    strcpy(out, src);
    target = out;
  }
  for (char* p = target; *p; p = nextCharMb(p))
    if (*p == '/') *p = '\\';
  return target;
}

bool nameIsValid(const char* name) {
  if (name[0] == 0) return false;
  size_t length = strlen(name);
  // Starting at the third byte lets a drive colon through: "C:x" passes, and "a:b:c" fails.
  for (size_t i = 2; i < length; i++)
    if (name[i] == ':') return false;
  for (const char* p = name; *p; p = nextCharMb(p))
    if (uint8_t(*p) < 32) return false;
  for (const char* p = name; *p; p++)
    if (isForbidden(*p)) return false;
  return true;
}

void repairName(char* name, bool strict) {
  for (char* p = name; *p; p = nextCharMb(p)) {
    bool bad = strict ? (isForbidden(*p) || uint8_t(*p) < 32) : isWildcard(*p);
    if (bad) *p = '_';
  }
  int index = 0;  // counted in characters
  // Because index counts characters, "ab:c" becomes "ab_c" while "C:x" keeps its colon.
  for (char* p = name; *p; p = nextCharMb(p), index++)
    if (*p == ':' && index >= 2) *p = '_';
}

void controlCharsToUnderscore(char* name) {
  for (char* p = name; *p; p = nextCharMb(p))
    if (uint8_t(*p) < 32) *p = '_';
}

void controlCharsToUnderscoreW(WideChar* name) {
  for (WideChar* p = name; *p; p++)
    if (*p < 32) *p = '_';
}

namespace {
uint32_t decimalValue(const char* p) {
  uint32_t value = 0;
  for (; *p >= '0' && *p <= '9'; p++) value = value * 10 + uint32_t(*p - '0');
  return value;
}
}  // namespace

uint32_t splitVersionSuffix(char* name, WideChar* wideName, bool cut) {
  uint32_t version = 0;
  if (char* semicolon = findLastCharMb(name, ';')) {
    version = decimalValue(semicolon + 1);
    if (cut) *semicolon = 0;
  }
  if (wideName) {
    if (WideChar* semicolon = wideFindLastChar(wideName, WideChar(';'))) {
      // The wide suffix supplies the number only when the narrow name gave 0, as with no ';' or
      // with ";0".
      if (version == 0) version = wideToNumber(semicolon + 1);
      if (cut) *semicolon = 0;
    }
  }
  return version;
}

// Only the name part is searched, so a digit in a folder or the drive is never taken for the
// volume number.
char* volumeDigitsEnd(char* name) {
  char* part = nameStart(name);
  char* end = part + strlen(part);
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // Starts on the terminator and walks back to the last digit: "vol.part12.rar" stops on the '2',
  // and a part with no digit stops on its first byte.
  char* lastDigit = end;
  while (lastDigit > part && !isDigit(*lastDigit)) lastDigit--;
  if (lastDigit == end) lastDigit = part;  // an empty name part
  char* p = lastDigit;
  while (p > part && isDigit(*p)) p--;
  const char* firstDot = findCharMb(part, '.');
  // A digit found between the run and the nearest '.' before it replaces the run's end when the
  // part's first dot lies before that digit, so "arc.2a1.rar" gives the '2' rather than the '1'.
  for (; p > part && *p != '.'; p--) {
    if (isDigit(*p)) {
      if (firstDot && firstDot < p) return p;
      break;
    }
  }
  return lastDigit;
}

bool isPlainAscii(const char* text) {
  for (; *text; text++)
    if (uint8_t(*text) < 32 || uint8_t(*text) > 127) return false;
  return true;
}

bool isPlainAsciiW(const WideChar* text) {
  for (; *text; text++)
    if (*text < 32 || *text > 127) return false;
  return true;
}

const WideChar* emptyIfNullW(const WideChar* text) {
  static const WideChar empty[1] = {0};
  return text ? text : empty;
}
