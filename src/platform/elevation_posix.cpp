/*
 * Tests write rights on POSIX systems by creating and removing a probe entry, and reports that no
 * elevation is possible here.
 */
#include "platform/elevation.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_path.h"
#include "platform/wide.h"

WriteAccess probeEntryIn(const char* existing, bool makeFolder) {
  char probe[kNameBytes];
  char native[kNameBytes];
  if (!probeNameIn(existing, probe) || !nativePath(probe, nullptr, native, sizeof native)) return WriteAccess::Unknown;
  // With O_EXCL an existing entry of the probe's name is never opened or removed; it fails with
  // EEXIST, which gives Unknown.
  int made = makeFolder ? mkdir(native, 0700) : open(native, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // Only permission and read-only-mount errors mean Denied.
  if (made < 0) return errno == EACCES || errno == EPERM || errno == EROFS ? WriteAccess::Denied : WriteAccess::Unknown;
  if (makeFolder) {
    rmdir(native);
  } else {
    close(made);
    unlink(native);
  }
  return WriteAccess::Allowed;
}

// A console installer asks for no other rights than it was started with.
bool elevationAvailable() { return false; }

ElevatedStart runElevated(const char*, const char*, uint32_t*) { return ElevatedStart::Failed; }
