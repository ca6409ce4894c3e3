#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "bt_match_finder.h"

namespace {

// The finder against a brute-force search on data with many near repeats (a small alphabet and
// copied stretches with changed bytes): every reported match is real and within reach, lengths
// rise, and from four bytes on (the trees are kept per hash of four bytes) each is the nearest of
// its length and the longest equals the true longest match.
TEST(BtMatchFinder, ReportsTheNearestMatchOfEachLengthAndTheLongest) {
  const uint32_t kWindow = 1u << 12, kLimit = 40;
  std::vector<uint8_t> data;
  uint32_t x = 1;
  auto rnd = [&] { return (x = x * 1103515245u + 12345u) >> 16; };
  while (data.size() < 20000) {
    if (data.size() > 100 && rnd() % 3 == 0) {
      size_t from = data.size() - 1 - rnd() % std::min<size_t>(data.size() - 1, kWindow + 200);
      size_t n = 3 + rnd() % 60;
      for (size_t k = 0; k < n; k++) data.push_back(data[from + k]);
      if (rnd() % 2) data.back() ^= 1;
    } else {
      data.push_back(static_cast<uint8_t>("abcab"[rnd() % 5]));
    }
  }
  BtMatchFinder finder(10, kWindow);
  std::vector<BtMatchFinder::Match> found(kLimit + 1);
  const uint32_t start = 1;  // positions count from 1
  for (size_t p = 0; p + kLimit <= data.size(); p++) {
    uint32_t reach = static_cast<uint32_t>(std::min<size_t>(p, kWindow - 1));
    size_t n = finder.findAndInsert(&data[p], start + static_cast<uint32_t>(p), kLimit, reach, 1u << 20, 2,
                                    found.data());
    // Brute force: the nearest distance reaching each length.
    std::vector<uint32_t> nearest(kLimit + 1, 0);
    uint32_t longest = 0;
    for (uint32_t d = 1; d <= reach; d++) {
      uint32_t l = 0;
      while (l < kLimit && data[p + l] == data[p - d + l]) l++;
      for (uint32_t k = 1; k <= l; k++)
        if (nearest[k] == 0) nearest[k] = d;
      longest = std::max(longest, l);
    }
    uint32_t prevLen = 2;
    for (size_t k = 0; k < n; k++) {
      const BtMatchFinder::Match& m = found[k];
      ASSERT_GT(m.len, prevLen) << p;
      ASSERT_LE(m.dist, reach) << p;
      ASSERT_TRUE(std::equal(&data[p], &data[p] + m.len, &data[p - m.dist])) << p;
      if (m.len >= 4) {
        ASSERT_EQ(m.dist, nearest[m.len]) << p << " length " << m.len;
      }
      prevLen = m.len;
    }
    if (longest >= 4) {
      ASSERT_EQ(longest, n ? found[n - 1].len : 0) << p;
    }
  }
}

}  // namespace
