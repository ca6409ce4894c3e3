#pragma once

// The rights an installer asks for, set by the packer in its copy of the module.
//
// The module holds a raw-data resource named "RIGHTS": the tag below and one mode letter. The
// packer sets the letter, and for administrator rights up front the manifest's requested
// execution level, through the module's resource directory.

constexpr char kRightsResource[] = "RIGHTS";
constexpr char kRightsTag[] = "KivRights:";  // then the mode letter
constexpr int kRightsTagLength = sizeof kRightsTag - 1;

enum RightsMode : char {
  RightsOnDemand = 'E',  // as invoked; starts itself again with administrator rights when needed
  RightsUser = 'U',      // as invoked, never asks for more
  RightsAdmin = 'A',     // administrator rights from the start (the manifest asks for them)
};

constexpr char kLevelAsInvoker[] = "level=\"asInvoker\"";
constexpr char kLevelAdministrator[] = "level=\"requireAdministrator\"";
