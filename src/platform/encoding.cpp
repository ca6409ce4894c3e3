#include "platform/encoding.h"

bool leadByteTable[256];
bool multibyteCodePage = false;

void oemToAnsi(const char*, char* out, int outBytes) { if (outBytes > 0) out[0] = 0; }
void ansiToOem(const char*, char* out, int outBytes) { if (outBytes > 0) out[0] = 0; }
const char* oemToAnsiShared(const char*) { return ""; }
bool ansiToWide(const char*, WideChar* out, int outUnits) { if (outUnits > 0) out[0] = 0; return false; }
bool wideToAnsi(const WideChar*, char* out, int outBytes) { if (outBytes > 0) out[0] = 0; return false; }
void wideToRawBytes(const WideChar*, uint8_t*, int) {}
void rawBytesToWide(const uint8_t*, WideChar*, int) {}
void utf8ToWide(const char*, WideChar* out, int outUnits) { if (outUnits > 0) out[0] = 0; }
void initMultibyteTable() {}
const char* nextCharMb(const char* p) { return p + 1; }
const char* findCharMb(const char*, char) { return nullptr; }
const char* findLastCharMb(const char*, char) { return nullptr; }
size_t wideLength(const WideChar*) { return 0; }
void wideCopy(WideChar*, const WideChar*) {}
void wideCopyN(WideChar*, const WideChar*, size_t) {}
void wideAppend(WideChar*, const WideChar*) {}
const WideChar* wideFindChar(const WideChar*, WideChar) { return nullptr; }
const WideChar* wideFindLastChar(const WideChar*, WideChar) { return nullptr; }
const WideChar* wideFindAny(const WideChar*, const WideChar*) { return nullptr; }
uint32_t wideToNumber(const WideChar*) { return 0; }
