#include "installer/errors.h"
#include "installer/main_flow.h"
#include "platform/crc32.h"

// Reading the script and extracting go through the archive layer.
void openScript(const char*, char** scriptText, int* scriptLength) {
  resetErrors();
  initCrcTable();
  *scriptText = nullptr;
  *scriptLength = 0;
}

void extractAll(const char*) {
  resetErrors();
  initCrcTable();
}
