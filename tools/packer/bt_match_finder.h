#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Match finder over binary trees: one tree per hash of four bytes, ordered by the strings that
// start at each position, so a search walks towards the longest matches and reports, nearest
// first, every distance that beats the lengths found so far. Positions are stream offsets
// modulo 2^32 (as the caller counts them); the tree nodes live in a ring of `windowSize`
// entries, so a position more than windowSize - 1 bytes back is never reported.
class BtMatchFinder {
 public:
  struct Match {
    uint32_t len;
    uint32_t dist;
  };

  BtMatchFinder(unsigned hashBits, uint32_t windowSize);

  // Forgets every position (the caller restarts its position count).
  void clear();

  // Inserts position `pos` (its bytes at `cur`) and writes the matches longer than `minLen`
  // to `out` with lengths rising, at most one per length. Only the first `lenLimit` bytes are
  // compared (at least 4 must be readable); candidates more than `reach` back are ignored, and at
  // most `depth` tree nodes are visited. Returns the number of matches written.
  size_t findAndInsert(const uint8_t* cur, uint32_t pos, uint32_t lenLimit, uint32_t reach, uint32_t depth,
                       uint32_t minLen, Match* out);
  // Inserts position `pos` without reporting matches.
  void insert(const uint8_t* cur, uint32_t pos, uint32_t lenLimit, uint32_t reach, uint32_t depth);

 private:
  template <bool kReport>
  size_t walk(const uint8_t* cur, uint32_t pos, uint32_t lenLimit, uint32_t reach, uint32_t depth,
              uint32_t minLen, Match* out);

  unsigned hashBits_;
  uint32_t mask_;
  std::vector<uint32_t> head_;
  std::vector<uint32_t> son_;  // two children per ring slot: smaller, then larger
};
