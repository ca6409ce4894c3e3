#pragma once
#include <string>
#include <vector>

#include "own_outputs.h"
#include "packer_fs.h"

// One file or folder found on disk and the name it gets in the archive.
struct ScannedEntry {
  std::string sourcePath;   // as the file system knows it
  std::string archiveName;  // UTF-8, "\" between components
  PathInfo info;
};

struct ScanResult {
  std::vector<ScannedEntry> entries;
  std::vector<std::string> warnings;  // things passed over (special files, broken links, link cycles)
  std::vector<std::string> notes;     // the archive's own files, left out
};

// Collects the inputs of the command line. A folder is taken with everything below it and named by
// its last component; "dir/." takes the folder's contents without that prefix. Entries come in a fixed
// order: names sorted byte-wise within each folder, and a folder's own entry after its contents, so
// that extracting its contents does not disturb the folder's time. Links that lead nowhere (or to
// themselves) and special files are passed over with a warning; the files of `own` are left out
// with a note. Throws PackError for missing inputs, unreadable folders and names that cannot be
// stored.
ScanResult scanInputs(const std::vector<std::string>& inputs, const OwnOutputs& own = OwnOutputs());
