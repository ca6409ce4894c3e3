// PPMd speed and ratio on one file: our encoder, then our decoder (best of several runs, in
// processor time).
//   ppm_bench FILE [ORDER] [MEMORY_MB] [MIN_MATCH]   (MIN_MATCH 0, the default: plain PPMd)
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#include "ppm_encoder.h"
#include "unpack/ppm_model.h"

namespace {

class BufferSource : public PpmByteSource {
 public:
  explicit BufferSource(const std::vector<uint8_t>& data) : data_(data) {}
  uint8_t readByte() override { return pos_ < data_.size() ? data_[pos_++] : 0; }

 private:
  const std::vector<uint8_t>& data_;
  size_t pos_ = 0;
};

// Processor time of this process: the machine may be shared, wall time would mislead.
double seconds(std::clock_t from) { return double(std::clock() - from) / CLOCKS_PER_SEC; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ppm_bench FILE [ORDER] [MEMORY_MB] [MIN_MATCH]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.empty()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  PpmBlockParams params;
  params.order = argc > 2 ? std::atoi(argv[2]) : 6;
  params.memoryMb = argc > 3 ? std::atoi(argv[3]) : 16;
  params.minMatch = params.minRun = argc > 4 ? std::atoi(argv[4]) : 0;
  params.newEscape = PpmEncoder::rarestByte(data.data(), data.size());

  auto start = std::clock();
  PpmEncoder enc;
  if (!enc.beginBlock(params)) return 2;
  enc.encode(data.data(), data.size());
  enc.endBlock(2);
  std::vector<uint8_t> packed = enc.takeOutput();
  double encodeTime = seconds(start);

  double best = 1e9;
  std::vector<uint8_t> out;
  out.reserve(data.size());
  for (int run = 0; run < 3; run++) {
    out.clear();
    start = std::clock();
    PpmModel model;
    BufferSource src(packed);
    int escape = 2;
    if (!model.startBlock(src, escape)) return 1;
    for (;;) {
      int c = model.decodeSymbol();
      if (c < 0) break;
      if (c == escape) {
        int e = model.decodeSymbol();
        if (e == 4) {
          int b[4];
          for (int& x : b) x = model.decodeSymbol();
          size_t distance = ((size_t(b[0]) << 16) | (size_t(b[1]) << 8) | size_t(b[2])) + 2;
          for (int i = 0; i < b[3] + 32; i++) out.push_back(out[out.size() - distance]);
          continue;
        }
        if (e == 5) {
          int n = model.decodeSymbol() + 4;
          for (int i = 0; i < n; i++) out.push_back(out.back());
          continue;
        }
        if (e != 1) break;
      }
      out.push_back(static_cast<uint8_t>(c));
    }
    double t = seconds(start);
    if (t < best) best = t;
  }
  bool same = out == data;
  double mb = data.size() / 1e6;
  std::printf("ours   order %d, %d MB: %zu -> %zu bytes (%.3f bpc), encode %.2f MB/s, decode %.2f MB/s%s\n",
              PpmEncoder::codableOrder(params.order), params.memoryMb, data.size(), packed.size(),
              8.0 * packed.size() / data.size(), mb / encodeTime, mb / best, same ? "" : "  MISMATCH");
  return same ? 0 : 1;
}
