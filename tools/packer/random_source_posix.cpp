/*
 * Fills an entry salt with kernel randomness: getrandom first, retried while a signal interrupts
 * it, then /dev/urandom read in a loop until every byte has arrived.
 */
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "encryption.h"

bool makeRandomSalt(uint8_t salt[kEntrySaltBytes]) {
  ssize_t got;
  do got = getrandom(salt, kEntrySaltBytes, 0);
  while (got < 0 && errno == EINTR);
  if (got == ssize_t(kEntrySaltBytes)) return true;
  // Kernels without getrandom: the same source through the device.
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t have = 0;
  while (have < kEntrySaltBytes) {
    const ssize_t n = read(fd, salt + have, kEntrySaltBytes - have);
    if (n < 0 && errno == EINTR) continue;
    // End of file or an error stops the loop with the salt short, so the result is false.
    if (n <= 0) break;
    have += size_t(n);
  }
  close(fd);
  return have == kEntrySaltBytes;
}
