#pragma once
#include <atomic>

// Runs `init` exactly once, also when several threads (the packer's) arrive together; later
// calls cost one load. The module is built without thread-safe local statics, so shared
// tables and processor checks are set up through this instead.
template <typename Init>
inline void runOnce(std::atomic<int>& state, Init init) {
  enum { kNotStarted, kRunning, kDone };
  if (state.load(std::memory_order_acquire) == kDone) return;
  int expected = kNotStarted;
  if (state.compare_exchange_strong(expected, kRunning, std::memory_order_acquire)) {
    init();
    state.store(kDone, std::memory_order_release);
    return;
  }
  while (state.load(std::memory_order_acquire) != kDone) {
  }
}
