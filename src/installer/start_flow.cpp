/*
 * Handles the start dialog's events. startDialogInit reads the script and runs its early, dialog,
 * license and temp-folder passes. startDialogInstall carries out the installation when Install is
 * pressed, and startDialogCancel either ends the run or asks it to stop. The view is kept both in
 * startView and in installerState.startDialog, so other code can reach the open dialog. runState
 * and errorMessageCount decide whether Install turns into Close and how Cancel ends the run.
 */
#include "platform/format_text.h"
#include "installer/start_flow.h"

#include <cstdio>
#include <cstring>

#include "installer/actions.h"
#include "installer/errors.h"
#include "installer/installer_state.h"
#include "installer/main_flow.h"
#include "installer/rights.h"
#include "installer/run_log.h"
#include "installer/script.h"
#include "installer/start_view.h"
#include "platform/memory.h"
#include "platform/system.h"
#include "platform/file_system.h"
#include "platform/interrupt.h"

namespace {
StartView* startView = nullptr;
}

StartView* currentStartView() { return startView; }

// Large counts are scaled down by 256 before multiplying. Example: 2,000,000 done of 4,000,000
// becomes 7812 of 15625 and gives 49, while 500 of 1000 gives 50.
uint32_t percentOf(uint64_t done, uint64_t total) {
  if (done > 1000000) {
    done >>= 8;
    total >>= 8;
  }
  // This also covers a total that the scaling shifted down to zero.
  if (total == 0) return 0;
  if (done > total) return 100;
  // done is at most 2^56 here, so done * 100 cannot overflow.
  return uint32_t(done * 100u / total);
}

StartInitResult startDialogInit(StartView& view) {
  InstallerState& st = installerState;
  startView = &view;
  st.startDialog = &view;
  char folder[kNameBytes];
  // The current folder is the destination until a Path line replaces it.
  if (currentFolder(folder, sizeof folder)) view.setDestination(folder);
  messagesShown = false;
  // Without an intact script nothing is installed: the destination, the overwrite mode and
  // the programs to run all come from it.
  int scriptFailure = openScript(st.modulePath, &st.scriptText, &st.scriptLength);
  if (scriptFailure != ExitOk) fatalExit(scriptFailure);
  // The early pass comes first, since it sets tempMode, the silent mode and SavePath, which the
  // later passes and the controls read.
  if (st.scriptLength > 0) runScript(&view, st.scriptText, PhaseEarly);
  if (!messagesShown) {
    char text[2048] = "";
    // The six instruction messages are joined, each after a blank, and cut to fit the buffer.
    for (int id = MsgInstructions1; id <= MsgInstructions1 + 5; id++) {
      strncat(text, " ", sizeof text - strlen(text) - 1);
      strncat(text, loadMessage(id), sizeof text - strlen(text) - 1);
    }
    if (st.silentMode == 0) view.showText(text);
  }
  if (st.scriptLength > 0) {
    runScript(&view, st.scriptText, PhaseDialog);
    if (st.htmlText && st.silentMode == 0) {
      view.showText(st.htmlText);
      freeMemory(st.htmlText);
      st.htmlText = nullptr;
    }
    if (st.silentMode != 1 && !st.elevatedRun) {  // a restarted run's license was accepted before
      licenseTitle[0] = 0;
      runScript(&view, st.scriptText, PhaseLicense);
      // A rejected license cancels the run and closes the dialog before anything is installed.
      if (st.licenseText) {
        bool accepted = view.showLicense(licenseTitle, st.licenseText);
        freeMemory(st.licenseText);
        st.licenseText = nullptr;
        if (!accepted) {
          st.runState = CancelRequested;
          view.endDialog(1);
          return {false, false};
        }
      }
    }
    // This pass comes after the license, so a rejected license never leads to the temp-folder
    // question.
    runScript(&view, st.scriptText, PhaseTempFolder);
  }
  if (st.elevatedRun) {
    // Started again with administrator rights: the destination chosen before, installed at once
    // with the dialog shown as the first run showed it.
    view.setDestination(st.elevatedDestination);
    // The mode is raised to 2 only from 0, so a fully silent restarted run stays fully silent.
    if (st.silentMode == 0) st.silentMode = 2;
  }
  if (st.silentMode == 2) view.enableControl(CtlDestination, false);
  if (st.tempMode) {
    view.enableControl(CtlBrowse, false);
    view.enableControl(CtlDestination, false);
  }
  // The first value is true only when silentMode is nonzero and the run is still Running; the
  // second then says whether silentMode is 1.
  if (st.silentMode != 0 && st.runState == Running) return {true, st.silentMode == 1};
  return {false, false};
}

void startDialogInstall(StartView& view) {
  InstallerState& st = installerState;
  char destination[kNameBytes];
  view.readDestination(destination, sizeof destination);
  // Once the button shows Close, pressing it only closes the dialog. runState becomes Closing only
  // when the run is over.
  if (st.closeButtonShown) {
    if (st.runOver) st.runState = Closing;
    view.endDialog(1);
    return;
  }
  if (!st.runOver) {
    if (runLogOpen()) {
      char line[kNameBytes + 16];
      formatText(line, int(sizeof line), "destination: %s", destination);
      writeRunLog(line, false);
    }
    // On Ended, the restarted run did the installation, so this dialog only closes. On Declined,
    // the user may choose another folder, unless the run is fully silent.
    switch (installElevatedIfNeeded(view, destination)) {
      case ElevatedInstall::Ended:
        view.endDialog(1);
        return;
      case ElevatedInstall::Declined:
        if (st.silentMode == 1) {  // nobody to choose another folder
          st.runState = CancelRequested;
          view.endDialog(0);
        }
        return;
      case ElevatedInstall::NotNeeded:
        break;
    }
    // Error messages shown earlier stay in the text area.
    if (errorMessageCount == 0) view.clearTextArea();
    view.focusTextArea();
    // The folder is created and then made current, because extraction writes into the current
    // folder.
    makeFolderPath(destination, nullptr, false);
    if (!setCurrentFolder(destination)) {
      char text[kNameBytes + 300];
      formatText(text, int(sizeof text), "\"%s\"\n%s", destination, loadMessage(MsgFolderNotAccessible));
      mergeExitCode(ExitCreate);  // nothing could be installed
      writeRunLog(text, true);
      view.showWarning(text);
      errorMessageCount++;
      view.endDialog(0);
      return;
    }
    if (st.tempMode) {
      // The temp folder's full name, read back from the current folder, is kept for removal at the
      // end.
      currentFolder(st.tempFolder, sizeof st.tempFolder);
      setInterruptFolderRemoval(st.tempFolder);  // a stopped run leaves no half-filled folder
    }
    rememberPath(destination);
    st.extracting = true;
    view.enableControl(CtlBrowse, false);
    view.enableControl(CtlDestination, false);
    view.enableControl(CtlInstall, false);
    // Presetup programs run before files are deleted and extracted; shortcuts are made only after
    // extraction.
    runScript(&view, st.scriptText, PhasePresetup);
    runScript(&view, st.scriptText, PhaseDelete);
    extractAll(st.modulePath);
    runScript(&view, st.scriptText, PhaseShortcut);
    view.enableControl(CtlInstall, true);
    st.extracting = false;
  } else {
    st.runState = Closing;
  }
  // With errors the dialog stays open, Install becomes Close, and the warning is chosen by the
  // exit code: ExitCreate, then ExitCrc, then any other.
  if (errorMessageCount > 0) {
    st.closeButtonShown = true;
    view.setInstallCaption(loadMessage(MsgClose));
    int id = errorState.resultCode == ExitCreate ? MsgCannotCreateSome
             : errorState.resultCode == ExitCrc  ? MsgFilesCorrupt
                                                 : MsgErrorsEncountered;
    view.showWarning(loadMessage(id));
  } else {
    view.endDialog(1);
  }
}

void startDialogCancel(StartView& view) {
  InstallerState& st = installerState;
  // During extraction, cancelRequestedNow sees that runState is no longer Running and stops the
  // long operation.
  if (st.extracting) st.runState = CancelRequested;
  // Cancel closes at once unless extraction is running with errors already shown. Closing also
  // differs from Running, so an extraction in progress is still told to stop.
  if (!st.extracting || errorMessageCount == 0) {
    st.runState = Closing;
    view.endDialog(0);
  }
}
