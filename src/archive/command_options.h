#pragma once
#include "platform/run_questions.h"
#include "platform/wide.h"

// The options of one extraction run. This module always extracts everything ("*") of one
// archive, its own file, into the current folder.
struct CommandOptions {
  char command = 'X';  // 'X' extract with paths, 'T' test (decode and check, write nothing)
  char fileMask[8] = "*";
  char archiveName[kNameBytes] = {};
  WideChar archiveNameW[kNameUnits] = {};
  char password[128] = {};  // ANSI; empty means none
  bool applySecurity = false;
  OverwritePolicy overwrite = OverwritePolicy::Ask;  // for existing files, until an answer for all
};
