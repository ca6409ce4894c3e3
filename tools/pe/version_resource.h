#pragma once
// The version resource (RT_VERSION) of a Windows image: a VS_VERSIONINFO block with the numeric
// versions (VS_FIXEDFILEINFO), one StringFileInfo table for one language and code page, and
// VarFileInfo\Translation naming that pair.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct VersionInfo {
  uint16_t fileVersion[4] = {};     // major, minor, build, revision
  uint16_t productVersion[4] = {};
  uint32_t fileFlags = 0;  // VS_FF_ flags
  std::vector<std::pair<std::u16string, std::u16string>> strings;  // key, value, in this order
  uint16_t language = 0x0409;  // U.S. English
  uint16_t codePage = 0x04B0;  // Unicode (UTF-16)
};

// The resource's bytes; false when they would exceed the 65,535 bytes a block's length can say.
bool buildVersionResource(const VersionInfo& info, std::vector<uint8_t>& out);
