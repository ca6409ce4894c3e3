/*
 * Carries out `kivpack a`. It obtains the password, picks the module and the archive name, scans
 * the inputs while leaving this run's own outputs out, and prepares the comment. For an installer
 * it reads the module, applies rights, icon, version and a translation, then checks the module's
 * size against the range where the installer looks for its marker. The module bytes go into the
 * first of the VolumeFiles; each scanned entry then passes through an ArchiveWriter, some of them
 * compressed ahead on other threads, and the volumes are renamed into place at the end. Failures
 * are thrown as PackError and become exit codes in runAddCommand's handlers.
 */
#include "pack_command.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <vector>
#include <random>

#include "archive_writer.h"
#include "block_format.h"
#include "core_names.h"
#include "file_scanner.h"
#include "module_identity.h"
#include "module_image.h"
#include "name_encoding.h"
#include "pack_error.h"
#include "packer_fs.h"
#include "parallel_prepack.h"
#include "temp_files.h"
#include "progress_meter.h"
#include "translation_block.h"

namespace {

constexpr size_t kLastMarkerOffset = 0x7FFF0;

std::string readFileBytes(const std::string& path) {
  InputFile in(path);
  std::string out;
  char buf[65536];
  while (size_t n = in.read(buf, sizeof buf)) out.append(buf, n);
  return out;
}

// The icon file, refused unread when it is larger than any icon file kivpack accepts.
std::vector<uint8_t> readIconBytes(const std::string& path) {
  InputFile in(path);
  std::vector<uint8_t> out;
  char buf[65536];
  while (size_t n = in.read(buf, sizeof buf)) {
    out.insert(out.end(), buf, buf + n);
    // Checked after each piece, so at most one 64 KB piece beyond the limit is read before the
    // refusal.
    if (out.size() > kMaxIconFileBytes) throw PackError(path + ": the icon file is larger than 1 MB");
  }
  return out;
}

bool hasExtension(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.rfind('.');
  // The dot must follow the last separator and must not be the final character: "dir.v/name" and
  // "name." have no extension.
  return dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 1 < path.size();
}

bool endsWithNoCase(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); i++)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
  return true;
}

// A name beside the target, so that the final rename stays on the same file system.
std::string temporaryNameFor(const std::string& target) {
  std::random_device rd;
  for (;;) {
    char suffix[32];
    // Eight hex digits then ".kivtmp", the shape OwnOutputs recognises; the loop draws again until
    // the name is free.
    std::snprintf(suffix, sizeof suffix, ".%08x.kivtmp", unsigned(rd()));
    std::string candidate = target + suffix;
    if (!pathExists(candidate)) return candidate;
  }
}

bool confirmReplace(const std::string& path) {
  // Without a terminal there is no prompt; the answer counts as no and the caller refuses unless
  // -y was given.
  if (!stdinIsTerminal()) return false;
  std::cerr << path << " exists. Replace it? [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  // Only an answer beginning with y or Y replaces; an empty line or end of input keeps the file.
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

// The volumes of the archive, each written under a temporary name and renamed when all are done.
class VolumeFiles : public VolumeSource {
 public:
  explicit VolumeFiles(const std::string& target) : target_(target) { open(); }
  // The constructor has opened exactly one file, so until nextVolume runs the last file is the
  // first volume.
  ByteSink& first() { return *files_.back(); }
  ByteSink& nextVolume() override {
    open();
    return *files_.back();
  }
  void markFirstExecutable() { files_.front()->markExecutable(); }
  // Renames every volume to its final name; the first volume last, so that an archive that can be
  // opened is complete.
  void commit() {
    InterruptsHeld held;
    for (size_t i = files_.size(); i-- > 0;) files_[i]->commit(finalName(i));
  }
  size_t count() const { return files_.size(); }
  std::string finalName(size_t i) const {
    // With multi_ set even a single volume gets "name.part1.ext"; otherwise the lone file takes
    // the target name.
    return count() == 1 && !multi_ ? target_ : volumeFileName(target_, unsigned(i + 1));
  }
  // Set by the caller before writing; finalName and so commit depend on it.
  bool multi_ = false;

 private:
  void open() { files_.emplace_back(new OutputFile(temporaryNameFor(target_))); }
  std::string target_;
  std::vector<std::unique_ptr<OutputFile>> files_;
};

// The password from the command line, or typed twice on the terminal without echo; in the form
// the installer's password box gives it (the ANSI code page), so that the same typing opens it.
std::string obtainPassword(const PackOptions& o) {
  if (!o.encrypt) return std::string();
  std::string first, second, ansi;
  if (o.password) {
    first = *o.password;
  } else {
    if (!readSecret("Enter password: ", first)) throw PackError("a password is needed, but there is no terminal to ask");
    if (!readSecret("Repeat password: ", second) || first != second) {
      // Both typed copies are wiped on the mismatch path before the throw leaves them.
      std::fill(first.begin(), first.end(), '\0');
      throw PackError("the passwords do not match");
    }
    std::fill(second.begin(), second.end(), '\0');
    // Only a typed password is checked for being empty here.
    if (first.empty()) throw PackError("the password is empty");
  }
  // The UTF-8 text is wiped whether or not the conversion succeeded.
  bool converted = toCorePassword(first, ansi);
  std::fill(first.begin(), first.end(), '\0');
  if (!converted)
    throw PackError("the password has characters outside this system's ANSI code page, which the installer's "
                    "password box cannot take");
  return ansi;
}

// Counts a file's bytes into the progress line as the writer reads them.
class CountingSource : public ByteSource {
 public:
  CountingSource(ByteSource& inner, ProgressMeter& meter) : inner_(inner), meter_(meter) {}
  size_t read(void* buffer, size_t size) override {
    size_t n = inner_.read(buffer, size);
    meter_.addBytes(n);
    return n;
  }

 private:
  ByteSource& inner_;
  ProgressMeter& meter_;
};

Method29Options::Ppm ppmChoice(const PackOptions& o) {
  switch (o.ppm) {
    case 0: return Method29Options::Ppm::Never;
    case 1: return Method29Options::Ppm::Auto;
    case 2: return Method29Options::Ppm::Always;
    // Any other value means -ppm was not given: method 5 and up gets Auto, method 3 gets Never.
    default: return o.method >= 5 ? Method29Options::Ppm::Auto : Method29Options::Ppm::Never;
  }
}

// Overwrites a password held in a string before the memory is released.
struct Wiped {
  std::string text;
  // Runs on every exit from runAddCommand's try block, exceptions included.
  ~Wiped() { std::fill(text.begin(), text.end(), '\0'); }
};

}  // namespace

std::string defaultModule() {
#ifdef _WIN32
  return programDirectory() + "\\kivsfx.exe";
#else
  return programDirectory() + "/kivsfx";
#endif
}

CommentData prepareComment(const std::string& bytes) {
  CommentData c;
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
    // The byte-order mark and an odd last byte are dropped: a 7-byte file keeps bytes 2 to 5, two
    // UTF-16 units.
    c.bytes = bytes.substr(2, (bytes.size() - 2) & ~size_t(1));
    c.utf16 = true;
    return c;
  }
  std::string text = bytes;
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  bool ascii = true;
  for (unsigned char ch : text)
    if (ch >= 0x80) ascii = false;
  std::u16string wide;
  // Text that fails UTF-8 conversion falls through and is kept as 8-bit bytes.
  if (!ascii && utf8ToUtf16(text, wide)) {
    for (char16_t u : wide) {
      // Low byte first: U+00E9 is stored as E9 00.
      c.bytes += char(u & 0xFF);
      c.bytes += char(u >> 8);
    }
    c.utf16 = true;
    return c;
  }
  c.bytes = text;
  return c;
}

std::string volumeFileName(const std::string& target, unsigned index) {
  size_t nameStart = target.find_last_of("/\\");
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  size_t dot = target.rfind('.');
  std::string stem = target, ext;
  // A dot inside a folder name does not count, so "out.d/setup" has no extension.
  if (dot != std::string::npos && dot >= nameStart) {
    stem = target.substr(0, dot);
    ext = target.substr(dot);
  }
  // A name that already carries a volume number ("setup.part1.exe") is not numbered twice.
  size_t part = stem.rfind(".part");
  // Only ".part" followed by digits alone is removed: "setup.part1.exe" has stem "setup", and
  // index 2 gives "setup.part2.kiv".
  if (part != std::string::npos && part >= nameStart && part + 5 < stem.size() &&
      stem.find_first_not_of("0123456789", part + 5) == std::string::npos)
    stem.erase(part);
  if (index > 1 && (endsWithNoCase(ext, ".exe") || endsWithNoCase(ext, ".sfx"))) ext = ".kiv";
  return stem + ".part" + std::to_string(index) + ext;
}

std::string archiveFileName(const PackOptions& o, const std::string& modulePath) {
  if (hasExtension(o.archive)) return o.archive;
  if (!o.sfx) return o.archive + ".kiv";
  // An installer built from a module not ending in ".exe" gets no extension.
  return endsWithNoCase(modulePath, ".exe") ? o.archive + ".exe" : o.archive;
}

int runAddCommand(const PackOptions& o) {
  try {
    Wiped password{obtainPassword(o)};
    std::string module = o.sfx ? (o.sfxModule.empty() ? defaultModule() : o.sfxModule) : std::string();
    std::string target = archiveFileName(o, module);
    ScanResult scan = scanInputs(o.inputs, OwnOutputs(target, o.volumeSize != 0));
    for (const std::string& n : scan.notes) std::cerr << "kivpack: note: " << printableName(n) << "\n";
    for (const std::string& w : scan.warnings) std::cerr << "kivpack: warning: " << printableName(w) << "\n";

    CommentData comment;
    bool hasComment = !o.commentFile.empty();
    if (hasComment) comment = prepareComment(readFileBytes(o.commentFile));

    std::string moduleBytes;
    // A copy that later warnings join; whether it is empty decides between PackOk and PackWarning.
    std::vector<std::string> warnings = scan.warnings;
    if (!o.languageFile.empty() && !o.sfx) throw PackError("-lang needs -sfx: a translation belongs to an installer");
    if (o.rights && !o.sfx) throw PackError("-admin and -user need -sfx: rights belong to an installer");
    const bool identity = !o.iconFile.empty() || o.version;
    if (identity && !o.sfx) throw PackError("-icon and -version need -sfx: they belong to an installer");
    if (o.sfx) {
      moduleBytes = readFileBytes(module);
      ModuleImage image = inspectModuleImage(moduleBytes);
      if (image.certificateOffset) {
        // The signature covers the file as it was signed; an archive appended after it breaks it.
        std::cerr << "kivpack: warning: " << module << " is signed; the installer's signature will not be valid. "
                  << "Pack with an unsigned module and sign the installer afterwards\n";
        // Counted as a warning, so the exit code becomes PackWarning.
        warnings.push_back("signed module");
      }
      if (o.rights) {
        std::string error;
        // The rights value 'A' stands for -admin in this message; any other value for -user.
        if (!image.windows) throw PackError(std::string(o.rights == 'A' ? "-admin" : "-user") + " needs a Windows module");
        if (!setModuleRights(moduleBytes, o.rights, error)) throw PackError(module + ": " + error);
      }
      if (identity) {
        if (!image.windows) throw PackError("-icon and -version need a Windows module");
        ModuleIdentity wanted;
        std::string error;
        if (!o.iconFile.empty() && !readIconFile(readIconBytes(o.iconFile), wanted.icon, error))
          throw PackError(o.iconFile + ": " + error);
        wanted.version = o.version;
        if (!setModuleIdentity(moduleBytes, wanted, error)) throw PackError(module + ": " + error);
      }
      if (!o.languageFile.empty()) {
        TranslationBlock block = prepareTranslationBlock(readFileBytes(o.languageFile), image.windows);
        for (const std::string& w : block.warnings) std::cerr << "kivpack: warning: " << o.languageFile << ", " << w << "\n";
        warnings.insert(warnings.end(), block.warnings.begin(), block.warnings.end());
        // Between the module and the archive, where the module looks for its texts.
        moduleBytes += block.bytes;
      }
      // The installer looks for its archive's marker from offset 7 to 0x7FFF0 of its own file only.
      if (moduleBytes.size() > kLastMarkerOffset || (!moduleBytes.empty() && moduleBytes.size() < 7))
        throw PackError(module + (o.languageFile.empty() ? "" : " with its translation") + " has " +
                        std::to_string(moduleBytes.size()) + " bytes: an installer module must have 7 to " +
                        std::to_string(kLastMarkerOffset) + " bytes, or the installer does not find its archive");
    }

    std::string firstName = o.volumeSize ? volumeFileName(target, 1) : target;
    // With -y no question is asked; for a volume set the "part1" name is the one checked.
    if (pathExists(firstName) && !o.assumeYes && !confirmReplace(firstName))
      throw PackError(firstName + " exists; use -y to replace it");

    VolumeFiles volumes(target);
    // Must be set before commit, which names the files through finalName.
    volumes.multi_ = o.volumeSize != 0;
    ByteSink& out = volumes.first();
    // The module comes first, so the archive follows it in the first volume.
    out.write(moduleBytes.data(), moduleBytes.size());
    WriterOptions wo;
    wo.nameForm = o.nameForm;
    wo.solid = o.solid;
    wo.method = o.method;
    // Filters not chosen (negative) are on from method 3 up: -m3 gives true, -m2 false.
    wo.filters = o.filters < 0 ? o.method >= 3 : o.filters == 1;
    wo.ppm = ppmChoice(o);
    // Unasked, PPMd (slow to extract) goes only where it saves enough.
    if (o.ppm < 0) wo.ppmMinGainPercent = 10;
    if (o.ppmOrder) wo.ppmOrder = o.ppmOrder;
    if (o.ppmMemoryMb) wo.ppmMemoryMb = o.ppmMemoryMb;
    wo.password = password.text;
    wo.encryptionVersion = o.encryptionVersion;
    wo.encryptHeaders = o.encryptHeaders;
    wo.volumeSize = o.volumeSize;
    // Spools go beside the target under temporary names, which OwnOutputs also recognises.
    wo.makeSpool = [&target] { return std::unique_ptr<Spool>(new SpoolFile(temporaryNameFor(target))); };
    // Files the writer would compress in memory one by one are compressed ahead, several at once.
    std::unique_ptr<ParallelPrepack> prepacked;
    unsigned threads = o.threads ? o.threads : defaultPackThreads();
    if (threads > 1) {
      WriterOptions po = wo;
      po.password.clear();  // compression needs no key; encryption stays with the writer
      std::vector<ParallelPrepack::Job> jobs;
      for (const ScannedEntry& s : scan.entries) {
        // Folders, and files the writer does not hold in memory, stay with the writer, which reads
        // them itself.
        if (s.info.isDirectory || !ArchiveWriter::holdsInMemory(po, s.info.size)) continue;
        EntryInfo e;
        e.name = s.archiveName;
        e.size = s.info.size;
        jobs.push_back({e, s.sourcePath});
      }
      // Parallel work starts only when at least two files qualify.
      if (jobs.size() > 1) prepacked = startParallelPrepack(po, std::move(jobs), threads, o.memoryBudget, std::cerr);
    }
    ArchiveWriter writer(out, wo, &volumes);
    // This copy of the password is wiped once the writer exists; wo stays in use for holdsInMemory
    // and the PPMd message.
    std::fill(wo.password.begin(), wo.password.end(), '\0');
    ProgressMeter meter(stdoutIsTerminal());
    uint64_t totalFiles = 0, totalBytes = 0;
    for (const ScannedEntry& s : scan.entries) {
      // Folders add neither a file nor bytes to the totals.
      totalFiles += !s.info.isDirectory;
      totalBytes += s.info.isDirectory ? 0 : s.info.size;
    }
    meter.setTotals(totalFiles, totalBytes);
    writer.begin();
    if (hasComment) writer.addComment(comment.bytes, comment.utf16);
    for (const ScannedEntry& s : scan.entries) {
      EntryInfo e;
      e.name = s.archiveName;
      e.isDirectory = s.info.isDirectory;
      e.attributes = s.info.attributes;
      e.size = s.info.size;
      // A fixed time replaces the modification time of every entry.
      e.mtime = o.fixedTime ? *o.fixedTime : s.info.mtime;
      std::string shown = localSeparators(s.archiveName);
      if (!e.isDirectory) meter.startFile(shown);
      meter.printLine("Adding  " + shown);
      if (e.isDirectory) {
        writer.addDirectory(e);
        continue;
      }
      // Entries are tested in scan order, as the jobs were listed, with options that differ from
      // the job options only in the password, so each takeNext is paired with its entry by
      // position.
      if (prepacked && ArchiveWriter::holdsInMemory(wo, e.size)) {
        writer.addPrepacked(e, prepacked->takeNext());
        // No source is read for a prepacked file, so its size goes into the meter at once.
        meter.addBytes(e.size);
      } else {
        InputFile in(s.sourcePath);
        CountingSource counted(in, meter);
        writer.addFile(e, counted);
      }
      // The size is the one found by the scan; a file that grew has only that many bytes stored.
      if (writer.lastFileGrew()) {
        warnings.push_back(s.sourcePath + " grew while it was packed");
        std::cerr << "kivpack: warning: " << s.sourcePath << " grew while it was packed; the archive holds its first "
                  << e.size << " bytes\n";
      }
      meter.fileDone();
    }
    // The writer finishes before any rename; until commit the volumes carry temporary names and
    // OutputFile removes them when destroyed.
    writer.finish();
    meter.finish();
    // Only the first volume holds the module, so only it is made runnable.
    if (o.sfx) volumes.markFirstExecutable();
    volumes.commit();
    if (writer.usedPpm())
      std::cout << "PPMd: files were packed with PPMd blocks (order " << wo.ppmOrder << ", " << wo.ppmMemoryMb
                << " MB); extracting them needs " << wo.ppmMemoryMb + 1 << " MB of memory\n";
    if (volumes.count() > 1 || o.volumeSize) {
      std::cout << "Done: " << volumes.count() << " volumes, " << volumes.finalName(0) << " to "
                << volumes.finalName(volumes.count() - 1) << "\n";
      // Volumes of an earlier, longer set under the same name are not this archive's: they are
      // never read with it, but would go out with it if copied along.
      std::string stale = volumeFileName(target, unsigned(volumes.count() + 1));
      if (pathExists(stale))
        std::cerr << "kivpack: note: " << stale << " (and any later volume) is left from an earlier archive and "
                  << "does not belong to this one\n";
    }
    else
      std::cout << "Done: " << target << "\n";
    // Warnings from the scan, the module, the translation and growing files all lead to
    // PackWarning.
    return warnings.empty() ? PackOk : PackWarning;
  } catch (const PackError& e) {
    std::cerr << "kivpack: " << e.what() << "\n";
    return PackFailed;
  } catch (const std::bad_alloc&) {
    // Everything made so far is released and the temporary files are gone by now.
    std::cerr << "kivpack: not enough memory; no archive was written. Fewer threads (-mt), less PPMd memory (-mpm)\n"
                 "or a lower method (-m) need less.\n";
    return PackMemory;
  } catch (const std::exception& e) {
    std::cerr << "kivpack: " << e.what() << "; no archive was written\n";
    return PackFailed;
  }
}
