/*
 * Implements the list and test commands on top of the archive reader. Both open the archive
 * through openForReading, then walk headers with readHeader and seekToNext, following an end block
 * flagged for a next volume through switchVolume and resuming at curBlockPos. InspectChannel is
 * handed to the reader as both report and question sink; the errors it prints and the statuses it
 * merges decide the exit code together with the reader's stopped state. Listing prints one line
 * per file entry plus totals, while testing decodes each stored or version 29 or 36 file in test
 * mode and compares its CRC and length with the header.
 */
#include "archive_inspect.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "archive/archive_file.h"
#include "archive/packed_decoder.h"
#include "archive/sub_block.h"
#include "archive/volume.h"
#include "core_names.h"
#include "core_messages.h"
#include "name_encoding.h"
#include "packer_fs.h"
#include "platform/crc32.h"
#include "platform/message_ids.h"
#include "platform/run_questions.h"
#include "platform/run_report.h"

namespace {

// What the archive reader reports and asks inside `kivpack l` and `t`: information lines are
// dropped, error lines go to standard error, the password is read from the terminal without echo,
// other questions are answered no.
class InspectChannel : public RunReport, public RunQuestions {
 public:
  // Counts only error lines actually printed; an empty message text is neither shown nor counted.
  int errors = 0;
  Status outcome = Status::Ok;

  void infoLine(int, const char*) override {}
  bool fileLine(const char*, bool) override { return true; }
  void errorLine(int id, const char* arg, bool) override { showError(coreMessage(id, arg)); }
  void archiveError(const char* archiveName, int id) override {
    std::string text = messageText(id);
    if (!text.empty()) showError(coreTextToUtf8(archiveName) + ": " + text);
  }
  void note(Status status) override { mergeStatus(outcome, status); }
  void progress(int64_t, int64_t) override {}
  bool cancelRequested() override { return false; }
  bool retryWrite(const char*) override { return false; }

  // Succeeds only when the terminal read and the conversion both work and the converted password
  // plus its terminating zero fits outBytes; both plain copies are zeroed whatever the outcome.
  bool askPassword(const char* shownName, char* out, int outBytes) override {
    std::string typed;
    std::string prompt = std::string("Password for ") + shownName + ": ";
    std::string ansi;
    bool ok = readSecret(prompt.c_str(), typed) && toCorePassword(typed, ansi) && ansi.size() < size_t(outBytes);
    if (ok) std::memcpy(out, ansi.c_str(), ansi.size() + 1);
    std::fill(typed.begin(), typed.end(), '\0');
    std::fill(ansi.begin(), ansi.end(), '\0');
    return ok;
  }
  // Questions that would change files are refused: replacing cancels, and new names or next
  // volumes are declined.
  ReplaceAnswer askReplace(const char*, uint64_t, uint32_t) override { return ReplaceAnswer::Cancel; }
  bool askNewName(char*, int) override { return false; }
  bool askNextVolume(char*, int) override { return false; }

 private:
  void showError(const std::string& text) {
    if (text.empty()) return;
    errors++;
    std::cerr << "kivpack: " << text << "\n";
  }
};

// A walk that stopped for want of memory; said once. True when it did.
bool outOfMemory(const ArchiveFile& archive, Status decoded = Status::Ok) {
  // A memory failure in either the reader or the given decode result counts; the default lets
  // listing pass only the archive.
  return archive.failure == Status::Memory || decoded == Status::Memory;
}

std::string storedName(const FileHeader& h) {
  // The Unicode name is used only when the flag is set and its first wide character is nonzero;
  // otherwise the OEM name is converted to ANSI.
  if ((h.flags & FileUnicodeName) && h.nameW[0]) {
    std::u16string w;
    for (const WideChar* p = h.nameW; *p; p++) w += char16_t(*p);
    return localSeparators(utf16ToUtf8(w));
  }
  char ansi[kNameBytes];
  oemToAnsi(h.name, ansi, sizeof ansi);
  return localSeparators(ansi);
}

// As shown in a listing: an archived name's control characters never reach the terminal.
std::string entryName(const FileHeader& h) { return printableName(storedName(h)); }

std::string timeText(const LocalTime& t) {
  char buf[48];
  // With a sub-second part a dot and seven digits are printed; otherwise eight spaces keep the
  // column the same width.
  if (t.subSecond)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%07d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.subSecond);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d        ", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
  return buf;
}

std::string attributeText(uint32_t a) {
  // Five fixed columns D, R, H, S, A, each a dot when its bit is clear; for example 0x21 gives
  // ".R..A".
  std::string s = ".....";
  if (a & 0x10) s[0] = 'D';
  if (a & 0x01) s[1] = 'R';
  if (a & 0x02) s[2] = 'H';
  if (a & 0x04) s[3] = 'S';
  if (a & 0x20) s[4] = 'A';
  return s;
}

std::string methodText(const FileHeader& h) {
  if (h.method == kMethodStored) return "store";
  // Methods one to five above stored print as m1 to m5, e.g. kMethodStored + 3 gives "m3"; any
  // other value prints "?" and the raw number.
  if (h.method > kMethodStored && h.method <= kMethodStored + 5) return "m" + std::to_string(h.method - kMethodStored);
  return "?" + std::to_string(h.method);
}

bool openForReading(ArchiveFile& archive, CommandOptions& options, const PackOptions& o) {
  if (!setCoreArchiveName(o.archive, false, options)) {
    std::cerr << "kivpack: cannot use the archive name " << o.archive << "\n";
    return false;
  }
  if (o.password && !copyCorePassword(*o.password, options)) return false;
  // The wide name is passed only when its first character is nonzero.
  return archive.openArchive(options.archiveName, options.archiveNameW[0] ? options.archiveNameW : nullptr);
}

}  // namespace

int runListCommand(const PackOptions& o, std::ostream& out) {
  InspectChannel channel;
  CommandOptions options;
  ArchiveFile archive(&options, &channel, &channel);
  // Even a failed open tells out-of-memory apart from other failures in the exit code.
  if (!openForReading(archive, options, o)) return outOfMemory(archive) ? PackMemory : PackFailed;
  out << "Archive: " << o.archive << (archive.isSolid ? " (solid)" : "") << (archive.isVolume ? " (volume)" : "")
      << (archive.encryptedHeaders ? " (encrypted headers)" : "") << "\n";
  out << "Attr        Size      Packed  Modified                       CRC32  Method  Name\n";
  uint64_t files = 0, folders = 0, total = 0, volumes = 1;
  while (archive.readHeader() > 0) {
    // Only a service block named CMT is listed, with its size and whether attribute bit 0 marks
    // UTF-16.
    if (archive.headerType == BlockService && std::strcmp(archive.subHeader.name, "CMT") == 0) {
      out << "Comment: " << archive.subHeader.unpackedSize << " bytes"
          << ((archive.subHeader.attributes & 1) ? " (UTF-16)" : "") << "\n";
    } else if (archive.headerType == BlockFile && !(archive.fileHeader.flags & FileContinuedFrom)) {
      // A part continued from the previous volume was listed with its first part.
      const FileHeader& h = archive.fileHeader;
      char line[160];
      // Columns: attributes, unpacked and packed sizes, time, CRC in hex, method padded to six,
      // then an asterisk for an encrypted entry.
      std::snprintf(line, sizeof line, "%s %11llu %11llu  %s  %08X  %-6s%s ", attributeText(h.attributes).c_str(),
                    static_cast<unsigned long long>(h.unpackedSize), static_cast<unsigned long long>(h.packedSize),
                    timeText(h.mtime).c_str(), unsigned(h.fileCrc), methodText(h).c_str(),
                    (h.flags & FileEncrypted) ? "*" : " ");
      out << line << entryName(h) << "\n";
      if (isDirectoryEntry(h)) {
        folders++;
      } else {
        files++;
        total += h.unpackedSize;
      }
    } else if (archive.headerType == BlockEnd) {
      // Without the next-volume flag, or when the switch fails, the walk ends; otherwise it
      // re-reads from curBlockPos in the new volume instead of skipping a block.
      if (!(archive.endHeader.flags & EndNextVolume) || !switchVolume(archive, nullptr)) break;
      volumes++;
      archive.seekTo(archive.curBlockPos);
      continue;
    }
    if (!archive.isOpen()) break;
    archive.seekToNext();
  }
  if (volumes > 1) out << volumes << " volumes\n";
  // On a memory failure the totals are not printed.
  if (outOfMemory(archive)) return PackMemory;
  out << files << " files, " << folders << " folders, " << total << " bytes\n";
  // Any printed error, a non-Ok noted status or a stopped reader fails the command even when every
  // header was listed.
  return channel.errors || channel.outcome != Status::Ok || archive.stopped() ? PackFailed : PackOk;
}

int runTestCommand(const PackOptions& o, std::ostream& out) {
  InspectChannel channel;
  CommandOptions options;
  ArchiveFile archive(&options, &channel, &channel);
  if (!openForReading(archive, options, o)) return outOfMemory(archive) ? PackMemory : PackFailed;
  PackedDataStream stream;
  stream.report = &channel;
  // One decoder serves every file and is freed after the loop.
  PackedDecoder* decoder = newPackedDecoder(stream);
  Status decoded = Status::Ok;
  stream.archiveSize = archive.fileLength();
  uint64_t tested = 0, failed = 0;
  for (;;) {
    int size = archive.readHeader();
    if (size <= 0 && archive.blockBroken) {
      // A damaged block whose extent is unknown (its type may be the damaged byte) ends the walk.
      out << "FAILED  (damaged block header)\n";
      failed++;
      break;
    }
    if (size <= 0) {
      // A failed read goes on only when the last file continues in the next volume and the switch
      // succeeds.
      if (!stream.continuesInNextVolume || !switchVolume(archive, nullptr)) break;
    }
    if (archive.headerType == BlockEnd) {
      if (!(archive.endHeader.flags & EndNextVolume) || !switchVolume(archive, nullptr)) break;
      archive.seekTo(archive.curBlockPos);
      continue;
    }
    if (archive.blockBroken) {
      // Reported by the reader; a damaged file or service header is never decoded.
      failed++;
      out << "FAILED  "
          << (archive.headerType == BlockFile ? entryName(archive.fileHeader) : printableName(archive.subHeader.name))
          << "  (damaged header)\n";
      if (!archive.isOpen()) break;
      archive.seekToNext();
      continue;
    }
    if (archive.headerType == BlockService) {
      // The data of service blocks (the installer script above all) is checked like a file's;
      // an encrypted one without a known password is passed over, as the installer does.
      const FileHeader& sub = archive.subHeader;
      // An encrypted service block is passed over only when no password is known yet; this check
      // never prompts.
      bool unreadable = (sub.flags & FileEncrypted) && !options.password[0];
      GrowableArray<uint8_t> data;
      if (!unreadable && !readSubBlockData(archive, &data, nullptr)) {
        failed++;
        out << "FAILED  " << sub.name << "  (service block)\n";
      }
    }
    if (archive.headerType != BlockFile || isDirectoryEntry(archive.fileHeader)) {
      if (!archive.isOpen()) break;
      archive.seekToNext();
      continue;
    }
    FileHeader& h = archive.fileHeader;
    std::string name = entryName(h);
    bool encrypted = (h.flags & FileEncrypted) != 0;
    // The password is asked for at most once: once stored in options it serves later files, and a
    // refused prompt stops the whole test.
    if (encrypted && !options.password[0] &&
        !channel.askPassword(name.c_str(), options.password, sizeof options.password)) {
      std::cerr << "kivpack: no password for " << name << "\n";
      failed++;
      break;
    }
    stream.continuesInNextVolume = (h.flags & FileContinuedIn) != 0;
    stream.nextVolumeMissing = false;
    // Packed data lies directly before the next block, so its start is nextBlockPos minus the
    // packed size.
    archive.seekTo(archive.nextBlockPos - int64_t(h.packedSize));
    stream.packedRead = stream.unpackedWritten = 0;
    stream.unpackedCrc = stream.packedCrc = kCrcInit;
    // Version 0 turns decryption off; the salt is passed only when the header has FileSalt, and
    // the last flag is set from version 36 on.
    stream.setDecryption(encrypted ? h.unpackVersion : 0, options.password, (h.flags & FileSalt) ? h.salt : nullptr,
                         false, h.unpackVersion >= 36);
    stream.setPackedSize(int64_t(h.packedSize));
    stream.setFiles(&archive, nullptr);
    stream.testMode = true;
    stream.skipCrc = false;
    // Only stored data and unpack versions 29 and 36 can be decoded; other files are counted as
    // failed without reading their data.
    bool known = h.method == kMethodStored || h.unpackVersion == 29 || h.unpackVersion == 36;
    // A part continued from a previous volume is not decoded here, so its stream counters keep
    // their reset values.
    if (known && !(h.flags & FileContinuedFrom)) {
      if (h.method == kMethodStored)
        decoded = copyStored(stream, int64_t(h.unpackedSize));
      else
        decoded = decodePacked(decoder, h.unpackVersion, (h.flags & FileSolid) != 0, int64_t(h.unpackedSize));
      // Running out of memory, or a stream stop, ends the whole test rather than just this file.
      if (decoded == Status::Memory || stream.stop != Status::Ok) break;
    }
    // The stream's running CRC is compared with the complement of the stored CRC, and the bytes
    // written with the unpacked size.
    bool ok = known && stream.unpackedCrc == ~h.fileCrc && uint64_t(stream.unpackedWritten) == h.unpackedSize;
    tested++;
    if (!ok) failed++;
    out << (ok ? "OK      " : "FAILED  ") << name << (!ok && encrypted ? "  (wrong password?)" : "") << "\n";
    // A missing next volume ends the walk, since the remaining parts cannot be read.
    if (stream.nextVolumeMissing || !archive.isOpen()) break;
    archive.seekToNext();
  }
  deletePackedDecoder(decoder);
  if (outOfMemory(archive, decoded)) {
    // A memory failure in the reader was already reported by it; only a decoder's gets the message
    // here.
    if (archive.failure != Status::Memory) channel.errorLine(MsgNoMemory, nullptr, true);
    return PackMemory;
  }
  out << tested << " files tested, " << failed << " failed\n";
  bool stopped = archive.stopped() || stream.stop != Status::Ok;
  return failed || stopped || channel.errors || channel.outcome != Status::Ok ? PackFailed : PackOk;
}
