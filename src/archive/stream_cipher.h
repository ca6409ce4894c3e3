#pragma once
#include <cstddef>
#include <cstdint>

class AesDecryptor;
class ArchiveFile;

// The archive's use of the AES decryptor, kept in one place: a stream or an archive holds a
// pointer and never needs the cipher's definition.
// Null when there is no memory for it.
AesDecryptor* newStreamCipher();
void deleteStreamCipher(AesDecryptor* cipher);
// False when no key results (a version before 29, or no password): such data must not be decoded.
bool setStreamKeys(AesDecryptor* cipher, int version, const char* password, const uint8_t* salt, bool handsOff);
// Decrypts whole 16-byte blocks in place, continuing the chain.
void decryptStream(AesDecryptor* cipher, uint8_t* data, size_t size);
// Keys of the header cipher from the archive's password and the salt just read.
void setHeaderKeys(ArchiveFile& archive);
