#pragma once
#include <cstdint>
#include <string>

#include "archive_writer.h"

// How much memory compression may use, and how many files may be compressed at once within it.

// Physical memory of the machine; 0 when unknown.
uint64_t physicalMemoryBytes();
// The address-space limit of the process (ulimit -v); 0 when there is none.
uint64_t addressSpaceLimit();

// Memory one compressing thread needs (peak resident memory of a one-thread run), from the
// method and its options: the LZ encoder's tables (about 29 MiB at -m1, 33 MiB at -m2 and -m3,
// 55 MiB at -m4 and -m5), twice where PPMd is tried against LZ file by file (-m5); with PPMd
// blocks possible the model memory (-mpm) plus up to 9 MiB; and the largest file compressed in
// memory, held two to four times (bytes, packed form, filter detection, PPMd trial).
uint64_t compressionMemoryPerThread(const WriterOptions& options, uint64_t largestFile);

struct ThreadPlan {
  unsigned threads = 1;
  uint64_t perThread = 0;  // estimate for one thread
  uint64_t budget = 0;     // what all of them may use together
  std::string budgetSource;  // where the budget comes from, for the note
  uint64_t aheadBytes = 0;   // input the workers may hold ahead of the writer
};

// At most `requested` threads whose estimates fit the budget: by default a quarter of physical
// memory, and no more than half of an address-space limit (each thread also reserves address
// space for its stack and its allocator arena). Always at least one thread.
ThreadPlan planThreads(unsigned requested, const WriterOptions& options, uint64_t largestFile,
                       uint64_t budgetOverride = 0);
