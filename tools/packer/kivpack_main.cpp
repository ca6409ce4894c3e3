#include "kivpack_app.h"

int main(int argc, char** argv) { return runKivpack(argc, argv); }
