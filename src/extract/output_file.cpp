#include "platform/format_text.h"
#include "extract/output_file.h"

#include <cstdio>
#include <cstring>

#include "installer/errors.h"
#include "installer/installer_state.h"
#include "platform/crc32.h"
#include "ui/user_interface.h"

namespace {
const WideChar* wideOrNull(const WideChar* w) { return w && w[0] ? w : nullptr; }

// Folders already cleared of leftover temporary files in this run, by the CRC of their name; the
// last ones are enough, as an archive holds the files of a folder together.
uint32_t sweptFolders[256];
int sweptCount = 0;

void removeLeftoversOnce(const char* name, const WideChar* nameW) {
  uint32_t key = crc32Of(name, size_t(nameStart(name) - name));
  int known = sweptCount < 256 ? sweptCount : 256;
  for (int i = 0; i < known; i++)
    if (sweptFolders[i] == key) return;
  sweptFolders[sweptCount++ % 256] = key;
  removeStagedLeftovers(name, nameW);
}

// Puts `typed` in place of `name`: only the name part when it has no folder of its own.
void applyNewName(char* name, const char* typed) {
  char result[kNameBytes];
  if (nameStart(typed) == typed) {
    size_t folder = size_t(nameStart(name) - name);
    if (folder + std::strlen(typed) >= sizeof result) return;  // would not fit: keep the name
    std::memcpy(result, name, folder);
    std::strcpy(result + folder, typed);
  } else {
    formatText(result, int(sizeof result), "%s", typed);
  }
  std::strcpy(name, result);
}
}  // namespace

char askReplace(const char* name, char* newName, uint32_t size, uint32_t dosTime) {
  for (;;) {
    int result;
    if (installerState.overwriteAll)
      result = 1;
    else if (installerState.skipAll)
      result = 2;
    else if (silentRun())
      result = 1;  // unattended: the prompt's default button, so that the installation is complete
    else
      result = userInterface().replacePrompt(name, size, dosTime);
    switch (result) {
      // The existing file keeps its attributes until the new one is complete and replaces it
      // (StagedFile::commit clears them there when they stand in the way).
      case 1:
        return 'Y';
      case 3:
        installerState.overwriteAll = true;
        return 'Y';
      case 4:
        formatText(newName, int(kNameBytes), "%s", name);
        if (userInterface().renamePrompt(newName, kNameBytes)) {
          newName[kNameBytes - 1] = 0;
          if (newName[0]) return 'R';
        }
        continue;  // a cancelled rename goes back to the replace question
      case 5:
        installerState.runState = CancelRequested;
        return 'C';
      case 6:
        installerState.skipAll = true;
        return 'N';
      default:  // No, or a prompt that could not be shown: keep the existing file
        return 'N';
    }
  }
}

void forgetSweptFolders() { sweptCount = 0; }

bool createOutput(StagedFile* file, char* name, WideChar* nameW, uint32_t dosTime, uint64_t size, bool& refused) {
  refused = false;
  bool shortNameChecked = false;
  while (pathExists(name, wideOrNull(nameW))) {
    if (!shortNameChecked) {
      shortNameChecked = true;
      if (freeShortName(name, wideOrNull(nameW))) continue;
    }
    char typed[kNameBytes];
    char answer = askReplace(name, typed, uint32_t(size), dosTime);
    if (answer == 'Y') break;
    if (answer == 'N') {
      refused = true;
      return false;
    }
    if (answer == 'C') fatalExit(ExitCancelled);
    applyNewName(name, typed);
    if (nameW) nameW[0] = 0;
  }
  if (!file) {
    clearAttributes(name, wideOrNull(nameW));
    makeFolderPath(name, wideOrNull(nameW), true);
    return deleteFileByName(name, wideOrNull(nameW));
  }
  if (isFolderAttr(getAttributes(name, wideOrNull(nameW)))) return false;  // a folder is never replaced
  removeLeftoversOnce(name, wideOrNull(nameW));
  if (file->createFor(name, wideOrNull(nameW))) return true;
  makeFolderPath(name, wideOrNull(nameW), true);
  return file->createFor(name, wideOrNull(nameW));
}

bool freeShortName(const char* name, const WideChar* nameW) {
  FoundFile found;
  if (!findSingle(name, nameW, found)) return false;
  if (found.isFolder) return false;  // folders are never renamed
  const char* longPart = nameStart(found.name);
  if (!longPart[0] || !found.shortName[0]) return false;
  if (compareNoCase(longPart, found.shortName) == 0) return false;
  if (compareNoCase(nameStart(name), found.shortName) != 0) return false;

  size_t folder = size_t(nameStart(name) - name);
  if (folder + std::strlen(longPart) + 16 >= size_t(kNameBytes)) return false;
  char temp[kNameBytes];
  std::memcpy(temp, name, folder);
  for (int n = 0;; n += 123) {
    formatText(temp + folder, int(sizeof temp - folder), "rtmp%d", n);
    if (!pathExists(temp, nullptr)) break;
    if (n >= 10000) return false;
  }
  char longPath[kNameBytes];
  std::memcpy(longPath, name, folder);
  std::strcpy(longPath + folder, longPart);
  if (!renamePath(longPath, temp)) return false;
  DiskFile placeholder;
  bool created = false;
  if (!pathExists(name, nullptr)) created = placeholder.createFile(name, nullptr);
  renamePath(temp, longPath);
  if (created) {
    placeholder.closeFile();
    placeholder.removeFile();
  }
  return true;
}
