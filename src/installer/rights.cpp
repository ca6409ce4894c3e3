#include "installer/rights.h"

#include <cstring>

#include "installer/errors.h"
#include "installer/installer_state.h"
#include "installer/run_log.h"
#include "installer/start_view.h"
#include "platform/format_text.h"
#include "platform/file_system.h"
#include "platform/path_names.h"

bool takeElevatedSwitch(char* tail, char* destination, int destinationBytes) {
  const char* p = tail;
  while (*p == ' ') p++;
  size_t switchLength = strlen(kElevatedSwitch);
  if (strncmp(p, kElevatedSwitch, switchLength) != 0 || p[switchLength] != ' ' || p[switchLength + 1] != '"')
    return false;
  const char* start = p + switchLength + 2;
  const char* end = strchr(start, '"');
  if (!end || end == start || end - start >= destinationBytes) return false;
  memcpy(destination, start, size_t(end - start));
  destination[end - start] = 0;
  memmove(tail, end + 1, strlen(end + 1) + 1);
  return true;
}

bool restartPlanned(WriteAccess access, bool elevatedRun, bool mayElevate) {
  return access == WriteAccess::Denied && !elevatedRun && mayElevate;
}

bool destinationNeedsElevation(const char* destination) {
  const InstallerState& st = installerState;
  // Asked first, so that a run that may not restart never probes the disk. A quiet run never
  // shows the system's prompt either: it fails as the folder's rights say.
  if (st.elevatedRun || !st.elevateOnDemand || st.tempMode || st.quietMode) return false;
  return restartPlanned(probeWriteAccess(destination), st.elevatedRun, st.elevateOnDemand);
}

ElevatedInstall installElevatedIfNeeded(StartView& view, const char* destination) {
  InstallerState& st = installerState;
  if (!destinationNeedsElevation(destination)) return ElevatedInstall::NotNeeded;
  // The second run gets the destination as a full path (its current folder may differ) and
  // without a trailing separator, which would escape the closing quote for other readers.
  char full[kNameBytes];
  fullPathOf(destination, full);
  for (char* last = lastCharOf(full); last && last > full && isSeparator(*last) && !isColon(last[-1]);
       last = lastCharOf(full))
    *last = 0;
  // The log goes on in the second run: its name goes along, and this run lets go of the file
  // meanwhile.
  char logSwitch[kNameBytes + 16] = "";
  if (runLogOpen()) formatText(logSwitch, int(sizeof logSwitch), " /log=\"%s\"", runLogPath());
  char parameters[sizeof st.switchTail + 2 * kNameBytes + 48];
  formatText(parameters, int(sizeof parameters), "%s \"%s\"%s%s", kElevatedSwitch, full, logSwitch, st.switchTail);
  bool shown = view.isVisible();
  if (shown) view.setVisible(false);
  uint32_t exitCode = 0;
  writeRunLog("the destination needs administrator rights: starting again with them", false);
  suspendRunLog();
  ElevatedStart started = runElevated(st.modulePath, parameters, &exitCode);
  resumeRunLog();
  if (started == ElevatedStart::Ended) {
    st.handedOver = true;
    errorState.resultCode = int(exitCode);
    return ElevatedInstall::Ended;
  }
  if (shown) view.setVisible(true);
  if (started == ElevatedStart::Declined) {
    infoLine(loadMessage(MsgRightsNotGranted), full);
    return ElevatedInstall::Declined;
  }
  return ElevatedInstall::NotNeeded;  // not started: the installation reports what it cannot do
}
