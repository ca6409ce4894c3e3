#pragma once
#include <cstdint>

#include "archive/archive_file.h"
#include "archive/command_options.h"
#include "archive/packed_data_stream.h"
#include "archive/platform_api.h"
#include "extract/output_file.h"

class PackedDecoder;

// One extraction run: the packed data stream of the run, its decoder (whose state carries over
// from file to file in a solid archive) and the walk over the archive's entries. What happens is
// said and noted through the report; the questions settle passwords, existing files and volumes.
class ExtractionJob : public PackedDataStream {
 public:
  ExtractionJob(RunReport& runReport, RunQuestions& runQuestions);
  ~ExtractionJob() override;

  // Extracts (or, with command 'T', tests) the options' archive into the current folder; an
  // archive with nothing to extract is noted as a warning. The status that stopped the run
  // (a read or write failure, no memory, a cancel), or Ok when the walk came to its end.
  Status extractArchives(CommandOptions& options);

  uint32_t filesProcessed = 0;
  char password[128] = {};
  bool prevExtracted = false;
  bool signatureFound = false;
  bool passwordRefused = false;
  bool passwordCancelled = false;  // the user cancelled a password question
  char destName[kNameBytes] = {};
  WideChar destNameW[kNameUnits] = {};

 private:
  void extractOneArchive(CommandOptions& options);
  void startArchive(ArchiveFile& archive, const CommandOptions& options);
  bool extractEntry(ArchiveFile& archive, CommandOptions& options, int headerSize);
  bool extractFileEntry(ArchiveFile& archive, CommandOptions& options);
  void extractFolder(const FileHeader& h);
  // Ends the walk for `status` (the first such status is kept).
  bool stopWith(Status status);

  RunQuestions& questions_;
  ReplaceRules rules_;
  Status stopped_ = Status::Ok;
  PackedDecoder* decoder_;
};
