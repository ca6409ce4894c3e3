#pragma once
#include <cstdint>
#include <string>

// The files one run of `kivpack a` writes: the archive (or its volumes) and the temporary files
// beside it. Packing a folder that holds the archive must not take the previous archive, a
// volume of the same set or a temporary file in; they are recognised by their folder and name.
class OwnOutputs {
 public:
  OwnOutputs() = default;
  // `target`: the archive's file name as volumeFileName takes it; `volumes`: a multi-volume set.
  OwnOutputs(const std::string& target, bool volumes);
  // Whether `name` in the folder with this identity (PathInfo's volumeId and fileId) is one of them.
  bool matches(uint64_t folderVolumeId, uint64_t folderFileId, const std::string& name) const;
  // Whether the file at `path` is one of them.
  bool matchesPath(const std::string& path) const;

 private:
  bool known_ = false;
  uint64_t volumeId_ = 0, fileId_ = 0;
  std::string target_, targetName_;
  bool volumes_ = false;
};

// The folder part of a path ("." when there is none) and the name after it.
void splitPath(const std::string& path, std::string& folder, std::string& name);
