#pragma once
#include <windows.h>

#include "installer/main_flow.h"
#include "installer/start_view.h"
#include "ui/user_interface.h"

// Every dialog procedure hands each message to this first: layout direction at WM_SETFONT,
// translated texts and sizes at WM_INITDIALOG.
void dialogHook(HWND dialog, UINT message, const char* dialogName);

// The Windows front end: the start dialog and the prompts from the module's dialog templates.
// When no window can be made at all (no desktop), the same steps run without one.
class Win32Ui : public UserInterface, public StartView, public FrontEnd {
 public:
  explicit Win32Ui(HINSTANCE instance) : instance_(instance) {}

  // UserInterface
  void appendLine(const char* text, bool isError) override;
  bool messageBox(const char* text, const char* caption, MessageBoxKind kind, MessageBoxIcon icon) override;
  void setProgress(int64_t position, int64_t total) override;
  void pumpOneMessage() override;
  int replacePrompt(const char* name, uint32_t newSize, uint32_t newDosTime) override;
  bool renamePrompt(char* name, int nameBytes) override;
  bool passwordPrompt(const char* shownName, char* out, int outBytes) override;
  bool nextVolumePrompt(char* volumeName, int nameBytes) override;

  // StartView
  void setTitle(const char* title) override;
  void setDestination(const char* path) override;
  void addDestinationChoice(const char* path) override;
  void readDestination(char* out, int outBytes) override;
  void showText(const char* text) override;
  void clearTextArea() override;
  void focusTextArea() override;
  void enableControl(int id, bool enable) override;
  void setInstallCaption(const char* caption) override;
  bool showLicense(const char* title, const char* text) override;
  bool askYesNo(const char* question, const char* title) override;
  void showWarning(const char* text) override;
  void endDialog(int result) override;
  bool isVisible() override;
  void setVisible(bool visible) override;

  // FrontEnd
  void prepare() override;
  void runStartDialog() override;
  void release() override;
  void waitForClose(bool closeAtOnce) override;
  bool hasRtlResource() override;
  bool elevatesOnDemand() override;

  // Dialog procedures reach the object through these.
  INT_PTR onStartInit(HWND dialog);
  INT_PTR onStartCommand(int id, int notification);
  // The shield on Install follows the destination: shown when installing there asks for
  // administrator rights. Edits are checked once typing pauses.
  void onShieldTimer();
  // After a change of the monitor's scale: the picture and the text area's font are made again.
  void onStartRescaled();
  HINSTANCE instance() const { return instance_; }

  const char* pendingLicenseTitle = nullptr;
  const char* pendingLicenseText = nullptr;

 private:
  HWND textArea() const;
  void runWithoutWindow();
  void updateShield();
  HINSTANCE instance_;
  HWND dialog_ = nullptr;
  HICON icon_ = nullptr;
  HMODULE richEdit32_ = nullptr;
  HMODULE richEdit20_ = nullptr;
  bool dialogOpen_ = false;
  char destination_[1024] = "";  // used while no window exists
};
