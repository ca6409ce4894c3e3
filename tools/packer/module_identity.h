#pragma once
// The publisher's icon and version information on an installer: written into the resources of
// the installer's copy of the Windows module.
#include <optional>
#include <string>
#include <vector>

#include "icon_file.h"
#include "version_resource.h"

struct ModuleIdentity {
  std::vector<IconImage> icon;  // replaces the module's icon group when not empty
  std::optional<VersionInfo> version;  // replaces any version resource
};

// Rewrites the resource section of the module in `bytes`. The icon's images replace those of the
// module's icon group (IDI_MODULE), in its language; the version resource is stored as number 1
// in the version's language. False with `error` set when the module has no such icon group, its
// resources cannot be rewritten, or the new resources hold bytes the installer would take for its
// archive or its texts.
bool setModuleIdentity(std::string& bytes, const ModuleIdentity& identity, std::string& error);
