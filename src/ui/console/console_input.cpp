#include "ui/console/console_input.h"

#include <cstdio>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include "installer/installer_state.h"
#include "platform/interrupt.h"

namespace {
// The terminal as it was before a hidden input: also put back when Ctrl+C ends the run there.
termios savedTerminal;
void restoreTerminal() { tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal); }
}  // namespace

bool readInputLine(char* out, int outBytes, FILE* promptStream, bool hidden) {
  if (installerState.quietMode) {  // /quiet: nothing is read, as at the end of the input
    out[0] = 0;
    fputc('\n', promptStream);
    return false;
  }
  bool restore = false;
  if (hidden && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
    termios quiet = savedTerminal;
    quiet.c_lflag &= tcflag_t(~ECHO);
    setInterruptCleanup(restoreTerminal);
    restore = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    if (!restore) setInterruptCleanup(nullptr);
  }
  // Read byte by byte so that nothing beyond the line is taken from the input.
  int n = 0;
  bool any = false, lineEnd = false;
  char c;
  while (read(STDIN_FILENO, &c, 1) == 1) {
    any = true;
    if (c == '\n') {
      lineEnd = true;
      break;
    }
    if (c != '\r' && n < outBytes - 1) out[n++] = c;
  }
  out[n] = 0;
  if (restore) {
    restoreTerminal();
    setInterruptCleanup(nullptr);
  }
  // The terminal echoed the answer's line end only when it echoed at all and a line end came;
  // otherwise (a pipe, hidden input, the end of input) the next output would join the prompt.
  if (restore || !lineEnd || !isatty(STDIN_FILENO)) {
    fputc('\n', promptStream);
    fflush(promptStream);
  }
  return any;
}
