#pragma once
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "archive_writer.h"

// Compresses the files of a non-solid archive ahead of the writer, on worker threads. Each file
// is compressed on its own (ArchiveWriter::prepack), so the archive is byte for byte the one a
// single thread writes; only the order in which the work is done changes. The writer takes the
// results in the order of the jobs. Workers run ahead by at most `aheadBytes` of input (always
// at least the file the writer waits for), which bounds the memory held.
class ParallelPrepack {
 public:
  struct Job {
    EntryInfo entry;
    std::string sourcePath;
  };

  ParallelPrepack(const WriterOptions& options, std::vector<Job> jobs, unsigned threads,
                  uint64_t aheadBytes = uint64_t(256) << 20);
  // Stops the workers (files not yet started are left alone) and waits for them.
  ~ParallelPrepack();
  ParallelPrepack(const ParallelPrepack&) = delete;
  ParallelPrepack& operator=(const ParallelPrepack&) = delete;

  // The result of the next job in order; waits for it. Rethrows what its worker caught.
  PrepackedFile takeNext();

 private:
  struct Slot {
    bool done = false;
    PrepackedFile file;
    std::exception_ptr error;
  };
  void work();

  WriterOptions options_;
  std::vector<Job> jobs_;
  std::vector<Slot> slots_;
  uint64_t aheadBytes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;   // the next job a worker starts
  size_t taken_ = 0;  // the next job the writer takes
  uint64_t held_ = 0;  // input bytes of started jobs not yet taken
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// The number of worker threads by default: the machine's hardware threads (at least 1).
unsigned defaultPackThreads();

// Starts up to `requested` workers for `jobs`, as many as the memory budget allows (see
// planThreads; `memoryBudget` 0: the default budget); a note goes to `notes` when that is fewer than asked for. Null when only one
// thread fits: the writer then compresses every file itself.
std::unique_ptr<ParallelPrepack> startParallelPrepack(const WriterOptions& options,
                                                      std::vector<ParallelPrepack::Job> jobs, unsigned requested,
                                                      uint64_t memoryBudget, std::ostream& notes);
