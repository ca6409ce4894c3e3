#pragma once

// Instruction set extensions found at run time; both answers are false on other processors.
bool cpuHasAesInstructions();  // AES-NI with SSE2
bool cpuHasShaInstructions();  // SHA extensions with SSSE3 and SSE4.1
