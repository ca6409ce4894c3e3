/*
 * Recognises the files one packing run writes, so that the scan of its inputs can leave them out.
 * The constructor splits the target into folder and name and records the folder's volume and file
 * identity once. matches compares a folder identity and a name against that record, accepting a
 * temporary name, the archive name itself or, for a volume set, a name that volumeFileName gives
 * for some volume number. matchesPath does the same for a full path by examining its folder.
 */
#include "own_outputs.h"

#include <cctype>

#include "pack_command.h"
#include "packer_fs.h"

namespace {

// "<archive name>.<8 hex digits>.kivtmp", as the temporary names of the volumes and spools.
bool isTemporaryName(const std::string& name, const std::string& targetName) {
  const std::string tail = ".kivtmp";
  // Length first: for target name "a.kiv" (5 bytes) only 21-byte names such as
  // "a.kiv.1f2e3d4c.kivtmp" can match.
  if (name.size() != targetName.size() + 1 + 8 + tail.size()) return false;
  if (name.compare(0, targetName.size(), targetName) != 0 || name[targetName.size()] != '.') return false;
  if (name.compare(name.size() - tail.size(), tail.size(), tail) != 0) return false;
  for (size_t i = targetName.size() + 1; i < targetName.size() + 9; i++)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

}  // namespace

void splitPath(const std::string& path, std::string& folder, std::string& name) {
  size_t cut = path.size();
  while (cut > 0 && !isPathSeparator(path[cut - 1])) cut--;
  name = path.substr(cut);
  // "x" gives folder "." and name "x"; "/x" keeps "/" as its folder; "dir/x" drops the separator
  // and gives "dir".
  folder = cut == 0 ? "." : cut == 1 ? path.substr(0, 1) : path.substr(0, cut - 1);
}

OwnOutputs::OwnOutputs(const std::string& target, bool volumes) : target_(target), volumes_(volumes) {
  std::string folder;
  splitPath(target, folder, targetName_);
  PathInfo info;
  std::string error;
  // A folder that does not exist yet holds nothing to leave out.
  if (!statPath(folder, info, error) || !info.isDirectory) return;
  known_ = true;
  volumeId_ = info.volumeId;
  fileId_ = info.fileId;
}

bool OwnOutputs::matches(uint64_t folderVolumeId, uint64_t folderFileId, const std::string& name) const {
  // Without a recorded folder identity nothing matches, so a target folder that did not exist
  // excludes no file.
  if (!known_ || folderVolumeId != volumeId_ || folderFileId != fileId_) return false;
  if (isTemporaryName(name, targetName_)) return true;
  if (!volumes_) return name == targetName_;
  // A volume: "<stem>.part<n><ext>" with the number that volumeFileName gives that very name.
  size_t part = name.rfind(".part");
  if (part == std::string::npos) return false;
  size_t digits = part + 5, end = digits;
  while (end < name.size() && end - digits < 9 && std::isdigit(static_cast<unsigned char>(name[end]))) end++;
  if (end == digits) return false;
  unsigned n = unsigned(std::stoul(name.substr(digits, end - digits)));
  if (n == 0) return false;
  std::string folder, volumeName;
  splitPath(volumeFileName(target_, n), folder, volumeName);
  // Building the name again and comparing it rejects look-alikes: "setup.part01.exe" and
  // "setup.part2.exe" fail, because number 2 is written as "setup.part2.kiv".
  return name == volumeName;
}

bool OwnOutputs::matchesPath(const std::string& path) const {
  std::string folder, name;
  splitPath(path, folder, name);
  PathInfo info;
  std::string error;
  return known_ && statPath(folder, info, error) && matches(info.volumeId, info.fileId, name);
}
