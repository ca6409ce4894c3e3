/*
 * Reads the few header fields the packer needs from a module image and edits the rights a Windows
 * module requests. inspectModuleImage walks the PE headers with bounds checks and stops at the
 * first thing that does not fit, returning whatever it has filled in so far. setModuleRights edits
 * two resources, the rights record and the manifest, and writes them back through the resource
 * directory.
 */
#include "module_image.h"

#include <cstring>

#include "image_resources.h"
#include "resources/module_rights.h"

namespace {
// Little-endian value of `bytes` bytes starting at `at`; the caller checks the range.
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
  // Data directories start 96 bytes into a PE32 optional header (magic 0x10B) and 112 bytes into a
  // PE32+ header (0x20B). Any other magic leaves 0 and ends the inspection.
  size_t directories = magic == 0x20B ? optional + 112 : magic == 0x10B ? optional + 96 : 0;
  if (!directories || directories < 4 || b.size() < directories + 5 * 8) return image;
  uint32_t count = readLe(b, directories - 4, 4);  // NumberOfRvaAndSizes
  if (count < 5) return image;
  image.certificateOffset = readLe(b, directories + 4 * 8, 4);
  image.certificateSize = readLe(b, directories + 4 * 8 + 4, 4);
  if (!image.certificateSize) image.certificateOffset = 0;
  return image;
}

bool setModuleRights(std::string& bytes, char mode, std::string& error) {
  // Through the resource directory: the module's code holds the record's tag too, to check it.
  std::vector<uint8_t> image(bytes.begin(), bytes.end());
  std::vector<Resource> resources;
  if (!readImageResources(image, resources, error)) return false;
  const std::u16string recordName(kRightsResource, kRightsResource + sizeof kRightsResource - 1);
  Resource* record = nullptr;
  Resource* manifest = nullptr;
  for (Resource& r : resources) {
    if (r.type == ResourceName::number(10) && r.name.text == recordName) record = &r;  // raw data
    if (r.type == ResourceName::number(ResourceManifest) && r.name == ResourceName::number(1)) manifest = &r;
  }
  std::string recordText = record ? std::string(record->data.begin(), record->data.end()) : "";
  if (recordText.size() <= size_t(kRightsTagLength) || recordText.compare(0, kRightsTagLength, kRightsTag) != 0)
    return error = "the module has no rights record, so its rights cannot be set (a module of another build?)", false;
  std::string text = manifest ? std::string(manifest->data.begin(), manifest->data.end()) : "";
  const std::string invoker = kLevelAsInvoker, administrator = kLevelAdministrator;
  size_t level = text.find(invoker);
  if (level == std::string::npos) level = text.find(administrator);
  if (level == std::string::npos) return error = "the module's manifest has no execution level that can be set", false;
  // The found level is overwritten with the text for the chosen mode; any mode other than
  // RightsAdmin gets the invoker level.
  text.replace(level, invoker.size(), mode == RightsAdmin ? administrator : invoker);
  manifest->data.assign(text.begin(), text.end());
  // The mode letter goes in the byte right after the tag; the length check above makes sure that
  // byte exists.
  record->data[kRightsTagLength] = uint8_t(mode);
  if (!writeImageResources(image, resources, error)) return false;
  bytes.assign(image.begin(), image.end());
  return true;
}
