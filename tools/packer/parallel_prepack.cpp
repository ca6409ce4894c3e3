/*
 * Runs the per-file compression of a job list on worker threads while one consumer takes results
 * strictly in job order. Workers and takeNext share one mutex and condition variable: next_ counts
 * jobs started, taken_ jobs consumed, and held_ the input bytes between them, which caps how far
 * workers run ahead. An exception raised in a worker is stored in that job's slot and rethrown by
 * takeNext on the calling thread.
 */
#include "parallel_prepack.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>

#include "pack_error.h"
#include "packer_fs.h"
#include "memory_budget.h"
#include "platform/crc32.h"
#include "temp_files.h"

// Each worker may hold a window and a PPMd model of its own (up to 256 MB): by default no more
// than eight of them.
unsigned defaultPackThreads() {
  unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency may report 0; 16 hardware threads give 8.
  return n == 0 ? 1 : n > 8 ? 8 : n;
}

ParallelPrepack::ParallelPrepack(const WriterOptions& options, std::vector<Job> jobs, unsigned threads,
                                 uint64_t aheadBytes)
    : options_(options), jobs_(std::move(jobs)), slots_(jobs_.size()), aheadBytes_(aheadBytes) {
  initCrcTable();  // built once here, not lazily by several workers at a time
  if (threads == 0) threads = 1;
  // Never more threads than jobs.
  if (threads > jobs_.size()) threads = unsigned(jobs_.size());
  // Workers inherit a mask with the interrupts blocked, so that they reach the main thread only.
  InterruptsHeld held;
  for (unsigned i = 0; i < threads; i++) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // If thread creation fails after at least one worker started, the work goes on with fewer
      // workers.
      if (workers_.empty()) throw;  // the ones that started do the work
      break;
    }
  }
}

ParallelPrepack::~ParallelPrepack() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : workers_) t.join();
  // The password copy is wiped only after every worker is joined, so none still reads options_.
  std::fill(options_.password.begin(), options_.password.end(), '\0');
}

void ParallelPrepack::work() {
  std::unique_ptr<FilePrepacker> packer;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] {
      // A worker starts the next job when its size fits under aheadBytes_, or in any case when it
      // is the job the writer waits for, so one oversized file cannot stall. With 256 MiB allowed
      // and 200 MiB held, a 100 MiB file waits until it is next to be taken.
      return stop_ || next_ >= jobs_.size() || next_ == taken_ || held_ + jobs_[next_].entry.size <= aheadBytes_;
    });
    if (stop_ || next_ >= jobs_.size()) return;
    size_t i = next_++;
    held_ += jobs_[i].entry.size;
    lock.unlock();
    PrepackedFile file;
    std::exception_ptr error;
    try {
      // Each worker builds one FilePrepacker on first use and reuses it for its later jobs; a
      // failure there is reported through the slot like any other.
      if (!packer) packer.reset(new FilePrepacker(options_));
      InputFile in(jobs_[i].sourcePath);
      file = packer->pack(jobs_[i].entry, in);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    slots_[i].file = std::move(file);
    slots_[i].error = error;
    slots_[i].done = true;
    changed_.notify_all();
  }
}

PrepackedFile ParallelPrepack::takeNext() {
  std::unique_lock<std::mutex> lock(mutex_);
  size_t i = taken_;
  if (i >= jobs_.size()) throw PackError("no compressed file is left to take");
  changed_.wait(lock, [&] { return slots_[i].done; });
  PrepackedFile file = std::move(slots_[i].file);
  std::exception_ptr error = slots_[i].error;
  // Releasing the bytes and advancing taken_ can let a waiting worker start, hence the notify.
  held_ -= jobs_[i].entry.size;
  taken_++;
  changed_.notify_all();
  lock.unlock();
  if (error) std::rethrow_exception(error);
  return file;
}

std::unique_ptr<ParallelPrepack> startParallelPrepack(const WriterOptions& options,
                                                      std::vector<ParallelPrepack::Job> jobs, unsigned requested,
                                                      uint64_t memoryBudget, std::ostream& notes) {
  uint64_t largest = 0;
  for (const ParallelPrepack::Job& j : jobs) largest = std::max(largest, j.entry.size);
  unsigned wanted = unsigned(std::min<size_t>(requested, jobs.size()));
  ThreadPlan plan = planThreads(wanted, options, largest, memoryBudget);
  if (plan.threads < wanted) {
    // Per-thread memory is rounded up to whole MiB and the budget down.
    constexpr uint64_t kMiB = uint64_t(1) << 20;
    notes << "kivpack: note: compressing with " << plan.threads << (plan.threads == 1 ? " thread" : " threads")
          << " instead of " << wanted << ": each needs about " << (plan.perThread + kMiB - 1) / kMiB
          << " MiB and the budget is " << plan.budget / kMiB << " MiB (" << plan.budgetSource << ")\n";
  }
  // With fewer than two threads no workers start.
  if (plan.threads < 2) return nullptr;
  return std::unique_ptr<ParallelPrepack>(new ParallelPrepack(options, std::move(jobs), plan.threads, plan.aheadBytes));
}
