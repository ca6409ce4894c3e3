/*
 * Translates a dialog when it initializes: its title and each child control's text are looked up
 * under the dialog's name, and the dialog and its children are rescaled when the block holds a
 * size entry for it. A right-to-left translation mirrors the layout.
 */
#include <cstdlib>

#include "platform/format_text.h"
#include "ui/localization.h"
#include "ui/win32/win32_ui.h"

namespace {
int readPercent(const char*& p) {
  int value = 0;
  while (*p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
  return value;
}

void localizeDialog(HWND dialog, const char* dialogName) {
  char size[512];
  // The size entry has an empty English text; "120*110" gives 120 % width and 110 % height, and an
  // entry without "*", or none, keeps both at 100 %.
  localize('$', dialogName, "", size, sizeof size);
  int xPercent = 100, yPercent = 100;
  for (const char* star = size; *star; star++) {
    if (*star != '*') continue;
    const char* p = size;
    xPercent = readPercent(p);
    p = star + 1;
    yPercent = readPercent(p);
    break;
  }
  bool rescale = xPercent != 100 || yPercent != 100;
  RECT w, c;
  GetWindowRect(dialog, &w);
  GetClientRect(dialog, &c);
  // The extra size of the window over its client area; children are placed from the window corner
  // less half the frame width, and less the frame height minus one dialog border.
  int frameWidth = (w.right - w.left + 1) - c.right;
  int frameHeight = (w.bottom - w.top + 1) - c.bottom;
  if (rescale)
    SetWindowPos(dialog, nullptr, 0, 0, c.right * xPercent / 100 + frameWidth, c.bottom * yPercent / 100 + frameHeight,
                 SWP_NOMOVE | SWP_NOZORDER);
  char text[1024];
  GetWindowTextA(dialog, text, sizeof text);
  localize('$', dialogName, text, text, sizeof text);
  SetWindowTextA(dialog, text);
  frameHeight -= GetSystemMetrics(SM_CYDLGFRAME);

  HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  // At most 512 children are visited; the walk also stops if it comes back to the first.
  for (int i = 0; child && i < 512; i++) {
    if (GetWindowTextA(child, text, sizeof text) > 0) {
      localize('$', dialogName, text, text, sizeof text);
      SetWindowTextA(child, text);
    }
    if (rescale) {
      RECT r;
      GetWindowRect(child, &r);
      SetWindowPos(child, nullptr, (r.left - w.left - frameWidth / 2) * xPercent / 100,
                   (r.top - w.top - frameHeight) * yPercent / 100, (r.right - r.left + 1) * xPercent / 100,
                   (r.bottom - r.top + 1) * yPercent / 100, SWP_NOZORDER);
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}
}  // namespace

void dialogHook(HWND dialog, UINT message, const char* dialogName) {
  if (message == WM_SETFONT && localization.rightToLeft)
    SetWindowLongA(dialog, GWL_EXSTYLE, GetWindowLongA(dialog, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
  else if (message == WM_INITDIALOG)
    localizeDialog(dialog, dialogName);
}
