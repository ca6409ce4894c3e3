#include <cstring>

#include "archive/archive_file.h"
#include "archive/sub_block.h"
#include "extract/extraction_job.h"
#include "installer/errors.h"
#include "installer/main_flow.h"
#include "platform/crc32.h"
#include "platform/growable_array.h"
#include <cstdlib>

void openScript(const char* modulePath, char** scriptText, int* scriptLength) {
  resetErrors();
  initCrcTable();
  *scriptText = nullptr;
  *scriptLength = 0;
  ArchiveFile archive;
  if (!archive.openArchive(modulePath, nullptr)) return;
  GrowableArray<uint8_t> comment;
  if (readComment(archive, comment)) {
    *scriptLength = int(comment.size());
    // A comment of any size fits; the block is NUL-terminated for the script reader.
    char* text = static_cast<char*>(malloc(comment.size() + 1));
    if (text) {
      if (comment.size()) memcpy(text, comment.data(), comment.size());
      text[comment.size()] = 0;
      *scriptText = text;
    }
  }
  archive.closeFile();
}

void extractAll(const char* modulePath) { extractArchive(modulePath); }
