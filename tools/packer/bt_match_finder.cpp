#include "bt_match_finder.h"

#include <algorithm>
#include <cstring>

namespace {

inline uint32_t hashOf4(const uint8_t* p, unsigned bits) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return (v * 2654435761u) >> (32 - bits);
}

}  // namespace

// Slot value 0 means "no node": callers count positions from 1, and position 0 always lies
// further back than any reach.
BtMatchFinder::BtMatchFinder(unsigned hashBits, uint32_t windowSize)
    : hashBits_(hashBits), mask_(windowSize - 1), head_(size_t(1) << hashBits, 0), son_(size_t(windowSize) * 2, 0) {}

void BtMatchFinder::clear() {
  std::fill(head_.begin(), head_.end(), 0);
  std::fill(son_.begin(), son_.end(), 0);
}

template <bool kReport>
size_t BtMatchFinder::walk(const uint8_t* cur, uint32_t pos, uint32_t lenLimit, uint32_t reach, uint32_t depth,
                           uint32_t minLen, Match* out) {
  uint32_t h = hashOf4(cur, hashBits_);
  uint32_t cand = head_[h];
  head_[h] = pos;
  // The new node takes the root's place; the old tree is split into the strings that sort
  // before the new one (hung on its left) and those after it (on its right).
  uint32_t* left = &son_[size_t(pos & mask_) * 2];
  uint32_t* right = left + 1;
  uint32_t lenLeft = 0, lenRight = 0;  // prefix shared with every string still below each side
  uint32_t best = minLen;
  size_t n = 0;
  for (;;) {
    uint32_t d = pos - cand;
    if (d == 0 || d > reach || depth == 0) {
      *left = *right = 0;
      break;
    }
    depth--;
    uint32_t* pair = &son_[size_t(cand & mask_) * 2];
    const uint8_t* m = cur - d;
    uint32_t len = std::min(lenLeft, lenRight);
    if (m[len] == cur[len]) {
      len++;
      while (len < lenLimit && m[len] == cur[len]) len++;
      if (kReport && len > best) {
        // The first min(lenLeft, lenRight) bytes were taken from the tree's order, which rests on
        // comparisons cut short wherever a position went in with less data behind it (a file's
        // last bytes, before a solid file follows): the length reported is counted afresh.
        uint32_t real = 0;
        while (real < len && m[real] == cur[real]) real++;
        if (real > best) {
          best = real;
          out[n++] = Match{real, d};
        }
      }
      if (len >= lenLimit) {  // equal as far as we look: the new node replaces this one
        *left = pair[0];
        *right = pair[1];
        break;
      }
    }
    if (m[len] < cur[len]) {
      *left = cand;
      left = &pair[1];
      cand = *left;
      lenLeft = len;
    } else {
      *right = cand;
      right = &pair[0];
      cand = *right;
      lenRight = len;
    }
  }
  return n;
}

size_t BtMatchFinder::findAndInsert(const uint8_t* cur, uint32_t pos, uint32_t lenLimit, uint32_t reach,
                                    uint32_t depth, uint32_t minLen, Match* out) {
  return walk<true>(cur, pos, lenLimit, reach, depth, minLen, out);
}

void BtMatchFinder::insert(const uint8_t* cur, uint32_t pos, uint32_t lenLimit, uint32_t reach, uint32_t depth) {
  walk<false>(cur, pos, lenLimit, reach, depth, 0, nullptr);
}
