/*
 * Answers the archive code's password and next-volume questions through the user interface; a
 * password typed once is kept in storedPassword, so later calls hand it out without asking while
 * it is not empty.
 */
#include "archive/archive_prompts.h"

#include <cstring>

#include "installer/errors.h"
#include "installer/installer_state.h"
#include "ui/user_interface.h"

bool promptPassword(const char* shownName, char* out, int outSize) {
  if (outSize <= 0) return false;
  if (!storedPassword[0]) {
    char typed[sizeof storedPassword] = {};
    bool ok = userInterface().passwordPrompt(shownName, typed, sizeof typed);
    typed[sizeof typed - 1] = 0;
    // The typed copy is wiped as soon as it is stored; a cancel still leaves storedPassword
    // holding whatever was typed.
    std::memcpy(storedPassword, typed, sizeof typed);
    std::memset(typed, 0, sizeof typed);
    if (!ok) {
      out[0] = 0;
      installerState.runState = CancelRequested;
      return false;
    }
  }
  size_t length = std::strlen(storedPassword);
  // The copy is cut to outSize - 1 bytes; with outSize 4 and a stored 6-character password, the
  // first 3 are handed out.
  if (length > size_t(outSize) - 1) length = size_t(outSize) - 1;
  std::memcpy(out, storedPassword, length);
  out[length] = 0;
  return length > 0;
}

bool promptNextVolume(char* volumeName, int nameBytes) {
  if (silentRun()) return false;  // unattended: a volume not found by its name is absent
  bool ok = userInterface().nextVolumePrompt(volumeName, nameBytes);
  if (nameBytes > 0) volumeName[nameBytes - 1] = 0;
  return ok;
}
