#include "huffman_builder.h"

#include <algorithm>
#include <numeric>

std::vector<uint8_t> buildCodeLengths(const std::vector<uint32_t>& freqs, unsigned maxLength) {
  std::vector<uint8_t> lengths(freqs.size(), 0);
  std::vector<uint32_t> used;
  for (uint32_t i = 0; i < freqs.size(); i++)
    if (freqs[i] != 0) used.push_back(i);
  const size_t n = used.size();
  if (n == 0) return lengths;
  if (n == 1) {
    lengths[used[0]] = 1;
    return lengths;
  }
  std::stable_sort(used.begin(), used.end(),
                   [&](uint32_t a, uint32_t b) { return freqs[a] < freqs[b]; });

  // Package-merge. Level maxLength holds the leaves; each shallower level merges the leaves
  // with pairs of the level below. For each level we keep the merged order as flags (leaf or
  // package), which is all the back-tracking needs: the first k items of a level always hold
  // the lightest leaves and the first packages.
  std::vector<std::vector<uint8_t>> isLeaf(maxLength + 1);
  std::vector<uint64_t> below(used.size());
  for (size_t i = 0; i < n; i++) below[i] = freqs[used[i]];
  isLeaf[maxLength].assign(n, 1);
  for (unsigned level = maxLength - 1; level >= 1; level--) {
    std::vector<uint64_t> packages;
    for (size_t i = 0; i + 1 < below.size(); i += 2) packages.push_back(below[i] + below[i + 1]);
    std::vector<uint64_t> merged;
    std::vector<uint8_t>& flags = isLeaf[level];
    size_t li = 0, pi = 0;
    while (li < n || pi < packages.size()) {
      if (pi >= packages.size() || (li < n && uint64_t(freqs[used[li]]) <= packages[pi])) {
        merged.push_back(freqs[used[li++]]);
        flags.push_back(1);
      } else {
        merged.push_back(packages[pi++]);
        flags.push_back(0);
      }
    }
    below.swap(merged);
  }
  size_t take = 2 * n - 2;
  for (unsigned level = 1; level <= maxLength && take > 0; level++) {
    size_t leaves = 0;
    for (size_t i = 0; i < take; i++) leaves += isLeaf[level][i];
    for (size_t i = 0; i < leaves; i++) lengths[used[i]]++;
    take = 2 * (take - leaves);
  }
  return lengths;
}

std::vector<uint16_t> buildCanonicalCodes(const std::vector<uint8_t>& lengths) {
  unsigned count[17] = {};
  for (uint8_t l : lengths) count[l]++;
  count[0] = 0;
  unsigned next[17] = {};
  unsigned code = 0;
  for (int l = 1; l <= 16; l++) {
    code = (code + count[l - 1]) << 1;
    next[l] = code;
  }
  std::vector<uint16_t> codes(lengths.size(), 0);
  for (size_t i = 0; i < lengths.size(); i++)
    if (lengths[i] != 0) codes[i] = static_cast<uint16_t>(next[lengths[i]]++);
  return codes;
}
