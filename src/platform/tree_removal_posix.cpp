#include "platform/tree_removal.h"

#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// Deeper than any tree a path of kNameBytes can reach ("a/" per level).
constexpr int kMaxDepth = 512;

// Removes everything inside the open folder `dir`. The directory-stream functions may allocate,
// so the entries are read with getdents64, and read again from the start until a pass finds
// none, since removing while reading may skip some.
void emptyFolder(int dir, int depthLeft) {
  struct Entry {  // the kernel's directory record
    uint64_t inode;
    int64_t next;
    unsigned short size;
    unsigned char type;
    char name[1];
  };
  alignas(8) char records[512];  // room for the longest name's record
  for (int pass = 0; pass < 8; pass++) {
    if (lseek(dir, 0, SEEK_SET) != 0) return;
    bool found = false;
    for (;;) {
      long n = syscall(SYS_getdents64, dir, records, sizeof records);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        const Entry* e = reinterpret_cast<const Entry*>(records + at);
        at += e->size;
        const char* name = e->name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        found = true;
        bool folder = e->type == DT_DIR;
        if (e->type == DT_UNKNOWN) {
          struct stat info;
          folder = fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        if (!folder) {
          unlinkat(dir, name, 0);
          continue;
        }
        if (depthLeft > 0) {
          int sub = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
          if (sub >= 0) {
            emptyFolder(sub, depthLeft - 1);
            close(sub);
          }
        }
        unlinkat(dir, name, AT_REMOVEDIR);
      }
    }
    if (!found) return;
  }
}
}  // namespace

void removeTree(const char* path) {
  int dir = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) {  // a file, a link, or nothing
    unlink(path);
    return;
  }
  emptyFolder(dir, kMaxDepth);
  close(dir);
  rmdir(path);
}
