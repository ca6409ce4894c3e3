#include <cstring>

#include "archive/archive_file.h"
#include "archive/sub_block.h"
#include "extract/extraction_job.h"
#include "installer/errors.h"
#include "installer/installer_channel.h"
#include "installer/installer_state.h"
#include "installer/main_flow.h"
#include "platform/crc32.h"
#include "platform/format_text.h"
#include "platform/growable_array.h"
#include <cstdlib>

int openScript(const char* modulePath, char** scriptText, int* scriptLength) {
  resetErrors();
  initCrcTable();
  *scriptText = nullptr;
  *scriptLength = 0;
  InstallerReport report;
  InstallerQuestions questions;
  ArchiveFile archive(nullptr, &report, &questions);
  if (!archive.openOrReport(modulePath, nullptr)) return ExitOpen;
  if (!archive.isArchive(false)) {
    if (archive.stopped()) return exitCodeOf(archive.failure);
    logArchiveError(modulePath, MsgUnknownFormat);
    return archive.brokenHeader ? ExitCrc : ExitFatal;  // damaged, or no archive at all
  }
  GrowableArray<uint8_t> comment;
  bool read = readComment(archive, comment);
  if (archive.stopped()) return exitCodeOf(archive.failure);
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

namespace {
void wipe(char* text, size_t size) {
  volatile char* p = text;
  for (size_t i = 0; i < size; i++) p[i] = 0;
}
}  // namespace

int extractArchive(const char* modulePath) {
  resetErrors();
  initCrcTable();
  CommandOptions options;
  formatText(options.archiveName, int(sizeof options.archiveName), "%s", modulePath);
  options.applySecurity = true;
  // The script's overwrite mode, until an answer for all files replaces it.
  if (installerState.overwriteAll)
    options.overwrite = OverwritePolicy::ReplaceAll;
  else if (installerState.skipAll)
    options.overwrite = OverwritePolicy::KeepAll;
  InstallerReport report;
  InstallerQuestions questions;
  Status stopped;
  {
    ExtractionJob job(report, questions);
    stopped = job.extractArchives(options);
  }
  wipe(options.password, sizeof options.password);
  return exitCodeOf(stopped);
}

int testArchive(const char* archivePath, const char* password) {
  resetErrors();
  initCrcTable();
  CommandOptions options;
  options.command = 'T';
  formatText(options.archiveName, int(sizeof options.archiveName), "%s", archivePath);
  if (password) formatText(options.password, int(sizeof options.password), "%s", password);
  InstallerReport report;
  InstallerQuestions questions;
  Status stopped;
  {
    ExtractionJob job(report, questions);
    stopped = job.extractArchives(options);
  }
  wipe(options.password, sizeof options.password);
  if (stopped != Status::Ok) mergeExitCode(exitCodeOf(stopped));
  return errorState.resultCode;
}

void extractAll(const char* modulePath) {
  int stopped = extractArchive(modulePath);
  if (stopped != ExitOk) fatalExit(stopped);
}
