/*
 * Keeps the run's error accounting and the output of its messages. Each line is made printable,
 * then written to the run log and handed to the user interface. Localized texts come from a ring
 * of eight buffers, and mergeExitCode keeps the exit code by seriousness. Prompts, progress and
 * file reports go to the same interface and pump one message so that a cancel is noticed.
 */
#include "installer/errors.h"

#include <cstdio>
#include <cstring>

#include "installer/installer_state.h"
#include "installer/run_log.h"
#include "platform/printable_text.h"
#include "platform/system.h"
#include "ui/localization.h"
#include "ui/user_interface.h"

ErrorState errorState;
int errorMessageCount = 0;
bool messagesShown = false;

namespace {
char messageRing[8][256];
int messageRingIndex = 0;

void appendLine(const char* rawText, bool isError) {
  // Lines carry names from the archive: no control character reaches a terminal, window or log.
  char text[1024];
  formatText(text, sizeof text, "%s", rawText);
  makePrintable(text);
  messagesShown = true;
  writeRunLog(text, isError);
  userInterface().appendLine(text, isError);
}
}  // namespace

const char* loadMessage(int id) {
  // A text stays valid through the next seven calls; the eighth call after it reuses the buffer,
  // so at most eight can be held at once.
  char* buffer = messageRing[messageRingIndex];
  messageRingIndex = (messageRingIndex + 1) & 7;
  buffer[0] = 0;
  const char* text = messageText(id);
  strncpy(buffer, text, 255);
  buffer[255] = 0;
  localizeMessage(buffer, sizeof messageRing[0]);
  return buffer;
}

void resetErrors() { errorState.resultCode = ExitOk; }

void mergeExitCode(int code) {
  int& result = errorState.resultCode;
  // Warning and Cancelled only replace Ok, Fatal replaces Ok or Warning, and any other code,
  // ExitOk included, replaces the result outright.
  switch (code) {
    case ExitWarning:
    case ExitCancelled:
      if (result == ExitOk) result = code;
      break;
    case ExitFatal:
      if (result == ExitOk || result == ExitWarning) result = code;
      break;
    default:
      result = code;
      break;
  }
}

void infoLine(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  formatTextV(line, sizeof line, format, args);
  va_end(args);
  appendLine(line, false);
}

void errorLine(const char* format, ...) {
  // A null format counts an error without writing a line; an empty one neither writes nor counts.
  if (!format) {
    errorMessageCount++;
    return;
  }
  if (!*format) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  formatTextV(line, sizeof line, format, args);
  va_end(args);
  appendLine(line, true);
  errorMessageCount++;
}

void logError(const char* format, ...) {
  // Writes only while the run state is Running; the system's last error, taken before writing, is
  // put back afterwards when it was nonzero.
  if (installerState.runState != Running || !format || !*format) return;
  int savedError = lastSystemError();
  char text[4096];
  va_list args;
  va_start(args, format);
  formatTextV(text, sizeof text, format, args);
  va_end(args);
  errorLine("%s", text);
  if (savedError != 0) setLastSystemError(savedError);
}

bool reportFile(const char* name, bool skipped) {
  infoLine(loadMessage(skipped ? MsgSkipping : MsgExtracting), name);
  pumpOneMessage();
  // Returns false once a cancel or close has moved the run out of Running, which tells the caller
  // to stop.
  return installerState.runState == Running;
}

void reportProgress(int64_t position, int64_t total) {
  userInterface().setProgress(position, total);
  pumpOneMessage();
}

void pumpOneMessage() { userInterface().pumpOneMessage(); }

void failOutOfMemory() {
  errorLine(loadMessage(MsgNoMemory));
  fatalExit(ExitMemory);
}

void logArchiveError(const char* archiveName, int id) {
  const char* text = loadMessage(id);
  if (text[0]) logError("%s: %s", archiveName, text);
}

bool silentRun() { return installerState.silentMode == 1; }

bool offerWriteRetry(const char* name) {
  // Nobody is there to answer in a silent run: the write fails as if Cancel had been chosen.
  if (silentRun()) return false;
  char text[1280];
  formatText(text, sizeof text, loadMessage(MsgWriteError), name);
  int savedError = lastSystemError();
  bool retry = userInterface().messageBox(text, loadMessage(MsgError), MessageBoxKind::RetryCancel,
                                          MessageBoxIcon::Warning);
  setLastSystemError(savedError);
  return retry;
}

void formatNumber(int32_t value, char* out) {
  static char separator = 0;
  if (!separator) separator = thousandsSeparator();
  // The magnitude is computed in unsigned arithmetic so that INT32_MIN works; with ',' as
  // separator, -1234567 gives "(1,234,567)", with a separator after the digits at indexes 6 and 3
  // counted from the right.
  uint32_t magnitude = value < 0 ? uint32_t(0) - uint32_t(value) : uint32_t(value);
  char digits[16];
  int n = 0;
  do {
    digits[n++] = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  int at = 0;
  if (value < 0) out[at++] = '(';
  for (int i = n - 1; i >= 0; i--) {
    out[at++] = digits[i];
    if (i > 0 && i % 3 == 0) out[at++] = separator;
  }
  if (value < 0) out[at++] = ')';
  out[at] = 0;
}
