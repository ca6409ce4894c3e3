#pragma once
#include <cstdarg>
#include <cstdint>

#include "installer/exit_codes.h"
#include "platform/format_text.h"

// Error accounting, messages and the exit code of the run.

struct ErrorState {
  int resultCode = ExitOk;
};
extern ErrorState errorState;
extern int errorMessageCount;  // error lines written (only grows)
extern bool messagesShown;     // the text area has been taken over by messages

// Message ids of the string table.
enum MessageId : int {
  MsgSelectFolder = 100,
  MsgExtracting = 101,
  MsgSkipping = 102,
  MsgUnexpectedEnd = 103,
  MsgHeaderCorrupt = 104,
  MsgCommentHeaderCorrupt = 105,
  MsgCommentCorrupt = 106,
  MsgNoMemory = 107,
  MsgUnknownMethod = 108,
  MsgCannotOpen = 109,
  MsgCannotCreate = 110,
  MsgCannotCreateFolder = 111,
  MsgEncryptedCrcFailed = 112,
  MsgCrcFailed = 113,
  MsgPackedCrcFailed = 114,
  MsgWrongPassword = 115,
  MsgWriteError = 116,
  MsgReadError = 117,
  MsgCloseError = 118,
  MsgVolumeAbsent = 119,
  MsgUnknownFormat = 120,
  MsgExtractingFrom = 121,
  MsgNextVolume = 123,
  MsgArchiveHeaderCorrupt = 124,
  MsgClose = 125,
  MsgError = 126,
  MsgErrorsEncountered = 127,
  MsgBytes = 128,
  MsgModifiedOn = 129,
  MsgFolderNotAccessible = 130,
  MsgCannotCreateSome = 131,
  MsgFilesCorrupt = 132,
  MsgAllFiles = 133,
  MsgRightsNotGranted = 134,
  MsgNameReserved = 135,
  MsgNameTooLong = 136,
  MsgInstructions1 = 150,  // 150..155: default instructions
  MsgSeekFailed = 516,     // ids below have no text
  MsgNothingExtracted = 835,
  MsgSecurityFailed = 996,
  MsgOutputIsDevice = 1030,
  MsgNameRejected = 1110,
  MsgSubBlock1135 = 1135,
  MsgSubBlock1136 = 1136,
  MsgSubBlock1137 = 1137,
};

// The English text of a string-table id, or "" when the id has no text.
const char* messageText(int id);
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

[[noreturn]] void failOutOfMemory();
[[noreturn]] void failRead(const char* name);
[[noreturn]] void failWrite(const char* name);
[[noreturn]] void failClose(const char* name);
[[noreturn]] void failSeek(const char* name);
void reportCannotOpen(const char* name);
// A text without a placeholder about a whole archive, as an error line led by the archive's name.
void logArchiveError(const char* archiveName, int id);
void reportCannotCreate(const char* name);
bool offerWriteRetry(const char* name);
// The run was started silently: prompts take their unattended answer and are never shown.
bool silentRun();
bool offerReadRetry(const char* name);

void pumpOneMessage();
// Decimal with the user's thousands separator; negative values in parentheses. out: 20 chars.
void formatNumber(int32_t value, char* out);
