/*
 * On POSIX the core's names are UTF-8 already, so archive names, folders and passwords pass
 * through unchanged, checked only against the core's fixed buffers; the wide name form is left
 * empty.
 */
#include <cstring>

#include "core_names.h"
#include "name_encoding.h"
#include "platform/file_system.h"
#include "platform/system.h"

bool setCoreArchiveName(const std::string& path, bool absolute, CommandOptions& options) {
  if (path.empty() || path.size() >= sizeof options.archiveName) return false;
  std::memcpy(options.archiveName, path.c_str(), path.size() + 1);
  // The name is made absolute in place, in the same buffer.
  if (absolute) fullPathOf(options.archiveName, options.archiveName);
  options.archiveNameW[0] = 0;
  return true;
}

bool enterFolder(const std::string& path, std::string& previous) {
  char saved[kNameBytes];
  // When the current folder cannot be read, `previous` is empty and leaveFolder then does nothing.
  previous = currentFolder(saved, sizeof saved) ? saved : "";
  if (path.size() >= size_t(kNameBytes)) return false;
  // Whether the folder can be used is decided by the setCurrentFolder call that follows, not by
  // this call.
  makeFolderPath(path.c_str(), nullptr, false);
  return setCurrentFolder(path.c_str());
}

void leaveFolder(const std::string& previous) {
  if (!previous.empty()) setCurrentFolder(previous.c_str());
}

bool toCorePassword(const std::string& password, std::string& out) {
  out = password;
  return true;
}

std::string coreTextToUtf8(const char* text) { return printableName(text); }
