#pragma once
#include <filesystem>
#include <string>

#include "test_support.h"

// Names as the program keeps them ('\' between parts) below a temporary folder, and the same
// names as std::filesystem sees them.
inline std::string inTemp(const TempDir& dir, const std::string& relative) { return dir.path() + "\\" + relative; }

inline std::filesystem::path onDisk(const std::string& name) {
#ifdef _WIN32
  return std::filesystem::u8path(name);
#else
  std::string native = name;
  for (char& c : native)
    if (c == '\\') c = '/';
  return std::filesystem::path(native);
#endif
}

inline bool existsOnDisk(const std::string& name) {
  std::error_code ec;
  return std::filesystem::exists(onDisk(name), ec);
}
