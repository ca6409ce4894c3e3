#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Running the real binaries and comparing file trees, for the end-to-end tests.

struct ProcessResult {
  int exitCode = -1;   // -1: the process could not be run or was killed
  int killedBy = 0;    // the signal that ended the process, or 0
  std::string output;  // standard output and standard error together
};

struct RunOptions {
  std::string workingDir;
  std::vector<std::pair<std::string, std::string>> environment;  // added to the inherited one
  bool asUnprivilegedUser = false;  // when running as root, run the child as "nobody"
  std::string input;                // standard input of the child (empty: /dev/null)
  uint64_t fileSizeLimit = 0;       // nonzero: writes beyond this size fail as on a full disk
  // With fileSizeLimit: the child keeps the default action of SIGXFSZ (ending it), as a shell's
  // "ulimit -f" leaves it, instead of having it ignored for it.
  bool fileSizeSignalDefault = false;
  // Standard output is a pipe whose reading end is already closed, as after "| head" has ended;
  // the output then holds standard error only.
  bool stdoutClosedPipe = false;
  // Standard input is closed, as some service managers and schedulers start programs.
  bool stdinClosed = false;
};

ProcessResult runProgram(const std::vector<std::string>& argv, const RunOptions& options = RunOptions());

// A child started without waiting for it.
struct RunningProgram {
  int pid = -1;
  int outFd = -1;
};
RunningProgram startProgram(const std::vector<std::string>& argv, const RunOptions& options = RunOptions());
// Waits for the child to end and collects its output.
ProcessResult finishProgram(RunningProgram& running);

// build/<preset> of this build, and the file of a binary in it (empty when it does not exist).
std::string binaryDir();
std::string binaryPath(const std::string& relative);

// Wine's loader: it runs 32-bit programs itself and hands 64-bit ones to its 64-bit twin, so one
// prefix serves both builds.
inline constexpr char kWine[] = "/usr/lib/wine/wine";
inline constexpr char kWineServer[] = "/usr/lib/wine/wineserver";
// The Windows module as shipped: the 32-bit build, squeezed (empty when it is not built). The
// 64-bit build (binaryPath("../win64/kivsfx.exe")) is run only where it shows something of its own.
std::string shippedModule();
// Output without Wine's own notes (lines starting "wine:", as when a prefix is being set up).
std::string withoutWineNotes(const std::string& output);

// What the tests compare of one entry of a tree.
struct TreeEntry {
  bool isDirectory = false;
  std::string content;
  int64_t mtimeNs = 0;
  bool writable = true;  // the owner may write
  bool operator==(const TreeEntry& o) const {
    return isDirectory == o.isDirectory && content == o.content && mtimeNs == o.mtimeNs && writable == o.writable;
  }
};
using Tree = std::map<std::string, TreeEntry>;  // relative path with "/"

Tree readTree(const std::string& root);
std::string describeDifferences(const Tree& expected, const Tree& actual);

// Sets a file's or folder's modification (and access) time in nanoseconds since 1970 UTC.
void setMtime(const std::string& path, int64_t ns);
