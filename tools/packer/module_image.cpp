#include "module_image.h"

#include <cstring>

#include "resources/module_rights.h"

namespace {
uint32_t readLe(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; i--) v = (v << 8) | static_cast<unsigned char>(b[at + size_t(i)]);
  return v;
}
}  // namespace

ModuleImage inspectModuleImage(const std::string& b) {
  ModuleImage image;
  if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') return image;
  size_t pe = readLe(b, 0x3C, 4);
  if (pe > b.size() || b.size() - pe < 24 + 2 || b.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return image;
  image.windows = true;
  size_t optional = pe + 24;
  uint32_t magic = readLe(b, optional, 2);
  size_t directories = magic == 0x20B ? optional + 112 : magic == 0x10B ? optional + 96 : 0;
  if (!directories || directories < 4 || b.size() < directories + 5 * 8) return image;
  uint32_t count = readLe(b, directories - 4, 4);  // NumberOfRvaAndSizes
  if (count < 5) return image;
  image.certificateOffset = readLe(b, directories + 4 * 8, 4);
  image.certificateSize = readLe(b, directories + 4 * 8 + 4, 4);
  if (!image.certificateSize) image.certificateOffset = 0;
  return image;
}

namespace {
// The one place `what` stands in `bytes`, or npos when it stands nowhere or more than once.
size_t onlyPlaceOf(const std::string& bytes, const std::string& what) {
  size_t at = bytes.find(what);
  if (at == std::string::npos || bytes.find(what, at + 1) != std::string::npos) return std::string::npos;
  return at;
}
}  // namespace

bool setModuleRights(std::string& bytes, char mode, std::string& error) {
  size_t record = onlyPlaceOf(bytes, kRightsTag);
  if (record == std::string::npos || record + kRightsTagLength >= bytes.size())
    return error = "the module has no rights record, so its rights cannot be set (a module of another build?)", false;
  const std::string invoker = kLevelAsInvoker, administrator = kLevelAdministrator;
  size_t asInvoker = onlyPlaceOf(bytes, invoker), admin = onlyPlaceOf(bytes, administrator);
  size_t level = asInvoker != std::string::npos ? asInvoker : admin;
  if (level == std::string::npos || (asInvoker != std::string::npos && admin != std::string::npos))
    return error = "the module's manifest has no execution level that can be set in place", false;
  bytes[record + kRightsTagLength] = mode;
  const std::string& wanted = mode == RightsAdmin ? administrator : invoker;
  bytes.replace(level, wanted.size(), wanted);
  return true;
}
