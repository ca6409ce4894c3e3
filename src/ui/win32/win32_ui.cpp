/*
 * Win32Ui carries out the installer's user-interface calls over the start dialog, a rich edit log
 * area, the license dialog and the prompts. prepare stores the object in activeUi, which the
 * dialog procedures use, so it must run before runStartDialog, and release undoes it. Almost every
 * member checks dialog_ first, so the same calls also work in a windowless run. showText and
 * appendLine share textShown and textViewer: a shown text stays until the first log line replaces
 * it.
 */
#include "platform/format_text.h"
#include "ui/win32/win32_ui.h"

#include <commctrl.h>
#include <richedit.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>

#include "installer/errors.h"
#include "installer/installer_state.h"
#include "installer/rights.h"
#include "installer/start_flow.h"
#include "platform/file_system.h"
#include "platform/memory.h"
#include "resources/module_rights.h"
#include "resources/resource_ids.h"
#include "ui/html_text.h"
#include "ui/win32/html_view.h"
#include "ui/win32/dialog_picture.h"
#include "ui/win32/prompt_dialogs.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace {
// Set by prepare. The dialog procedures get no parameter, so this is how they reach the object.
Win32Ui* activeUi = nullptr;
HtmlView textViewer;     // the start dialog's text area
HtmlView licenseViewer;  // the license dialog's text
bool textShown = false;  // the text area shows a text, not yet messages

// Posted after WM_DPICHANGED, once the dialog has laid its controls out for the new scale.
const UINT kRescaled = WM_APP + 1;
// Runs once typing in the destination box pauses.
const UINT_PTR kShieldTimer = 1;
// SetTimer with the same id restarts the countdown, so the check runs 400 ms after the last
// change.
const UINT kShieldDelayMs = 400;

HBITMAP dialogPicture() { return static_cast<HBITMAP>(installerState.dialogBitmap); }

// Folder auto-completion for the destination box, through shlwapi.dll only when the process has
// already loaded it.
void attachAutoComplete(HWND control) {
  typedef HRESULT(WINAPI * AutoCompleteFn)(HWND, DWORD);
  // The lookup happens once, and its result is cached for later calls.
  static bool looked = false;
  static AutoCompleteFn autoComplete = nullptr;
  if (ntMajorVersion() < 5) return;
  if (!looked) {
    looked = true;
    if (HMODULE shlwapi = GetModuleHandleA("shlwapi.dll"))
      autoComplete = reinterpret_cast<AutoCompleteFn>(reinterpret_cast<void*>(GetProcAddress(shlwapi, "SHAutoComplete")));
  }
  if (!autoComplete || !control) return;
  char className[16];
  // The destination control is a combo box. Completion is attached to its edit child.
  if (!GetClassNameA(control, className, sizeof className) || lstrcmpiA(className, "EDIT") != 0)
    control = FindWindowExA(control, nullptr, "EDIT", nullptr);
  if (control) autoComplete(control, 0x10);  // file-system folders
}

INT_PTR CALLBACK startDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  dialogHook(dialog, message, "STARTDLG");
  switch (message) {
    case WM_INITDIALOG:
      return activeUi->onStartInit(dialog);
    case WM_COMMAND:
      return activeUi->onStartCommand(LOWORD(wParam), HIWORD(wParam));
    case WM_TIMER:
      if (wParam != kShieldTimer) return FALSE;
      activeUi->onShieldTimer();
      return TRUE;
    case WM_DPICHANGED:
      // Posted, not handled here, so the handler runs after the dialog manager has finished its
      // own rescaling.
      PostMessageA(dialog, kRescaled, 0, 0);
      return FALSE;  // the dialog manager rescales the layout
    case kRescaled:
      activeUi->onStartRescaled();
      return TRUE;
    case WM_DESTROY:
      releaseDialogPicture(dialog, IDC_PICTURE);
      return FALSE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK licenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  dialogHook(dialog, message, "LICENSEDLG");
  switch (message) {
    case WM_INITDIALOG: {
      showDialogPicture(dialog, IDC_LICENSE_PICTURE, dialogPicture());
      if (activeUi->pendingLicenseTitle && activeUi->pendingLicenseTitle[0])
        SetWindowTextA(dialog, activeUi->pendingLicenseTitle);
      HWND text = GetDlgItem(dialog, IDC_LICENSE_TEXT);
      // When the viewer shows the text, showText hides the control, and the WS_VISIBLE check below
      // depends on that.
      showText(licenseViewer, activeUi->instance(), text, activeUi->pendingLicenseText);
      // Shown by the viewer: the focus goes to the buttons. Shown as plain text: the text gets the
      // focus for scrolling by keys, with nothing selected.
      if (!(GetWindowLongA(text, GWL_STYLE) & WS_VISIBLE)) return TRUE;
      SetFocus(text);
      SendMessageA(text, EM_SETSEL, 0, 0);
      return FALSE;
    }
    case WM_DPICHANGED:
      PostMessageA(dialog, kRescaled, 0, 0);
      return FALSE;
    case kRescaled:
      showDialogPicture(dialog, IDC_LICENSE_PICTURE, dialogPicture());
      return TRUE;
    case WM_DESTROY:
      releaseDialogPicture(dialog, IDC_LICENSE_PICTURE);
      return FALSE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        // OK gives 1 and every way out (Cancel, Esc, the close box) gives 0.
        EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

HWND Win32Ui::textArea() const { return dialog_ ? GetDlgItem(dialog_, IDC_TEXTAREA) : nullptr; }

// Appends one log line. A selection far past the end collapses to the end of the text. A normal
// line takes the bold state of the default format. An error line is inserted bold in dark red,
// then the format is reset to automatic colour without bold, so the line break and later text are
// plain.
void Win32Ui::appendLine(const char* text, bool isError) {
  HWND area = textArea();
  if (!area) return;
  if (textShown) {  // the first line replaces the instructions or the script's text
    textShown = false;
    closeView(textViewer);
    ShowWindow(area, SW_SHOW);
    SetWindowTextA(area, "");
  }
  SendMessageA(area, EM_SETSEL, 100000000, 100000000);
  CHARFORMATA format;
  memset(&format, 0, sizeof format);
  format.cbSize = sizeof format;
  SendMessageA(area, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  format.bPitchAndFamily = 0;
  format.dwMask = CFM_BOLD;
  if (isError) {
    format.dwEffects = (format.dwEffects | CFE_BOLD) & ~CFE_AUTOCOLOR;
    format.crTextColor = RGB(160, 0, 0);
    format.dwMask = CFM_BOLD | CFM_COLOR;
  }
  SendMessageA(area, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  SendMessageA(area, EM_SETSEL, 100000000, 100000000);
  if (isError) {
    format.dwEffects = CFE_AUTOCOLOR;
    SendMessageA(area, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
  SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

bool Win32Ui::messageBox(const char* text, const char* caption, MessageBoxKind kind, MessageBoxIcon icon) {
  if (installerState.quietMode) return false;  // the answer of a box nobody can see: Cancel, No
  // Anything that is neither RetryCancel nor YesNo is a plain OK box, and an unlisted icon means
  // no icon.
  UINT type = kind == MessageBoxKind::RetryCancel ? MB_RETRYCANCEL : kind == MessageBoxKind::YesNo ? MB_YESNO : MB_OK;
  type |= icon == MessageBoxIcon::Warning    ? MB_ICONWARNING
          : icon == MessageBoxIcon::Question ? MB_ICONQUESTION
          : icon == MessageBoxIcon::Error    ? MB_ICONERROR
                                             : 0;
  int answer = MessageBoxA(dialog_, text, caption, type);
  // True only for the positive answers OK, Retry and Yes.
  return answer == IDOK || answer == IDRETRY || answer == IDYES;
}

void Win32Ui::setProgress(int64_t position, int64_t total) {
  if (dialog_)
    SendDlgItemMessageA(dialog_, IDC_PROGRESS, PBM_SETPOS, percentOf(uint64_t(position), uint64_t(total)), 0);
}

void Win32Ui::pumpOneMessage() {
  MSG msg;
  // Peeking first means this never blocks on an empty queue, and at most one message is handled
  // per call.
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

int Win32Ui::replacePrompt(const char* name, uint32_t newSize, uint32_t newDosTime) {
  int r = runReplacePrompt(instance_, dialog_, name, newSize, newDosTime);
  return r > 0 ? r : 2;  // no dialog: keep the existing file, once
}

bool Win32Ui::renamePrompt(char* name, int nameBytes) { return runRenamePrompt(instance_, dialog_, name, nameBytes); }

bool Win32Ui::passwordPrompt(const char* shownName, char* out, int outBytes) {
  // A quiet run never asks for a password, so the answer is false.
  if (installerState.quietMode) return false;
  return runPasswordPrompt(instance_, dialog_, shownName, out, outBytes);
}

bool Win32Ui::nextVolumePrompt(char* volumeName, int nameBytes) {
  return runNextVolumePrompt(instance_, dialog_, volumeName, nameBytes);
}

void Win32Ui::setTitle(const char* title) {
  if (dialog_) SetWindowTextA(dialog_, title);
}

void Win32Ui::setDestination(const char* path) {
  // Kept here too, so readDestination has a value when there is no dialog.
  formatText(destination_, int(sizeof destination_), "%s", path);
  if (dialog_) SetDlgItemTextA(dialog_, IDC_DESTINATION, path);
}

void Win32Ui::addDestinationChoice(const char* path) {
  if (dialog_) SendDlgItemMessageA(dialog_, IDC_DESTINATION, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path));
}

void Win32Ui::readDestination(char* out, int outBytes) {
  if (dialog_) GetDlgItemTextA(dialog_, IDC_DESTINATION, out, outBytes);
  else formatText(out, outBytes, "%s", destination_);
}

void Win32Ui::showText(const char* text) {
  HWND area = textArea();
  if (!area) return;
  ::showText(textViewer, instance_, area, text);
  textShown = true;
}

void Win32Ui::clearTextArea() {
  if (HWND area = textArea()) SetWindowTextA(area, "");
}

void Win32Ui::focusTextArea() {
  // SetFocus rather than the dialog's own focus change, which would select the whole text. The
  // dialog remembers this control and gives it the focus back after every message box.
  HWND area = textArea();
  if (!area) return;
  SetFocus(area);
  // A start of -1 removes any selection.
  SendMessageA(area, EM_SETSEL, WPARAM(-1), 0);
}

void Win32Ui::enableControl(int id, bool enable) {
  if (dialog_) EnableWindow(GetDlgItem(dialog_, id), enable);
}

void Win32Ui::setInstallCaption(const char* caption) {
  if (dialog_) SetDlgItemTextA(dialog_, IDOK, caption);
}

bool Win32Ui::showLicense(const char* title, const char* text) {
  pendingLicenseTitle = title;
  // The license procedure gets no parameter, so it reads the title and text from these members at
  // WM_INITDIALOG. The result is true only for OK.
  pendingLicenseText = text;
  INT_PTR r = DialogBoxParamA(instance_, "LICENSEDLG", dialog_, licenseDialogProc, 0);
  return r == 1;
}

bool Win32Ui::askYesNo(const char* question, const char* title) {
  if (installerState.quietMode) return false;
  return MessageBoxA(dialog_, question, title, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void Win32Ui::showWarning(const char* text) {
  if (installerState.quietMode) return;  // the text is in the log; the exit code tells the rest
  MessageBoxA(dialog_, text, loadMessage(MsgError), MB_OK | MB_ICONEXCLAMATION);
}

void Win32Ui::endDialog(int result) {
  // Cleared even without a window, so runWithoutWindow can tell the flow has ended.
  dialogOpen_ = false;
  if (dialog_) EndDialog(dialog_, result);
}

bool Win32Ui::isVisible() { return dialog_ && IsWindowVisible(dialog_); }

void Win32Ui::setVisible(bool visible) {
  if (dialog_) ShowWindow(dialog_, visible ? SW_SHOW : SW_HIDE);
}

void Win32Ui::prepare() {
  activeUi = this;
  setUserInterface(this);
  icon_ = LoadIconA(instance_, MAKEINTRESOURCEA(IDI_MODULE));
  // Loading both libraries registers the "RichEdit" and "RichEdit20A/W" classes used below and by
  // the viewers. They stay loaded until release.
  richEdit32_ = LoadLibraryA("riched32.dll");
  richEdit20_ = LoadLibraryA("riched20.dll");
  InitCommonControls();
  INITCOMMONCONTROLSEX controls{sizeof controls, 0x7FF};
  InitCommonControlsEx(&controls);
  installerState.dialogBitmap = loadDialogPicture(instance_);
}

// Everything is nulled after being freed, so a second call does nothing.
void Win32Ui::release() {
  destroyView(licenseViewer);
  destroyView(textViewer);
  if (richEdit32_) FreeLibrary(richEdit32_);
  if (richEdit20_) FreeLibrary(richEdit20_);
  if (icon_) DestroyIcon(icon_);
  if (installerState.dialogBitmap) DeleteObject(static_cast<HBITMAP>(installerState.dialogBitmap));
  installerState.dialogBitmap = nullptr;
  richEdit32_ = richEdit20_ = nullptr;
  icon_ = nullptr;
}

INT_PTR Win32Ui::onStartInit(HWND dialog) {
  // Set before startDialogInit, whose callbacks check dialog_.
  dialog_ = dialog;
  dialogOpen_ = true;
  if (icon_) SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  showDialogPicture(dialog, IDC_PICTURE, dialogPicture());
  // The text area becomes a read-only rich edit control, so that error lines can be coloured.
  HWND old = GetDlgItem(dialog, IDC_TEXTAREA);
  RECT r;
  GetWindowRect(old, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  // The replacement keeps the old control's id, so textArea finds it. It is tried first with the
  // "RichEdit" class and then with "RichEdit20A". If neither can be made, the original control
  // stays.
  HWND rich = CreateWindowExA(0, "RichEdit", "", 0x50A10844, r.left, r.top, r.right - r.left + 1,
                              r.bottom - r.top + 1, dialog, reinterpret_cast<HMENU>(IDC_TEXTAREA), instance_, nullptr);
  if (!rich)
    rich = CreateWindowExA(0, "RichEdit20A", "", 0x50A10844, r.left, r.top, r.right - r.left + 1,
                           r.bottom - r.top + 1, dialog, reinterpret_cast<HMENU>(IDC_TEXTAREA), instance_, nullptr);
  if (rich) {
    // Placed right after the old control in the Z order, so it keeps the old control's place in
    // the tab order.
    SetWindowPos(rich, old, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOOWNERZORDER);
    DestroyWindow(old);
    SendMessageA(rich, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), 0);
    SendMessageA(rich, EM_EXLIMITTEXT, 0, 0x400000);
  }
  attachAutoComplete(GetDlgItem(dialog, IDC_DESTINATION));
  StartInitResult init = startDialogInit(*this);
  if (!init.pressInstall) updateShield();
  if (init.pressInstall) {
    // A synchronous start runs the install inside WM_INITDIALOG. A posted one runs after the
    // dialog is up.
    if (init.synchronous) SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    else PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  }
  // A silent run has already installed and given the text area the focus; the default focus would
  // select the whole log.
  if (HWND area = textArea())
    if (GetFocus() == area) return FALSE;
  // TRUE lets the dialog manager set the default focus.
  return TRUE;
}

void Win32Ui::onStartRescaled() {
  if (!dialog_) return;
  showDialogPicture(dialog_, IDC_PICTURE, dialogPicture());
  if (HWND area = textArea()) SendMessageA(area, WM_SETFONT, SendMessageA(dialog_, WM_GETFONT, 0, 0), TRUE);
}

void Win32Ui::updateShield() {
  const InstallerState& st = installerState;
  // No update during extraction, or once the button has become Close.
  if (!dialog_ || st.extracting || st.closeButtonShown) return;
  char destination[kNameBytes];
  readDestination(destination, sizeof destination);
  bool shield = destinationNeedsElevation(destination);
  HWND install = GetDlgItem(dialog_, IDOK);
  // A button that draws the shield itself returns non-zero and needs nothing more.
  if (SendMessageA(install, BCM_SETSHIELD, 0, shield ? TRUE : FALSE)) return;
  // A button that does not draw the shield itself gets the system's shield icon beside its text.
  HANDLE icon = shield ? LoadImageA(nullptr, MAKEINTRESOURCEA(32518), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                    GetSystemMetrics(SM_CYSMICON), LR_SHARED)  // the shield, IDI_SHIELD
                       : nullptr;
  SendMessageA(install, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
  InvalidateRect(install, nullptr, TRUE);
}

void Win32Ui::onShieldTimer() {
  // Killed first, so the check runs once per pause in typing.
  KillTimer(dialog_, kShieldTimer);
  updateShield();
}

// Defaults to true when the resource is missing, no longer than the tag, or starts with a
// different tag. Otherwise the byte right after the tag decides. With a 4-byte tag, that is byte
// 4.
bool Win32Ui::elevatesOnDemand() {
  HRSRC found = FindResourceA(instance_, kRightsResource, MAKEINTRESOURCEA(10));  // raw data
  if (!found) return true;
  const char* data = static_cast<const char*>(LockResource(LoadResource(instance_, found)));
  if (!data || SizeofResource(instance_, found) <= DWORD(kRightsTagLength) ||
      memcmp(data, kRightsTag, kRightsTagLength) != 0)
    return true;
  return data[kRightsTagLength] == RightsOnDemand;
}

INT_PTR Win32Ui::onStartCommand(int id, int notification) {
  if (id == IDC_DESTINATION) {
    // Returns FALSE so the combo box's own handling goes on.
    if (notification == CBN_EDITCHANGE || notification == CBN_SELCHANGE) SetTimer(dialog_, kShieldTimer, kShieldDelayMs, nullptr);
    return FALSE;
  }
  switch (id) {
    case IDOK:
      startDialogInstall(*this);
      return TRUE;
    case IDCANCEL:
      startDialogCancel(*this);
      return TRUE;
    case IDC_BROWSE: {
      BROWSEINFOA info;
      memset(&info, 0, sizeof info);
      char display[MAX_PATH];
      info.hwndOwner = dialog_;
      info.pszDisplayName = display;
      info.lpszTitle = loadMessage(MsgSelectFolder);
      info.ulFlags = 0x41;
      LPITEMIDLIST list = SHBrowseForFolderA(&info);
      if (list) {
        char path[MAX_PATH];
        // The field changes only when the chosen item has a file-system path. The shield is then
        // checked at once, with no timer delay.
        if (SHGetPathFromIDListA(list, path)) SetDlgItemTextA(dialog_, IDC_DESTINATION, path);
        CoTaskMemFree(list);
        updateShield();
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Plays the button presses in order: Install if startDialogInit asks for it, Install again if the
// button has become Close, then Cancel. Each step runs only while dialogOpen_ still holds, and
// endDialog clears it.
void Win32Ui::runWithoutWindow() {
  // No window could be made (no desktop): a silent run still installs, without showing anything.
  dialog_ = nullptr;
  dialogOpen_ = true;
  StartInitResult init = startDialogInit(*this);
  if (dialogOpen_ && init.pressInstall) startDialogInstall(*this);
  if (dialogOpen_ && installerState.closeButtonShown) startDialogInstall(*this);
  if (dialogOpen_) startDialogCancel(*this);
}

void Win32Ui::runStartDialog() {
  if (installerState.quietMode) {  // no window at all: nothing to wait for or click
    runWithoutWindow();
    return;
  }
  INT_PTR r = DialogBoxParamA(instance_, "STARTDLG", nullptr, startDialogProc, 0);
  // A failure with dialog_ still null means WM_INITDIALOG never ran, so no window existed at all.
  if (r == -1 && !dialog_) runWithoutWindow();
  // Cleared so that later calls, such as waitForClose, take the windowless paths.
  dialog_ = nullptr;
}

// Looks for a dialog resource (type 5, RT_DIALOG) named "RTL".
bool Win32Ui::hasRtlResource() { return FindResourceA(instance_, "RTL", MAKEINTRESOURCEA(5)) != nullptr; }

// Without a window it only marks the run as closing. With one, it turns Install into an enabled,
// focused Close button and runs its own message loop until runState becomes Closing.
// IsDialogMessageA keeps keyboard navigation working in that loop. The loop also ends on WM_QUIT
// or a GetMessage error, and Closing is set in every case.
void Win32Ui::waitForClose(bool closeAtOnce) {
  if (!dialog_) {
    installerState.runState = Closing;
    return;
  }
  setInstallCaption(loadMessage(MsgClose));
  // A fatal stop can come while extraction has Install disabled: Close must work.
  HWND close = GetDlgItem(dialog_, IDOK);
  EnableWindow(close, TRUE);
  ShowWindow(dialog_, SW_SHOWNORMAL);
  // With lParam TRUE, wParam names the control to focus, which also makes Close the default
  // button.
  SendMessageA(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(close), TRUE);
  // closeAtOnce presses Close at once, as if the user had clicked it.
  if (closeAtOnce) SendMessageA(dialog_, WM_COMMAND, IDOK, 0);
  while (installerState.runState != Closing) {
    MSG msg;
    if (GetMessageA(&msg, nullptr, 0, 0) <= 0) break;
    if (!IsDialogMessageA(dialog_, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  installerState.runState = Closing;
}
