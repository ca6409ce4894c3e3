// PPMd speed and ratio on one file: our encoder, then our decoder (best of several runs, in
// processor time).
//   ppm_bench FILE [ORDER] [MEMORY_MB] [MIN_MATCH]   (MIN_MATCH 0, the default: plain PPMd)
//   ppm_bench -w STREAM FILE [ORDER] [MEMORY_MB]     also writes the plain PPMd stream to STREAM
//   ppm_bench -d STREAM                              decodes STREAM once, output discarded: a
//                                                    whole process, to be timed from outside
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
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

std::vector<uint8_t> readFile(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> data(in ? size_t(in.tellg()) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
  return data;
}

// Decodes a stream made with escape byte 2 at the start (the encoder moves it with its first
// header); false when it ends in an error rather than the end mark. Without `out` the output is
// dropped (as a tool writing to /dev/null would), which only a stream without matches allows.
bool decodeStream(const std::vector<uint8_t>& packed, std::vector<uint8_t>* out) {
  PpmModel model;
  BufferSource src(packed);
  int escape = 2;
  if (!model.startBlock(src, escape)) return false;
  std::vector<uint8_t> run(1 << 16);
  for (;;) {
    uint32_t written = 0;
    int c = model.decodeRun(run.data(), static_cast<uint32_t>(run.size()), escape, written);
    if (out) out->insert(out->end(), run.begin(), run.begin() + written);
    if (c == PpmModel::kRunFull) continue;
    if (c < 0) return false;
    int e = model.decodeSymbol();
    if (e == 2) return true;
    if (e == 1) {
      if (out) out->push_back(static_cast<uint8_t>(escape));
      continue;
    }
    if (!out) return false;
    if (e == 4) {
      int b[4];
      for (int& x : b) x = model.decodeSymbol();
      size_t distance = ((size_t(b[0]) << 16) | (size_t(b[1]) << 8) | size_t(b[2])) + 2;
      if (distance > out->size()) return false;
      for (int i = 0; i < b[3] + 32; i++) out->push_back((*out)[out->size() - distance]);
    } else if (e == 5) {
      if (out->empty()) return false;
      int n = model.decodeSymbol() + 4;
      for (int i = 0; i < n; i++) out->push_back(out->back());
    } else {
      return false;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "-d") {
    std::vector<uint8_t> packed = readFile(argv[2]);
    return decodeStream(packed, nullptr) ? 0 : 1;
  }
  const char* streamPath = nullptr;
  if (argc > 3 && std::string(argv[1]) == "-w") {
    streamPath = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: ppm_bench [-w STREAM] FILE [ORDER] [MEMORY_MB] [MIN_MATCH] | ppm_bench -d STREAM\n");
    return 2;
  }
  std::vector<uint8_t> data = readFile(argv[1]);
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
  if (streamPath) std::ofstream(streamPath, std::ios::binary).write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));

  double best = 1e9;
  std::vector<uint8_t> out;
  out.reserve(data.size());
  for (int run = 0; run < 3; run++) {
    out.clear();
    start = std::clock();
    decodeStream(packed, &out);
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
