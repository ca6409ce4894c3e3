#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform/posix_path.h"
#include "platform/staged_file.h"

bool moveOverFile(const char* from, const WideChar* fromW, const char* to, const WideChar* toW) {
  char source[kNameBytes], target[kNameBytes];
  if (!nativePath(from, fromW, source, sizeof source) || !nativePath(to, toW, target, sizeof target)) return false;
  return rename(source, target) == 0;
}

bool needsDirectOutput(const char* name, const WideChar* nameW) {
  char native[kNameBytes];
  struct stat st;
  if (!nativePath(name, nameW, native, sizeof native) || !native[0] || stat(native, &st) != 0) return false;
  return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

// Every name the Windows module would refuse is a good file name here.
bool systemAcceptsName(const char*, const WideChar*) { return true; }

void adoptFileTraits(FileHandle handle, const char* oldName, const WideChar* oldNameW) {
  char native[kNameBytes];
  struct stat st;
  if (!nativePath(oldName, oldNameW, native, sizeof native) || stat(native, &st) != 0 || !S_ISREG(st.st_mode)) return;
  int fd = int(handle);
  // Only the owner can give a file away; set-id bits never pass to new content.
  if (geteuid() == 0) {
    int changed = fchown(fd, st.st_uid, st.st_gid);
    (void)changed;  // the file then stays with this process's owner, as any new file
  }
  fchmod(fd, st.st_mode & 0777);
}

uint32_t currentProcessId() { return uint32_t(getpid()); }

bool processIsRunning(uint32_t processId) {
  if (processId == 0 || processId > 0x7FFFFFFFu) return false;
  return kill(pid_t(processId), 0) == 0 || errno == EPERM;
}
