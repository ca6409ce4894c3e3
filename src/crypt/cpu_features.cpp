/*
 * Detects SSE2, AES and SHA instructions with CPUID once per process through runOnce, and answers
 * later queries from the cached flags; on other architectures every query returns false.
 */
#include "crypt/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>

#include "crypt/run_once.h"

namespace {

struct CpuFlags {
  bool sse2 = false;
  bool aes = false;
  bool sha = false;
};

CpuFlags queryCpu() {
  CpuFlags flags;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // If leaf 1 cannot be read, all flags stay false.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return flags;
  // Leaf 1 EDX bit 26 is SSE2 and ECX bits 9, 19 and 25 are SSSE3, SSE4.1 and AES; leaf 7 EBX bit
  // 29 is SHA.
  const bool sse2 = (edx >> 26) & 1;
  flags.sse2 = sse2;
  const bool ssse3 = (ecx >> 9) & 1;
  const bool sse41 = (ecx >> 19) & 1;
  // A feature counts only when the extensions its compiled code also targets are present.
  flags.aes = sse2 && ((ecx >> 25) & 1);
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) flags.sha = ssse3 && sse41 && ((ebx >> 29) & 1);
  return flags;
}

CpuFlags flags;
std::atomic<int> flagsState{0};

const CpuFlags& cpuFlags() {
  runOnce(flagsState, [] { flags = queryCpu(); });
  return flags;
}

}  // namespace

bool cpuHasSse2() { return cpuFlags().sse2; }
bool cpuHasAesInstructions() { return cpuFlags().aes; }
bool cpuHasShaInstructions() { return cpuFlags().sha; }

#else

bool cpuHasSse2() { return false; }
bool cpuHasAesInstructions() { return false; }
bool cpuHasShaInstructions() { return false; }

#endif
