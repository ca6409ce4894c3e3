#include "platform/format_text.h"
#include "extract/extraction_job.h"

#include <cstdio>
#include <cstring>

#include "archive/archive_prompts.h"
#include "archive/packed_decoder.h"
#include "archive/volume.h"
#include "extract/extra_info.h"
#include "extract/output_file.h"
#include "installer/errors.h"
#include "installer/installer_state.h"
#include "platform/crc32.h"

namespace {
const WideChar* wideOrNull(const WideChar* w) { return w[0] ? w : nullptr; }
}  // namespace

ExtractionJob::ExtractionJob() {
  decoder_ = newPackedDecoder(*this);
  forgetSweptFolders();
}

ExtractionJob::~ExtractionJob() {
  deletePackedDecoder(decoder_);
  volatile char* p = password;
  for (size_t i = 0; i < sizeof password; i++) p[i] = 0;
}

void ExtractionJob::extractArchives(CommandOptions& options) {
  extractOneArchive(options);
  if (filesProcessed == 0) {
    if (!passwordRefused) logError(loadMessage(MsgNothingExtracted));
    // A run the user cancelled (at the password prompt) ends with the cancel code, not a warning.
    if (installerState.runState == Running) mergeExitCode(ExitWarning);
  }
}

void ExtractionJob::extractOneArchive(CommandOptions& options) {
  ArchiveFile archive(&options);
  if (!archive.openOrReport(options.archiveName, wideOrNull(options.archiveNameW))) {
    mergeExitCode(ExitOpen);
    return;
  }
  if (!archive.isArchive(true)) {
    // Not silently: an installer whose archive cannot be found has installed nothing.
    logArchiveError(options.archiveName, MsgUnknownFormat);
    mergeExitCode(ExitFatal);
    return;
  }
  if (!archive.isOpen()) return;
  startArchive(archive, options);
  while (extractEntry(archive, options, archive.readHeader())) {
  }
  archive.closeFile();
}

void ExtractionJob::startArchive(ArchiveFile& archive, const CommandOptions& options) {
  archiveSize = archive.archiveLength();
  if (options.password[0]) std::memcpy(password, options.password, sizeof password);
  continuesInNextVolume = false;
  prevExtracted = false;
  signatureFound = false;
}

bool ExtractionJob::extractEntry(ArchiveFile& archive, CommandOptions& options, int headerSize) {
  if (headerSize <= 0) {
    if (archive.blockBroken || !continuesInNextVolume || !archive.isOpen()) return false;
    if (!switchVolume(archive, nullptr)) {
      mergeExitCode(ExitWarning);
      return false;
    }
    signatureFound = false;
  }
  switch (archive.headerType) {
    case BlockFile:
      return extractFileEntry(archive, options);
    case BlockOldAuthenticity:
    case BlockSignature:
      signatureFound = true;
      break;
    case BlockService:
      if (std::strcmp(archive.subHeader.name, "AV") == 0) signatureFound = true;
      if (prevExtracted) setExtraInfo(options, archive, destName, wideOrNull(destNameW));
      break;
    case BlockEnd:
      if (!(archive.endHeader.flags & EndNextVolume)) return false;
      if (!switchVolume(archive, nullptr)) {
        mergeExitCode(ExitWarning);
        return false;
      }
      signatureFound = false;
      archive.seekTo(archive.curBlockPos);
      return true;
    default:
      break;
  }
  if (archive.isOpen()) archive.seekToNext();
  return true;
}

void ExtractionJob::extractFolder(const FileHeader& h) {
  filesProcessed++;
  bool made = makeFolder(destName, wideOrNull(destNameW), h.attributes) == 0;
  bool existedAsFolder = false;
  if (!made) {
    uint32_t attributes = getAttributes(destName, wideOrNull(destNameW));
    bool exists = attributes != 0xFFFFFFFFu;
    existedAsFolder = isFolderAttr(attributes);
    if (exists && !existedAsFolder) {
      bool refused;
      createOutput(nullptr, destName, destNameW, h.dosTime, 0, refused);
    }
    if (!existedAsFolder) {
      makeFolderPath(destName, wideOrNull(destNameW), true);
      made = makeFolder(destName, wideOrNull(destNameW), h.attributes) == 0;
    }
  }
  if (made) {
    prevExtracted = true;
  } else if (existedAsFolder) {
    setAttributes(destName, wideOrNull(destNameW), h.attributes);
    prevExtracted = true;
  } else {
    logError(loadMessage(MsgCannotCreateFolder), destName);
    mergeExitCode(ExitCreate);
  }
  if (prevExtracted) setTimes(destName, &h.mtime, nullptr, nullptr, wideOrNull(destNameW));
}

bool ExtractionJob::extractFileEntry(ArchiveFile& archive, CommandOptions& options) {
  FileHeader& h = archive.fileHeader;
  prevExtracted = false;
  if (signatureFound) return false;
  // A header that failed its check was reported with its name by readHeader; any of its fields,
  // the name included, may be the damaged one, so nothing is made for it.
  if (archive.blockBroken) {
    if (archive.isOpen()) archive.seekToNext();
    return archive.isOpen();
  }

  oemToAnsi(h.name, h.name, kNameBytes);
  char archivedName[kNameBytes];
  std::memcpy(archivedName, h.name, sizeof archivedName);
  controlCharsToUnderscore(archivedName);
  WideChar archivedNameW[kNameUnits];
  archivedNameW[0] = 0;

  bool extract = !h.longName && compareNoCaseN(nameStart(archivedName), "__kiv_", 6) != 0;
  bool unicode = (h.flags & FileUnicodeName) != 0;
  if (unicode) {
    sanitizeArchivePathW(h.nameW, archivedNameW);
    controlCharsToUnderscoreW(archivedNameW);  // so that both forms name the same file
    // A wide name that comes down to ".." would name the folder above the destination.
    if (archivedNameW[0] == '.' && archivedNameW[1] == '.' && archivedNameW[2] == 0) archivedNameW[0] = 0;
    char converted[kNameBytes];
    if (wideToAnsi(archivedNameW, converted, sizeof converted) && nameIsValid(converted))
      std::memcpy(archivedName, converted, sizeof archivedName);
  }
  sanitizeArchivePath(archivedName, archivedName);

  if (isVolumeLabel(h)) {
    archive.seekToNext();
    return true;
  }
  if (!extract && !(h.flags & FileContinuedFrom)) {
    // Left out by rule, not by choice: said, and the run ends with a warning.
    infoLine(loadMessage(h.longName ? MsgNameTooLong : MsgNameReserved), h.longName ? archivedName : h.name);
    mergeExitCode(ExitWarning);
  }
  if (h.flags & FileVersionName) extract = false;
  convertAttributes(h);
  continuesInNextVolume = (h.flags & FileContinuedIn) != 0;
  nextVolumeMissing = false;
  archive.seekTo(archive.nextBlockPos - int64_t(h.packedSize));

  bool skipSolid = false;
  bool test = false;
  bool brokenFile = false;
  if (!extract) skipSolid = archive.isSolid;
  if (extract || skipSolid) {
    if (!reportFile(archivedName, skipSolid)) return false;
    if ((h.flags & FileEncrypted) && !password[0]) {
      if (!promptPassword(archivedName, password, sizeof password)) {
        errorLine(nullptr);
        errorLine(loadMessage(MsgWrongPassword), archivedName);
        passwordRefused = true;
        if (installerState.runState == Running) mergeExitCode(ExitWarning);
        return false;
      }
      // Service blocks of encrypted entries read their password from the options.
      std::memcpy(options.password, password, sizeof password);
    }
    std::memcpy(destName, archivedName, sizeof destName);
    if (unicode)
      std::memcpy(destNameW, archivedNameW, sizeof destNameW);
    else
      destNameW[0] = 0;

    extract = !skipSolid && !(h.flags & FileContinuedFrom);
    if (h.unpackVersion != 29 && h.unpackVersion != 36 && h.method != kMethodStored) {
      logError(loadMessage(MsgUnknownMethod), archivedName);
      extract = false;
      mergeExitCode(ExitWarning);
    }

    bool testOnly = options.command == 'T';
    if (isDirectoryEntry(h)) {
      if (extract && !skipSolid) {
        if (testOnly)
          filesProcessed++;
        else
          extractFolder(h);
      }
      archive.seekToNext();
      return true;
    }

    StagedFile output;  // gets destName once complete and checked
    if (extract && testOnly) {
      test = true;  // decoded and checked, never written
    } else if (extract) {
      bool refused = false;
      if (!createOutput(&output, destName, destNameW, h.dosTime, h.unpackedSize, refused)) {
        extract = false;
        if (!refused) {
          reportCannotCreate(destName);
          mergeExitCode(ExitCreate);
          if (!nameIsValid(destName)) {
            repairName(destName, true);
            destNameW[0] = 0;  // the wide name is the one that failed
            makeFolderPath(destName, nullptr, true);
            if (createOutput(&output, destName, destNameW, h.dosTime, h.unpackedSize, refused))
              extract = true;
            else
              reportCannotCreate(destName);
          }
        }
      }
    }
    if (!extract && archive.isSolid) {
      skipSolid = true;
      test = true;
      extract = true;
    }
    if (extract) {
      if (!skipSolid) {
        if (!test && output.isDevice()) failWrite(destName);
        filesProcessed++;
      }
      packedRead = 0;
      unpackedWritten = 0;
      unpackedCrc = kCrcInit;
      packedCrc = kCrcInit;
      setDecryption((h.flags & FileEncrypted) ? h.unpackVersion : 0, password, (h.flags & FileSalt) ? h.salt : nullptr,
                    false, h.unpackVersion >= 36);
      setPackedSize(int64_t(h.packedSize));
      setFiles(&archive, test ? nullptr : &output);
      if (test) destination = nullptr;
      testMode = test;
      skipCrc = skipSolid;
      showProgress = true;
      subBlock = nullptr;
      toMemory = false;

      uint64_t fileLength = uint64_t(archive.fileLength());
      bool preallocated = false;
      if (!test && !archive.brokenHeader && h.packedSize > h.unpackedSize / 2048 &&
          (h.unpackedSize < 100000000u || fileLength > h.packedSize)) {
        output.preallocate(int64_t(h.unpackedSize));
        preallocated = true;
      }
      output.allowDelete = true;

      if (!(h.flags & FileContinuedFrom)) {
        if (h.method == kMethodStored)
          copyStored(*this, int64_t(h.unpackedSize));
        else
          decodePacked(decoder_, h.unpackVersion, (h.flags & FileSolid) != 0, int64_t(h.unpackedSize));
      }
      if (archive.isOpen()) archive.seekToNext();

      if (!skipSolid && ~unpackedCrc != h.fileCrc) {
        logError(loadMessage((h.flags & FileEncrypted) ? MsgEncryptedCrcFailed : MsgCrcFailed), archivedName);
        brokenFile = true;
        mergeExitCode(ExitCrc);
      }
      if (!test && !brokenFile) {
        // Data that ended early must not leave the preallocated tail behind.
        if (preallocated && unpackedWritten < int64_t(h.unpackedSize)) output.truncateHere();
        output.setOpenFileTimes(&h.mtime, nullptr, nullptr);
        if (output.commit(h.attributes)) {
          prevExtracted = true;
        } else {  // the earlier file under that name stays as it was
          reportCannotCreate(destName);
          mergeExitCode(ExitCreate);
        }
      }
    }
  }
  if (nextVolumeMissing) {
    mergeExitCode(ExitWarning);
    return false;
  }
  if (!archive.isOpen()) return false;
  if (!extract && !archive.isSolid) archive.seekToNext();
  return true;
}

int testArchive(const char* archivePath, const char* password) {
  resetErrors();
  initCrcTable();
  CommandOptions options;
  options.command = 'T';
  formatText(options.archiveName, int(sizeof options.archiveName), "%s", archivePath);
  if (password) formatText(options.password, int(sizeof options.password), "%s", password);
  {
    ExtractionJob job;
    job.extractArchives(options);
  }
  volatile char* p = options.password;
  for (size_t i = 0; i < sizeof options.password; i++) p[i] = 0;
  return errorState.resultCode;
}

void extractArchive(const char* modulePath) {
  resetErrors();
  initCrcTable();
  CommandOptions options;
  formatText(options.archiveName, int(sizeof options.archiveName), "%s", modulePath);
  options.applySecurity = true;
  ExtractionJob job;
  job.extractArchives(options);
  volatile char* p = options.password;
  for (size_t i = 0; i < sizeof options.password; i++) p[i] = 0;
}
