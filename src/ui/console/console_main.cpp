#include <string>

#include "installer/exit_codes.h"
#include "installer/main_flow.h"
#include "platform/interrupt.h"
#include "platform/system.h"
#include "ui/console/console_ui.h"

// The Linux console installer: the command line is rebuilt as one string, as Windows passes it.
int main(int argc, char** argv) {
  openClosedStandardStreams();
  std::string line = "\"";
  line += argv[0];
  line += "\"";
  for (int i = 1; i < argc; i++) {
    line += ' ';
    line += argv[i];
  }
  // Ctrl+C or a stop from outside is the user's cancel: the file being written goes, and the
  // earlier file under its name was never touched.
  installInterruptHandling(ExitCancelled);
  static ConsoleUi ui;
  runInstaller(line.c_str(), ui);
}
