#pragma once
#include <windows.h>

struct RichDocument;

// The HTML document (UTF-8) formatted in a new read-only rich edit control filling `parent`,
// with its links clickable. Returns the control's collected links (the caller deletes them
// with the control), or none when the control cannot be made.
RichDocument* createRichHtml(HWND parent, const char* document);

// For a WM_NOTIFY of the control: a click on a link opens its target in the default program when
// it is a web or mail address. True when the notification was a link's.
bool handleRichLink(const RichDocument& links, LPARAM notification);
