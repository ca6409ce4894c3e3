#pragma once
#include <cstdint>

#include "platform/disk_file.h"
#include "platform/wide.h"

// A new file is written under a temporary name in the folder of its final name and moved over the
// final name only once it is complete and checked: a run that is interrupted or fails never
// leaves a partial file under the final name and never takes away the file that was there.
//
// Temporary names follow one fixed pattern:  __kiv_<process id>_<sequence>.tmp  (both decimal,
// for example "__kiv_4711_3.tmp"). Archive entries whose name starts with "__kiv_" are never
// extracted, so a temporary name never meets an archived one. A file of that pattern left behind
// by a process that no longer runs (a killed run, a machine switched off) is removed by the next
// run that writes into its folder (removeStagedLeftovers).

class StagedFile : public DiskFile {
 public:
  StagedFile();
  // A file never moved over its final name is deleted.
  ~StagedFile() override;

  // Creates the file under a temporary name next to finalName (finalNameW may be null). A final
  // name that cannot be renamed over (a device such as a console or a FIFO, a stream of another
  // file) is opened directly, as is a name too long for a temporary name beside it. False when the
  // system refuses the final name or the file cannot be created.
  bool createFor(const char* finalName, const WideChar* finalNameW);
  // Closes the written file, gives it `attributes` and moves it over the final name; when an
  // earlier file is replaced, the data is flushed to the disk first. False when the close or the
  // move fails: the temporary file is then deleted and the earlier file is as it was; a failed
  // close is kept in `failure`, as for any file.
  bool commit(uint32_t attributes);

  const char* shownName() const override { return finalName_[0] ? finalName_ : name; }
  bool staged() const { return staged_; }

 private:
  char finalName_[kNameBytes];
  WideChar finalNameW_[kNameUnits];
  bool staged_;

  void discard();
};

// The temporary name for a file written for finalName in this process: the folder part of
// finalName (and of finalNameW, when given and not empty; tempW is emptied otherwise) followed by
// the next name of the pattern. False when it does not fit.
bool makeStagedName(const char* finalName, const WideChar* finalNameW, char* temp, WideChar* tempW);
// True when namePart has the pattern of a temporary name; its process id goes to processId.
bool parseStagedName(const char* namePart, uint32_t* processId);
// Deletes the temporary files of runs that no longer run (and stray ones of this process) in the
// folder of `name` (the name part of `name` is not looked at).
void removeStagedLeftovers(const char* name, const WideChar* nameW);

// Backend (staged_file_posix.cpp, staged_file_win32.cpp).
// Renames `from` to `to`, replacing a file there.
bool moveOverFile(const char* from, const WideChar* fromW, const char* to, const WideChar* toW);
// Output under this name goes there directly: it names a character device or a pipe, or (Windows)
// a stream of another file.
bool needsDirectOutput(const char* name, const WideChar* nameW);
// False for a name the system refuses to create a file under.
bool systemAcceptsName(const char* name, const WideChar* nameW);
// Gives the file being written the owner and permission bits of the file it is going to replace
// (POSIX: an in-place rewrite kept them); nothing where the system has no such bits.
void adoptFileTraits(FileHandle handle, const char* oldName, const WideChar* oldNameW);
uint32_t currentProcessId();
bool processIsRunning(uint32_t processId);
