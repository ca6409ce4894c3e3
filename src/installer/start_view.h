#pragma once

// The start dialog as the installer's logic sees it; each front end (Win32 dialog, console)
// implements it. Control ids are those of the dialog template.
enum StartControl : int { CtlInstall = 1, CtlCancel = 2, CtlDestination = 101, CtlBrowse = 102 };

class StartView {
 public:
  virtual ~StartView() = default;
  virtual void setTitle(const char* title) = 0;
  virtual void setDestination(const char* path) = 0;
  virtual void addDestinationChoice(const char* path) = 0;
  virtual void readDestination(char* out, int outBytes) = 0;
  // Shows a text (HTML or plain) in the text area.
  virtual void showText(const char* text) = 0;
  virtual void clearTextArea() = 0;
  // Gives the text area the keyboard focus without selecting its text.
  virtual void focusTextArea() {}
  virtual void enableControl(int id, bool enable) = 0;
  virtual void setInstallCaption(const char* caption) = 0;
  // The license dialog with the given title (empty: the template's) and text; true for Accept.
  virtual bool showLicense(const char* title, const char* text) = 0;
  // A Yes/No question box owned by the dialog; true for Yes.
  virtual bool askYesNo(const char* question, const char* title) = 0;
  // A message box with the exclamation icon, caption "Error".
  virtual void showWarning(const char* text) = 0;
  virtual void endDialog(int result) = 0;
  // Hidden while a launched program is waited for.
  virtual bool isVisible() = 0;
  virtual void setVisible(bool visible) = 0;
};
