/*
 * Leaves the standard streams unchanged, since outside Windows they already carry UTF-8 as is.
 */
#include "console_output.h"

void useConsoleForOutput() {}
