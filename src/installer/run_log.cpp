/*
 * Keeps one log file open for the run and writes each line at once, led by a local timestamp, with
 * the ANSI text converted to UTF-8. The handle and the full name are module state, so the file can
 * be closed and reopened in append mode around a restarted run.
 */
#include "installer/run_log.h"

#include <cstring>

#include "platform/disk_io.h"
#include "platform/encoding.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/format_text.h"
#include "platform/system.h"

namespace {
FileHandle logFile = kInvalidHandle;
// The name is kept after suspendRunLog closes the file, so resumeRunLog can open the same name
// again.
char logName[kNameBytes];

constexpr char kModuleVersion[] = "2.9.0.0";

// The line in UTF-8, led by the local date and time, and written at once.
void writeStamped(const char* mark, const char* text) {
  if (logFile == kInvalidHandle) return;
  LocalTime now = fromFileTime(currentFileTime());
  char line[4200];
  // Only the stamp and the mark go into the first 64 bytes; n is their length and is where the
  // text starts.
  int n = formatText(line, 64, "%04d-%02d-%02d %02d:%02d:%02d  %s", int(now.year), int(now.month), int(now.day),
                     int(now.hour), int(now.minute), int(now.second), mark);
  WideChar wide[2048];
  if (!ansiToWide(text, wide, 2048)) wide[0] = 0;
  // The UTF-8 length is measured first. When it would not fit with the stamp and the CR LF, the
  // wide text is cut at 2000 characters.
  if (wideToUtf8(wide, nullptr) + size_t(n) + 2 > sizeof line) wide[2000] = 0;  // a very long line is cut
  // The conversion's count less one is added, so the CR LF that follows starts where the
  // conversion wrote its terminator.
  n += int(wideToUtf8(wide, line + n)) - 1;
  line[n++] = '\r';
  line[n++] = '\n';
  size_t written = 0;
  ioWrite(logFile, line, size_t(n), &written);
}
}  // namespace

bool openRunLog(const char* path, bool append, const char* commandLine) {
  fullPathOf(path, logName);
  logFile = append ? ioOpen(logName, nullptr, true, true) : ioCreate(logName, nullptr);
  if (logFile == kInvalidHandle) return false;
  int64_t end = 0;
  // Appending starts at the end of what the first run wrote.
  if (append) ioSeek(logFile, 0, SeekEnd, &end);
  char head[kNameBytes + 64];
  formatText(head, int(sizeof head), "kivsfx %s (%d-bit), command line: %s", kModuleVersion,
             int(sizeof(void*) * 8), commandLine);
  writeStamped("", head);
  return true;
}

bool runLogOpen() { return logFile != kInvalidHandle; }

const char* runLogPath() { return logName; }

void writeRunLog(const char* text, bool isError) { writeStamped(isError ? "ERROR  " : "", text); }

void suspendRunLog() {
  if (logFile == kInvalidHandle) return;
  ioClose(logFile);
  logFile = kInvalidHandle;
}

void resumeRunLog() {
  // Nothing happens when the log is still open or no log was ever named.
  if (logFile != kInvalidHandle || !logName[0]) return;
  logFile = ioOpen(logName, nullptr, true, true);
  int64_t end = 0;
  if (logFile != kInvalidHandle) ioSeek(logFile, 0, SeekEnd, &end);
}

void closeRunLog(int exitCode) {
  if (logFile == kInvalidHandle) return;
  char text[32];
  formatText(text, int(sizeof text), "exit code %d", exitCode);
  writeStamped("", text);
  ioClose(logFile);
  logFile = kInvalidHandle;
}
