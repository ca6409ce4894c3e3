/*
 * Drives a run from process entry to exit. The command line is parsed into the shared
 * installerState, the front end is prepared and its modal start dialog is run, then the script's
 * setup phase runs and everything is released before the process ends with the merged exit code.
 * fatalExit is the other way out and can be taken at any point of the run; it reaches the
 * end-of-run screen through runningFrontEnd, which is set only while the front end is prepared.
 * Long operations poll cancelRequestedNow, which reads runState and keeps the window answering.
 */
#include "installer/main_flow.h"

#include <cstring>

#include "crypt/key_derivation.h"
#include "installer/actions.h"
#include "installer/errors.h"
#include "installer/deployment_switches.h"
#include "installer/installer_state.h"
#include "installer/rights.h"
#include "installer/run_log.h"
#include "installer/script.h"
#include "platform/disk_file.h"
#include "platform/encoding.h"
#include "platform/format_text.h"
#include "platform/memory.h"
#include "platform/system.h"
#include "ui/localization.h"
#include "ui/user_interface.h"

InstallerState installerState;
// Both exit paths clear this buffer through wipePasswords before the process ends.
char storedPassword[128];

namespace {
bool cancelClockStarted = false;
uint32_t cancelClockStart = 0;
FrontEnd* runningFrontEnd = nullptr;

// The typed password and the keys derived from it do not outlive the run.
void wipePasswords() {
  // Writing through a volatile pointer keeps the compiler from dropping these stores as dead,
  // since the buffer is not read again.
  volatile unsigned char* p = reinterpret_cast<volatile unsigned char*>(storedPassword);
  for (size_t i = 0; i < sizeof storedPassword; i++) p[i] = 0;
  wipeKeyCache();
}
}  // namespace

void parseCommandLine(const char* commandLine) {
  InstallerState& st = installerState;
  st.switchTail[0] = 0;
  const char* p = commandLine;
  // A quoted module path may hold spaces, so the search for the tail starts at its closing quote.
  // An unmatched quote leaves no tail.
  if (*p == '"') {
    p = strchr(p + 1, '"');
    if (!p) return;
  }
  const char* tail = strpbrk(p, " /");
  if (!tail) return;
  // A tail longer than the buffer is cut.
  strncpy(st.switchTail, tail, sizeof st.switchTail - 1);
  st.switchTail[sizeof st.switchTail - 1] = 0;
  // Put there by the run that started this one with administrator rights; what follows is the
  // tail that run was given.
  st.elevatedRun = takeElevatedSwitch(st.switchTail, st.elevatedDestination, int(sizeof st.elevatedDestination));
  DeploymentSwitches deployment;
  takeDeploymentSwitches(st.switchTail, deployment);
  st.quietMode = deployment.quiet;
  memcpy(st.logPath, deployment.logPath, sizeof st.logPath);

  // Example: the tail " /S" finds '/' at index 1, followed by 'S' and the end, so the run is
  // silent. In ' "C:\a -s"' the quote count is odd at "-s", so it is skipped as part of a quoted
  // value.
  const char* s = st.switchTail;
  int quotes = 0;
  bool onlyBlanks = true;
  for (int i = 0; s[i]; i++) {
    if (s[i] == '"') quotes++;
    if (s[i] != ' ') onlyBlanks = false;
    if (quotes & 1) continue;
    // A dash counts only at the start or after a blank, so a name with "-s" inside it does not
    // match. A slash counts anywhere outside quotes.
    bool lead = (s[i] == '-' && (i == 0 || s[i - 1] == ' ')) || s[i] == '/';
    if (lead && (s[i + 1] == 's' || s[i + 1] == 'S') && (s[i + 2] == ' ' || s[i + 2] == 0)) {
      st.silentMode = 1;
      st.silentSwitch = true;
      onlyBlanks = false;
      break;
    }
  }
  // A tail of blanks only is dropped, so later readers of switchTail see no tail.
  if (onlyBlanks) st.switchTail[0] = 0;
  // A quiet deployment switch gives the same fully silent run as /s.
  if (st.quietMode) {
    st.silentMode = 1;
    st.silentSwitch = true;
  }
}

bool cancelRequestedNow() {
  // The first call starts the clock. For the first 100 ms of checks, runState is not read and no
  // message is pumped.
  if (!cancelClockStarted) {
    cancelClockStarted = true;
    cancelClockStart = tickCount();
  }
  if (tickCount() - cancelClockStart <= 100) return false;
  // Any state other than Running counts as a cancel, whether CancelRequested or Closing.
  if (installerState.runState != Running) return true;
  pumpOneMessage();
  return false;
}

void endOfRunScreen() {
  InstallerState& st = installerState;
  st.closeButtonShown = true;
  st.extracting = false;
  st.runOver = true;
  if (st.startDialog && runningFrontEnd) {
    // The dialog may close at once only when the run had no script and no message was shown.
    runningFrontEnd->waitForClose(st.scriptLength == 0 && !messagesShown);
  }
  if (st.tempMode) removeTempFolder();
}

void fatalExit(int code) {
  // The code is recorded first, so the log's last line carries it. The files are closed before the
  // end-of-run wait, so none stays half written while the user reads.
  mergeExitCode(code);
  closeAllFiles();  // also deletes the output files still being written
  endOfRunScreen();
  wipePasswords();
  closeRunLog(code);
  exitProcess(code);
}

void runInstaller(const char* commandLine, FrontEnd& frontEnd) {
  InstallerState& st = installerState;
  setOutOfMemoryHandler(failOutOfMemory);
  initMultibyteTable();
  parseCommandLine(commandLine);
  modulePathOf(st.modulePath, sizeof st.modulePath);
  // The module's path goes into the process environment, where programs started by the script can
  // read it.
  setEnvironment("sfxname", st.modulePath);
  // This is set before prepare, so a fatalExit from within the start dialog can wait on this front
  // end's close.
  runningFrontEnd = &frontEnd;
  frontEnd.prepare();
  st.elevateOnDemand = frontEnd.elevatesOnDemand();
  // A log asked for and not to be had: nothing is installed, as the caller could not learn how.
  if (st.logPath[0] && !openRunLog(st.logPath, st.elevatedRun, commandLine)) {
    char text[kNameBytes + 64];
    formatText(text, int(sizeof text), loadMessage(MsgCannotCreate), st.logPath);
    userInterface().messageBox(text, loadMessage(MsgError), MessageBoxKind::Ok, MessageBoxIcon::Error);
    frontEnd.release();
    exitProcess(ExitCreate);
  }
  loadLocalization(st.modulePath, frontEnd.hasRtlResource());
  frontEnd.runStartDialog();
  // The dialog has closed. Clearing startDialog means a fatalExit from here on no longer waits on
  // it.
  st.startDialog = nullptr;

  // After a run with administrator rights, the setup phase was that run's.
  if (st.runState == Running && errorMessageCount == 0 && !st.handedOver) runScript(nullptr, st.scriptText, PhaseSetup);
  frontEnd.release();
  runningFrontEnd = nullptr;
  if (st.tempMode) removeTempFolder();
  wipePasswords();
  if (st.scriptLength > 0 && st.scriptText) freeMemory(st.scriptText);
  releaseLocalization();
  // A run that stopped being Running without any error code reports ExitCancelled instead of
  // success.
  if (errorState.resultCode == ExitOk && st.runState != Running) mergeExitCode(ExitCancelled);
  st.runState = Closing;
  closeRunLog(errorState.resultCode);
  exitProcess(errorState.resultCode);
}
