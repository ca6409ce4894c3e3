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
    // The picture keeps its proportions: it is fitted to the height, and a control that is wider
    // (dialog fonts differ in proportion) gets the picture's plain edge columns stretched over
    // the sides, a narrower one the middle part of it.
    SetStretchBltMode(to, HALFTONE);  // averages the source pixels: smooth at 100 % and 150 %
    SetBrushOrgEx(to, 0, 0, nullptr);
    int drawnWidth = MulDiv(info.bmWidth, height, info.bmHeight);
    if (drawnWidth >= width) {
      int sourceWidth = MulDiv(width, info.bmHeight, height);
      StretchBlt(to, 0, 0, width, height, from, (info.bmWidth - sourceWidth) / 2, 0, sourceWidth, info.bmHeight,
                 SRCCOPY);
    } else {
      int left = (width - drawnWidth) / 2;
      StretchBlt(to, left, 0, drawnWidth, height, from, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
      StretchBlt(to, 0, 0, left, height, from, 0, 0, 1, info.bmHeight, SRCCOPY);
      StretchBlt(to, left + drawnWidth, 0, width - left - drawnWidth, height, from, info.bmWidth - 1, 0, 1,
                 info.bmHeight, SRCCOPY);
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
