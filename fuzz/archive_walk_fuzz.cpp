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
#include "platform/crc32.h"

#include "archive_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzChannel channel("ARCHIVE_WALK_VERBOSE");
  static char path[256];
  if (!path[0]) {
    const char* dir = std::getenv("TMPDIR");
    std::snprintf(path, sizeof path, "%s/archive-walk-%d.exe", dir && *dir ? dir : "/tmp", int(getpid()));
    initCrcTable();
  }
  if (!writeInput(path, data, size)) return 0;

  {
    ArchiveFile archive(nullptr, &channel, &channel);
    if (archive.openArchive(path, nullptr) && archive.isOpen()) {
      GrowableArray<uint8_t> comment;
      readComment(archive, comment);
    }
  }
  {
    CommandOptions options;
    options.command = 'T';
    std::snprintf(options.archiveName, sizeof options.archiveName, "%s", path);
    ExtractionJob job(channel, channel);
    job.extractArchives(options);
  }
  std::remove(path);
  return 0;
}
