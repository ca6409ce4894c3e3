#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "filter_encoders.h"

// Finds the parts of a file that a standard filter makes easier to compress, and cuts them
// into filter blocks.

namespace filters {

namespace {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool has(uint64_t at, uint64_t n) const { return at <= size_ && n <= size_ - at; }
  uint32_t u16(uint64_t at) const { return has(at, 2) ? uint32_t(data_[at]) | uint32_t(data_[at + 1]) << 8 : 0; }
  uint32_t u32(uint64_t at) const { return has(at, 4) ? u16(at) | u16(at + 2) << 16 : 0; }
  uint64_t u64(uint64_t at) const { return has(at, 8) ? uint64_t(u32(at)) | uint64_t(u32(at + 4)) << 32 : 0; }
  bool matches(uint64_t at, const char* text) const {
    size_t n = std::strlen(text);
    return has(at, n) && std::memcmp(data_ + at, text, n) == 0;
  }
  size_t size() const { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
};

void addRegion(std::vector<FilterRegion>& out, const Reader& r, StandardFilter filter, uint64_t start,
               uint64_t length, uint32_t p0 = 0, uint32_t p1 = 0) {
  if (start >= r.size()) return;
  length = std::min<uint64_t>(length, r.size() - start);
  if (length < 64) return;
  out.push_back({filter, start, length, p0, p1});
}

// PE: sections holding code (or executable) of i386, x86-64 and IA-64 images.
bool detectPe(const Reader& r, std::vector<FilterRegion>& out) {
  if (!r.matches(0, "MZ")) return false;
  uint64_t pe = r.u32(0x3C);
  if (!r.matches(pe, "PE\0") || r.u16(pe + 2) != 0) return false;
  uint32_t machine = r.u16(pe + 4);
  StandardFilter filter;
  if (machine == 0x14C || machine == 0x8664) filter = StandardFilter::E8E9;
  else if (machine == 0x200) filter = StandardFilter::Itanium;
  else return true;
  uint32_t sections = r.u16(pe + 6);
  uint64_t table = pe + 24 + r.u16(pe + 20);
  for (uint32_t i = 0; i < sections && r.has(table + 40 * uint64_t(i), 40); i++) {
    uint64_t s = table + 40 * uint64_t(i);
    uint32_t characteristics = r.u32(s + 36);
    if (!(characteristics & 0x20) && !(characteristics & 0x20000000)) continue;
    addRegion(out, r, filter, r.u32(s + 20), r.u32(s + 16));
  }
  return true;
}

// ELF (little-endian): SHF_EXECINSTR sections of i386, x86-64 and IA-64 files.
bool detectElf(const Reader& r, std::vector<FilterRegion>& out) {
  if (!r.matches(0, "\x7F" "ELF")) return false;
  const uint32_t elfClass = r.u16(4) & 0xFF, byteOrder = r.u16(4) >> 8;
  if (byteOrder != 1 || (elfClass != 1 && elfClass != 2)) return true;  // little-endian only
  const bool is64 = elfClass == 2;
  uint32_t machine = r.u16(18);
  StandardFilter filter;
  if (machine == 3) filter = StandardFilter::E8;
  else if (machine == 62) filter = StandardFilter::X64;
  else if (machine == 50) filter = StandardFilter::Itanium;
  else return true;
  uint64_t shoff = is64 ? r.u64(40) : r.u32(32);
  uint32_t entSize = r.u16(is64 ? 58 : 46), count = r.u16(is64 ? 60 : 48);
  if (entSize < (is64 ? 64u : 40u)) return true;
  for (uint32_t i = 0; i < count; i++) {
    uint64_t s = shoff + uint64_t(i) * entSize;
    if (!r.has(s, entSize)) break;
    uint32_t type = r.u32(s + 4);
    uint64_t flags = is64 ? r.u64(s + 8) : r.u32(s + 8);
    uint64_t offset = is64 ? r.u64(s + 24) : r.u32(s + 16);
    uint64_t size = is64 ? r.u64(s + 32) : r.u32(s + 20);
    if (type == 1 && (flags & 4)) addRegion(out, r, filter, offset, size);
  }
  return true;
}

// RIFF WAVE with PCM samples: the sample data, one channel per byte of a frame.
bool detectWav(const Reader& r, std::vector<FilterRegion>& out) {
  if (!r.matches(0, "RIFF") || !r.matches(8, "WAVE")) return false;
  uint32_t blockAlign = 0;
  bool pcm = false;
  for (uint64_t at = 12; r.has(at, 8);) {
    uint64_t length = r.u32(at + 4);
    if (r.matches(at, "fmt ")) {
      uint32_t format = r.u16(at + 8);
      pcm = format == 1 || format == 0xFFFE;
      blockAlign = r.u16(at + 20);
    } else if (r.matches(at, "data")) {
      if (pcm && blockAlign >= 1 && blockAlign <= 32) addRegion(out, r, StandardFilter::Audio, at + 8, length, blockAlign);
      break;
    }
    at += 8 + length + (length & 1);
  }
  return true;
}

// Uncompressed 24-bit BMP: the pixel rows, when a row's length is a multiple of 3 so that the
// byte above always belongs to the same colour.
bool detectBmp(const Reader& r, std::vector<FilterRegion>& out) {
  if (!r.matches(0, "BM") || r.u32(14) < 40) return false;
  int32_t width = int32_t(r.u32(18)), height = int32_t(r.u32(22));
  if (r.u16(28) != 24 || r.u32(30) != 0 || width <= 0 || height == 0) return true;
  uint64_t rowBytes = (uint64_t(width) * 3 + 3) & ~uint64_t(3);
  if (rowBytes % 3 != 0 || rowBytes > 0x10000) return true;
  uint64_t rows = uint64_t(height < 0 ? -int64_t(height) : int64_t(height));
  addRegion(out, r, StandardFilter::Rgb, r.u32(10), rowBytes * rows, uint32_t(rowBytes), 0);
  return true;
}

double entropyOf(const std::array<uint32_t, 256>& counts, uint32_t total) {
  double bits = 0;
  for (uint32_t c : counts)
    if (c) bits -= c * std::log2(double(c) / total);
  return bits;
}

// Data made of fixed-size records: the record length whose byte differences have clearly the
// lowest order-0 entropy.
void detectRecords(const Reader& r, const uint8_t* data, std::vector<FilterRegion>& out) {
  const size_t sample = std::min<size_t>(r.size(), 1 << 16);
  if (sample < 1024) return;
  std::array<uint32_t, 256> counts{};
  for (size_t i = 0; i < sample; i++) counts[data[i]]++;
  const double raw = entropyOf(counts, uint32_t(sample));
  double best = raw;
  uint32_t bestChannels = 0;
  for (uint32_t channels = 1; channels <= 32; channels++) {
    counts.fill(0);
    for (size_t i = channels; i < sample; i++) counts[uint8_t(data[i] - data[i - channels])]++;
    double e = entropyOf(counts, uint32_t(sample - channels));
    if (e < best * 0.97) {
      best = e;
      bestChannels = channels;
    }
  }
  if (bestChannels && best < raw * 0.8) addRegion(out, r, StandardFilter::Delta, 0, r.size(), bestChannels);
}

// x86 code that no header points to (code after the first of several joined executables, a
// library of unknown layout): blocks where calls and jumps with near targets are frequent. In
// code an E8 or E9 is followed by a 32-bit offset whose top byte is 00 or FF about once in every
// 100 bytes; in other data such a pair turns up about once in 30000 bytes. Only calls are
// translated: without a header telling code from data, E9 bytes are more often data than jumps.
void detectX86Code(const uint8_t* data, uint64_t start, uint64_t end, std::vector<FilterRegion>& out) {
  constexpr uint64_t kBlock = 1 << 14;
  constexpr uint64_t kBytesPerCall = 256;  // fewer calls than one per this many bytes: not code
  uint64_t runStart = 0, runEnd = 0;
  for (uint64_t at = start; at < end; at += kBlock) {
    const uint64_t stop = std::min(end, at + kBlock);
    uint64_t calls = 0;
    for (uint64_t i = at; i + 4 < stop; i++) {
      if ((data[i] & 0xFE) != 0xE8) continue;
      if (data[i + 4] == 0 || data[i + 4] == 0xFF) {
        calls++;
        i += 4;
      }
    }
    if (calls * kBytesPerCall >= stop - at && stop - at >= 1024) {
      if (runEnd != at) runStart = at;
      runEnd = stop;
    } else if (runEnd > runStart) {
      out.push_back({StandardFilter::E8, runStart, runEnd - runStart});
      runStart = runEnd = 0;
    }
  }
  if (runEnd > runStart) out.push_back({StandardFilter::E8, runStart, runEnd - runStart});
}

// Executables joined one after another (an archive of programs, a bundle): every further header
// describes the sections of its own image, counted from where that header starts.
void detectJoinedExecutables(const uint8_t* data, size_t size, std::vector<FilterRegion>& found) {
  for (size_t at = 1; at + 64 <= size; at++) {
    const uint8_t* hit = static_cast<const uint8_t*>(std::memchr(data + at, 0x7F, size - 64 - at + 1));
    const uint8_t* mz = static_cast<const uint8_t*>(std::memchr(data + at, 'M', size - 64 - at + 1));
    if (!hit && !mz) return;
    if (!hit || (mz && mz < hit)) hit = mz;
    at = size_t(hit - data);
    Reader image(hit, size - at);
    std::vector<FilterRegion> own;
    if (!detectElf(image, own) && !detectPe(image, own)) continue;
    for (FilterRegion& region : own) {
      region.start += at;
      if (region.filter == StandardFilter::X64) region.param0 = uint32_t(at);
      found.push_back(region);
    }
  }
}

// Code that no header describes: between and after the images (an image without a section table,
// a truncated one). The test for code is strict enough that data sections seldom pass it.
void detectX86CodeBetween(const uint8_t* data, size_t size, std::vector<FilterRegion>& found) {
  std::vector<FilterRegion> described = found;
  std::sort(described.begin(), described.end(),
            [](const FilterRegion& a, const FilterRegion& b) { return a.start < b.start; });
  uint64_t at = 0;
  for (const FilterRegion& region : described) {
    if (region.start > at) detectX86Code(data, at, region.start, found);
    at = std::max(at, region.start + region.length);
  }
  if (at < size) detectX86Code(data, at, size, found);
}

constexpr uint64_t kE8Span = 0x1000000;

// Among x86-64 images, code that no header describes is most likely x86-64 too: it takes the
// x86-64 filter, counted from the start of the image before it.
void preferX64(std::vector<FilterRegion>& found) {
  std::vector<uint32_t> imageStarts;
  for (const FilterRegion& region : found)
    if (region.filter == StandardFilter::X64) imageStarts.push_back(region.param0);
  if (imageStarts.empty()) return;
  std::sort(imageStarts.begin(), imageStarts.end());
  for (FilterRegion& region : found) {
    if (region.filter != StandardFilter::E8) continue;
    auto after = std::upper_bound(imageStarts.begin(), imageStarts.end(), region.start);
    region.filter = StandardFilter::X64;
    region.param0 = after == imageStarts.begin() ? 0 : *(after - 1);
  }
}

uint32_t blockLimit(const FilterRegion& region) {
  switch (region.filter) {
    case StandardFilter::E8:
    case StandardFilter::E8E9:
    case StandardFilter::Itanium:
    case StandardFilter::X64:
      return kMaxInPlaceBlock;
    case StandardFilter::Rgb:
      return region.param0 && region.param0 <= kMaxTwoBufferBlock
                 ? kMaxTwoBufferBlock / region.param0 * region.param0
                 : kMaxTwoBufferBlock / 3 * 3;
    default: {
      uint32_t unit = std::max<uint32_t>(region.param0, 1);
      return unit <= kMaxTwoBufferBlock ? kMaxTwoBufferBlock / unit * unit : kMaxTwoBufferBlock;
    }
  }
}

}  // namespace

std::vector<FilterRegion> detectFilterRegions(const uint8_t* data, size_t size) {
  std::vector<FilterRegion> found;
  Reader r(data, size);
  if (detectPe(r, found) || detectElf(r, found)) {
    detectJoinedExecutables(data, size, found);
    detectX86CodeBetween(data, size, found);
    preferX64(found);
  } else if (!detectWav(r, found) && !detectBmp(r, found)) {
    detectX86Code(data, 0, size, found);
    if (found.empty()) detectRecords(r, data, found);
  }
  std::sort(found.begin(), found.end(),
            [](const FilterRegion& a, const FilterRegion& b) { return a.start < b.start; });
  std::vector<FilterRegion> regions;
  for (FilterRegion region : found) {
    if (!regions.empty()) {
      uint64_t end = regions.back().start + regions.back().length;
      if (region.start < end) {  // overlapping sections: keep the part after the previous one
        if (region.start + region.length <= end) continue;
        region.length -= end - region.start;
        region.start = end;
      }
    }
    if (region.filter == StandardFilter::Itanium && region.start % 16) {  // bundles are 16-byte aligned
      uint64_t skip = 16 - region.start % 16;
      if (region.length <= skip) continue;
      region.start += skip;
      region.length -= skip;
    }
    regions.push_back(region);
  }
  return regions;
}

FilterPlan applyFilterRegions(const uint8_t* data, size_t size, const std::vector<FilterRegion>& regions) {
  FilterPlan plan;
  plan.data.assign(data, data + size);
  for (const FilterRegion& region : regions) {
    if (region.start >= size) continue;
    uint64_t end = std::min<uint64_t>(region.start + region.length, size);
    const uint32_t limit = blockLimit(region);
    for (uint64_t at = region.start; at < end;) {
      uint32_t length = uint32_t(std::min<uint64_t>(end - at, limit));
      uint8_t* block = plan.data.data() + at;
      FilterRecord rec{region.filter, at, length, 0, {0, 0, 0, 0, 0, 0, 0}};
      bool use = true;
      switch (region.filter) {
        case StandardFilter::E8:
        case StandardFilter::E8E9:
          // Only targets below 16 MiB become absolute addresses: from there on every offset would
          // just be shifted by a constant, which costs more than it gains.
          use = at < kE8Span;
          if (use) encodeE8(block, length, uint32_t(at), region.filter == StandardFilter::E8E9);
          break;
        case StandardFilter::Itanium:
          encodeItanium(block, length, uint32_t(at));
          break;
        case StandardFilter::X64:
          // Offsets count from the image's start, so every image of a joined file gains alike.
          use = at >= region.param0 && at - region.param0 < kE8Span;
          if (use) {
            encodeX64(block, length, uint32_t(at - region.param0));
            rec.registerMask = 1;
            rec.registers[0] = region.param0;
          }
          break;
        case StandardFilter::Delta: {
          std::vector<uint8_t> t = encodeDelta(block, length, region.param0);
          std::copy(t.begin(), t.end(), block);
          rec.registerMask = 1;
          rec.registers[0] = region.param0;
          break;
        }
        case StandardFilter::Audio: {
          std::vector<uint8_t> t = encodeAudio(block, length, region.param0);
          std::copy(t.begin(), t.end(), block);
          rec.registerMask = 1;
          rec.registers[0] = region.param0;
          break;
        }
        case StandardFilter::Rgb: {
          std::vector<uint8_t> t = encodeRgb(block, length, region.param0, region.param1);
          std::copy(t.begin(), t.end(), block);
          rec.registerMask = 3;
          rec.registers[0] = region.param0 + 3;
          rec.registers[1] = region.param1;
          break;
        }
        case StandardFilter::Upcase:
          use = false;  // no forward transform: the decoder's output is not always reachable
          break;
      }
      if (use) plan.records.push_back(rec);
      at += length;
    }
  }
  return plan;
}

FilterPlan planFilters(const uint8_t* data, size_t size) {
  return applyFilterRegions(data, size, detectFilterRegions(data, size));
}

}  // namespace filters
