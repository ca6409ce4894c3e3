#pragma once
#include <cstdint>
#include <cstring>

#include "unpack/lz_output.h"

constexpr uint32_t kWindowSize = 0x400000;
constexpr uint32_t kWindowMask = kWindowSize - 1;
// The longest copy any symbol makes is 287 bytes (a PPMd match: 255 + 32); the decoder flushes
// while fewer than this many bytes separate the write position from unflushed output, and the
// block copy keeps this distance from the window end.
constexpr uint32_t kMaxCopy = 287;
constexpr uint32_t kFlushGap = kMaxCopy + 1;

// Writes window bytes from `from` up to `to` (wrapping past the window end) to `out`.
inline void writeWindowRange(const uint8_t* window, uint32_t from, uint32_t to, LzOutput& out) {
  if (from <= to) {
    out.write(window + from, to - from);
  } else {
    out.write(window + from, kWindowSize - from);
    out.write(window, to);
  }
}
