/*
 * Walks one archive's headers and extracts or tests its entries. ExtractionJob is itself the
 * PackedDataStream the decoder reads from and writes to. extractArchives sets the replace rules
 * and calls extractOneArchive, which opens and checks the archive, runs startArchive and then
 * calls extractEntry for each header readHeader gives. extractEntry sends file entries to
 * extractFileEntry and service blocks to setExtraInfo for the last output made. On an end block,
 * or when no header follows, it moves to the next volume. Any path that must end the run goes
 * through stopWith, which keeps the first status in stopped_ for extractArchives to return.
 */
#include "platform/format_text.h"
#include "extract/extraction_job.h"

#include <cstdio>
#include <cstring>

#include "archive/packed_decoder.h"
#include "archive/volume.h"
#include "extract/extra_info.h"
#include "extract/output_file.h"
#include "platform/crc32.h"
#include "platform/message_ids.h"

namespace {
// An empty wide name is passed on as null.
const WideChar* wideOrNull(const WideChar* w) { return w[0] ? w : nullptr; }
}  // namespace

ExtractionJob::ExtractionJob(RunReport& runReport, RunQuestions& runQuestions) : questions_(runQuestions) {
  report = &runReport;
  decoder_ = newPackedDecoder(*this);  // null without memory: said when a packed file needs it
  // Each job starts with no folder recorded as already cleared of leftovers.
  forgetSweptFolders();
}

ExtractionJob::~ExtractionJob() {
  deletePackedDecoder(decoder_);
  // Writing through a volatile pointer keeps the compiler from dropping the wipe of the password.
  volatile char* p = password;
  for (size_t i = 0; i < sizeof password; i++) p[i] = 0;
}

Status ExtractionJob::extractArchives(CommandOptions& options) {
  rules_.questions = &questions_;
  rules_.policy = options.overwrite;
  extractOneArchive(options);
  // A stopping status is returned before the nothing-extracted check, so a cancel or failure is
  // not also reported as a warning.
  if (stopped_ != Status::Ok) return stopped_;
  if (filesProcessed == 0) {
    // A refused password was already reported, so the nothing-extracted line is left out.
    if (!passwordRefused) report->errorLine(MsgNothingExtracted, nullptr);
    // A run the user cancelled (at the password prompt) ends with the cancel code, not a warning.
    if (!passwordCancelled) report->note(Status::Warning);
  }
  // Ok here still allows warnings and errors noted through the report.
  return Status::Ok;
}

bool ExtractionJob::stopWith(Status status) {
  if (stopped_ == Status::Ok) stopped_ = status;
  return false;
}

void ExtractionJob::extractOneArchive(CommandOptions& options) {
  ArchiveFile archive(&options, report, &questions_);
  if (!archive.openOrReport(options.archiveName, wideOrNull(options.archiveNameW))) {
    report->note(Status::Open);
    return;
  }
  if (!archive.isArchive(true)) {
    if (archive.stopped()) {
      stopWith(archive.failure);
      return;
    }
    // Not silently: an installer whose archive cannot be found has installed nothing.
    report->archiveError(options.archiveName, MsgUnknownFormat);
    report->note(Status::Fatal);
    return;
  }
  if (archive.stopped()) {  // a header password refused during the look-ahead, say
    stopWith(archive.failure);
    return;
  }
  // A closed archive after a successful check ends quietly.
  if (!archive.isOpen()) return;
  startArchive(archive, options);
  // The loop body is empty: extractEntry does all the work, and the walk ends when it returns
  // false.
  while (extractEntry(archive, options, archive.readHeader())) {
  }
  if (archive.stopped()) stopWith(archive.failure);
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
  // No header was read. The walk goes on only when the last file continues into the next volume,
  // no block is broken and the archive is still open.
  if (headerSize <= 0) {
    if (archive.blockBroken || !continuesInNextVolume || !archive.isOpen()) return false;
    if (!switchVolume(archive, nullptr)) {
      if (!archive.stopped()) report->note(Status::Warning);
      return false;
    }
    // A new volume starts with no signature seen.
    signatureFound = false;
  }
  switch (archive.headerType) {
    case BlockFile:
      return extractFileEntry(archive, options);
    case BlockOldAuthenticity:
    case BlockSignature:
      // From here on, any further file entry ends the walk (see extractFileEntry).
      signatureFound = true;
      break;
    case BlockService:
      // An "AV" service block counts as a signature too.
      if (std::strcmp(archive.subHeader.name, "AV") == 0) signatureFound = true;
      // Service data applies to destName only when the entry just before it was actually
      // extracted.
      if (prevExtracted) setExtraInfo(options, archive, destName, wideOrNull(destNameW));
      if (archive.stopped()) return false;
      break;
    case BlockEnd:
      // An end block without the next-volume flag ends the walk.
      if (!(archive.endHeader.flags & EndNextVolume)) return false;
      if (!switchVolume(archive, nullptr)) {
        if (!archive.stopped()) report->note(Status::Warning);
        return false;
      }
      signatureFound = false;
      // After the switch, reading resumes at curBlockPos instead of skipping a block.
      return archive.seekTo(archive.curBlockPos);
    default:
      break;
  }
  // When the archive is closed this still returns true; the next readHeader then gives no header,
  // and the no-header branch ends the walk.
  if (archive.isOpen()) return archive.seekToNext();
  return true;
}

void ExtractionJob::extractFolder(const FileHeader& h) {
  // The folder is counted even when it cannot be made.
  filesProcessed++;
  // makeFolder returns 0 on success.
  bool made = makeFolder(destName, wideOrNull(destNameW), h.attributes) == 0;
  bool existedAsFolder = false;
  if (!made) {
    uint32_t attributes = getAttributes(destName, wideOrNull(destNameW));
    // 0xFFFFFFFF from getAttributes means nothing exists under that name.
    bool exists = attributes != 0xFFFFFFFFu;
    existedAsFolder = isFolderAttr(attributes);
    // A file in the folder's place goes through createOutput without a StagedFile, which asks
    // under the rules and then deletes it. Only a cancel stops here; a kept or undeletable file
    // leads to the error below.
    if (exists && !existedAsFolder &&
        createOutput(nullptr, destName, destNameW, h.dosTime, 0, rules_) == OutputOutcome::Cancelled) {
      stopWith(Status::Cancelled);
      return;
    }
    if (!existedAsFolder) {
      // Parent folders are made first, and then the folder is tried again.
      makeFolderPath(destName, wideOrNull(destNameW), true);
      made = makeFolder(destName, wideOrNull(destNameW), h.attributes) == 0;
    }
  }
  if (made) {
    prevExtracted = true;
  } else if (existedAsFolder) {
    // An existing folder is kept, but it takes the archived attributes.
    setAttributes(destName, wideOrNull(destNameW), h.attributes);
    prevExtracted = true;
  } else {
    report->errorLine(MsgCannotCreateFolder, destName);
    report->note(Status::Create);
  }
  // Only the modification time is set.
  if (prevExtracted) setTimes(destName, &h.mtime, nullptr, nullptr, wideOrNull(destNameW));
}

bool ExtractionJob::extractFileEntry(ArchiveFile& archive, CommandOptions& options) {
  FileHeader& h = archive.fileHeader;
  prevExtracted = false;
  // A file entry after a signature ends the walk.
  if (signatureFound) return false;
  // A header that failed its check was reported with its name by readHeader; any of its fields,
  // the name included, may be the damaged one, so nothing is made for it.
  if (archive.blockBroken) {
    if (archive.isOpen()) archive.seekToNext();
    return archive.isOpen();
  }

  // The header name is converted from OEM in place, before any copy is taken.
  oemToAnsi(h.name, h.name, kNameBytes);
  char archivedName[kNameBytes];
  std::memcpy(archivedName, h.name, sizeof archivedName);
  controlCharsToUnderscore(archivedName);
  WideChar archivedNameW[kNameUnits];
  archivedNameW[0] = 0;

  // Entries with a too-long name, or whose name part starts with "__kiv_" (any case), are not
  // extracted.
  bool extract = !h.longName && compareNoCaseN(nameStart(archivedName), "__kiv_", 6) != 0;
  bool unicode = (h.flags & FileUnicodeName) != 0;
  if (unicode) {
    sanitizeArchivePathW(h.nameW, archivedNameW);
    controlCharsToUnderscoreW(archivedNameW);  // so that both forms name the same file
    // A wide name that comes down to ".." would name the folder above the destination.
    if (archivedNameW[0] == '.' && archivedNameW[1] == '.' && archivedNameW[2] == 0) archivedNameW[0] = 0;
    char converted[kNameBytes];
    // The converted wide name replaces the narrow one only when it converts and passes
    // nameIsValid.
    if (wideToAnsi(archivedNameW, converted, sizeof converted) && nameIsValid(converted))
      std::memcpy(archivedName, converted, sizeof archivedName);
  }
  // The narrow name is sanitized whether or not a wide name was used.
  sanitizeArchivePath(archivedName, archivedName);

  // Volume labels are skipped without a word.
  if (isVolumeLabel(h)) {
    archive.seekToNext();
    return true;
  }
  // Continuation parts of a file are left out quietly; only names refused by rule are reported.
  if (!extract && !(h.flags & FileContinuedFrom)) {
    // Left out by rule, not by choice: said, and the run ends with a warning.
    report->infoLine(h.longName ? MsgNameTooLong : MsgNameReserved, h.longName ? archivedName : h.name);
    report->note(Status::Warning);
  }
  // Version-named entries are left out without a message.
  if (h.flags & FileVersionName) extract = false;
  convertAttributes(h);
  continuesInNextVolume = (h.flags & FileContinuedIn) != 0;
  nextVolumeMissing = false;
  // Moves to the start of the packed data, which ends at the next block: with nextBlockPos 5000
  // and packedSize 1200, the data starts at 3800.
  if (!archive.seekTo(archive.nextBlockPos - int64_t(h.packedSize))) return false;

  bool skipSolid = false;
  bool test = false;
  bool brokenFile = false;
  // In a solid archive a left-out file must still pass through the decoder, because its state
  // carries over to later files.
  if (!extract) skipSolid = archive.isSolid;
  if (extract || skipSolid) {
    if (!report->fileLine(archivedName, skipSolid)) return false;
    // The password is asked for only when none is known yet; once given, it serves the rest of the
    // run.
    if ((h.flags & FileEncrypted) && !password[0]) {
      bool answered = questions_.askPassword(archivedName, password, sizeof password);
      if (!answered || !password[0]) {
        report->errorLine(0, nullptr, true);
        report->errorLine(MsgWrongPassword, archivedName, true);
        passwordRefused = true;
        // An empty answer counts as a refusal with a warning; no answer is a cancel, which
        // extractArchives does not turn into a warning.
        if (answered)
          report->note(Status::Warning);
        else
          passwordCancelled = true;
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

    // Solid-skipped entries and continuation parts are never written.
    extract = !skipSolid && !(h.flags & FileContinuedFrom);
    // Only unpack versions 29 and 36 are decoded; stored entries are copied whatever their
    // version.
    if (h.unpackVersion != 29 && h.unpackVersion != 36 && h.method != kMethodStored) {
      report->errorLine(MsgUnknownMethod, archivedName);
      extract = false;
      report->note(Status::Warning);
    }

    bool testOnly = options.command == 'T';
    // Directory entries carry no data, so the walk seeks straight past them.
    if (isDirectoryEntry(h)) {
      if (extract && !skipSolid) {
        if (testOnly)
          filesProcessed++;
        else
          extractFolder(h);
      }
      if (stopped_ != Status::Ok) return false;
      return archive.seekToNext();
    }

    StagedFile output;  // gets destName once complete and checked
    output.report = report;
    if (extract && testOnly) {
      test = true;  // decoded and checked, never written
    } else if (extract) {
      OutputOutcome made = createOutput(&output, destName, destNameW, h.dosTime, h.unpackedSize, rules_);
      if (made == OutputOutcome::Cancelled) return stopWith(Status::Cancelled);
      if (made != OutputOutcome::Created) {
        extract = false;
        if (made == OutputOutcome::Failed) {
          report->errorLine(MsgCannotCreate, destName);
          report->note(Status::Create);
          // The retry happens only when the narrow name is invalid. It repairs that name, drops
          // the wide name and makes the folders first.
          if (!nameIsValid(destName)) {
            repairName(destName, true);
            destNameW[0] = 0;  // the wide name is the one that failed
            makeFolderPath(destName, nullptr, true);
            made = createOutput(&output, destName, destNameW, h.dosTime, h.unpackedSize, rules_);
            if (made == OutputOutcome::Cancelled) return stopWith(Status::Cancelled);
            if (made == OutputOutcome::Created)
              extract = true;
            else
              report->errorLine(MsgCannotCreate, destName);
          }
        }
      }
    }
    // A file that is not written in a solid archive is still decoded as a test with no CRC check,
    // so the decoder stays in step.
    if (!extract && archive.isSolid) {
      skipSolid = true;
      test = true;
      extract = true;
    }
    if (extract) {
      if (!skipSolid) {
        // A device under the output name stops the whole run.
        if (!test && output.isDevice()) {
          report->errorLine(MsgWriteError, destName);
          return stopWith(Status::Write);
        }
        filesProcessed++;
      }
      // Counters and both CRCs start over for each file; unpackedCrc is checked in complemented
      // form below.
      packedRead = 0;
      unpackedWritten = 0;
      unpackedCrc = kCrcInit;
      packedCrc = kCrcInit;
      // A decryption version is given only for encrypted entries, and the salt only when FileSalt
      // is set.
      setDecryption((h.flags & FileEncrypted) ? h.unpackVersion : 0, password, (h.flags & FileSalt) ? h.salt : nullptr,
                    false, h.unpackVersion >= 36);
      setPackedSize(int64_t(h.packedSize));
      setFiles(&archive, test ? nullptr : &output);
      // In a test, nothing is written anywhere.
      if (test) destination = nullptr;
      testMode = test;
      skipCrc = skipSolid;
      showProgress = true;
      subBlock = nullptr;
      toMemory = false;

      uint64_t fileLength = uint64_t(archive.fileLength());
      bool preallocated = false;
      // Space is preallocated only when the packed size is above 1/2048 of the unpacked size. For
      // example, 2,048,000 unpacked bytes need more than 1000 packed bytes. Sizes of 100,000,000
      // bytes or more also need the archive to be longer than the packed data, so a header
      // claiming a huge size from little data gets no preallocation.
      if (!test && !archive.brokenHeader && h.packedSize > h.unpackedSize / 2048 &&
          (h.unpackedSize < 100000000u || fileLength > h.packedSize)) {
        output.preallocate(int64_t(h.unpackedSize));
        preallocated = true;
      }
      output.allowDelete = true;

      // A continuation part is not decoded here.
      if (!(h.flags & FileContinuedFrom)) {
        Status decoded;
        if (h.method == kMethodStored)
          decoded = copyStored(*this, int64_t(h.unpackedSize));
        else
          decoded = decodePacked(decoder_, h.unpackVersion, (h.flags & FileSolid) != 0, int64_t(h.unpackedSize));
        if (decoded == Status::Memory) {
          report->errorLine(MsgNoMemory, nullptr, true);
          return stopWith(Status::Memory);
        }
      }
      // A failed read or write was said where it happened; a cancel needs no word. Nothing more
      // is said about this file, and its output is deleted unfinished.
      if (stop != Status::Ok) return stopWith(stop);
      if (archive.stopped()) return stopWith(archive.failure);
      if (archive.isOpen() && !archive.seekToNext()) return stopWith(archive.failure);

      // Solid-skipped files are not checked, since their CRC is not tracked.
      if (!skipSolid && ~unpackedCrc != h.fileCrc) {
        report->errorLine((h.flags & FileEncrypted) ? MsgEncryptedCrcFailed : MsgCrcFailed, archivedName);
        brokenFile = true;
        report->note(Status::Crc);
      }
      // A file that fails its CRC is never committed, so any earlier file under its name stays.
      if (!test && !brokenFile) {
        // Data that ended early must not leave the preallocated tail behind.
        if (preallocated && unpackedWritten < int64_t(h.unpackedSize)) output.truncateHere();
        output.setOpenFileTimes(&h.mtime, nullptr, nullptr);
        // commit gives the staged file its final name and the archived attributes.
        if (output.commit(h.attributes)) {
          prevExtracted = true;
        } else if (output.failure != Status::Ok) {  // a failed close, said as such
          return stopWith(output.failure);
        } else {  // the earlier file under that name stays as it was
          report->errorLine(MsgCannotCreate, destName);
          report->note(Status::Create);
        }
      }
    }
  }
  // nextVolumeMissing is reset for each file, so this shows the next volume could not be had while
  // this file was read.
  if (nextVolumeMissing) {
    if (archive.stopped()) return stopWith(archive.failure);
    report->note(Status::Warning);
    return false;
  }
  if (!archive.isOpen()) return false;
  // Written entries already sought past their data after decoding; only entries that were not
  // decoded still need the seek.
  if (!extract && !archive.isSolid) return archive.seekToNext();
  return true;
}
