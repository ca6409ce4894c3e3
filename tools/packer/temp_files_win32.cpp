#include <windows.h>

#include <atomic>
#include <mutex>

#include "temp_files.h"
#include "temp_files_internal.h"
#include "name_encoding.h"

namespace {

std::atomic<bool> renaming{false};

// Runs on a thread of its own. Output files are opened with FILE_SHARE_DELETE, so a file still
// open is deleted when the process ends and closes it.
BOOL WINAPI removeTempFilesAndExit(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  while (renaming.load()) Sleep(10);
  for (TempFileNode* n = firstTempFile(); n; n = n->next) {
    if (!n->live.load(std::memory_order_acquire)) continue;
    std::u16string wide;
    if (!utf8ToUtf16(n->path(), wide)) continue;
    std::wstring w(wide.begin(), wide.end());
    DeleteFileW(w.c_str());
  }
  ExitProcess(event == CTRL_C_EVENT ? 130 : 143);
  return TRUE;
}

}  // namespace

void installInterruptHandlers() {
  static std::once_flag once;
  std::call_once(once, [] { SetConsoleCtrlHandler(removeTempFilesAndExit, TRUE); });
}

InterruptsHeld::InterruptsHeld() { renaming.store(true); }
InterruptsHeld::~InterruptsHeld() { renaming.store(false); }
