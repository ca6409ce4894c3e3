#include <cstring>

#include "archive/archive_file.h"
#include "archive/sub_block.h"
#include "extract/extraction_job.h"
#include "installer/errors.h"
#include "installer/main_flow.h"
#include "platform/crc32.h"
#include "platform/growable_array.h"
#include <cstdlib>

int openScript(const char* modulePath, char** scriptText, int* scriptLength) {
  resetErrors();
  initCrcTable();
  *scriptText = nullptr;
  *scriptLength = 0;
  ArchiveFile archive;
  if (!archive.openOrReport(modulePath, nullptr)) return ExitOpen;
  if (!archive.isArchive(false)) {
    logArchiveError(modulePath, MsgUnknownFormat);
    return archive.brokenHeader ? ExitCrc : ExitFatal;  // damaged, or no archive at all
  }
  GrowableArray<uint8_t> comment;
  bool read = readComment(archive, comment);
  // A script that passed its check is trusted, whatever else is damaged (extraction reports
  // that). A script whose data fails its check is damaged; and without a script, any header
  // before the first file that failed its check may have been the script's. Neither may decide
  // where and what is installed, nor may the installer go on without it.
  bool damaged = !read && (archive.brokenHeader || errorState.resultCode == ExitCrc);
  if (damaged) {
    // A wrong password for encrypted headers has said so already and closed the archive.
    if (archive.isOpen())
      logArchiveError(modulePath, archive.hasComment ? MsgCommentCorrupt : MsgCommentHeaderCorrupt);
    archive.closeFile();
    return ExitCrc;
  }
  if (read) {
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
  return ExitOk;
}

void extractAll(const char* modulePath) { extractArchive(modulePath); }
