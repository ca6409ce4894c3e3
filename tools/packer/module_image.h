#pragma once
#include <cstdint>
#include <string>

// What the packer needs to know of an installer module's executable image.
struct ModuleImage {
  bool windows = false;        // a PE image (kivsfx.exe); otherwise the Linux module
  uint32_t certificateOffset = 0;  // file offset of the certificate table (data directory 4); 0 when unsigned
  uint32_t certificateSize = 0;
};

ModuleImage inspectModuleImage(const std::string& bytes);
