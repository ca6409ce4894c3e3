#include "installer/main_flow.h"

#include <cstring>

#include "installer/errors.h"
#include "installer/installer_state.h"
#include "platform/disk_file.h"
#include "platform/system.h"

InstallerState installerState;
char storedPassword[128];

namespace {
bool cancelClockStarted = false;
uint32_t cancelClockStart = 0;
}  // namespace

void parseCommandLine(const char* commandLine) {
  InstallerState& st = installerState;
  st.switchTail[0] = 0;
  const char* p = commandLine;
  if (*p == '"') {
    p = strchr(p + 1, '"');
    if (!p) return;
  }
  const char* tail = strpbrk(p, " /");
  if (!tail) return;
  strncpy(st.switchTail, tail, sizeof st.switchTail - 1);
  st.switchTail[sizeof st.switchTail - 1] = 0;

  const char* s = st.switchTail;
  int quotes = 0;
  bool onlyBlanks = true;
  for (int i = 0; s[i]; i++) {
    if (s[i] == '"') quotes++;
    if (s[i] != ' ') onlyBlanks = false;
    if (quotes & 1) continue;
    bool lead = (s[i] == '-' && (i == 0 || s[i - 1] == ' ')) || s[i] == '/';
    if (lead && (s[i + 1] == 's' || s[i + 1] == 'S') && (s[i + 2] == ' ' || s[i + 2] == 0)) {
      st.silentMode = 1;
      st.silentSwitch = true;
      onlyBlanks = false;
      break;
    }
  }
  if (onlyBlanks) st.switchTail[0] = 0;
}

void cancelCheck() {
  if (!cancelClockStarted) {
    cancelClockStarted = true;
    cancelClockStart = tickCount();
  }
  if (tickCount() - cancelClockStart <= 100) return;
  if (installerState.runState != Running) fatalExit(ExitCancelled);
  pumpOneMessage();
}

void endOfRunScreen() {
  installerState.closeButtonShown = true;
  installerState.extracting = false;
  installerState.runOver = true;
}

void fatalExit(int code) {
  mergeExitCode(code);
  closeAllFiles();  // also deletes the output files still being written
  endOfRunScreen();
  exitProcess(code);
}

void runInstaller(const char* commandLine) {
  parseCommandLine(commandLine);
  if (errorState.resultCode == ExitOk && installerState.runState != Running) mergeExitCode(ExitCancelled);
  installerState.runState = Closing;
  exitProcess(errorState.resultCode);
}
