// Prints the speed of AES-128-CBC decryption and of one key derivation next to the same work
// done by the openssl command-line tool (processor time on both sides, as openssl measures).
//
//   build/native/crypt_bench
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypt/aes_core.h"
#include "crypt/aes_decryptor.h"
#include "crypt/cpu_features.h"
#include "crypt/key_derivation.h"
#include "crypt/sha1.h"

namespace {

double cpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Bytes per second from the "+F:" line of `openssl speed -mr`, or 0 when openssl is missing.
double opensslRate(const std::string& arguments) {
  const std::string command = "openssl speed -mr -seconds 1 " + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return 0;
  char line[512];
  double rate = 0;
  while (std::fgets(line, sizeof line, pipe))
    if (std::strncmp(line, "+F:", 3) == 0) {
      const char* last = std::strrchr(line, ':');
      if (last) rate = std::atof(last + 1);
    }
  pclose(pipe);
  return rate;
}

// Best of three runs of about half a second each.
template <typename Work>
double bestRate(size_t bytesPerCall, Work work) {
  double best = 0;
  for (int run = 0; run < 3; run++) {
    size_t calls = 0;
    const double start = cpuSeconds();
    double elapsed = 0;
    do {
      for (int i = 0; i < 64; i++) work();
      calls += 64;
      elapsed = cpuSeconds() - start;
    } while (elapsed < 0.5);
    const double rate = double(calls) * double(bytesPerCall) / elapsed;
    if (rate > best) best = rate;
  }
  return best;
}

void printRatio(const char* what, double ours, double theirs, const char* unit, double scale) {
  if (theirs > 0)
    std::printf("%-38s %10.1f %s   openssl %10.1f %s   ratio %.2f\n", what, ours / scale, unit, theirs / scale, unit,
                ours / theirs);
  else
    std::printf("%-38s %10.1f %s   (openssl not found)\n", what, ours / scale, unit);
}

}  // namespace

int main() {
  const size_t kBuffer = 16384;  // the block size given to openssl as well
  std::vector<uint8_t> data(kBuffer);
  for (size_t i = 0; i < kBuffer; i++) data[i] = uint8_t(i * 131 + 7);
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, iv[16] = {};

  std::printf("AES instructions: %s, SHA instructions: %s\n", cpuHasAesInstructions() ? "yes" : "no",
              cpuHasShaInstructions() ? "yes" : "no");

  AesDecryptor decryptor;
  decryptor.setKey(key, iv);
  const double ours = bestRate(kBuffer, [&] { decryptor.decryptBlocks(data.data(), int(kBuffer)); });
  const double theirs = opensslRate("-bytes 16384 -evp aes-128-cbc -decrypt");
  printRatio("AES-128-CBC decryption, 16 KiB calls", ours, theirs, "MB/s", 1e6);

  uint8_t keys[kAesRoundKeyBytes], decryptionKeys[kAesRoundKeyBytes], chain[16] = {};
  aesExpandKey128(key, keys);
  aesMakeDecryptionKeys(keys, decryptionKeys);
  const double portable =
      bestRate(kBuffer, [&] { aesDecryptCbcPortable(decryptionKeys, chain, data.data(), kBuffer / 16); });
  std::printf("%-38s %10.1f MB/s\n", "  portable path alone", portable / 1e6);

  // One derivation hashes 262144 rounds of (password bytes + salt + 3): time it against openssl
  // hashing the same number of bytes at its best block size.
  const uint8_t salt[kSaltBytes] = {0x5A, 0x17, 0xE2, 0xC4, 0x09, 0x6B, 0x3D, 0xF8};
  const double shaRate = opensslRate("-bytes 8192 -evp sha1");
  struct Case {
    const char* name;
    const char* password;
    bool handsOff;
  };
  const Case cases[] = {
      {"key derivation, 12 characters", "benchmark-pw", true},
      {"key derivation, 40 characters, v29", "a passphrase of exactly forty characters", false},
  };
  uint32_t state[5] = {};
  const double shaOurs = bestRate(kBuffer, [&] { sha1CompressBlocks(state, data.data(), kBuffer / 64); });
  printRatio("SHA-1 blocks (openssl: 8 KiB calls)", shaOurs, shaRate, "MB/s", 1e6);
  const double shaPortable = bestRate(kBuffer, [&] { sha1CompressBlocksPortable(state, data.data(), kBuffer / 64); });
  std::printf("%-38s %10.1f MB/s\n", "  portable path alone", shaPortable / 1e6);
  for (const Case& c : cases) {
    const double hashedBytes = double(kKeyDerivationRounds) * double(2 * std::strlen(c.password) + kSaltBytes + 3);
    double best = 1e9;
    for (int run = 0; run < 5; run++) {
      uint8_t aesKey[16], aesIv[16];
      const double start = cpuSeconds();
      deriveAesKey(c.password, salt, c.handsOff, aesKey, aesIv);
      const double elapsed = cpuSeconds() - start;
      if (elapsed < best) best = elapsed;
    }
    if (shaRate > 0)
      std::printf("%-38s %10.2f ms     openssl %10.2f ms     ratio %.2f  (%.1f MB hashed)\n", c.name, best * 1e3,
                  hashedBytes / shaRate * 1e3, best / (hashedBytes / shaRate), hashedBytes / 1e6);
    else
      std::printf("%-38s %10.2f ms     (openssl not found)\n", c.name, best * 1e3);
  }
  return 0;
}
