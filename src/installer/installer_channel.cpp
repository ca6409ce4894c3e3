/*
 * Adapts the archive and extraction callbacks to the installer's error functions and prompts. The
 * report methods forward to infoLine, errorLine, logError and the progress functions, and note
 * folds a status into the run's exit code through exitCodeOf and mergeExitCode. The question
 * methods consult the silent mode and the stored password. A cancel at a prompt sets the run state
 * to CancelRequested, which reportFile then sees.
 */
#include "installer/installer_channel.h"

#include <cstring>

#include "installer/errors.h"
#include "installer/installer_state.h"
#include "installer/main_flow.h"
#include "ui/user_interface.h"

int exitCodeOf(Status status) {
  switch (status) {
    case Status::Ok: return ExitOk;
    case Status::Warning: return ExitWarning;
    case Status::Fatal: return ExitFatal;
    case Status::Crc: return ExitCrc;
    case Status::Write: return ExitWrite;
    case Status::Open: return ExitOpen;
    case Status::Memory: return ExitMemory;
    case Status::Create: return ExitCreate;
    case Status::Cancelled: return ExitCancelled;
  }
  // A value outside the listed ones counts as fatal.
  return ExitFatal;
}

void InstallerReport::infoLine(int id, const char* arg) { ::infoLine(loadMessage(id), arg); }

bool InstallerReport::fileLine(const char* name, bool skipped) { return reportFile(name, skipped); }

void InstallerReport::errorLine(int id, const char* arg, bool evenWhenStopping) {
  if (id == 0) {  // an error that has no line of its own
    ::errorLine(nullptr);
    return;
  }
  const char* text = loadMessage(id);
  // With evenWhenStopping the line goes straight to errorLine; otherwise logError drops it once
  // the run has left Running.
  if (evenWhenStopping)
    ::errorLine(text, arg);
  else
    logError(text, arg);
}

void InstallerReport::archiveError(const char* archiveName, int id) { logArchiveError(archiveName, id); }

void InstallerReport::note(Status status) {
  // Ok is never merged, so it cannot lower an exit code that is already set.
  if (status != Status::Ok) mergeExitCode(exitCodeOf(status));
}

void InstallerReport::progress(int64_t done, int64_t total) { reportProgress(done, total); }

bool InstallerReport::cancelRequested() { return cancelRequestedNow(); }

bool InstallerReport::retryWrite(const char* name) { return offerWriteRetry(name); }

bool InstallerQuestions::askPassword(const char* shownName, char* out, int outSize) {
  if (outSize <= 0) return false;
  // The prompt is shown only while no password is stored; whatever was typed is stored even on
  // cancel, and the local copy is wiped.
  if (!storedPassword[0]) {
    char typed[sizeof storedPassword] = {};
    bool ok = userInterface().passwordPrompt(shownName, typed, sizeof typed);
    typed[sizeof typed - 1] = 0;
    std::memcpy(storedPassword, typed, sizeof typed);
    std::memset(typed, 0, sizeof typed);
    if (!ok) {
      out[0] = 0;
      installerState.runState = CancelRequested;
      return false;
    }
  }
  size_t length = std::strlen(storedPassword);
  // Truncated to fit: with outSize 8, a 20-character password gives its first 7 characters.
  if (length > size_t(outSize) - 1) length = size_t(outSize) - 1;
  std::memcpy(out, storedPassword, length);
  out[length] = 0;
  return true;
}

ReplaceAnswer InstallerQuestions::askReplace(const char* name, uint64_t size, uint32_t dosTime) {
  // Unattended: the prompt's default button, so that the installation is complete.
  if (silentRun()) return ReplaceAnswer::Replace;
  switch (userInterface().replacePrompt(name, uint32_t(size), dosTime)) {
    case 1: return ReplaceAnswer::Replace;
    case 3: return ReplaceAnswer::ReplaceAll;
    case 4: return ReplaceAnswer::Rename;
    case 5:
      installerState.runState = CancelRequested;
      return ReplaceAnswer::Cancel;
    case 6: return ReplaceAnswer::KeepAll;
    default: return ReplaceAnswer::Keep;  // No, or a prompt that could not be shown
  }
}

bool InstallerQuestions::askNewName(char* name, int nameBytes) { return userInterface().renamePrompt(name, nameBytes); }

bool InstallerQuestions::askNextVolume(char* volumeName, int nameBytes) {
  if (silentRun()) return false;  // unattended: a volume not found by its name is absent
  bool ok = userInterface().nextVolumePrompt(volumeName, nameBytes);
  // The answer is cut at nameBytes - 1, whatever the prompt wrote.
  if (nameBytes > 0) volumeName[nameBytes - 1] = 0;
  return ok;
}
