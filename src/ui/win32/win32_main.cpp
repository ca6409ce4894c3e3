// The module's process entry. The module starts here directly, without the compiler's C runtime
// start-up code: it needs no argument vector, no runtime-owned heap set-up and no exit handlers,
// and the module ends the process itself.
#include <windows.h>

#include <new>

#include "installer/main_flow.h"
#include "ui/win32/win32_ui.h"

// The linker's list of static constructors: a -1 marker, the entries, then 0.
extern "C" void (*__CTOR_LIST__[])();

extern "C" __attribute__((force_align_arg_pointer)) void __stdcall moduleStart() {
  for (int i = 1; __CTOR_LIST__[i]; i++) __CTOR_LIST__[i]();
  // Built in place and never destroyed: the process ends inside runInstaller, so no exit handler
  // needs to be registered for it.
  alignas(Win32Ui) static unsigned char storage[sizeof(Win32Ui)];
  Win32Ui* ui = new (storage) Win32Ui(GetModuleHandleA(nullptr));
  runInstaller(GetCommandLineA(), *ui);
}
