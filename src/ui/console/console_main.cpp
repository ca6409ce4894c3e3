#include <string>

#include "installer/main_flow.h"
#include "ui/console/console_ui.h"

// The Linux console installer: the command line is rebuilt as one string, as Windows passes it.
int main(int argc, char** argv) {
  std::string line = "\"";
  line += argv[0];
  line += "\"";
  for (int i = 1; i < argc; i++) {
    line += ' ';
    line += argv[i];
  }
  static ConsoleUi ui;
  runInstaller(line.c_str(), ui);
}
