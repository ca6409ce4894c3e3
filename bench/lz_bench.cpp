// Compression ratio and speed of the method-29 encoder, and decoding speed through the module's
// decoder, for files or folders (a folder is packed as one solid run of its files, sorted).
//
//   lz_bench [-mN] [-f] [-s] [-r REPEATS] PATH...  (-f: standard filters on; -s: code counts to stderr)
//
// Prints one line per path: input bytes, packed bytes, ratio (packed/input in percent),
// compression MB/s and decompression MB/s (best of REPEATS decodes), both from the process's CPU
// time so that a busy machine does not distort them. Every decode is checked against the input.
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "method29_encoder.h"
#include "unpack/lz_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the whole file through stream iterators. A path that cannot be opened gives an empty
// buffer, which is then packed as a zero-byte file rather than reported.
Bytes readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Holds one encoder output per input file, together with the unpacked size the decoder must be
// given and the solid flag (set for every file after the first).
struct PackedFile {
  Bytes packed;
  uint64_t size;
  bool solid;
};

// Feeds one file's packed bytes to the decoder and compares its output with the original as it
// arrives, so no decoded copy is kept. main resets all fields before each file.
class BenchIo : public UnpackIo {
 public:
  const Bytes* packed = nullptr;
  size_t readPos = 0;
  const uint8_t* expect = nullptr;
  size_t outPos = 0;
  bool mismatch = false;
  int readPacked(unsigned char* buffer, int count) override {
    // Once the packed buffer runs out, this returns fewer bytes than asked, down to zero, so
    // readPos never passes packed->size().
    size_t n = std::min<size_t>(static_cast<size_t>(count), packed->size() - readPos);
    std::memcpy(buffer, packed->data() + readPos, n);
    readPos += n;
    return static_cast<int>(n);
  }
  void writeUnpacked(const unsigned char* data, size_t count) override {
    // This catches only wrong bytes. Missing bytes are caught by main's size check after each
    // file.
    if (std::memcmp(data, expect + outPos, count) != 0) mismatch = true;
    outPos += count;
  }
};

double seconds(std::clock_t a, std::clock_t b) { return double(b - a) / CLOCKS_PER_SEC; }

}  // namespace

int main(int argc, char** argv) {
  int level = 3, repeats = 3;
  bool useFilters = false, showStats = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // "-m5" gives level 5. A bare "-m" gives level 0, because atoi returns 0 on an empty string.
    if (a.rfind("-m", 0) == 0) level = std::atoi(a.c_str() + 2);
    else if (a == "-f") useFilters = true;
    else if (a == "-s") showStats = true;
    else if (a == "-r" && i + 1 < argc) repeats = std::atoi(argv[++i]);
    else paths.push_back(a);
  }
  std::printf("%-12s %12s %12s %7s %9s %9s\n", "piece", "input", "packed", "ratio%", "comp MB/s", "dec MB/s");
  int status = 0;
  for (const std::string& path : paths) {
    std::vector<Bytes> files;
    if (std::filesystem::is_directory(path)) {
      std::vector<std::string> names;
      for (auto& e : std::filesystem::recursive_directory_iterator(path))
        if (e.is_regular_file()) names.push_back(e.path().string());
      // Sorting the full paths fixes the solid order regardless of directory iteration order, so
      // repeated runs pack the same sequence.
      std::sort(names.begin(), names.end());
      for (const std::string& n : names) files.push_back(readFile(n));
    } else {
      files.push_back(readFile(path));
    }
    uint64_t total = 0;
    for (const Bytes& f : files) total += f.size();

    Method29Options options;
    options.level = level;
    options.filters = useFilters;
    std::vector<PackedFile> packed;
    Bytes cur;
    // The sink appends to cur, which is cleared before each file, so cur holds exactly that file's
    // packed bytes when endFile returns.
    Method29Encoder enc(options, [&](const uint8_t* d, size_t n) { cur.insert(cur.end(), d, d + n); });
    auto t0 = std::clock();
    for (size_t i = 0; i < files.size(); i++) {
      cur.clear();
      // Every file after the first continues the previous one's state. The decoder must later
      // receive the same flag, kept in PackedFile, in the same file order.
      enc.beginFile(files[i].size(), i > 0);
      enc.write(files[i].data(), files[i].size());
      enc.endFile();
      packed.push_back({cur, files[i].size(), i > 0});
    }
    auto t1 = std::clock();
    if (showStats) {
      const Method29Encoder::Stats& st = enc.stats();
      // The cast makes each count match %llu whatever type uint64_t is defined as.
      auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
      std::fprintf(stderr, "literals %llu matches %llu repeats %llu short %llu last %llu low-repeats %llu\n",
                   u(st.literals), u(st.matches), u(st.oldDistMatches), u(st.shortMatches), u(st.lastMatches),
                   u(st.lowDistRepeats));
      std::fprintf(stderr, "table sets %llu (as differences %llu, %llu bytes), blocks with kept tables %llu\n",
                   u(st.tableSets), u(st.deltaTableSets), u(st.tableBits / 8), u(st.keptTables));
      std::fprintf(stderr, "bytes: literals %llu lengths %llu distance codes %llu distance extra %llu repeats %llu short %llu\n",
                   u(st.literalBits / 8), u(st.lengthBits / 8), u(st.distCodeBits / 8), u(st.distExtraBits / 8),
                   u(st.repeatBits / 8), u(st.shortBits / 8));
      std::fprintf(stderr, "match lengths with a code for every length value in each block: %llu bytes\n",
                   u(static_cast<uint64_t>(st.lengthValueBits / 8)));
    }
    uint64_t packedTotal = 0;
    for (const PackedFile& p : packed) packedTotal += p.packed.size();

    double best = 1e30;
    bool ok = true;
    for (int r = 0; r < repeats; r++) {
      BenchIo io;
      // A fresh decoder for each repeat keeps solid state left from the previous repeat out of the
      // first file.
      LzDecoder dec;
      dec.create(io);
      auto d0 = std::clock();
      for (size_t i = 0; i < packed.size(); i++) {
        io.packed = &packed[i].packed;
        io.readPos = 0;
        io.expect = files[i].data();
        io.outPos = 0;
        dec.setDestSize(packed[i].size);
        dec.decodeFile(29, packed[i].solid);
        // A short or long output counts as a mismatch even when every byte written so far matched.
        if (io.outPos != files[i].size()) io.mismatch = true;
      }
      auto d1 = std::clock();
      dec.destroy();
      ok = ok && !io.mismatch;
      // Decoding keeps the fastest of the repeats, while compression is timed once. The decode
      // time also includes the memcmp checking in writeUnpacked.
      best = std::min(best, seconds(d0, d1));
    }
    std::string name = std::filesystem::path(path).filename().string();
    // A path ending in a separator, such as "dir/", has an empty filename, so the folder's own
    // name is taken from its parent path.
    if (name.empty()) name = std::filesystem::path(path).parent_path().filename().string();
    // The ratio column is packed over input in percent: 1000000 input bytes packed to 350000
    // prints 35.00. It shows 0 for an empty input.
    std::printf("%-12s %12llu %12llu %7.2f %9.2f %9.1f%s\n", name.c_str(),
                static_cast<unsigned long long>(total), static_cast<unsigned long long>(packedTotal),
                total ? 100.0 * double(packedTotal) / double(total) : 0.0,
                double(total) / 1e6 / seconds(t0, t1), double(total) / 1e6 / best, ok ? "" : "  MISMATCH");
    std::fflush(stdout);
    // Any mismatching path makes the process exit with 1, but the remaining paths are still
    // measured.
    if (!ok) status = 1;
  }
  return status;
}
