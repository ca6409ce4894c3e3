#pragma once
#include <cstdint>

#include "archive/archive_file.h"
#include "archive/command_options.h"
#include "archive/packed_data_stream.h"
#include "archive/platform_api.h"

class PackedDecoder;

// One extraction run: the packed data stream of the run, its decoder (whose state carries over
// from file to file in a solid archive) and the walk over the archive's entries.
class ExtractionJob : public PackedDataStream {
 public:
  ExtractionJob();
  ~ExtractionJob() override;

  // Extracts the options' archive into the current folder; an archive with nothing to
  // extract ends with ExitWarning.
  void extractArchives(CommandOptions& options);

  uint32_t filesProcessed = 0;
  char password[128] = {};
  bool prevExtracted = false;
  bool signatureFound = false;
  bool passwordRefused = false;
  char destName[kNameBytes] = {};
  WideChar destNameW[kNameUnits] = {};

 private:
  void extractOneArchive(CommandOptions& options);
  void startArchive(ArchiveFile& archive, const CommandOptions& options);
  bool extractEntry(ArchiveFile& archive, CommandOptions& options, int headerSize);
  bool extractFileEntry(ArchiveFile& archive, CommandOptions& options);
  void extractFolder(const FileHeader& h);

  PackedDecoder* decoder_;
};

// Extracts every file of the archive appended to the module into the current folder: the
// extraction run of the installer. Errors and the exit code go through the run's error state.
void extractArchive(const char* modulePath);
// Decodes and checks every entry of an archive without writing anything (command "T"); a
// password (or null) is used for encrypted entries and headers before any prompt. The exit code.
int testArchive(const char* archivePath, const char* password);
