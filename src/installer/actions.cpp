/*
 * Carries out installer actions on command lines and files. splitProgram cuts a command line in
 * place into program and parameters. runProgram first appends the switch tail from installerState,
 * then splits the line, resolves the program's path and starts it through startAndWait.
 * deleteMatching removes files and folders that match a mask in the current folder. A file that
 * cannot be deleted is renamed aside and, on NT systems, queued for deletion at restart.
 * removeTempFolder deletes the current folder only when it is the "KivSFX" temporary folder
 * recorded for this run.
 */
#include "platform/format_text.h"
#include "installer/actions.h"

#include <cstdio>
#include <cstring>

#include "installer/actions_platform.h"
#include "installer/installer_state.h"
#include "installer/script.h"
#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "platform/path_names.h"
#include "platform/system.h"

void splitProgram(char* commandLine, char** program, char** parameters) {
  *program = commandLine[0] == '"' ? commandLine + 1 : commandLine;
  *parameters = nullptr;
  // Spaces inside quotes do not split. The closing quote becomes a space, which the next check
  // turns into the cut: `"x.exe" /s` gives program "x.exe" and parameters " /s".
  for (char* p = commandLine; *p; p++) {
    if (*p == '"') {
      char* close = strchr(p + 1, '"');
      // An unmatched quote ends the scan with no parameters.
      if (!close) break;
      *close = ' ';
      p = close;
    }
    if (*p == ' ') {
      *p = 0;
      *parameters = p + 1;
      break;
    }
    // A '/' right after any character also starts the parameters, without a cut in the line.
    if (p[1] == '/') {
      *parameters = p + 1;
      break;
    }
  }
}

void runProgram(char* commandLine, bool wait) {
  InstallerState& st = installerState;
  // The tail is joined with a space unless it starts with one.
  if (st.switchTail[0]) {
    size_t have = strlen(commandLine), tail = strlen(st.switchTail);
    size_t need = have + tail + (st.switchTail[0] == ' ' ? 0 : 1);
    // commandLine must hold kScriptLineBytes bytes; a line that would overflow is not run at all.
    if (need >= size_t(kScriptLineBytes)) return;  // would not fit: refused
    if (st.switchTail[0] != ' ') strcat(commandLine, " ");
    strcat(commandLine, st.switchTail);
  }
  char* program;
  char* parameters;
  splitProgram(commandLine, &program, &parameters);
  bool isInf = hasExtension(program, "inf");
  char fullProgram[kNameBytes];
  if (strlen(program) >= sizeof fullProgram) return;
  strcpy(fullProgram, program);
  // An existing program is run by its full path. When waiting, a missing program runs only if
  // "<program>.exe" exists; otherwise nothing starts.
  if (pathExists(program, nullptr)) {
    fullPathOf(program, fullProgram);
  } else if (wait) {
    char withExe[kNameBytes + 8];
    formatText(withExe, int(sizeof withExe), "%s.exe", program);
    if (!pathExists(withExe, nullptr)) return;
  }
  // The program is waited for when asked, or always in temp mode.
  startAndWait(fullProgram, parameters, isInf, wait || st.tempMode, commandLine);
  // Programs other than .exe get a pause: 7000 ms in temp mode without waiting, otherwise 200 ms
  // after a wait or 1000 ms without one.
  if (hasExtension(program, "exe")) return;
  if (st.tempMode && !wait) sleepMs(7000);
  else sleepMs(wait ? 200 : 1000);
}

void deleteMatching(const char* mask) {
  char pattern[kNameBytes];
  if (!currentFolder(pattern, sizeof pattern)) return;
  appendBackslash(pattern);
  if (strlen(pattern) + strlen(mask) >= sizeof pattern) return;
  strcat(pattern, mask);
  char here[kNameBytes];
  currentFolder(here, sizeof here);

  DirScan scan;
  scan.setMask(pattern);
  FoundFile found;
  while (scan.next(found)) {
    clearAttributes(found.name, found.nameW);
    // Folders are deleted as trees, except when ntMajorVersion() is 4.
    if (found.isFolder && ntMajorVersion() != 4) {
      char root[kNameBytes];
      rootOfPath(here, root);
      appendBackslash(root);
      // When the current folder is a root (under 4 characters, or no longer than its root), a
      // wildcard mask ends the scan before any folder is deleted.
      if (strlen(here) < 4 || strlen(root) >= strlen(here)) {
        if (hasWildcards(mask, nullptr)) break;
      }
      deleteTree(found.name);
    }
    if (pathExists(found.name, found.nameW) && !deleteFileByName(found.name, found.nameW)) {
      char aside[kNameBytes + 32];
      // Finds the first unused "<name>.<n>.tmp", counting from 0.
      for (int n = 0;; n++) {
        formatText(aside, int(sizeof aside), "%s.%d.tmp", found.name, n);
        if (!pathExists(aside, nullptr)) break;
      }
      // Deletion at restart is queued only when the rename worked and the system is of the NT
      // family.
      if (renamePath(found.name, aside) && ntMajorVersion() != 0) deleteAtRestart(aside);
    }
  }
}

void removeTempFolder() {
  InstallerState& st = installerState;
  if (st.tempDeclined || !st.tempFolder[0]) return;
  char here[kNameBytes];
  if (!currentFolder(here, sizeof here)) return;
  // The folder's name must start with "KivSFX" (any case).
  if (compareNoCaseN(nameStart(here), "KivSFX", 6) != 0) return;
  // Only the folder this run created and entered is ever removed.
  if (compareNoCase(here, st.tempFolder) != 0) return;
  // The run leaves the folder before deleting it.
  setCurrentFolder("..");
  deleteTree(here);
  // The interrupt handler no longer removes any folder once this one is gone.
  setInterruptFolderRemoval(nullptr);
  st.tempFolder[0] = 0;
}
