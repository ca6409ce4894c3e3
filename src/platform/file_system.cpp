#include "platform/file_system.h"

int ntMajorVersion() { return 0; }
DirScan::DirScan() : firstCall(true), searchHandle(-1) {
  mask[0] = 0;
  maskW[0] = 0;
}
DirScan::~DirScan() {}
void DirScan::setMask(const char*) {}
bool DirScan::next(FoundFile&) { return false; }
bool findSingle(const char*, const WideChar*, FoundFile&) { return false; }
int makeFolder(const char*, const WideChar*, uint32_t) { return 1; }
void makeFolderPath(const char*, const WideChar*, bool) {}
bool pathExists(const char*, const WideChar*) { return false; }
uint32_t getAttributes(const char*, const WideChar*) { return kInvalidAttributes; }
bool setAttributes(const char*, const WideChar*, uint32_t) { return false; }
bool clearAttributes(const char*, const WideChar*) { return false; }
bool deleteFileByName(const char*, const WideChar*) { return false; }
void fullPathOf(const char* name, char* out) { (void)name; (void)out; }
void setTimes(const char*, const LocalTime*, const LocalTime*, const LocalTime*, const WideChar*) {}
