#include <windows.h>

#include "installer/main_flow.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  runInstaller(GetCommandLineA());
}
