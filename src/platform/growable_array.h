#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/memory.h"

// A growable array of plain values (bytes, UTF-16 units, 32-bit values). Growth: the capacity
// becomes capacity + capacity / 4 + 32, or the new count when that is larger. A growth that finds
// no memory returns false and leaves the array as it was. Not copyable: one owner.
template <typename T>
class GrowableArray {
  static_assert(std::is_trivially_copyable<T>::value, "plain values only");

 public:
  GrowableArray() = default;
  GrowableArray(size_t) = delete;  // a size cannot fail in a constructor: use resize
  GrowableArray(const GrowableArray&) = delete;
  GrowableArray& operator=(const GrowableArray&) = delete;
  ~GrowableArray() { freeMemory(items_); }

  // Raises the count by n; the new elements are uninitialised.
  bool add(size_t n) {
    size_t want = count_ + n;
    if (want < count_ || want > SIZE_MAX / sizeof(T)) return false;
    if (want > capacity_) {
      size_t grown = capacity_ + capacity_ / 4 + 32;
      if (grown < want || grown > SIZE_MAX / sizeof(T)) grown = want;
      T* moved = static_cast<T*>(tryReallocate(items_, grown * sizeof(T)));
      if (!moved) return false;
      items_ = moved;
      capacity_ = grown;
    }
    count_ = want;
    return true;
  }
  bool push(const T& value) {
    if (!add(1)) return false;
    items_[count_ - 1] = value;
    return true;
  }
  bool append(const T* values, size_t n) {
    size_t at = count_;
    if (!add(n)) return false;
    if (n) std::memcpy(items_ + at, values, n * sizeof(T));
    return true;
  }
  bool resize(size_t n) {
    if (n > count_) return add(n - count_);
    count_ = n;
    return true;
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
