#include "method29_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numeric>
#include <stdexcept>

#include "bit_writer.h"
#include "bt_match_finder.h"
#include "filter_encoders.h"
#include "huffman_builder.h"
#include "ppm_encoder.h"

// Encoder for the method-29 LZ stream. The decoder's state (recent distances, last match,
// low-distance repeat state, previous code lengths, whether a table set is loaded) is mirrored
// here exactly, because every code choice depends on it.

namespace {

constexpr uint32_t kWindowSize = 0x400000;
constexpr uint32_t kMaxDist = kWindowSize - 1;
// The longest copy a match token may make. The format allows 260 (258 plus two distance
// adjustments), but a decoder that flushes only when fewer than 260 bytes are free can then
// overrun its unflushed output; 259 keeps every stream safe for such decoders.
constexpr uint32_t kMaxCopy = 259;
constexpr uint32_t kMaxRepLen = 257;  // 259..262: LengthBase[27] + 31 + 2
constexpr uint32_t kMissesBeforeSkipping = 256;
constexpr int32_t kLazyBitsPerByte = 3;  // lazy matching: the gain a byte left to later tokens is worth

constexpr int kMainSize = 299, kDistSize = 60, kLowSize = 17, kRepSize = 28, kBitLenSize = 20;
constexpr int kTableTotal = kMainSize + kDistSize + kLowSize + kRepSize;  // 404
constexpr int kOffDist = kMainSize, kOffLow = kOffDist + kDistSize, kOffRep = kOffLow + kLowSize;
constexpr unsigned kMaxCodeLength = 15;

constexpr int kSymEndBlock = 256, kSymFilter = 257, kSymLastMatch = 258, kSymOldDist = 259,
              kSymShortDist = 263, kSymLength = 271;

const uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
const uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
const uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
const uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

struct SlotTables {
  uint32_t distBase[kDistSize];
  uint8_t distBits[kDistSize];
  uint8_t lengthSlot[256];
  uint8_t shortSlot[256];
  uint8_t smallDistSlot[0x20000];  // slot of (distance - 1) below 0x20000

  SlotTables() {
    static const uint8_t slotsPerBits[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
    uint32_t base = 0;
    int slot = 0;
    for (int bits = 0; bits < 19; bits++)
      for (int k = 0; k < slotsPerBits[bits]; k++) {
        distBase[slot] = base;
        distBits[slot] = static_cast<uint8_t>(bits);
        base += 1u << bits;
        slot++;
      }
    for (int s = 0; s < 28; s++)
      for (uint32_t v = kLengthBase[s]; v < kLengthBase[s] + (1u << kLengthBits[s]); v++)
        lengthSlot[v] = static_cast<uint8_t>(s);
    for (int s = 0; s < 8; s++)
      for (uint32_t v = kShortBase[s]; v < kShortBase[s] + (1u << kShortBits[s]); v++)
        shortSlot[v] = static_cast<uint8_t>(s);
    for (int s = 0; s < kDistSize && distBase[s] < 0x20000; s++)
      for (uint32_t v = distBase[s]; v < distBase[s] + (1u << distBits[s]) && v < 0x20000; v++)
        smallDistSlot[v] = static_cast<uint8_t>(s);
  }
  int distSlot(uint32_t dm) const {  // dm = distance - 1
    if (dm < 0x20000) return smallDistSlot[dm];
    if (dm < 0x100000) return 34 + static_cast<int>((dm - 0x20000) >> 16);
    return 48 + static_cast<int>((dm - 0x100000) >> 18);
  }
};

const SlotTables& slots() {
  static const SlotTables tables;
  return tables;
}

inline uint32_t lengthAdjust(uint32_t dist) { return (dist >= 0x2000) + (dist >= 0x40000); }

enum TokenKind : uint8_t { kLit, kMatch, kRep, kShort, kLast, kFilterRec };

struct Token {
  uint8_t kind;
  uint8_t aux;   // literal byte, or the old-distance index of kRep
  uint16_t len;  // bytes covered (0 for a filter record)
  uint32_t dist; // distance, or the filter record's index
};

struct MatchState {
  uint32_t oldDist[4] = {0, 0, 0, 0};
  uint32_t lastLength = 0;

  void apply(const Token& t) {
    switch (t.kind) {
      case kMatch:
      case kShort:
        oldDist[3] = oldDist[2];
        oldDist[2] = oldDist[1];
        oldDist[1] = oldDist[0];
        oldDist[0] = t.dist;
        lastLength = t.len;
        break;
      case kRep: {
        uint32_t d = oldDist[t.aux];
        for (int k = t.aux; k > 0; k--) oldDist[k] = oldDist[k - 1];
        oldDist[0] = d;
        lastLength = t.len;
        break;
      }
      default:
        break;
    }
  }
};

// Bit prices from the code lengths of a table set.

struct Prices {
  uint32_t main[kMainSize], dist[kDistSize], low[kLowSize], rep[kRepSize];
  uint32_t lenPart[256];     // main length symbol plus extra bits, by (length - 3 - adjust)
  uint32_t repLenPart[256];  // repeat-length symbol plus extra bits, by (length - 2)

  void fromLengths(const uint8_t* lengths) {
    auto fill = [](uint32_t* out, const uint8_t* l, int n, uint32_t missing) {
      for (int i = 0; i < n; i++) out[i] = l[i] ? l[i] : missing;
    };
    fill(main, lengths, kMainSize, 15);
    fill(dist, lengths + kOffDist, kDistSize, 13);
    fill(low, lengths + kOffLow, kLowSize, 8);
    fill(rep, lengths + kOffRep, kRepSize, 10);
    derive();
  }
  void defaults() {
    for (int i = 0; i < kMainSize; i++) main[i] = i < 256 ? 8 : (i >= kSymLength ? 7 + (i - kSymLength) / 6 : 8);
    for (int i = 0; i < kDistSize; i++) dist[i] = 6;
    for (int i = 0; i < kLowSize; i++) low[i] = 4;
    for (int i = 0; i < kRepSize; i++) rep[i] = 3 + i / 5;
    derive();
  }
  void derive() {
    const SlotTables& st = slots();
    for (int v = 0; v < 256; v++) {
      int s = st.lengthSlot[v];
      lenPart[v] = main[kSymLength + s] + kLengthBits[s];
      repLenPart[v] = rep[s] + kLengthBits[s];
    }
  }
  uint32_t distPrice(uint32_t d) const {
    const SlotTables& st = slots();
    uint32_t dm = d - 1;
    int s = st.distSlot(dm);
    uint32_t bits = st.distBits[s];
    if (s <= 9) return dist[s] + bits;
    return dist[s] + (bits > 4 ? bits - 4 : 0) + low[dm & 15];
  }
  uint32_t matchPrice(uint32_t len, uint32_t d) const {
    return lenPart[len - 3 - lengthAdjust(d)] + distPrice(d);
  }
  uint32_t repPrice(int n, uint32_t len) const { return main[kSymOldDist + n] + repLenPart[len - 2]; }
  uint32_t shortPrice(uint32_t d) const {
    int k = slots().shortSlot[d - 1];
    return main[kSymShortDist + k] + kShortBits[k];
  }
};

struct LevelParams {
  int chainDepth;
  uint32_t niceLength;
  bool lazy;
  bool optimal;
  int optimalPasses;
  uint32_t blockSize;
  // Chains over strings of this many bytes (3, 4 or 8); with 4 or 8 a table of the last 3-byte
  // string sits beside them, with 8 also one of the last 4-byte string.
  uint8_t chainKey;
  bool tree;      // binary trees in place of the chains (chainDepth: nodes visited per search)
  bool halves;    // optimal parsing: each block also tried as two blocks with tables of their own
};

LevelParams paramsForLevel(int level) {
  switch (level) {
    case 1: return {4, 24, false, false, 0, 1u << 18, 3, false, false};
    case 2: return {16, 64, true, false, 0, 1u << 18, 3, false, false};
    case 3: return {48, 128, true, false, 0, 1u << 18, 8, false, false};
    // The positions inside a match shorter than the nice length are still searched, so the parse
    // may leave such a match for a better one there. 259, the longest copy, makes text about 5 %
    // smaller than 96 did, for about a quarter more time.
    case 4: return {24, 259, false, true, 1, 1u << 17, 4, true, false};
    default: return {64, 259, false, true, 2, 1u << 17, 4, true, true};
  }
}

inline uint32_t hash4(const uint8_t* p, unsigned bits) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return (v * 2654435761u) >> (32 - bits);
}

inline uint32_t hash8(const uint8_t* p, unsigned bits) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

inline uint32_t hash3(const uint8_t* p, unsigned bits) {
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  return (v * 2654435761u) >> (32 - bits);
}

inline uint32_t matchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + static_cast<uint32_t>(__builtin_ctzll(x ^ y) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) n++;
  return n;
}

// A variable-length number as the decoder's record reader takes it: 2 bits of form, then
// 4 bits (below 16), 8 bits (below 256), 16 or 32 bits.
void putNumber(BitWriter& out, uint32_t v) {
  if (v < 16) {
    out.put(v, 6);
  } else if (v < 256) {
    out.put(0x100 | v, 10);
  } else if (v < 0x10000) {
    out.put(2, 2);
    out.put(v, 16);
  } else {
    out.put(3, 2);
    out.put(v, 32);
  }
}

struct RecordBytes {
  uint8_t flags = 0;
  std::vector<uint8_t> body;
};

// Writes the framing of a filter record after symbol 257: flag byte with the body length in
// its low three bits (1..6 directly, 7 = 8 more bits, 8 = 16 more bits), then the body.
void writeFilterRecord(BitWriter& out, const RecordBytes& rec) {
  size_t n = rec.body.size();
  uint8_t flags = rec.flags & 0xF8;
  if (n >= 1 && n <= 6) {
    out.put(flags | (n - 1), 8);
  } else if (n >= 7 && n <= 262) {
    out.put(flags | 6, 8);
    out.put(static_cast<uint32_t>(n - 7), 8);
  } else {
    out.put(flags | 7, 8);
    out.put(static_cast<uint32_t>(n), 16);
  }
  for (uint8_t b : rec.body) out.put(b, 8);
}

}  // namespace

struct Method29Encoder::Impl {
  Method29Options options;
  LevelParams lp;
  Sink sink;

  // Input: a buffer of history (up to 4 MiB before `pos`) and data not yet encoded.
  static constexpr size_t kHistory = kWindowSize;
  static constexpr size_t kSpace = 4u << 20;
  static constexpr size_t kBufSize = kHistory + kSpace;
  static constexpr size_t kLookahead = kMaxCopy + 1;
  static constexpr size_t kMinHalf = 16u << 10;
  static constexpr uint64_t kHalvesMargin = 800;  // bits
  std::vector<uint8_t> buf;
  size_t pos = 0, end = 0;
  // Stream offset of buf[0]; hash entries hold (base + position) mod 2^32. It starts at 1, so that
  // an empty entry (0) lies before every position, as an entry left by an earlier file does.
  uint64_t base = 1;
  size_t fileStart = 0; // earliest position a match may reach back to

  // Hash chains over 3-byte strings, and the last position of each 2-byte string.
  unsigned hashBits = 20;
  std::vector<uint32_t> head, prev, head2, head3, head4;
  std::unique_ptr<BtMatchFinder> tree;
  std::vector<BtMatchFinder::Match> treeMatches;
  static constexpr unsigned kHead3Bits = 16;
  size_t nextInsert = 0;

  // Mirror of the decoder's state.
  MatchState ms;
  int lowPrev = 0;
  uint8_t prevLengths[kTableTotal] = {};
  uint8_t curLengths[kTableTotal] = {};
  bool expectTables = true;    // the decoder reads a table set before its next symbol
  bool tablesRead = false;     // the decoder's "table set loaded" flag (PPMd headers leave it)

  // PPMd blocks. `inPpm`: the decoder is inside a PPMd block. `ppmShared`: the decoder holds the
  // same model as `ppm` (it saw every block since the last reset), so a block may go on with it.
  std::unique_ptr<PpmEncoder> ppm;
  bool inPpm = false;
  bool ppmShared = false;
  bool lastChunkText = false;

  Prices prices;
  bool havePrices = false;

  BitWriter bw;
  Method29Encoder::Stats stats;
  uint64_t fileIn = 0, fileOut = 0;
  bool started = false;

  // Filters of the current file: records by file offset, the numbers the decoder knows each
  // standard filter by, and the file held back for detection.
  std::vector<filters::FilterRecord> pendingFilters;
  size_t nextFilter = 0;
  int64_t fileOrigin = 0;  // buffer position of the file's first byte
  int filterNumber[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int filterCount = 0;
  bool holdFile = false;
  std::vector<uint8_t> heldFile;
  std::vector<RecordBytes> blockRecords;

  // Working storage of one block.
  std::vector<Token> tokens;
  std::vector<uint32_t> litPrefix;
  // Optimal parsing: match candidates per position.
  std::vector<uint32_t> candStart;  // by position - candBase
  size_t candBase = 0;
  std::vector<std::pair<uint16_t, uint32_t>> cands;  // (length, distance), lengths increasing
  std::vector<uint16_t> shortCand;                    // distance of a 2-byte match within 256, or 0
  // A node's edge is its token, or with `len2` the token, one literal and a repeat of the
  // token's distance (the form a match takes across a single changed byte).
  struct Node {
    uint32_t cost;
    uint32_t from;
    Token tok;
    uint16_t len2;
    MatchState st;
  };
  std::vector<Node> nodes;

  Impl(const Method29Options& o, Sink s) : options(o), sink(std::move(s)) {
    if (options.level < 1) options.level = 1;
    if (options.level > 5) options.level = 5;
    lp = paramsForLevel(options.level);
    if (options.level <= 1) hashBits = 17;
    buf.assign(kBufSize + 16, 0);
    if (lp.tree) {
      tree.reset(new BtMatchFinder(hashBits, kWindowSize));
      treeMatches.resize(kMaxCopy + 1);
    } else {
      head.assign(size_t(1) << hashBits, 0);
      prev.assign(kWindowSize, 0);
    }
    head2.assign(1u << 16, 0);
    if (lp.chainKey >= 4) head3.assign(1u << kHead3Bits, 0);
    if (lp.chainKey > 4) head4.assign(1u << kHead3Bits, 0);
    if (options.ppm != Method29Options::Ppm::Never) ppm.reset(new PpmEncoder);
  }

  uint32_t chainHead(const uint8_t* p) const {
    return head[chainHash(p)];
  }
  uint32_t chainHash(const uint8_t* p) const {
    return lp.chainKey == 8 ? hash8(p, hashBits) : lp.chainKey == 4 ? hash4(p, hashBits) : hash3(p, hashBits);
  }

  // ---------------------------------------------------------------- input and window

  void resetForNewStream() {
    // Positions before fileStart are never matched, so the hash tables need no clearing.
    fileStart = pos;
    ms = MatchState();
    lowPrev = 0;
    std::memset(prevLengths, 0, sizeof prevLengths);
    std::memset(curLengths, 0, sizeof curLengths);
    expectTables = true;
    tablesRead = false;
    havePrices = false;
    inPpm = false;
    ppmShared = false;
    lastChunkText = false;
    if (ppm) ppm->startFile();
    std::fill(filterNumber, filterNumber + 16, -1);
    filterCount = 0;
  }

  // A file that starts a stream of its own: nothing before it is reachable, so the buffer is
  // dropped and the positions move on past it. Every table entry then lies before the file, just
  // as in a new encoder, and the file is encoded exactly as a new encoder would encode it.
  void startStandalone() {
    base += end;
    if (base > 0xC0000000u) {
      // Far from wrapping around: emptied tables behave the same as entries that lie behind.
      std::fill(head.begin(), head.end(), 0);
      std::fill(prev.begin(), prev.end(), 0);
      std::fill(head2.begin(), head2.end(), 0);
      std::fill(head3.begin(), head3.end(), 0);
      std::fill(head4.begin(), head4.end(), 0);
      if (tree) tree->clear();
      base = 1;
    }
    pos = end = 0;
    nextInsert = 0;
    resetForNewStream();
  }

  void slide() {
    size_t keep = std::min(pos, kHistory);
    size_t shift = pos - keep;
    if (shift == 0) return;
    std::memmove(buf.data(), buf.data() + shift, end - shift);
    pos -= shift;
    end -= shift;
    nextInsert -= shift;
    fileStart = fileStart > shift ? fileStart - shift : 0;
    base += shift;
    fileOrigin -= static_cast<int64_t>(shift);
  }

  void insertPosition(size_t p) {
    uint32_t abs = static_cast<uint32_t>(base + p);
    if (tree) {
      if (p + 4 <= end)
        tree->insert(&buf[p], abs, treeLimit(p), reachBack(p), static_cast<uint32_t>(lp.chainDepth));
      if (p + 3 <= end) head3[hash3(&buf[p], kHead3Bits)] = abs;
    } else {
      if (p + lp.chainKey <= end) {
        uint32_t h = chainHash(&buf[p]);
        prev[abs & (kWindowSize - 1)] = head[h];
        head[h] = abs;
      }
      if (lp.chainKey >= 4 && p + 3 <= end) head3[hash3(&buf[p], kHead3Bits)] = abs;
      if (lp.chainKey > 4 && p + 4 <= end) head4[hash4(&buf[p], kHead3Bits)] = abs;
    }
    if (p + 2 <= end) head2[uint32_t(buf[p]) | uint32_t(buf[p + 1]) << 8] = abs;
  }
  void insertUpTo(size_t p) {
    if (nextInsert < fileStart) nextInsert = fileStart;
    while (nextInsert < p) insertPosition(nextInsert++);
  }

  uint32_t treeLimit(size_t p) const {
    return static_cast<uint32_t>(std::min<size_t>(end - p, lp.niceLength));
  }

  uint32_t reachBack(size_t p) const {
    size_t r = p - fileStart;
    return r > kMaxDist ? kMaxDist : static_cast<uint32_t>(r);
  }

  // ---------------------------------------------------------------- lazy parsing

  struct Choice {
    int32_t gain = 0;
    Token tok{kLit, 0, 1, 0};
  };

  int32_t spanPrice(size_t p, uint32_t len, size_t blockBase) const {
    return static_cast<int32_t>(litPrefix[p - blockBase + len] - litPrefix[p - blockBase]);
  }

  // Best token at p (searching inserts p into the hash chains).
  Choice findBest(size_t p, const MatchState& st, size_t blockBase) {
    insertUpTo(p);
    Choice best;
    best.tok.aux = buf[p];
    uint32_t avail = static_cast<uint32_t>(std::min<size_t>(end - p, kMaxCopy));
    uint32_t reach = reachBack(p);
    const uint8_t* cur = &buf[p];
    auto consider = [&](const Token& t, uint32_t price) {
      int32_t g = spanPrice(p, t.len, blockBase) - static_cast<int32_t>(price);
      if (g > best.gain) {
        best.gain = g;
        best.tok = t;
      }
    };
    uint32_t longest = 0;
    if (avail >= 2) {
      for (int n = 0; n < 4; n++) {
        uint32_t d = st.oldDist[n];
        if (d == 0 || d > reach) continue;
        uint32_t l = matchLength(cur, cur - d, avail);
        if (n == 0 && st.lastLength != 0 && l >= st.lastLength)
          consider(Token{kLast, 0, static_cast<uint16_t>(st.lastLength), d}, prices.main[kSymLastMatch]);
        if (l >= 2) {
          uint32_t rl = std::min(l, kMaxRepLen);
          consider(Token{kRep, static_cast<uint8_t>(n), static_cast<uint16_t>(rl), d}, prices.repPrice(n, rl));
          longest = std::max(longest, rl);
        }
      }
    }
    if (avail >= 3) {
      uint32_t abs = static_cast<uint32_t>(base + p);
      uint32_t bestLen = 2;
      if (lp.chainKey >= 4) {
        // The nearest 3-byte match: the 4-byte chains miss matches of exactly three.
        uint32_t d = abs - head3[hash3(cur, kHead3Bits)];
        if (d >= 1 && d < 0x2000 && d <= reach) {
          uint32_t l = std::min<uint32_t>(matchLength(cur, cur - d, avail), 258);
          if (l >= 3) {
            bestLen = l;
            consider(Token{kMatch, 0, static_cast<uint16_t>(l), d}, prices.matchPrice(l, d));
            longest = std::max(longest, l);
          }
        }
      }
      if (lp.chainKey > 4 && avail >= 4) {
        // Likewise the nearest 4-byte match for the 8-byte chains.
        uint32_t d = abs - head4[hash4(cur, kHead3Bits)];
        if (d >= 1 && d <= reach) {
          uint32_t l = matchLength(cur, cur - d, avail);
          uint32_t adj = lengthAdjust(d);
          uint32_t ml = std::min(l, 258 + adj);
          if (l > bestLen && ml >= 3 + adj) {
            bestLen = l;
            consider(Token{kMatch, 0, static_cast<uint16_t>(ml), d}, prices.matchPrice(ml, d));
            longest = std::max(longest, ml);
          }
        }
      }
      uint32_t cand = chainHead(cur);
      uint32_t lastDist = 0;
      for (int depth = avail < lp.chainKey ? 0 : lp.chainDepth; depth > 0; depth--) {
        uint32_t d = abs - cand;
        if (d == 0) {  // p itself, indexed by an earlier look-ahead
          cand = prev[cand & (kWindowSize - 1)];
          continue;
        }
        if (d <= lastDist || d > reach) break;
        lastDist = d;
        const uint8_t* m = cur - d;
        if (m[bestLen] == cur[bestLen]) {
          uint32_t l = matchLength(cur, m, avail);
          if (l > bestLen) {
            bestLen = l;
            uint32_t adj = lengthAdjust(d);
            uint32_t ml = std::min(l, 258 + adj);
            if (ml >= 3 + adj) {
              consider(Token{kMatch, 0, static_cast<uint16_t>(ml), d}, prices.matchPrice(ml, d));
              longest = std::max(longest, ml);
            }
            if (l >= lp.niceLength || l == avail) break;
          }
        }
        cand = prev[cand & (kWindowSize - 1)];
      }
    }
    if (longest < 3 && avail >= 2) {
      uint32_t abs = static_cast<uint32_t>(base + p);
      uint32_t d = abs - head2[uint32_t(cur[0]) | uint32_t(cur[1]) << 8];
      if (d >= 1 && d <= 256 && d <= reach && cur[-int64_t(d)] == cur[0] && cur[1 - int64_t(d)] == cur[1])
        consider(Token{kShort, 0, 2, d}, prices.shortPrice(d));
    }
    insertUpTo(p + 1);
    return best;
  }

  void parseLazy(size_t blockEnd) {
    size_t blockBase = pos;
    MatchState st = ms;
    size_t p = pos;
    Choice cur = findBest(p, st, blockBase);
    uint32_t misses = 0;  // positions in a row without a match
    while (p < blockEnd) {
      if (cur.gain <= 0) {
        tokens.push_back(Token{kLit, buf[p], 1, 0});
        p++;
        // Incompressible stretches: after a long run of misses, look at every fourth position.
        if (++misses > kMissesBeforeSkipping && (misses & 3) != 0) cur = Choice();
        else if (p < blockEnd) cur = findBest(p, st, blockBase);
        continue;
      }
      misses = 0;
      if (lp.lazy && cur.tok.len < lp.niceLength && p + 1 < end) {
        Choice next = findBest(p + 1, st, blockBase);
        // Gains count only the bytes a token covers: a token that ends later leaves fewer bytes
        // for the tokens after it, each worth a few bits of gain, and one that ends earlier more.
        int32_t further = static_cast<int32_t>(next.tok.len) + 1 - static_cast<int32_t>(cur.tok.len);
        if (next.gain > 0 && next.gain > cur.gain + further * kLazyBitsPerByte) {
          tokens.push_back(Token{kLit, buf[p], 1, 0});
          p++;
          cur = next;
          continue;
        }
      }
      tokens.push_back(cur.tok);
      st.apply(cur.tok);
      p += cur.tok.len;
      if (p < blockEnd) {  // the next block looks again with its own prices
        // Level 1 skips indexing the inside of long matches.
        if (!lp.lazy && cur.tok.len > 32 && nextInsert < p - 8) nextInsert = p - 8;
        cur = findBest(p, st, blockBase);
      }
    }
    ms = st;
    pos = p;
  }

  // ---------------------------------------------------------------- optimal parsing

  // Finds match candidates for every position of [pos, blockEnd). A match of nice length
  // or more makes the positions inside it candidate-free: the parser takes such a match as is.
  void findAllMatches(size_t blockEnd) {
    size_t n = blockEnd - pos;
    candBase = pos;
    candStart.assign(n + 1, 0);
    cands.clear();
    shortCand.assign(n, 0);
    size_t skipUntil = pos;
    uint32_t misses = 0;
    for (size_t p = pos; p < blockEnd; p++) {
      candStart[p - pos] = static_cast<uint32_t>(cands.size());
      insertUpTo(p);
      if (p < skipUntil || (misses > kMissesBeforeSkipping && (++misses & 3) != 0)) {
        insertUpTo(p + 1);
        continue;
      }
      size_t candsBefore = cands.size();
      bool treeInserted = false;
      uint32_t avail = static_cast<uint32_t>(std::min<size_t>(end - p, kMaxCopy));
      uint32_t reach = reachBack(p);
      const uint8_t* cur = &buf[p];
      uint32_t abs = static_cast<uint32_t>(base + p);
      uint32_t bestLen = 2;
      if (avail >= 3) {
        if (lp.chainKey >= 4) {
          uint32_t d = abs - head3[hash3(cur, kHead3Bits)];
          if (d >= 1 && d < 0x2000 && d <= reach) {
            uint32_t l = matchLength(cur, cur - d, avail);
            if (l >= 3) {
              bestLen = l;
              cands.push_back({static_cast<uint16_t>(l), d});
            }
          }
        }
        if (tree) {
          if (avail >= 4) {
            size_t found = tree->findAndInsert(cur, abs, treeLimit(p), reach, static_cast<uint32_t>(lp.chainDepth),
                                               bestLen, treeMatches.data());
            if (found > 0) {
              // The tree compares no further than the nice length: the longest may go on.
              BtMatchFinder::Match& longest = treeMatches[found - 1];
              if (longest.len >= lp.niceLength) longest.len = matchLength(cur, cur - longest.dist, avail);
              for (size_t k = 0; k < found; k++)
                cands.push_back({static_cast<uint16_t>(treeMatches[k].len), treeMatches[k].dist});
              bestLen = longest.len;
            }
            treeInserted = true;
          }
        }
        uint32_t cand = tree ? 0 : chainHead(cur);
        uint32_t lastDist = 0;
        for (int depth = tree || avail < lp.chainKey ? 0 : lp.chainDepth; depth > 0; depth--) {
          uint32_t d = abs - cand;
          if (d == 0) {
            cand = prev[cand & (kWindowSize - 1)];
            continue;
          }
          if (d <= lastDist || d > reach) break;
          lastDist = d;
          const uint8_t* m = cur - d;
          if (m[bestLen] == cur[bestLen]) {
            uint32_t l = matchLength(cur, m, avail);
            if (l > bestLen) {
              bestLen = l;
              cands.push_back({static_cast<uint16_t>(l), d});
              if (l >= lp.niceLength || l == avail) break;
            }
          }
          cand = prev[cand & (kWindowSize - 1)];
        }
      }
      if (avail >= 2) {
        uint32_t d = abs - head2[uint32_t(cur[0]) | uint32_t(cur[1]) << 8];
        if (d >= 1 && d <= 256 && d <= reach && cur[-int64_t(d)] == cur[0] && cur[1 - int64_t(d)] == cur[1])
          shortCand[p - pos] = static_cast<uint16_t>(d);
      }
      if (treeInserted) {  // the search put p into the tree; the small tables follow
        head3[hash3(cur, kHead3Bits)] = abs;
        head2[uint32_t(cur[0]) | uint32_t(cur[1]) << 8] = abs;
        nextInsert = p + 1;
      }
      insertUpTo(p + 1);
      if (bestLen >= lp.niceLength) skipUntil = p + bestLen;
      if (cands.size() == candsBefore && shortCand[p - pos] == 0) misses++;
      else misses = 0;
    }
    candStart[n] = static_cast<uint32_t>(cands.size());
  }

  // Rough statistics from a greedy walk over the candidates, for a first set of prices.
  void greedyPrices(size_t blockEnd) {
    std::vector<uint32_t> freq(kTableTotal, 0);
    for (size_t p = pos; p < blockEnd;) {
      size_t i = p - candBase;
      if (candStart[i + 1] > candStart[i]) {
        auto c = cands[candStart[i + 1] - 1];
        uint32_t adj = lengthAdjust(c.second);
        uint32_t l = std::min<uint32_t>(c.first, 258 + adj);
        if (l >= 3 + adj) {
          freq[kSymLength + slots().lengthSlot[l - 3 - adj]]++;
          uint32_t dm = c.second - 1;
          int s = slots().distSlot(dm);
          freq[kOffDist + s]++;
          if (s > 9) freq[kOffLow + (dm & 15)]++;
          p += l;
          continue;
        }
      }
      freq[buf[p]]++;
      p++;
    }
    freq[kSymEndBlock]++;
    for (int i = 0; i < kRepSize; i++) freq[kOffRep + i]++;
    for (int i = 0; i < 8; i++) freq[kSymOldDist + (i & 3)]++;
    pricesFromFreqs(freq);
  }

  void pricesFromFreqs(const std::vector<uint32_t>& freq) {
    uint8_t lengths[kTableTotal];
    buildAllLengths(freq, lengths);
    prices.fromLengths(lengths);
    havePrices = true;
  }

  void parseOptimalPass(size_t blockEnd) {
    size_t n = blockEnd - pos;
    size_t candOff = pos - candBase;  // the candidates were found from candBase on
    const uint32_t kInf = 0xFFFFFFFFu;
    nodes.resize(n + 2 * kMaxCopy + 4);
    size_t startIdx = 0, frontier = 0;  // nodes up to frontier hold valid costs
    MatchState st0 = ms;
    std::vector<Token> out;
    auto resetFrom = [&](size_t s, const MatchState& st) {
      startIdx = s;
      frontier = s;
      nodes[s].cost = 0;
      nodes[s].st = st;
    };
    auto backtrack = [&](size_t to) {
      size_t mark = out.size();
      for (size_t k = to; k > startIdx; k = nodes[k].from) {
        const Node& nd = nodes[k];
        if (nd.len2 != 0) {
          out.push_back(Token{kRep, 0, nd.len2, nd.tok.dist});
          out.push_back(Token{kLit, buf[pos + nd.from + nd.tok.len], 1, 0});
        }
        out.push_back(nd.tok);
      }
      std::reverse(out.begin() + static_cast<std::ptrdiff_t>(mark), out.end());
    };
    resetFrom(0, st0);
    size_t i = 0;
    while (i < n) {
      Node& nd = nodes[i];
      if (i > startIdx) {
        nd.st = nodes[nd.from].st;
        nd.st.apply(nd.tok);
        if (nd.len2 != 0) nd.st.apply(Token{kRep, 0, nd.len2, nd.tok.dist});
      }
      const MatchState& st = nd.st;
      size_t p = pos + i;
      const uint8_t* cur = &buf[p];
      uint32_t avail = static_cast<uint32_t>(std::min<size_t>(end - p, kMaxCopy));
      uint32_t reach = reachBack(p);
      uint32_t base0 = nd.cost;
      auto relax = [&](uint32_t len, uint32_t price, const Token& t) {
        while (frontier < i + len) nodes[++frontier].cost = kInf;
        Node& to = nodes[i + len];
        if (base0 + price < to.cost) {
          to.cost = base0 + price;
          to.from = static_cast<uint32_t>(i);
          to.tok = t;
          to.len2 = 0;
        }
      };
      // Token t of length len, the literal after it, then a repeat of t's distance.
      auto relaxThenRepeat = [&](uint32_t len, uint32_t price, const Token& t) {
        size_t q = p + len + 1;
        if (q + 2 > end) return;
        uint32_t d = t.dist;
        uint32_t l2 = matchLength(&buf[q], &buf[q] - d, static_cast<uint32_t>(std::min<size_t>(end - q, kMaxRepLen)));
        if (l2 < 2) return;
        uint32_t total = len + 1 + l2;
        while (frontier < i + total) nodes[++frontier].cost = kInf;
        uint32_t c = base0 + price + prices.main[buf[p + len]] + prices.repPrice(0, l2);
        Node& to = nodes[i + total];
        if (c < to.cost) {
          to.cost = c;
          to.from = static_cast<uint32_t>(i);
          to.tok = t;
          to.len2 = static_cast<uint16_t>(l2);
        }
      };
      // A long match is taken as it stands.
      Token longTok{kLit, 0, 0, 0};
      uint32_t c0 = candStart[i + candOff], c1 = candStart[i + candOff + 1];
      if (c1 > c0 && cands[c1 - 1].first >= lp.niceLength) {
        uint32_t d = cands[c1 - 1].second;
        uint32_t l = std::min<uint32_t>(cands[c1 - 1].first, 258 + lengthAdjust(d));
        longTok = Token{kMatch, 0, static_cast<uint16_t>(l), d};
      }
      uint32_t repLens[4] = {0, 0, 0, 0};
      if (avail >= 2)
        for (int r = 0; r < 4; r++) {
          uint32_t d = st.oldDist[r];
          if (d == 0 || d > reach) continue;
          repLens[r] = matchLength(cur, cur - d, avail);
          // A repeat as long as the long match costs far less than its distance.
          if (repLens[r] >= lp.niceLength && (longTok.len == 0 || longTok.kind == kMatch)) {
            uint32_t l = std::min(repLens[r], kMaxRepLen);
            longTok = Token{kRep, static_cast<uint8_t>(r), static_cast<uint16_t>(l), d};
          }
        }
      if (longTok.len != 0) {
        if (longTok.kind == kRep && longTok.aux == 0 && st.lastLength == longTok.len) longTok.kind = kLast;
        backtrack(i);
        out.push_back(longTok);
        MatchState st2 = st;
        st2.apply(longTok);
        i += longTok.len;
        if (i >= n) {
          ms = st2;
          pos += i;
          tokens.insert(tokens.end(), out.begin(), out.end());
          return;
        }
        resetFrom(i, st2);
        continue;
      }
      relax(1, prices.main[*cur], Token{kLit, *cur, 1, 0});
      for (int r = 0; r < 4; r++) {
        uint32_t l = std::min(repLens[r], kMaxRepLen);
        if (l < 2) continue;
        uint32_t d = st.oldDist[r];
        if (r == 0 && st.lastLength != 0 && repLens[0] >= st.lastLength)
          relax(st.lastLength, prices.main[kSymLastMatch], Token{kLast, 0, static_cast<uint16_t>(st.lastLength), d});
        uint32_t sym = prices.main[kSymOldDist + r];
        for (uint32_t k = 2; k <= l; k++)
          relax(k, sym + prices.repLenPart[k - 2], Token{kRep, static_cast<uint8_t>(r), static_cast<uint16_t>(k), d});
        relaxThenRepeat(l, sym + prices.repLenPart[l - 2], Token{kRep, static_cast<uint8_t>(r), static_cast<uint16_t>(l), d});
      }
      if (shortCand[i + candOff] != 0) {
        uint32_t d = shortCand[i + candOff];
        relax(2, prices.shortPrice(d), Token{kShort, 0, 2, d});
      }
      uint32_t prevLen = 2;
      for (uint32_t c = c0; c < c1; c++) {
        uint32_t d = cands[c].second;
        uint32_t adj = lengthAdjust(d);
        uint32_t l = std::min<uint32_t>(cands[c].first, 258 + adj);
        uint32_t from = std::max(prevLen + 1, 3 + adj);
        uint32_t dp = prices.distPrice(d);
        for (uint32_t k = from; k <= l; k++)
          relax(k, dp + prices.lenPart[k - 3 - adj], Token{kMatch, 0, static_cast<uint16_t>(k), d});
        if (l >= from)
          relaxThenRepeat(l, dp + prices.lenPart[l - 3 - adj], Token{kMatch, 0, static_cast<uint16_t>(l), d});
        prevLen = std::max(prevLen, l);
      }
      i++;
    }
    // Close at the block end itself (a node always exists there: literals reach it).
    Node& last = nodes[n];
    if (n > startIdx) {
      last.st = nodes[last.from].st;
      last.st.apply(last.tok);
      if (last.len2 != 0) last.st.apply(Token{kRep, 0, last.len2, last.tok.dist});
      backtrack(n);
      ms = last.st;
    } else {
      ms = nodes[startIdx].st;
    }
    pos += n;
    tokens.insert(tokens.end(), out.begin(), out.end());
  }

  // Parses [pos, blockEnd) over candidates found beforehand (findAllMatches up to blockEnd or
  // further).
  void parseOptimal(size_t blockEnd) {
    if (!havePrices) greedyPrices(blockEnd);
    size_t startPos = pos;
    MatchState startState = ms;
    for (int pass = 1; pass < lp.optimalPasses; pass++) {
      parseOptimalPass(blockEnd);
      std::vector<uint32_t> freq(kTableTotal, 0);
      std::vector<int8_t> lowSyms;
      countFrequencies(0, freq, lowSyms);
      pricesFromFreqs(freq);
      tokens.clear();
      pos = startPos;
      ms = startState;
    }
    parseOptimalPass(blockEnd);
  }

  // ---------------------------------------------------------------- tables and output

  static void buildAllLengths(const std::vector<uint32_t>& freq, uint8_t* lengths) {
    const int offs[5] = {0, kOffDist, kOffLow, kOffRep, kTableTotal};
    for (int t = 0; t < 4; t++) {
      std::vector<uint32_t> f(freq.begin() + offs[t], freq.begin() + offs[t + 1]);
      std::vector<uint8_t> l = buildCodeLengths(f, kMaxCodeLength);
      std::copy(l.begin(), l.end(), lengths + offs[t]);
    }
  }

  // Low-distance symbols of the block's long-distance matches, in order, given the repeat
  // value in force at the block start: 0..15, 16 (repeat for this and the next 15), or -1
  // (covered by a repeat). A repeat is used only when all sixteen lie in this block.
  void lowDistSymbols(int startPrev, std::vector<int8_t>& syms, int* endPrev) const {
    const SlotTables& st = slots();
    std::vector<uint32_t> idx;
    syms.assign(tokens.size(), -2);
    for (size_t k = 0; k < tokens.size(); k++)
      if (tokens[k].kind == kMatch && st.distSlot(tokens[k].dist - 1) > 9) idx.push_back(static_cast<uint32_t>(k));
    int prevLow = startPrev;
    for (size_t j = 0; j < idx.size();) {
      int v = static_cast<int>((tokens[idx[j]].dist - 1) & 15);
      if (v == prevLow && j + 16 <= idx.size()) {
        bool run = true;
        for (size_t q = j + 1; q < j + 16 && run; q++) run = static_cast<int>((tokens[idx[q]].dist - 1) & 15) == prevLow;
        if (run) {
          syms[idx[j]] = 16;
          for (size_t q = j + 1; q < j + 16; q++) syms[idx[q]] = -1;
          j += 16;
          continue;
        }
      }
      syms[idx[j]] = static_cast<int8_t>(v);
      prevLow = v;
      j++;
    }
    if (endPrev) *endPrev = prevLow;
  }

  void countFrequencies(int startPrev, std::vector<uint32_t>& freq, std::vector<int8_t>& lowSyms) const {
    const SlotTables& st = slots();
    lowDistSymbols(startPrev, lowSyms, nullptr);
    for (size_t k = 0; k < tokens.size(); k++) {
      const Token& t = tokens[k];
      switch (t.kind) {
        case kLit: freq[t.aux]++; break;
        case kLast: freq[kSymLastMatch]++; break;
        case kFilterRec: freq[kSymFilter]++; break;
        case kShort: freq[kSymShortDist + st.shortSlot[t.dist - 1]]++; break;
        case kRep:
          freq[kSymOldDist + t.aux]++;
          freq[kOffRep + st.lengthSlot[t.len - 2]]++;
          break;
        case kMatch: {
          freq[kSymLength + st.lengthSlot[t.len - 3 - lengthAdjust(t.dist)]]++;
          freq[kOffDist + st.distSlot(t.dist - 1)]++;
          if (lowSyms[k] >= 0) freq[kOffLow + lowSyms[k]]++;
          break;
        }
      }
    }
    freq[kSymEndBlock]++;  // the block's end, or the file's
  }

  // Bits of the block's symbols under `lengths`, or UINT64_MAX if a used symbol has no code.
  static uint64_t symbolBits(const std::vector<uint32_t>& freq, const uint8_t* lengths) {
    uint64_t bits = 0;
    for (int i = 0; i < kTableTotal; i++) {
      if (freq[i] == 0) continue;
      if (lengths[i] == 0) return UINT64_MAX;
      bits += uint64_t(freq[i]) * lengths[i];
    }
    return bits;
  }

  // Encodes a table set against `basis` (all zeros for a fresh set): 20 four-bit lengths of the
  // bit-length code, then the 404 lengths as differences (0-15) and runs (16-19).
  // Returns the bit count; writes only when `out` is given.
  static uint64_t encodeTables(const uint8_t* lengths, const uint8_t* basis, BitWriter* out) {
    struct Item { uint8_t sym; uint8_t extra; uint8_t extraBits; };
    std::vector<Item> items;
    for (int i = 0; i < kTableTotal;) {
      uint8_t v = lengths[i];
      int run = 1;
      if (v == 0) {
        while (i + run < kTableTotal && lengths[i + run] == 0 && run < 138) run++;
        if (run >= 3) {
          if (run <= 10) items.push_back({18, static_cast<uint8_t>(run - 3), 3});
          else items.push_back({19, static_cast<uint8_t>(run - 11), 7});
          i += run;
          continue;
        }
      } else if (i > 0 && lengths[i - 1] == v) {
        run = 0;
        while (i + run < kTableTotal && lengths[i + run] == v && run < 138) run++;
        // A run whose differences are all zero is cheaper as difference codes.
        bool sameAsBasis = true;
        for (int k = 0; k < run && sameAsBasis; k++) sameAsBasis = basis[i + k] == v;
        if (run >= 3 && !sameAsBasis) {
          if (run <= 10) items.push_back({16, static_cast<uint8_t>(run - 3), 3});
          else items.push_back({17, static_cast<uint8_t>(run - 11), 7});
          i += run;
          continue;
        }
      }
      items.push_back({static_cast<uint8_t>((v - basis[i]) & 15), 0, 0});
      i++;
    }
    std::vector<uint32_t> freq(kBitLenSize, 0);
    for (const Item& it : items) freq[it.sym]++;
    std::vector<uint8_t> bl = buildCodeLengths(freq, kMaxCodeLength);
    uint64_t bits = 2;
    for (int i = 0; i < kBitLenSize;) {
      if (bl[i] == 0) {
        int z = 1;
        while (i + z < kBitLenSize && bl[i + z] == 0 && z < 17) z++;
        if (z >= 3) {
          bits += 8;
          if (out) { out->put(15, 4); out->put(static_cast<uint32_t>(z - 2), 4); }
          i += z;
          continue;
        }
      }
      if (bl[i] == 15) {
        bits += 8;
        if (out) { out->put(15, 4); out->put(0, 4); }
      } else {
        bits += 4;
        if (out) out->put(bl[i], 4);
      }
      i++;
    }
    std::vector<uint16_t> codes = buildCanonicalCodes(bl);
    for (const Item& it : items) {
      bits += bl[it.sym] + it.extraBits;
      if (out) {
        out->put(codes[it.sym], bl[it.sym]);
        out->put(it.extra, it.extraBits);
      }
    }
    return bits;
  }

  void writeTableSet(const uint8_t* lengths) {
    static const uint8_t zeros[kTableTotal] = {};
    uint64_t fresh = encodeTables(lengths, zeros, nullptr);
    uint64_t delta = encodeTables(lengths, prevLengths, nullptr);
    bool useDelta = delta < fresh;
    bw.alignToByte();
    bw.put(0, 1);                 // LZ block
    bw.put(useDelta ? 1 : 0, 1);  // differences against the previous set
    stats.tableSets++;
    stats.deltaTableSets += useDelta;
    stats.tableBits += std::min(fresh, delta) + 2;
    encodeTables(lengths, useDelta ? prevLengths : zeros, &bw);
    std::memcpy(prevLengths, lengths, kTableTotal);
    std::memcpy(curLengths, lengths, kTableTotal);
    expectTables = false;
    tablesRead = true;
    lowPrev = 0;
  }

  // Symbol 256 under the current tables, then 1 (new tables follow) or 0 (end of file).
  void writeEndBlock(bool newTables) {
    std::vector<uint16_t> codes = buildCanonicalCodes(std::vector<uint8_t>(curLengths, curLengths + kMainSize));
    bw.put(codes[kSymEndBlock], curLengths[kSymEndBlock]);
    bw.put(newTables ? 1 : 0, 1);
  }

  // Code lengths for a block with these symbol counts. A set sent as differences is cheaper the
  // more lengths it leaves as they were, so counts blended with the previous set's code (each
  // symbol weighted by 2^-length) are tried too; the lengths that make symbols and table
  // smallest together win.
  uint64_t chooseLengths(const std::vector<uint32_t>& freq, const uint8_t* basis, uint8_t* lengths) const {
    static const uint8_t zeros[kTableTotal] = {};
    static const uint32_t kBlend[] = {0, 1, 3, 8, 20};  // share of the previous code, in 1/64
    const int offs[5] = {0, kOffDist, kOffLow, kOffRep, kTableTotal};
    uint64_t best = UINT64_MAX;
    std::vector<uint32_t> blended(kTableTotal);
    uint8_t trial[kTableTotal];
    for (uint32_t w : kBlend) {
      for (int t = 0; t < 4; t++) {
        uint64_t total = 0;
        for (int i = offs[t]; i < offs[t + 1]; i++) total += freq[i];
        for (int i = offs[t]; i < offs[t + 1]; i++)
          blended[i] = freq[i] * 64 + (basis[i] ? static_cast<uint32_t>((total * w) >> basis[i]) : 0);
      }
      buildAllLengths(blended, trial);
      uint64_t bits = symbolBits(freq, trial);
      if (bits == UINT64_MAX) continue;
      bits += std::min(encodeTables(trial, zeros, nullptr), encodeTables(trial, basis, nullptr));
      if (bits < best) {
        best = bits;
        std::memcpy(lengths, trial, kTableTotal);
      }
      if (!lp.optimal) break;  // the faster levels keep their speed
    }
    return best;
  }

  // Bits of `tk` as a block with tables of its own (sent against `basis`); its lengths to `lengths`.
  uint64_t blockBits(const std::vector<Token>& tk, const uint8_t* basis, uint8_t* lengths) {
    tokens = tk;
    std::vector<uint32_t> freq(kTableTotal, 0);
    std::vector<int8_t> low;
    countFrequencies(0, freq, low);
    return chooseLengths(freq, basis, lengths);
  }

  void emitBlock(bool forceTables) {
    std::vector<uint32_t> freqNew(kTableTotal, 0), freqKeep(kTableTotal, 0);
    std::vector<int8_t> lowNew, lowKeep;
    countFrequencies(0, freqNew, lowNew);
    uint8_t newLengths[kTableTotal];
    chooseLengths(freqNew, prevLengths, newLengths);

    bool useNew = true;
    if (!expectTables && !forceTables) {
      countFrequencies(lowPrev, freqKeep, lowKeep);
      uint64_t keepBits = symbolBits(freqKeep, curLengths);
      if (keepBits != UINT64_MAX) {
        static const uint8_t zeros[kTableTotal] = {};
        uint64_t tableBits = std::min(encodeTables(newLengths, zeros, nullptr),
                                      encodeTables(newLengths, prevLengths, nullptr)) + 7;
        uint64_t newBits = symbolBits(freqNew, newLengths) + tableBits + curLengths[kSymEndBlock] + 1;
        useNew = newBits < keepBits;
      }
    }
    if (useNew) {
      if (!expectTables) {
        // End of block, new tables follow.
        writeEndBlock(true);
      }
      writeTableSet(newLengths);
    } else {
      stats.keptTables++;
    }
    int endPrev = 0;
    lowDistSymbols(lowPrev, lowNew, &endPrev);
    lowPrev = endPrev;
    writeTokens(lowNew);
    prices.fromLengths(curLengths);
    havePrices = true;
  }

  void writeTokens(const std::vector<int8_t>& lowSyms) {
    const SlotTables& st = slots();
    // Each of the four tables has its own canonical code.
    std::vector<uint16_t> all(kTableTotal, 0);
    const int offs[5] = {0, kOffDist, kOffLow, kOffRep, kTableTotal};
    for (int t = 0; t < 4; t++) {
      std::vector<uint8_t> l(curLengths + offs[t], curLengths + offs[t + 1]);
      std::vector<uint16_t> c = buildCanonicalCodes(l);
      std::copy(c.begin(), c.end(), all.begin() + offs[t]);
    }
    auto put = [&](int sym) { bw.put(all[sym], curLengths[sym]); };
    uint32_t lengthValues[256] = {};
    for (size_t k = 0; k < tokens.size(); k++) {
      const Token& t = tokens[k];
      switch (t.kind) {
        case kLit:
          put(t.aux);
          stats.literals++;
          stats.literalBits += curLengths[t.aux];
          break;
        case kLast:
          put(kSymLastMatch);
          stats.lastMatches++;
          stats.repeatBits += curLengths[kSymLastMatch];
          break;
        case kFilterRec:
          stats.filterRecords++;
          put(kSymFilter);
          writeFilterRecord(bw, blockRecords[t.dist]);
          break;
        case kShort: {
          int s = st.shortSlot[t.dist - 1];
          put(kSymShortDist + s);
          stats.shortMatches++;
          bw.put(t.dist - 1 - kShortBase[s], kShortBits[s]);
          stats.shortBits += curLengths[kSymShortDist + s] + kShortBits[s];
          break;
        }
        case kRep: {
          put(kSymOldDist + t.aux);
          stats.oldDistMatches++;
          uint32_t v = t.len - 2u;
          int s = st.lengthSlot[v];
          put(kOffRep + s);
          bw.put(v - kLengthBase[s], kLengthBits[s]);
          stats.repeatBits += curLengths[kSymOldDist + t.aux] + curLengths[kOffRep + s] + kLengthBits[s];
          break;
        }
        case kMatch: {
          uint32_t v = t.len - 3u - lengthAdjust(t.dist);
          int s = st.lengthSlot[v];
          put(kSymLength + s);
          stats.matches++;
          bw.put(v - kLengthBase[s], kLengthBits[s]);
          stats.lengthBits += curLengths[kSymLength + s] + kLengthBits[s];
          lengthValues[v]++;
          uint32_t dm = t.dist - 1;
          int ds = st.distSlot(dm);
          put(kOffDist + ds);
          stats.distCodeBits += curLengths[kOffDist + ds];
          uint32_t extra = dm - st.distBase[ds];
          unsigned bits = st.distBits[ds];
          if (ds <= 9) {
            bw.put(extra, bits);
            stats.distExtraBits += bits;
          } else {
            if (bits > 4) bw.put(extra >> 4, bits - 4);
            stats.distExtraBits += bits > 4 ? bits - 4 : 0;
            if (lowSyms[k] >= 0) {
              put(kOffLow + lowSyms[k]);
              stats.distExtraBits += curLengths[kOffLow + lowSyms[k]];
            }
            stats.lowDistRepeats += lowSyms[k] == 16;
          }
          break;
        }
      }
    }
    double lengthCount = std::accumulate(std::begin(lengthValues), std::end(lengthValues), 0.0);
    for (uint32_t c : lengthValues)
      if (c != 0) stats.lengthValueBits += c * std::log2(lengthCount / c);
  }

  // The record of a standard filter for a block starting `ahead` bytes after the decoder's
  // write position. A filter gets its number (and its code is sent) at its first use in a run.
  RecordBytes makeRecord(const filters::FilterRecord& f, uint32_t ahead) {
    RecordBytes rec;
    int kind = static_cast<int>(f.filter);
    bool isNew = filterNumber[kind] < 0;
    if (isNew) filterNumber[kind] = filterCount++;
    rec.flags = 0x80 | 0x20 | (f.registerMask ? 0x10 : 0);
    BitWriter b;
    putNumber(b, static_cast<uint32_t>(filterNumber[kind]) + 1);  // 0 would empty the table
    putNumber(b, ahead);
    putNumber(b, f.blockLength);
    if (f.registerMask) {
      b.put(f.registerMask, 7);
      for (int i = 0; i < 7; i++)
        if (f.registerMask & (1 << i)) putNumber(b, f.registers[i]);
    }
    if (isNew) {
      const std::vector<uint8_t>& code = filters::standardFilterCode(f.filter);
      putNumber(b, static_cast<uint32_t>(code.size()));
      for (uint8_t c : code) b.put(c, 8);
    }
    b.alignToByte();
    rec.body = b.takeBytes();
    return rec;
  }

  // Inserts the records of filters whose block starts in the tokens just parsed, each right
  // before the token that produces the block's first byte.
  void placeFilterRecords(size_t blockBase) {
    blockRecords.clear();
    if (nextFilter >= pendingFilters.size()) return;
    std::vector<Token> merged;
    merged.reserve(tokens.size() + 4);
    size_t p = blockBase;
    for (const Token& t : tokens) {
      while (nextFilter < pendingFilters.size()) {
        const filters::FilterRecord& f = pendingFilters[nextFilter];
        size_t start = static_cast<size_t>(fileOrigin + static_cast<int64_t>(f.blockStart));
        if (start >= p + t.len) break;
        blockRecords.push_back(makeRecord(f, static_cast<uint32_t>(start - p)));
        merged.push_back(Token{kFilterRec, 0, 0, static_cast<uint32_t>(blockRecords.size() - 1)});
        nextFilter++;
      }
      merged.push_back(t);
      p += t.len;
    }
    tokens.swap(merged);
  }

  void encodeBlock(size_t blockEnd) {
    if (inPpm) endPpmBlock(0);
    tokens.clear();
    size_t from = pos;
    if (blockEnd > pos) {
      size_t blockBase = pos;
      if (!havePrices) prices.defaults();
      if (lp.optimal) {
        findAllMatches(blockEnd);
        if (lp.halves && blockEnd - pos >= 2 * kMinHalf) {
          encodeWholeOrHalves(blockEnd);
          return;
        }
        parseOptimal(blockEnd);
      } else {
        size_t span = std::min(end, blockEnd + kLookahead) - pos;
        litPrefix.resize(span + 1);
        litPrefix[0] = 0;
        for (size_t k = 0; k < span; k++) litPrefix[k + 1] = litPrefix[k] + prices.main[buf[pos + k]];
        parseLazy(blockEnd);
      }
      placeFilterRecords(blockBase);
    }
    finishBlock(from);
  }

  // Sends the parsed tokens of [from, pos) as a block. (The last match may run past the end the
  // parse was given.)
  void finishBlock(size_t from) {
    if (ppm && pos > from) ppm->addHistory(&buf[from], pos - from);
    emitBlock(false);
    flushOutput();
  }

  // Parses the stretch as one block and as two halves, the second half priced by the tables of
  // the first, and sends what costs fewer bits: tables fitted to half the data pay off where
  // its statistics change.
  void encodeWholeOrHalves(size_t blockEnd) {
    size_t start = pos;
    MatchState startState = ms;
    Prices startPrices = prices;
    bool startHave = havePrices;
    uint8_t lengths1[kTableTotal], lengths2[kTableTotal];

    parseOptimal(blockEnd);
    std::vector<Token> whole;
    whole.swap(tokens);
    size_t wholeEnd = pos;
    MatchState wholeState = ms;
    uint64_t wholeBits = blockBits(whole, prevLengths, lengths1);

    pos = start;
    ms = startState;
    prices = startPrices;
    havePrices = startHave;
    tokens.clear();
    parseOptimal(start + (blockEnd - start) / 2);
    std::vector<Token> first;
    first.swap(tokens);
    size_t firstEnd = pos;
    MatchState firstState = ms;
    uint64_t halvesBits = blockBits(first, prevLengths, lengths1);
    std::vector<Token> second;
    if (pos < blockEnd) {
      prices.fromLengths(lengths1);
      havePrices = true;
      tokens.clear();
      parseOptimal(blockEnd);
      second.swap(tokens);
      halvesBits += blockBits(second, lengths1, lengths2) + 16;  // and the end of the first block
    }
    // The estimate leaves out how the next block fares with the second half's tables: the
    // halves must win clearly.
    if (halvesBits + kHalvesMargin < wholeBits) {
      tokens.swap(first);
      size_t secondEnd = pos;
      MatchState secondState = ms;
      pos = firstEnd;
      ms = firstState;
      placeFilterRecords(start);
      finishBlock(start);
      if (!second.empty()) {
        tokens.swap(second);
        pos = secondEnd;
        ms = secondState;
        placeFilterRecords(firstEnd);
        finishBlock(firstEnd);
      }
      return;
    }
    tokens.swap(whole);
    pos = wholeEnd;
    ms = wholeState;
    placeFilterRecords(start);
    finishBlock(start);
  }

  // ---------------------------------------------------------------- PPMd blocks

  // Text-like: nearly all bytes printable ASCII, line and tab controls, or whole UTF-8
  // sequences. Once in PPMd a little less is enough, so that mixed stretches do not switch
  // back and forth.
  bool looksLikeText(size_t from, size_t to) const {
    if (to <= from) return false;
    size_t text = 0;
    for (size_t p = from; p < to;) {
      uint8_t b = buf[p];
      if (b < 0x80) {
        text += (b >= 0x20 && b < 0x7F) || b == '\n' || b == '\t' || b == '\r' || b == '\f';
        p++;
        continue;
      }
      size_t tail = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : 0;
      size_t k = 1;
      while (k <= tail && p + k < to && (buf[p + k] & 0xC0) == 0x80) k++;
      if (tail && k == tail + 1) text += k;
      p += k;
    }
    double share = double(text) / double(to - from);
    return share >= (lastChunkText ? 0.80 : 0.90);
  }

  // A filter record is sent only in LZ blocks: a stretch where a filtered block starts stays LZ.
  bool filterStartsBefore(size_t to) const {
    if (nextFilter >= pendingFilters.size()) return false;
    int64_t start = fileOrigin + static_cast<int64_t>(pendingFilters[nextFilter].blockStart);
    return start < static_cast<int64_t>(to);
  }

  bool choosePpm(size_t blockEnd) {
    if (!ppm || filterStartsBefore(blockEnd)) return false;
    if (options.ppm == Method29Options::Ppm::Always) return true;
    lastChunkText = looksLikeText(pos, blockEnd);
    return lastChunkText;
  }

  void sendPpmOutput() {
    std::vector<uint8_t> bytes = ppm->takeOutput();
    if (!bytes.empty()) {
      fileOut += bytes.size();
      sink(bytes.data(), bytes.size());
    }
  }

  // Ends the open PPMd block: code 0 (a table set follows) or 2 (end of the file's data).
  void endPpmBlock(int code) {
    ppm->endBlock(code);
    sendPpmOutput();
    inPpm = false;
    expectTables = true;
  }

  void encodePpmBlock(size_t blockEnd) {
    if (!inPpm) {
      // The decoder reads a block header where it would read a table set.
      if (!expectTables) writeEndBlock(true);
      bw.alignToByte();
      flushOutput();
      PpmBlockParams params;
      params.order = options.ppmOrder;
      params.memoryMb = options.ppmMemoryMb;
      params.reset = !ppmShared;
      params.minMatch = params.minRun = options.ppmMinMatch;
      params.alwaysMatch = options.ppmAlwaysMatch;
      // The escape byte costs an extra code wherever it occurs: move it to a rare byte.
      size_t counts[256] = {};
      for (size_t p = pos; p < blockEnd; p++) counts[buf[p]]++;
      int rare = PpmEncoder::rarestByte(&buf[pos], blockEnd - pos);
      if (counts[ppm->escapeByte()] > counts[rare] + 16) params.newEscape = rare;
      if (!ppm->beginBlock(params)) throw std::logic_error("PPMd block refused");
      stats.ppmBlocks++;
      stats.ppmResets += params.reset;
      ppmShared = true;
      inPpm = true;
      expectTables = false;
    }
    ppm->encode(&buf[pos], blockEnd - pos);
    stats.ppmBytes += blockEnd - pos;
    stats.ppmMatches = ppm->matchCodes;
    stats.ppmRuns = ppm->runCodes;
    sendPpmOutput();
    insertUpTo(blockEnd);  // later LZ blocks may match into this stretch
    pos = blockEnd;
  }

  // The end of a file inside a PPMd block. Escape 2 ends it when the decoder has no table set
  // loaded: the next solid file then starts by reading a block header. Otherwise the next
  // solid file would resume this block's coder mid-stream; the file ends in LZ instead, with
  // "new tables" so that the next file reads a header.
  void finishPpmFile() {
    if (!tablesRead) {
      endPpmBlock(2);
      return;
    }
    endPpmBlock(0);
    encodeBlock(pos);
    writeEndBlock(false);
    bw.put(1, 1);
    bw.alignToByte();
    flushOutput();
    expectTables = true;
    tablesRead = false;
  }

  void flushOutput() {
    std::vector<uint8_t> bytes = bw.takeBytes();
    if (!bytes.empty()) {
      fileOut += bytes.size();
      sink(bytes.data(), bytes.size());
    }
  }

  void feed(const uint8_t* data, size_t size);

  void encodeAvailable(bool final) {
    while (true) {
      size_t ready = end - pos;
      if (ready == 0) break;
      if (!final && ready < lp.blockSize + kLookahead) break;
      size_t blockEnd = pos + std::min<size_t>(ready, lp.blockSize);
      // Leave no small tail block behind.
      if (final && end - blockEnd < lp.blockSize / 4) blockEnd = end;
      if (choosePpm(blockEnd))
        encodePpmBlock(blockEnd);
      else
        encodeBlock(blockEnd);
    }
  }
};

Method29Encoder::Method29Encoder(const Method29Options& options, Sink sink)
    : impl_(new Impl(options, std::move(sink))) {}

Method29Encoder::~Method29Encoder() = default;

void Method29Encoder::beginFile(uint64_t size, bool continueSolid) {
  Impl& m = *impl_;
  m.fileIn = 0;
  m.fileOut = 0;
  if (!continueSolid || !m.started) m.startStandalone();
  m.started = true;
  m.fileOrigin = static_cast<int64_t>(m.end);
  m.pendingFilters.clear();
  m.nextFilter = 0;
  m.holdFile = m.options.filters && size <= m.options.filterFileLimit;
}

void Method29Encoder::Impl::feed(const uint8_t* data, size_t size) {
  while (size > 0) {
    if (end == kBufSize) slide();
    size_t n = std::min(size, kBufSize - end);
    std::memcpy(&buf[end], data, n);
    end += n;
    data += n;
    size -= n;
    encodeAvailable(false);
  }
}

void Method29Encoder::write(const uint8_t* data, size_t size) {
  Impl& m = *impl_;
  m.fileIn += size;
  if (m.holdFile) {
    m.heldFile.insert(m.heldFile.end(), data, data + size);
    if (m.heldFile.size() <= m.options.filterFileLimit) return;
    // More data than announced: send it as it is.
    m.holdFile = false;
    std::vector<uint8_t> held;
    held.swap(m.heldFile);
    m.feed(held.data(), held.size());
    return;
  }
  m.feed(data, size);
}

void Method29Encoder::endFile(TableCarry carry) {
  Impl& m = *impl_;
  if (m.holdFile) {
    filters::FilterPlan plan = filters::planFilters(m.heldFile.data(), m.heldFile.size());
    m.heldFile.clear();
    m.heldFile.shrink_to_fit();
    m.pendingFilters = std::move(plan.records);
    m.holdFile = false;
    m.feed(plan.data.data(), plan.data.size());
  }
  m.encodeAvailable(true);
  if (m.inPpm) {
    m.finishPpmFile();
    return;
  }
  if (m.expectTables) m.encodeBlock(m.pos);  // an empty file still sends a table set
  m.writeEndBlock(false);
  m.bw.put(carry == TableCarry::Renew ? 1 : 0, 1);
  m.bw.alignToByte();
  m.flushOutput();
  m.expectTables = carry == TableCarry::Renew;
  m.tablesRead = carry != TableCarry::Renew;
}

uint64_t Method29Encoder::fileUnpackedSize() const { return impl_->fileIn; }
uint64_t Method29Encoder::filePackedSize() const { return impl_->fileOut; }
const Method29Encoder::Stats& Method29Encoder::stats() const { return impl_->stats; }
uint8_t Method29Encoder::methodByte() const { return static_cast<uint8_t>(0x30 + impl_->options.level); }

std::vector<uint8_t> compressMethod29(const uint8_t* data, size_t size, int level) {
  std::vector<uint8_t> out;
  Method29Options options;
  options.level = level;
  Method29Encoder enc(options, [&](const uint8_t* d, size_t n) { out.insert(out.end(), d, d + n); });
  enc.beginFile(size, false);
  enc.write(data, size);
  enc.endFile();
  return out;
}
