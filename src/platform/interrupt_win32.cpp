#include "platform/interrupt.h"

// The GUI module has no console signals; a process ended from outside leaves its temporary file,
// which the next run removes.
void installInterruptHandling(int) {}
void setInterruptRemoval(const char*, const WideChar*) {}
void clearInterruptRemoval() {}
void setInterruptCleanup(void (*)()) {}
void setInterruptFolderRemoval(const char*) {}
void holdInterruptFolderRemoval(bool) {}
