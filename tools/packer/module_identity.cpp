/*
 * Rewrites the resource section of a Windows module image held in a string, swapping in a new icon
 * and version resource. setModuleIdentity copies the bytes into a vector and reads every resource
 * with readImageResources. replaceIcon and replaceVersion edit that list, writeImageResources
 * writes it back, and the rewritten resource bytes are then scanned for module markers. The
 * caller's string is replaced only after every step succeeds, so on any failure it keeps its old
 * bytes.
 */
#include "module_identity.h"

#include <algorithm>
#include <set>

#include "image_resources.h"
#include "module_markers.h"
#include "resources/resource_ids.h"

namespace {

bool isNumbered(const Resource& r, uint16_t type) { return r.type == ResourceName::number(type) && !r.name.named(); }

// An old image is dropped only when no other group (another name, or the same name in another
// language) lists it. The new images take the lowest icon numbers not held by a kept image.
// Example: the old group lists {1, 2}, another group also shows 2, and image 3 belongs to neither;
// 1 is dropped, taken is {2, 3}, and a three-image icon gets numbers 1, 4 and 5.
bool replaceIcon(std::vector<Resource>& resources, const std::vector<IconImage>& icon, std::string& error) {
  auto group = std::find_if(resources.begin(), resources.end(), [](const Resource& r) {
    return r.type == ResourceName::number(ResourceGroupIcon) && r.name == ResourceName::number(IDI_MODULE);
  });
  if (group == resources.end())
    return error = "the module has no icon group " + std::to_string(IDI_MODULE) + " to replace (a module of another build?)", false;
  Resource groupResource = *group;
  std::vector<uint16_t> old = iconGroupIds(groupResource.data);
  std::set<uint16_t> stillUsed;  // images another group shows too stay
  for (const Resource& r : resources)
    if (r.type == ResourceName::number(ResourceGroupIcon) && !(r.name == groupResource.name && r.language == groupResource.language))
      for (uint16_t id : iconGroupIds(r.data)) stillUsed.insert(id);
  std::vector<Resource> kept;
  std::set<uint16_t> taken;
  for (Resource& r : resources) {
    bool oldImage = isNumbered(r, ResourceIcon) && std::count(old.begin(), old.end(), r.name.id) && !stillUsed.count(r.name.id);
    if (oldImage) continue;
    if (isNumbered(r, ResourceIcon)) taken.insert(r.name.id);
    kept.push_back(std::move(r));
  }
  std::vector<uint16_t> ids;
  for (uint32_t id = 1; id <= 0xFFFF && ids.size() < icon.size(); id++)
    if (!taken.count(uint16_t(id))) ids.push_back(uint16_t(id));
  if (ids.size() < icon.size()) return error = "no free numbers for the icon's images", false;
  for (size_t i = 0; i < icon.size(); i++) {
    Resource image;
    image.type = ResourceName::number(ResourceIcon);
    image.name = ResourceName::number(ids[i]);
    image.language = groupResource.language;
    image.codePage = groupResource.codePage;
    image.data = icon[i].data;
    kept.push_back(std::move(image));
  }
  // Every kept entry with the group's type, name and language gets new group data pointing at the
  // numbers chosen above.
  for (Resource& r : kept)
    if (r.type == groupResource.type && r.name == groupResource.name && r.language == groupResource.language)
      r.data = iconGroupResource(icon, ids);
  resources = std::move(kept);
  return true;
}

// Drops version resources of every name and language, so the new one is the only version resource
// left.
void replaceVersion(std::vector<Resource>& resources, const VersionInfo& info) {
  resources.erase(std::remove_if(resources.begin(), resources.end(),
                                 [](const Resource& r) { return r.type == ResourceName::number(ResourceVersion); }),
                  resources.end());
  Resource version;
  version.type = ResourceName::number(ResourceVersion);
  version.name = ResourceName::number(1);
  version.language = ResourceName::number(info.language);
  buildVersionResource(info, version.data);
  resources.push_back(std::move(version));
}

}  // namespace

bool setModuleIdentity(std::string& bytes, const ModuleIdentity& identity, std::string& error) {
  std::vector<uint8_t> image(bytes.begin(), bytes.end());
  std::vector<Resource> resources;
  if (!readImageResources(image, resources, error)) return false;
  if (!identity.icon.empty() && !replaceIcon(resources, identity.icon, error)) return false;
  if (identity.version) replaceVersion(resources, *identity.version);
  size_t at = 0, size = 0;
  if (!writeImageResources(image, resources, error, &at, &size)) return false;
  // Only the rewritten resource bytes, located through `at` and `size`, are checked.
  if (holdsModuleMarkers(image.data() + at, image.data() + at + size))
    return error = "the icon or the version information holds bytes the installer would take for the start of its "
                   "archive or of its texts",
           false;
  bytes.assign(image.begin(), image.end());
  return true;
}
