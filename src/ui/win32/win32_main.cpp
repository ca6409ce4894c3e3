#include <windows.h>

#include "installer/main_flow.h"
#include "ui/win32/win32_ui.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  static Win32Ui ui(instance);
  runInstaller(GetCommandLineA(), ui);
}
