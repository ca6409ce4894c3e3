#pragma once
#include <string>

#include "version_resource.h"

// The version information of -version: "Key=value;Key=value;..." with the keys Windows shows
// (CompanyName, FileDescription, FileVersion, ProductName, ProductVersion, LegalCopyright, ...).
// FileVersion is required and must be four numbers 0..65535 ("1.2.3.4"): it gives the numeric
// file version, and the numeric product version unless ProductVersion is four numbers itself.
// False with `error` set on an unknown or repeated key, a piece without "=", text that is not
// UTF-8, or a missing or malformed FileVersion.
bool parseVersionText(const std::string& text, VersionInfo& info, std::string& error);
