/*
 * Answers for the progress meter, through the standard output descriptor, whether it is a terminal
 * and how wide it is.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "progress_meter.h"

bool stdoutIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

size_t terminalColumns() {
  struct winsize ws {};
  // A failed query, or a width reported as zero, falls back to 80 columns.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}
