/*
 * Copies the command-line password into the core's fixed password field only when it converts to
 * ANSI and fits with its terminator. It then zeroes the converted copy either way. Each failure is
 * reported on standard error and gives false.
 */
#include <algorithm>
#include <cstring>
#include <iostream>

#include "core_names.h"

bool copyCorePassword(const std::string& password, CommandOptions& options) {
  std::string ansi;
  bool converted = toCorePassword(password, ansi);
  bool fits = ansi.size() < sizeof options.password;
  if (converted && fits) std::memcpy(options.password, ansi.c_str(), ansi.size() + 1);
  std::fill(ansi.begin(), ansi.end(), '\0');
  if (!converted)
    std::cerr << "kivpack: the password has characters outside this system's ANSI code page\n";
  else if (!fits)
    std::cerr << "kivpack: the password is too long (at most " << sizeof options.password - 1 << " bytes)\n";
  return converted && fits;
}
