#pragma once
#include <windows.h>

struct IWebBrowser2;
struct RichDocument;
class BrowserSite;

// A text shown as HTML over a dialog's text control: the system's web browser control hosted in
// a window of its own, or, where there is no browser, the HTML formatted in a rich edit control,
// or at last the text with its tags stripped in the dialog's own control. Zero-initialised.
struct HtmlView {
  HINSTANCE instance;
  HWND viewWindow;
  BrowserSite* site;
  IWebBrowser2* browser;
  const char* sourceText;  // not owned; only used while showText runs
  bool oleReady;           // OleInitialize was called for this view
  bool loaded;             // the text is shown by the viewer window
  RichDocument* richText;  // the rich edit fallback's links, while it is shown
};

// Shows `text` over `targetControl` (hidden while the view shows the text).
void showText(HtmlView& view, HINSTANCE instance, HWND targetControl, const char* text);
// Destroys the viewer window if there is one; the caller shows its control again.
void closeView(HtmlView& view);
// The end of the view: its window closed, OLE released.
void destroyView(HtmlView& view);
