#include "ui/win32/dialog_picture.h"

#include "resources/resource_ids.h"

namespace {
const char kScaledProperty[] = "KivPicture";
}

HBITMAP loadDialogPicture(HINSTANCE instance) { return LoadBitmapA(instance, MAKEINTRESOURCEA(IDB_PICTURE)); }

void showDialogPicture(HWND dialog, int controlId, HBITMAP source) {
  HWND control = GetDlgItem(dialog, controlId);
  if (!control || !source) return;
  // The control's current size: the dialog lays it out for its font and scale.
  RECT place;
  GetWindowRect(control, &place);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
  int width = place.right - place.left, height = place.bottom - place.top;
  BITMAP info;
  if (width <= 0 || height <= 0 || !GetObjectA(source, sizeof info, &info)) return;

  HDC screen = GetDC(nullptr);
  HDC from = CreateCompatibleDC(screen);
  HDC to = CreateCompatibleDC(screen);
  HBITMAP scaled = CreateCompatibleBitmap(screen, width, height);
  if (from && to && scaled) {
    HGDIOBJ oldFrom = SelectObject(from, source);
    HGDIOBJ oldTo = SelectObject(to, scaled);
    if (width == info.bmWidth && height == info.bmHeight) {
      BitBlt(to, 0, 0, width, height, from, 0, 0, SRCCOPY);
    } else {
      // HALFTONE averages the source pixels, so edges stay smooth at 100 % and 150 %.
      SetStretchBltMode(to, HALFTONE);
      SetBrushOrgEx(to, 0, 0, nullptr);
      StretchBlt(to, 0, 0, width, height, from, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    }
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
  }
  if (from) DeleteDC(from);
  if (to) DeleteDC(to);
  ReleaseDC(nullptr, screen);
  if (!scaled) return;
  SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(scaled));
  SetWindowPos(control, nullptr, place.left, place.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  if (HBITMAP old = static_cast<HBITMAP>(GetPropA(control, kScaledProperty))) DeleteObject(old);
  SetPropA(control, kScaledProperty, scaled);
}

void releaseDialogPicture(HWND dialog, int controlId) {
  HWND control = GetDlgItem(dialog, controlId);
  if (!control) return;
  if (HBITMAP scaled = static_cast<HBITMAP>(RemovePropA(control, kScaledProperty))) {
    SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, 0);
    DeleteObject(scaled);
  }
}
