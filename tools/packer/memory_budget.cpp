#include "memory_budget.h"

#include <algorithm>

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;
// Address space a thread takes beyond its data: its stack and a malloc arena of its own.
constexpr uint64_t kThreadReserve = 80 * kMiB;
// The input workers may hold ahead of the writer, at most.
constexpr uint64_t kMaxAhead = 256 * kMiB;

// One LZ encoder at `level`, as the encoder allocates it: the input buffer (4 MiB of history and
// 4 MiB ahead), the last position of each 2-byte string, the match finder (hash heads with chains
// of one link per window position up to -m3, a binary tree with two links per position from
// -m4) and a block's working storage (tokens and, from -m4, the optimal parse's nodes); the last
// figure is measured (bench/pack_memory_estimate.sh), the rest follows from the tables' sizes.
uint64_t lzEncoderBytes(int level) {
  constexpr uint64_t kWindowLinks = uint64_t(4) << 20;  // positions of the 4 MiB window
  uint64_t bytes = 8 * kMiB + (uint64_t(1) << 16) * 4;
  if (level >= 4) {
    bytes += (uint64_t(1) << 20) * 4 + 2 * kWindowLinks * 4 + (uint64_t(1) << 16) * 4 + 10 * kMiB;
  } else {
    bytes += (uint64_t(1) << (level <= 1 ? 17 : 20)) * 4 + kWindowLinks * 4 + 3 * kMiB;
    if (level == 3) bytes += 2 * (uint64_t(1) << 16) * 4;
  }
  return bytes;
}

}  // namespace

uint64_t compressionMemoryPerThread(const WriterOptions& o, uint64_t largestFile) {
  // The process itself (code, libraries, standard streams), counted with each thread.
  constexpr uint64_t kProcess = 4 * kMiB;
  if (o.method == 0) return kProcess + kMiB;
  bool ppm = o.ppm != Method29Options::Ppm::Never;
  // With a PPMd gain margin each file is compressed twice: LZ alone, and by a second encoder
  // that tries PPMd.
  bool trial = wantsPpmTrial(o);
  uint64_t bytes = kProcess + lzEncoderBytes(o.method) * (trial ? 2 : 1);
  // The model's heap, the match finder of escape codes and the decoder's window it mirrors.
  if (ppm) bytes += uint64_t(o.ppmMemoryMb) * kMiB + kMiB + std::min<uint64_t>(largestFile, 8 * kMiB);
  // The file held in memory and its packed form (at most its size), the copy kept for filter
  // detection, and the trial's packed form.
  bytes += largestFile * (2 + (o.filters ? 1 : 0) + (trial ? 1 : 0));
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
