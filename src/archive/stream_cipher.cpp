/*
 * Keeps every use of AesDecryptor here so that callers pass only pointers. It covers placement
 * allocation with matching destruction, key setup for data streams and for the header cipher, and
 * in-place block decryption.
 */
#include "archive/stream_cipher.h"

#include <new>

#include "archive/archive_file.h"
#include "crypt/aes_decryptor.h"
#include "platform/memory.h"

AesDecryptor* newStreamCipher() {
  void* place = tryAllocate(sizeof(AesDecryptor));
  return place ? new (place) AesDecryptor : nullptr;
}

void deleteStreamCipher(AesDecryptor* cipher) {
  if (!cipher) return;
  cipher->~AesDecryptor();
  freeMemory(cipher);
}

bool setStreamKeys(AesDecryptor* cipher, int version, const char* password, const uint8_t* salt, bool handsOff) {
  // The fourth setKeys argument is true for versions below 29.
  return cipher->setKeys(password, salt, false, version < 29, handsOff);
}

void decryptStream(AesDecryptor* cipher, uint8_t* data, size_t size) { cipher->decryptBlocks(data, int(size)); }

void setHeaderKeys(ArchiveFile& archive) {
  if (!archive.headerCipher) return;
  // The last flag is set for encryption versions 36 and up, as sub_block passes it for data of
  // unpack version 36 and up.
  archive.headerCipher->setKeys(archive.options->password, archive.headerSalt, false, false,
                                archive.mainHeader.encryptVersion >= 36);
}
