#include "ui/console/console_input.h"

#include <cstdio>
#include <cstring>
#include <termios.h>
#include <unistd.h>

bool readInputLine(char* out, int outBytes, bool hidden) {
  termios saved;
  bool restore = false;
  if (hidden && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= tcflag_t(~ECHO);
    restore = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
  }
  // Read byte by byte so that nothing beyond the line is taken from the input.
  int n = 0;
  bool any = false;
  char c;
  while (read(STDIN_FILENO, &c, 1) == 1) {
    any = true;
    if (c == '\n') break;
    if (c != '\r' && n < outBytes - 1) out[n++] = c;
  }
  out[n] = 0;
  if (restore) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    fputc('\n', stderr);
  }
  return any;
}
