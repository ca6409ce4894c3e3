#pragma once

// The packer's command-line program; returns the process exit code.
int runKivpack(int argc, char** argv);
