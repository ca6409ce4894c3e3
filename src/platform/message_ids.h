#pragma once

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
