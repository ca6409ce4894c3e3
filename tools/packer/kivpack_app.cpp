/*
 * Dispatches the command line: help and version print and return, "texts" takes the raw arguments
 * before option parsing, and every other command goes through parseCommandLine and then runs by
 * its command letter.
 */
#include "kivpack_app.h"

#include <iostream>
#include <string>
#include <vector>

#include "archive_inspect.h"
#include "command_line.h"
#include "console_output.h"
#include "extract_command.h"
#include "pack_command.h"
#include "packer_fs.h"
#include "texts_command.h"

int runKivpack(int argc, char** argv) {
  useConsoleForOutput();
  std::vector<std::string> args = programArguments(argc, argv);
  if (args.empty() || args[0] == "-h" || args[0] == "--help" || args[0] == "-?") {
    std::cout << usageText();
    // With no arguments at all the usage still prints, but the exit code reports a usage error.
    return args.empty() ? PackUsage : PackOk;
  }
  if (args[0] == "--version" || args[0] == "-V") {
    std::cout << versionText();
    return PackOk;
  }
  if (args[0] == "texts") return runTextsCommand(args, std::cout);
  PackOptions options;
  std::string error;
  if (!parseCommandLine(args, options, error)) {
    std::cerr << "kivpack: " << error << "\n(kivpack -h shows the usage)\n";
    return PackUsage;
  }
  switch (options.command) {
    case 'a':
      return runAddCommand(options);
    case 'l':
      return runListCommand(options, std::cout);
    case 'x':
      return runExtractCommand(options);
    // Any command letter other than a, l or x runs the test command.
    default:
      return runTestCommand(options, std::cout);
  }
}
