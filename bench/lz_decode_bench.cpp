// Decode speed of the LZ decoder on generated streams (fixed-width codes, so every symbol takes
// the one-lookup path): a literal-heavy mix, a match-heavy mix and long runs. Prints the best of
// five runs in MB/s of output, measured in processor time.
#include <ctime>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../tests/unpack/bit_writer.h"
#include "unpack/lz_decoder.h"

namespace {

class CountingIo : public MemoryIo {
 public:
  uint64_t count = 0;
  void writeUnpacked(const unsigned char*, size_t n) override { count += n; }
};

LzStreamWriter makeStream(int literalPercent, uint32_t maxLength, size_t outputSize, uint32_t seed) {
  std::mt19937 rng(seed);
  LzStreamWriter w;
  w.tables();
  while (w.expected.size() < outputSize) {
    if (w.expected.size() < 64 || rng() % 100 < uint32_t(literalPercent)) {
      w.literal(uint8_t('a' + rng() % 26));
    } else {
      uint32_t distance = 1 + rng() % std::min<size_t>(w.expected.size(), 0x30000);
      uint32_t bonus = (distance >= 0x2000) + (distance >= 0x40000);
      w.match(3 + bonus + rng() % (maxLength - 2), distance);
    }
  }
  w.endFile(false);
  return w;
}

bool generateOnly = false;  // for counting the decoder's share of cycles with perf stat

void run(const char* name, const LzStreamWriter& w) {
  std::vector<uint8_t> packed = w.finish();
  if (generateOnly) return;
  double best = 0;
  for (int round = 0; round < 5; round++) {
    CountingIo io;
    io.setInput(packed);
    LzDecoder decoder;
    decoder.create(io);
    decoder.setDestSize(w.expected.size());
    // Processor time, not wall time: the figures stay usable on a busy machine.
    std::clock_t start = std::clock();
    decoder.decodeFile(29, false);
    double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    if (io.count != w.expected.size()) {
      std::printf("%s: wrong size\n", name);
      return;
    }
    double mbs = double(io.count) / 1e6 / seconds;
    if (mbs > best) best = mbs;
  }
  std::printf("%-14s %7.1f MB/s  (%zu bytes from %zu packed)\n", name, best, w.expected.size(),
              packed.size());
}

}  // namespace

int main(int argc, char** argv) {
  generateOnly = argc > 1 && std::string(argv[1]) == "--generate-only";
  run("literals 90%", makeStream(90, 8, 32u << 20, 1));
  run("mixed", makeStream(50, 30, 64u << 20, 2));
  run("long matches", makeStream(10, 258, 128u << 20, 3));
  return 0;
}
