#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "local_time.h"
#include "name_encoding.h"
#include "version_resource.h"

// Exit codes of kivpack.
enum PackExit : int {
  PackOk = 0,
  PackWarning = 1,    // done, but something was passed over
  PackFailed = 2,     // nothing was written (or the test found damage)
  PackUsage = 7,      // the command line is wrong
  PackMemory = 8,     // not enough memory; nothing was written
  // Interrupted (SIGINT / Ctrl+C: 130, SIGTERM: 143): nothing was written.
};

// Smaller volumes are refused: a volume must hold its headers and a useful part of the data.
constexpr uint64_t kMinVolumeSize = 64 * 1024;

struct PackOptions {
  char command = 0;  // 'a', 'l', 't' or 'x'
  std::string archive;
  std::vector<std::string> inputs;  // a: files and folders to add; x: at most the destination folder
  bool assumeYes = false;
  int method = 3;  // 0 stores, 1..5 compress
  int filters = -1;  // standard filters: -1 by level (from -m3 on), 0 off, 1 on
  // PPMd blocks: -1 by level (at -m5 where they gain 10 % on a file), 0 never, 1 for text-like
  // data, 2 for all data
  int ppm = -1;
  int ppmOrder = 0;  // 0: the default of the level
  int ppmMemoryMb = 0;
  bool solid = false;
  std::string commentFile;
  bool sfx = false;
  std::string sfxModule;  // empty: kivsfx next to kivpack
  std::string languageFile;  // translation stored between the module and the archive
  char rights = 0;  // -admin, -user: a RightsMode letter; 0 keeps the module's (elevation on demand)
  std::string iconFile;  // -icon: the installer's icon, in place of the module's
  std::optional<VersionInfo> version;  // -version: the installer's version resource
  bool encrypt = false;
  bool encryptHeaders = false;
  int encryptionVersion = 36;
  std::optional<std::string> password;  // absent with -p/-hp alone: asked for
  uint64_t volumeSize = 0;
  std::optional<LocalStamp> fixedTime;
  NameForm nameForm = NameForm::Auto;
  unsigned threads = 0;  // files compressed at once in a non-solid archive; 0: one per hardware thread
  uint64_t memoryBudget = 0;  // bytes the compressing threads may use together; 0: a quarter of physical memory
};

// Parses argv[1..]. False with `error` set on a wrong command line.
bool parseCommandLine(const std::vector<std::string>& args, PackOptions& options, std::string& error);
const char* usageText();
// "kivpack <version>", for --version.
const char* versionText();
