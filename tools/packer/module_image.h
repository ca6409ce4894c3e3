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

// Sets the rights a Windows installer asks for (a RightsMode letter) in the module's bytes: the
// mode in its rights record and, for administrator rights up front, the manifest's requested
// level, written through its resource directory. False with `error` set when the module has no
// such record or manifest level (a module of another build).
bool setModuleRights(std::string& bytes, char mode, std::string& error);
