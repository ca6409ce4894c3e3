/*
 * Turns backslashes in archive names into slashes for local paths.
 */
#include <algorithm>

#include "name_encoding.h"

std::string localSeparators(const std::string& archiveName) {
  std::string out = archiveName;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}
