#pragma once
#include <cstdarg>
#include <cstdint>

#include "installer/exit_codes.h"
#include "platform/format_text.h"
#include "platform/message_ids.h"

// Error accounting, messages and the exit code of the run.

struct ErrorState {
  int resultCode = ExitOk;
};
extern ErrorState errorState;
extern int errorMessageCount;  // error lines written (only grows)
extern bool messagesShown;     // the text area has been taken over by messages


// The next buffer of the ring of 8, holding the (localized) text of `id`.
const char* loadMessage(int id);

void resetErrors();
void mergeExitCode(int code);
[[noreturn]] void fatalExit(int code);

void infoLine(const char* format, ...);
void errorLine(const char* format, ...);
void logError(const char* format, ...);
bool reportFile(const char* name, bool skipped);
void reportProgress(int64_t position, int64_t total);

// "Not enough memory" and the end of the run: the handler of failed OrDie allocations.
[[noreturn]] void failOutOfMemory();
// A text without a placeholder about a whole archive, as an error line led by the archive's name.
void logArchiveError(const char* archiveName, int id);
bool offerWriteRetry(const char* name);
// The run was started silently: prompts take their unattended answer and are never shown.
bool silentRun();

void pumpOneMessage();
// Decimal with the user's thousands separator; negative values in parentheses. out: 20 chars.
void formatNumber(int32_t value, char* out);
