/*
 * Process entry: prepares the standard streams and broken-pipe handling, then runs the packer.
 */
#include "kivpack_app.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  openClosedStandardStreams();
  ignoreBrokenPipes();
  return runKivpack(argc, argv);
}
