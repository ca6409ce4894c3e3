#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "installer/actions.h"
#include "installer/actions_platform.h"
#include "installer/start_flow.h"
#include "installer/start_view.h"
#include "platform/interrupt.h"
#include "platform/tree_removal.h"
#include "platform/wide.h"

extern char** environ;

namespace {
// Names keep "\" inside the program; the file system wants "/".
void toSystemPath(const char* in, char* out, size_t outBytes) {
  size_t i = 0;
  for (; in[i] && i + 1 < outBytes; i++) out[i] = in[i] == '\\' ? '/' : in[i];
  out[i] = 0;
}

// Splits parameters at blanks outside double quotes; quotes are removed. No shell is involved.
int splitArguments(char* text, char** argv, int maxArgs) {
  int argc = 0;
  char* out = text;
  char* p = text;
  while (*p && argc < maxArgs) {
    while (*p == ' ' || *p == '\t') p++;
    if (!*p) break;
    argv[argc++] = out;
    bool quoted = false;
    while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
      if (*p == '"') quoted = !quoted;
      else *out++ = *p;
      p++;
    }
    if (*p) p++;
    *out++ = 0;
  }
  return argc;
}

}  // namespace

void startAndWait(const char* program, const char* parameters, bool, bool wait, const char*) {
  char path[kNameBytes];
  toSystemPath(program, path, sizeof path);
  char args[4096];
  snprintf(args, sizeof args, "%s", parameters ? parameters : "");
  char* argv[130];
  argv[0] = path;
  int argc = 1 + splitArguments(args, argv + 1, 128);
  argv[argc] = nullptr;

  // Archive entries carry no execute permission; a program the script names from the
  // archive is made executable for its owner, as any program file is runnable on Windows.
  struct stat info;
  if (stat(path, &info) == 0 && S_ISREG(info.st_mode) && !(info.st_mode & S_IXUSR))
    chmod(path, info.st_mode | S_IXUSR);
  pid_t pid;
  if (posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0) return;
  if (!wait) return;
  StartView* view = currentStartView();
  bool hidden = view && view->isVisible();
  if (hidden) view->setVisible(false);
  int status;
  holdInterruptFolderRemoval(true);  // the program may still use the files when the run is stopped
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  holdInterruptFolderRemoval(false);
  if (hidden) view->setVisible(true);
}

void deleteTree(const char* path) {
  char p[kNameBytes];
  toSystemPath(path, p, sizeof p);
  removeTree(p);
}

bool renamePath(const char* from, const char* to) {
  char a[kNameBytes], b[kNameBytes];
  toSystemPath(from, a, sizeof a);
  toSystemPath(to, b, sizeof b);
  return rename(a, b) == 0;
}

void deleteAtRestart(const char*) {}

// Shortcuts and the remembered destination need the Windows shell and registry.
void createShortcut(char (*)[4096]) {}
void rememberPath(const char*) {}
void recallPath(char*) {}
bool readProgramFilesDir(char* out, int outBytes) {
  if (outBytes > 0) out[0] = 0;
  return false;
}
