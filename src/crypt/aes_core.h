#pragma once
#include <cstddef>
#include <cstdint>

// AES-128 building blocks shared by the decryptor and the packer's encryptor.
// Round keys are 11 blocks of 16 bytes in the order they are applied.
constexpr int kAesRoundKeyBytes = 11 * 16;

// The encryption key schedule of a 16-byte key (round 0 first).
void aesExpandKey128(const uint8_t key[16], uint8_t roundKeys[kAesRoundKeyBytes]);
// Turns an encryption schedule into the schedule of the equivalent inverse cipher: reversed,
// with InvMixColumns applied to the inner round keys. Both decryption paths use that form.
void aesMakeDecryptionKeys(const uint8_t encryptionKeys[kAesRoundKeyBytes], uint8_t decryptionKeys[kAesRoundKeyBytes]);

// The S-box and its inverse; built on first use.
const uint8_t* aesSbox();
const uint8_t* aesInverseSbox();

// CBC decryption of blockCount 16-byte blocks in place. iv holds the running vector: it is
// read first and left holding the last ciphertext block.
void aesDecryptCbcPortable(const uint8_t decryptionKeys[kAesRoundKeyBytes], uint8_t iv[16], uint8_t* data,
                           size_t blockCount);
// The same with the AES instructions; only where cpuHasAesInstructions() is true.
void aesDecryptCbcAesNi(const uint8_t decryptionKeys[kAesRoundKeyBytes], uint8_t iv[16], uint8_t* data,
                        size_t blockCount);
