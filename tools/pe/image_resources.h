#pragma once
// The resource section of a Windows image, read and replaced as a whole.
#include <cstdint>
#include <string>
#include <vector>

#include "resource_tree.h"

// The image's resources (none when it has no resource directory).
bool readImageResources(const std::vector<uint8_t>& image, std::vector<Resource>& resources, std::string& error);

// Writes `resources` as the image's resource section at its own address, which then grows or
// shrinks. The section must hold the resource directory from its start; sections after it may
// only be the base relocations, which hold no address of their own and move up with the image
// (their directory follows). Sizes, the directory entries and the checksum follow; a certificate
// table after the sections, which no longer matches the image, is dropped, and other bytes after
// the sections are kept after them. `sectionAt` and `sectionSize` (either may be null) receive the
// file range of the new section.
bool writeImageResources(std::vector<uint8_t>& image, const std::vector<Resource>& resources, std::string& error,
                         size_t* sectionAt = nullptr, size_t* sectionSize = nullptr);
