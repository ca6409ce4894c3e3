#include "module_image.h"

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
