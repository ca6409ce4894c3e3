#include "platform/path_names.h"

const char* nameStart(const char* path) { return path; }
const WideChar* nameStartW(const WideChar* path) { return path; }
const char* lastCharOf(const char* path) { return path; }
const char* extensionOf(const char*) { return nullptr; }
bool hasExtension(const char*, const char*) { return false; }
bool hasWildcards(const char*, const WideChar*) { return false; }
void copyFolderPart(const char*, char* out) { out[0] = 0; }
void cutNameFromPath(char*) {}
bool startsWithDriveLetter(const char*) { return false; }
void rootOfPath(const char*, char* out) { out[0] = 0; }
const char* sanitizeArchivePath(const char* name, char*) { return name; }
const WideChar* sanitizeArchivePathW(const WideChar* name, WideChar*) { return name; }
char* slashesToBackslashes(char* src, char*, size_t) { return src; }
bool nameIsValid(const char*) { return false; }
void repairName(char*, bool) {}
uint32_t splitVersionSuffix(char*, WideChar*, bool) { return 0; }
char* volumeDigitsEnd(char* name) { return name; }
int compareNoCase(const char*, const char*) { return 0; }
int compareNoCaseN(const char*, const char*, size_t) { return 0; }
bool isPlainAscii(const char*) { return true; }
bool isPlainAsciiW(const WideChar*) { return true; }
const WideChar* emptyIfNullW(const WideChar* text) { return text; }
