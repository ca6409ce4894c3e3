#pragma once
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "platform/memory.h"

// A growable array of plain values (bytes, UTF-16 units, 32-bit values). Growth: the capacity
// becomes capacity + capacity / 4 + 32, or the new count when that is larger. A failed allocation
// is the run's memory error. Not copyable: one owner.
template <typename T>
class GrowableArray {
  static_assert(std::is_trivially_copyable<T>::value, "plain values only");

 public:
  GrowableArray() = default;
  explicit GrowableArray(size_t count) { add(count); }
  GrowableArray(const GrowableArray&) = delete;
  GrowableArray& operator=(const GrowableArray&) = delete;
  ~GrowableArray() { freeMemory(items_); }

  // Raises the count by n; the new elements are uninitialised.
  void add(size_t n) {
    size_t want = count_ + n;
    if (want > capacity_) {
      size_t grown = capacity_ + capacity_ / 4 + 32;
      if (grown < want) grown = want;
      items_ = static_cast<T*>(reallocOrDie(items_, grown * sizeof(T)));
      capacity_ = grown;
    }
    count_ = want;
  }
  void push(const T& value) {
    add(1);
    items_[count_ - 1] = value;
  }
  void append(const T* values, size_t n) {
    size_t at = count_;
    add(n);
    if (n) std::memcpy(items_ + at, values, n * sizeof(T));
  }
  void resize(size_t n) {
    if (n > count_) add(n - count_);
    else count_ = n;
  }
  void clear() { count_ = 0; }
  void release() {
    freeMemory(items_);
    items_ = nullptr;
    count_ = capacity_ = 0;
  }

  size_t size() const { return count_; }
  size_t capacity() const { return capacity_; }
  T* data() { return items_; }
  const T* data() const { return items_; }
  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }

 private:
  T* items_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};
