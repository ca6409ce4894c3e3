#pragma once
#include <windows.h>

// The picture beside the start and license dialogs. The stored bitmap is drawn for 200 % scale; each
// dialog gets a copy scaled smoothly to the picture control's current size, made again when the
// dialog moves to a monitor with another scale.
HBITMAP loadDialogPicture(HINSTANCE instance);
void showDialogPicture(HWND dialog, int controlId, HBITMAP source);
// Frees the scaled copy (at WM_DESTROY of the dialog).
void releaseDialogPicture(HWND dialog, int controlId);
