#include "platform/format_text.h"
#include "extract/output_file.h"

#include <cstdio>
#include <cstring>

#include "platform/crc32.h"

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

char askReplace(const char* name, char* newName, uint64_t size, uint32_t dosTime, ReplaceRules& rules) {
  for (;;) {
    if (rules.policy == OverwritePolicy::ReplaceAll) return 'Y';
    if (rules.policy == OverwritePolicy::KeepAll || !rules.questions) return 'N';
    switch (rules.questions->askReplace(name, size, dosTime)) {
      // The existing file keeps its attributes until the new one is complete and replaces it
      // (StagedFile::commit clears them there when they stand in the way).
      case ReplaceAnswer::Replace:
        return 'Y';
      case ReplaceAnswer::ReplaceAll:
        rules.policy = OverwritePolicy::ReplaceAll;
        return 'Y';
      case ReplaceAnswer::Rename:
        formatText(newName, int(kNameBytes), "%s", name);
        if (rules.questions->askNewName(newName, kNameBytes)) {
          newName[kNameBytes - 1] = 0;
          if (newName[0]) return 'R';
        }
        continue;  // a cancelled rename goes back to the replace question
      case ReplaceAnswer::Cancel:
        return 'C';
      case ReplaceAnswer::KeepAll:
        rules.policy = OverwritePolicy::KeepAll;
        return 'N';
      case ReplaceAnswer::Keep:
        return 'N';
    }
    return 'N';
  }
}

void forgetSweptFolders() { sweptCount = 0; }

OutputOutcome createOutput(StagedFile* file, char* name, WideChar* nameW, uint32_t dosTime, uint64_t size,
                           ReplaceRules& rules) {
  bool shortNameChecked = false;
  while (pathExists(name, wideOrNull(nameW))) {
    if (!shortNameChecked) {
      shortNameChecked = true;
      if (freeShortName(name, wideOrNull(nameW))) continue;
    }
    char typed[kNameBytes];
    char answer = askReplace(name, typed, size, dosTime, rules);
    if (answer == 'Y') break;
    if (answer == 'N') return OutputOutcome::Kept;
    if (answer == 'C') return OutputOutcome::Cancelled;
    applyNewName(name, typed);
    if (nameW) nameW[0] = 0;
  }
  if (!file) {
    clearAttributes(name, wideOrNull(nameW));
    makeFolderPath(name, wideOrNull(nameW), true);
    return deleteFileByName(name, wideOrNull(nameW)) ? OutputOutcome::Created : OutputOutcome::Failed;
  }
  // A folder is never replaced.
  if (isFolderAttr(getAttributes(name, wideOrNull(nameW)))) return OutputOutcome::Failed;
  removeLeftoversOnce(name, wideOrNull(nameW));
  if (file->createFor(name, wideOrNull(nameW))) return OutputOutcome::Created;
  makeFolderPath(name, wideOrNull(nameW), true);
  return file->createFor(name, wideOrNull(nameW)) ? OutputOutcome::Created : OutputOutcome::Failed;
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
