#pragma once

// Instruction set extensions found at run time; every answer is false on other processors.
bool cpuHasSse2();
bool cpuHasAesInstructions();  // AES-NI with SSE2
bool cpuHasShaInstructions();  // SHA extensions with SSSE3 and SSE4.1
