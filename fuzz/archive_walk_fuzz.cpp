// Treats the input as a module file with an appended archive: opens it, reads its comment and
// runs the test command over every entry (decoding and checking, writing nothing). Prompts
// answer with a fixed password and No otherwise.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive_file.h"
#include "archive/sub_block.h"
#include "extract/extraction_job.h"
#include "installer/errors.h"
#include "installer/installer_state.h"
#include "ui/user_interface.h"

#include "archive_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzUi ui("ARCHIVE_WALK_VERBOSE");
  static char path[256];
  if (!path[0]) {
    const char* dir = std::getenv("TMPDIR");
    std::snprintf(path, sizeof path, "%s/archive-walk-%d.exe", dir && *dir ? dir : "/tmp", int(getpid()));
    setUserInterface(&ui);
  }
  keepInput("ARCHIVE_WALK_KEEP", data, size);  // the input in hand, for runs that end the process
  if (!writeInput(path, data, size)) return 0;

  installerState.runState = Running;
  std::memset(storedPassword, 0, sizeof storedPassword);
  resetErrors();
  {
    ArchiveFile archive;
    // A wrong password for encrypted headers closes the archive; the run start-up then ends
    // through the seek failure on the closed file, which is not what is fuzzed here.
    if (archive.openArchive(path, nullptr) && archive.isOpen()) {
      GrowableArray<uint8_t> comment;
      readComment(archive, comment);
    }
  }
  testArchive(path, nullptr);
  std::remove(path);
  return 0;
}
