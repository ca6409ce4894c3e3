#include "archive/stream_cipher.h"

// Placeholder until the AES decryptor is available: no keys, data left as read, so encrypted
// entries fail their checks and are not kept.
AesDecryptor* newStreamCipher() { return nullptr; }
void deleteStreamCipher(AesDecryptor*) {}
void setStreamKeys(AesDecryptor*, int, const char*, const uint8_t*, bool) {}
void decryptStream(AesDecryptor*, uint8_t*, size_t) {}
void setHeaderKeys(ArchiveFile&) {}
