#include "memory_budget.h"

#include <algorithm>

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kEncoderTables = 40 * kMiB;
// Address space a thread takes beyond its data: its stack and a malloc arena of its own.
constexpr uint64_t kThreadReserve = 80 * kMiB;
// The input workers may hold ahead of the writer, at most.
constexpr uint64_t kMaxAhead = 256 * kMiB;

}  // namespace

uint64_t compressionMemoryPerThread(const WriterOptions& o, uint64_t largestFile) {
  if (o.method == 0) return kMiB;
  uint64_t bytes = kEncoderTables;
  if (o.ppm != Method29Options::Ppm::Never) bytes += uint64_t(o.ppmMemoryMb) * kMiB + kMiB;
  bytes += largestFile * (o.filters ? 4 : 2);
  return bytes;
}

ThreadPlan planThreads(unsigned requested, const WriterOptions& o, uint64_t largestFile, uint64_t budgetOverride) {
  ThreadPlan plan;
  plan.perThread = compressionMemoryPerThread(o, largestFile);
  uint64_t physical = physicalMemoryBytes();
  if (budgetOverride) {
    plan.budget = budgetOverride;
    plan.budgetSource = "set by -mm";
  } else if (physical) {
    plan.budget = physical / 4;
    plan.budgetSource = "a quarter of physical memory";
  } else {
    plan.budget = 2048 * kMiB;
    plan.budgetSource = "the memory budget for an unknown machine";
  }
  uint64_t perThread = plan.perThread;
  if (uint64_t limit = addressSpaceLimit()) {
    if (limit / 2 < plan.budget) {
      plan.budget = limit / 2;
      plan.budgetSource = "half of the address-space limit set by ulimit -v";
    }
    perThread += kThreadReserve;
  }
  uint64_t fits = perThread ? plan.budget / perThread : requested;
  plan.threads = unsigned(std::max<uint64_t>(1, std::min<uint64_t>(requested ? requested : 1, fits)));
  // What is left beside the threads' own memory holds finished files (bytes and packed form) until
  // the writer takes them; always at least the file the writer waits for.
  uint64_t used = perThread * plan.threads;
  uint64_t left = plan.budget > used ? plan.budget - used : 0;
  plan.aheadBytes = std::max(largestFile, std::min(kMaxAhead, left / 2));
  return plan;
}
