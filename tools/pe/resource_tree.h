#pragma once
// The resources of a Windows image, as the three-level directory of its resource section
// (type, name, language) stores them: read into a flat list and written back at a given address.
#include <cstdint>
#include <string>
#include <vector>

// A resource type, name or language: a number, or a name when `text` is not empty.
struct ResourceName {
  uint16_t id = 0;
  std::u16string text;

  static ResourceName number(uint16_t id) { return ResourceName{id, {}}; }
  bool named() const { return !text.empty(); }
  bool operator==(const ResourceName& o) const { return id == o.id && text == o.text; }
  bool operator!=(const ResourceName& o) const { return !(*this == o); }
};

// Resource types the tools handle.
enum ResourceType : uint16_t { ResourceIcon = 3, ResourceGroupIcon = 14, ResourceVersion = 16, ResourceManifest = 24 };

struct Resource {
  ResourceName type, name, language;
  uint32_t codePage = 0;
  std::vector<uint8_t> data;
};

// Reads the directory whose root is at the start of `tree`, mapped at `treeRva`; the data the
// entries point at must lie inside `tree`. False with `error` set on a damaged directory.
bool parseResources(const std::vector<uint8_t>& tree, uint32_t treeRva, std::vector<Resource>& resources,
                    std::string& error);

// The directory and data of `resources` for a section mapped at `treeRva`: the directory tables
// (named entries first, in code-unit order, then numbered ones in ascending order), the data
// entries, the names, then each resource's data on an 8-byte boundary. False when two resources
// share a type, name and language.
bool serializeResources(const std::vector<Resource>& resources, uint32_t treeRva, std::vector<uint8_t>& out,
                        std::string& error);
