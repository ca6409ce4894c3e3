// Treats the input as a module file with an appended archive and extracts it, as the installer
// does, into a folder four levels below a fresh sandbox: names, folders, times, attributes,
// security data and streams are all applied. Traps when anything appears outside that folder.
// Prompts answer No, passwords "pw". Every run returns here, whatever it meets.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extract/extraction_job.h"
#include "platform/crc32.h"
#include "platform/tree_removal.h"

#include "archive_fuzz_support.h"

namespace {

// True when `folder` holds exactly one entry, named `only`.
bool holdsOnly(const char* folder, const char* only) {
  DIR* d = opendir(folder);
  if (!d) return false;
  int count = 0;
  bool found = false;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    count++;
    found = found || std::strcmp(e->d_name, only) == 0;
  }
  closedir(d);
  return count == 1 && found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzChannel channel("ARCHIVE_EXTRACT_VERBOSE");
  static char sandbox[256], archive[300], dest[300];
  static char levels[3][300];
  if (!sandbox[0]) {
    const char* dir = std::getenv("TMPDIR");
    std::snprintf(sandbox, sizeof sandbox, "%s/archive-extract-%d", dir && *dir ? dir : "/tmp", int(getpid()));
    std::snprintf(archive, sizeof archive, "%s.exe", sandbox);
    std::snprintf(levels[0], sizeof levels[0], "%s/a", sandbox);
    std::snprintf(levels[1], sizeof levels[1], "%s/a/b", sandbox);
    std::snprintf(levels[2], sizeof levels[2], "%s/a/b/c", sandbox);
    std::snprintf(dest, sizeof dest, "%s/a/b/c/dest", sandbox);
    initCrcTable();
  }
  if (!writeInput(archive, data, size)) return 0;
  removeTree(sandbox);
  if (mkdir(sandbox, 0700) != 0) return 0;
  for (const char* level : levels) mkdir(level, 0700);
  if (mkdir(dest, 0700) != 0 || chdir(dest) != 0) return 0;

  {
    CommandOptions options;
    std::snprintf(options.archiveName, sizeof options.archiveName, "%s", archive);
    options.applySecurity = true;
    ExtractionJob job(channel, channel);
    job.extractArchives(options);
  }

  if (chdir(sandbox) != 0) std::abort();
  if (!holdsOnly(sandbox, "a") || !holdsOnly(levels[0], "b") || !holdsOnly(levels[1], "c") ||
      !holdsOnly(levels[2], "dest"))
    std::abort();  // something was written outside the destination
  removeTree(sandbox);
  std::remove(archive);
  return 0;
}
