#include "unpack/ppm_model.h"

#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/memory.h"
#include "unpack/ppm_allocator.h"

// Context model over the PpmAllocator heap. A context is 12 bytes: symbol count (16 bits) at +0;
// with several symbols the frequency sum (16 bits) at +2 and the state array at +4; with one
// symbol that state inline at +2; the suffix at +8. A state is 6 bytes: symbol, frequency,
// successor (a context, or a text position at or below pText for a context not yet built).
// Every context or state array taken from the heap is range-checked before it is read, so a
// damaged stream can make the decoder fail but never leave the heap.

namespace {

const int kMaxOrder = 64;
const int kPeriodBits = 7;
const int kInterval = 1 << 7;
const int kBinScale = 1 << 14;
const int kMaxFreq = 124;
const uint32_t kTop = 1u << 24, kBot = 1u << 15;
const uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
const uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

struct SeeContext {
  uint16_t summ;
  uint8_t shift;
  uint8_t count;
  void init(int value) {
    summ = static_cast<uint16_t>(value << (kPeriodBits - 4));
    shift = kPeriodBits - 4;
    count = 4;
  }
  unsigned mean() {
    unsigned m = summ >> shift;
    summ = static_cast<uint16_t>(summ - m);
    return m + (m == 0);
  }
  void update() {
    if (shift < kPeriodBits && --count == 0) {
      summ = static_cast<uint16_t>(summ + summ);
      count = static_cast<uint8_t>(3 << shift++);
    }
  }
};

}  // namespace

class PpmModelImpl {
 public:
  PpmModelImpl();
  bool startBlock(PpmByteSource& source, int& escape);
  int decodeSymbol();
  int decodeRun(uint8_t* out, uint32_t room, int stop, uint32_t& written);
  void release();
  int restarts = 0;
  bool outOfMemory = false;  // the last start found no memory for the model

 private:
  // The range decoder's registers. The symbol loop keeps them in locals, so that the model's
  // byte stores (which may alias anything) do not send them through memory at every symbol;
  // the members hold them between runs and across the out-of-line escape path.
  struct Coder {
    uint32_t low, code, range;
  };
  Coder loadCoder() const { return Coder{low_, code_, range_}; }
  void storeCoder(const Coder& rc) {
    low_ = rc.low;
    code_ = rc.code;
    range_ = rc.range;
  }

  // Heap access. The field offset is added to the pointer, not to the 32-bit offset, so that it
  // folds into the address.
  uint8_t* at(uint32_t off) const { return h_ + off; }
  uint16_t rd16(uint32_t base, unsigned off = 0) const {
    uint16_t v;
    std::memcpy(&v, at(base) + off, 2);
    return v;
  }
  uint32_t rd32(uint32_t base, unsigned off = 0) const {
    uint32_t v;
    std::memcpy(&v, at(base) + off, 4);
    return v;
  }
  void wr16(uint32_t base, unsigned off, unsigned v) {
    uint16_t x = static_cast<uint16_t>(v);
    std::memcpy(at(base) + off, &x, 2);
  }
  void wr32(uint32_t base, unsigned off, uint32_t v) { std::memcpy(at(base) + off, &v, 4); }
  unsigned numStats(uint32_t c) const { return rd16(c); }
  unsigned summFreq(uint32_t c) const { return rd16(c, 2); }
  uint32_t statsOf(uint32_t c) const { return rd32(c, 4); }
  uint32_t suffixOf(uint32_t c) const { return rd32(c, 8); }
  uint32_t successorOf(uint32_t s) const { return rd32(s, 2); }
  void swapStates(uint32_t a, uint32_t b) {
    uint8_t t[6];
    std::memcpy(t, h_ + a, 6);
    std::memcpy(h_ + a, h_ + b, 6);
    std::memcpy(h_ + b, t, 6);
  }
  // Starts loading the heap at `off` (a context or state array about to be read); an offset
  // outside the heap is skipped.
  void prefetchAt(uint32_t off) const {
#if defined(__GNUC__)
    if (off < mem_.heapEnd) __builtin_prefetch(h_ + off);
#else
    (void)off;
#endif
  }
  // The successor of a found state is, most of the time, the next symbol's context: start
  // loading it while this symbol is finished. A text position or a bad offset is harmless here.
  void prefetchSuccessor(uint32_t state) const {
#if defined(__GNUC__)
    uint32_t next = successorOf(state);
    if (next < mem_.heapEnd) __builtin_prefetch(h_ + next);
#else
    (void)state;
#endif
  }
  // A context (or state array) starts in the units area. (One unsigned compare: below
  // unitsStart wraps around.)
  bool validContext(uint32_t c) const { return c - mem_.unitsStart < mem_.unitsSpan; }
  uint32_t findState(uint32_t c, uint8_t symbol) const {
    uint32_t p = statsOf(c);
    unsigned n = numStats(c);
    if (!validContext(p) || n - 1 > 255) return 0;
    const uint8_t* q = h_ + p;
    // The symbol is most often the first (likeliest) state: then only its cache line is read.
    if (*q == symbol) return p;
#if defined(__SSE2__)
    // Eight states (48 bytes) per step: one compare of all their bytes with the symbol, and the
    // state bytes that hold symbols picked from the result. Where the symbol sits is random, so
    // one branch per eight states mispredicts far less than one per state. The step may read
    // up to 47 bytes past the array: still inside the heap's tail.
    const __m128i key = _mm_set1_epi8(static_cast<char>(symbol));
    for (unsigned i = 0; i < n; i += 8, q += 48) {
      uint64_t m0 = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), key)));
      uint64_t m1 = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16)), key)));
      uint64_t m2 = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 32)), key)));
      uint64_t hits = (m0 | m1 << 16 | m2 << 32) & 0x041041041041ull;
      if (hits) {
        unsigned index = i + static_cast<unsigned>(__builtin_ctzll(hits)) / 6;
        return index < n ? p + 6 * index : 0;
      }
    }
#else
    for (const uint8_t* end = q + 6 * n; q != end; q += 6)
      if (*q == symbol) return static_cast<uint32_t>(q - h_);
#endif
    return 0;
  }

  void restartModel();
  void rescale();
  uint32_t createSuccessors(bool skip, uint32_t p1);
  void updateModel();
  void clearMask() {
    escCount_ = 1;
    std::memset(charMask_, 0, sizeof(charMask_));
  }
  // Returns the found state (it may move).
  inline uint32_t update1(uint32_t mc, uint32_t p);
  void update2(uint32_t p);
  // What decodeFirst and decodeBinary return besides a found state: an escape, or an error.
  static const uint32_t kEscape = 0, kFailed = 0xFFFFFFFF;
  // One symbol; `mc` is the current context, kept in step with minContext_.
  inline int step(Coder& rc, uint32_t& mc);
  // Inlined into step: they run once per symbol. The found state is returned (and is in
  // foundState_), so the next context's address does not wait for a store and a load.
  inline uint32_t decodeFirst(Coder& rc, uint32_t mc);
  inline uint32_t decodeBinary(Coder& rc, uint32_t mc);
  bool decodeMasked(Coder& rc, uint32_t mc);
  // Kept out of line: the escape path would make every symbol pay for its registers. Works on
  // the members (minContext_, the coder).
  [[gnu::noinline]] bool decodeEscaped(uint32_t mc);
  // A model or data error is final until the next reset: no current context, so every later
  // symbol fails at once.
  [[gnu::cold, gnu::noinline]] int fail() {
    broken_ = true;
    minContext_ = maxContext_ = 0;
    return -1;
  }
  int failStep(uint32_t& mc) {
    mc = 0;
    return fail();
  }

  // Range decoder. A symbol's sub-range is applied and the coder normalised at once, while low
  // and range are still in registers (before the model's heap stores).
  void takeSubRange(Coder& rc, uint32_t range, uint32_t lowCount, uint32_t highCount) {
    rc.low += range * lowCount;
    rc.range = range * (highCount - lowCount);
    normalize(rc);
  }
  void normalize(Coder& rc) {
    // Most symbols need no new byte: one test of both conditions, the loop only when one fails.
    if (__builtin_expect((rc.low ^ (rc.low + rc.range)) >= kTop && rc.range >= kBot, 1)) return;
    for (;;) {
      if ((rc.low ^ (rc.low + rc.range)) >= kTop) {
        if (rc.range >= kBot) break;
        rc.range = (0u - rc.low) & (kBot - 1);
      }
      rc.code = (rc.code << 8) | source_->readByte();
      rc.range <<= 8;
      rc.low <<= 8;
    }
  }

  PpmAllocator mem_;
  uint8_t* h_ = nullptr;
  PpmByteSource* source_ = nullptr;
  uint32_t low_ = 0, code_ = 0, range_ = 0;

  uint32_t minContext_ = 0, maxContext_ = 0, foundState_ = 0;
  int maxOrder_ = 0, orderFall_ = 0, initEsc_ = 0, prevSuccess_ = 0, initRL_ = 0, runLength_ = 0;
  unsigned numMasked_ = 0;
  uint8_t escCount_ = 1, hiBitsFlag_ = 0;
  bool broken_ = false;
  uint8_t charMask_[256];
  uint16_t binSumm_[128][64];
  SeeContext see_[25][16];
  SeeContext dummySee_;
  uint8_t ns2BSIndx_[256], ns2Indx_[256], hb2Flag_[256];
};

PpmModelImpl::PpmModelImpl() {
  ns2BSIndx_[0] = 0;
  ns2BSIndx_[1] = 2;
  for (int i = 2; i < 11; i++) ns2BSIndx_[i] = 4;
  for (int i = 11; i < 256; i++) ns2BSIndx_[i] = 6;
  int i = 0;
  for (; i < 3; i++) ns2Indx_[i] = static_cast<uint8_t>(i);
  for (int m = i, k = 1, step = 1; i < 256; i++) {
    ns2Indx_[i] = static_cast<uint8_t>(m);
    if (!--k) {
      k = ++step;
      m++;
    }
  }
  for (i = 0; i < 256; i++) hb2Flag_[i] = i < 0x40 ? 0 : 0x08;
  dummySee_.summ = 0;
  dummySee_.shift = kPeriodBits;
  dummySee_.count = 64;
  std::memset(charMask_, 0, sizeof(charMask_));
}

void PpmModelImpl::release() {
  mem_.stop();
  h_ = nullptr;
  minContext_ = maxContext_ = foundState_ = 0;
}

void PpmModelImpl::restartModel() {
  restarts++;
  std::memset(charMask_, 0, sizeof(charMask_));
  mem_.reset();
  initRL_ = -(maxOrder_ < 12 ? maxOrder_ : 12) - 1;
  uint32_t mc = mem_.allocContext();
  minContext_ = maxContext_ = mc;
  wr32(mc, 8, 0);
  orderFall_ = maxOrder_;
  wr16(mc, 0, 256);
  wr16(mc, 2, 257);
  uint32_t st = mem_.allocUnits(256 / 2);
  wr32(mc, 4, st);
  foundState_ = st;
  for (int i = 0; i < 256; i++) {
    at(st + 6 * i)[0] = static_cast<uint8_t>(i);
    at(st + 6 * i)[1] = 1;
    wr32(st + 6 * i, 2, 0);
  }
  runLength_ = initRL_;
  prevSuccess_ = 0;
  for (int r = 0; r < 128; r++)
    for (int k = 0; k < 8; k++)
      for (int m = 0; m < 64; m += 8)
        binSumm_[r][k + m] = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (r + 2));
  for (int r = 0; r < 25; r++)
    for (int k = 0; k < 16; k++) see_[r][k].init(5 * r + 10);
  broken_ = false;
}

bool PpmModelImpl::startBlock(PpmByteSource& source, int& escape) {
  source_ = &source;
  int flags = source.readByte();
  bool reset = (flags & 0x20) != 0;
  int megabytes = 0;
  if (reset)
    megabytes = source.readByte();
  else if (!mem_.allocated())
    return false;
  if (flags & 0x40) escape = source.readByte();
  low_ = code_ = 0;
  range_ = 0xFFFFFFFF;
  for (int i = 0; i < 4; i++) code_ = (code_ << 8) | source.readByte();
  if (reset) {
    int order = (flags & 0x1F) + 1;
    if (order > 16) order = 16 + (order - 16) * 3;
    if (order == 1) {
      release();
      return false;
    }
    if (!mem_.start(static_cast<uint32_t>(megabytes) + 1)) {
      outOfMemory = true;
      release();
      return false;
    }
    h_ = mem_.heap;
    maxOrder_ = order;
    escCount_ = 1;
    restartModel();
  }
  return minContext_ != 0;
}

void PpmModelImpl::rescale() {
  uint32_t mc = minContext_, st = statsOf(mc);
  unsigned oldNs = numStats(mc), i = oldNs - 1;
  for (uint32_t p = foundState_; p != st; p -= 6) swapStates(p, p - 6);
  at(st)[1] = static_cast<uint8_t>(at(st)[1] + 4);
  wr16(mc, 2, summFreq(mc) + 4);
  int escFreq = static_cast<int>(summFreq(mc)) - at(st)[1];
  int adder = orderFall_ != 0;
  at(st)[1] = static_cast<uint8_t>((at(st)[1] + adder) >> 1);
  unsigned sum = at(st)[1];
  uint32_t p = st;
  do {
    p += 6;
    escFreq -= at(p)[1];
    at(p)[1] = static_cast<uint8_t>((at(p)[1] + adder) >> 1);
    sum += at(p)[1];
    if (at(p)[1] > at(p - 6)[1]) {
      uint8_t tmp[6];
      std::memcpy(tmp, h_ + p, 6);
      uint32_t p1 = p;
      do {
        std::memcpy(h_ + p1, h_ + p1 - 6, 6);
        p1 -= 6;
      } while (p1 != st && tmp[1] > at(p1 - 6)[1]);
      std::memcpy(h_ + p1, tmp, 6);
    }
  } while (--i);
  unsigned ns = oldNs;
  if (at(p)[1] == 0) {
    unsigned zeros = 0;
    do {
      zeros++;
      p -= 6;
    } while (at(p)[1] == 0);
    escFreq += zeros;
    ns = oldNs - zeros;
    wr16(mc, 0, ns);
    if (ns == 1) {
      uint8_t tmp[6];
      std::memcpy(tmp, h_ + st, 6);
      do {
        tmp[1] = static_cast<uint8_t>(tmp[1] - (tmp[1] >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      mem_.freeUnits(st, (oldNs + 1) >> 1);
      std::memcpy(h_ + mc + 2, tmp, 6);
      foundState_ = mc + 2;
      return;
    }
  }
  escFreq -= escFreq >> 1;
  wr16(mc, 2, sum + escFreq);
  unsigned n0 = (oldNs + 1) >> 1, n1 = (ns + 1) >> 1;
  if (n0 != n1) wr32(mc, 4, mem_.shrinkUnits(st, n0, n1));
  foundState_ = statsOf(mc);
}

uint32_t PpmModelImpl::createSuccessors(bool skip, uint32_t p1) {
  uint32_t pc = minContext_;
  uint32_t upBranch = successorOf(foundState_);
  uint8_t symbol = at(foundState_)[0];
  // The text byte at upBranch is read only after the walk: load it meanwhile.
  prefetchAt(upBranch);
  uint32_t collected[kMaxOrder];
  unsigned n = 0;
  if (!skip) collected[n++] = foundState_;
  if (skip || suffixOf(pc)) {
    bool first = true;
    for (;;) {
      uint32_t p;
      pc = suffixOf(pc);
      if (!validContext(pc)) {
        broken_ = true;
        return 0;
      }
      // The walk usually goes on to the next suffix: load its header while this one is searched.
      prefetchAt(suffixOf(pc));
      if (first && p1) {
        p = p1;
      } else if (numStats(pc) != 1) {
        p = findState(pc, symbol);
        if (!p) {
          broken_ = true;
          return 0;
        }
      } else {
        p = pc + 2;
      }
      first = false;
      if (successorOf(p) != upBranch) {
        pc = successorOf(p);
        break;
      }
      if (n >= kMaxOrder) return 0;
      collected[n++] = p;
      if (!suffixOf(pc)) break;
    }
  }
  if (n == 0) return pc;
  // The context reached must be a built one; a text position there makes the model restart.
  if (pc <= mem_.pText) return 0;
  if (pc > mem_.heapEnd || upBranch >= mem_.unitsStart) {
    broken_ = true;
    return 0;
  }
  uint8_t upSymbol = at(upBranch)[0];
  uint32_t upSuccessor = upBranch + 1;
  uint8_t upFreq;
  if (numStats(pc) != 1) {
    uint32_t p = findState(pc, upSymbol);
    if (!p) {
      broken_ = true;
      return 0;
    }
    uint32_t cf = at(p)[1] - 1u;
    uint32_t s0 = summFreq(pc) - numStats(pc) - cf;
    uint32_t f = 2 * cf <= s0 ? (5 * cf > s0) : (2 * cf + 3 * s0 - 1) / (s0 ? 2 * s0 : 1);
    upFreq = static_cast<uint8_t>(1 + f);
  } else {
    upFreq = at(pc)[3];
  }
  do {
    uint32_t c = mem_.allocContext();
    if (!c) return 0;
    wr16(c, 0, 1);
    at(c)[2] = upSymbol;
    at(c)[3] = upFreq;
    wr32(c, 4, upSuccessor);
    wr32(c, 8, pc);
    wr32(collected[--n], 2, c);
    pc = c;
  } while (n);
  return pc;
}

void PpmModelImpl::updateModel() {
  uint32_t fs = foundState_;
  uint8_t fsSymbol = at(fs)[0], fsFreq = at(fs)[1];
  uint32_t fsSuccessor = successorOf(fs);
  // A built successor is the next context: its header loads while the model is updated.
  if (fsSuccessor > mem_.pText) prefetchAt(fsSuccessor);
  uint32_t p = 0, pc = suffixOf(minContext_);
  if (fsFreq < kMaxFreq / 4 && pc) {
    if (!validContext(pc)) {
      broken_ = true;
      return;
    }
    if (numStats(pc) != 1) {
      p = findState(pc, fsSymbol);
      if (!p) {
        broken_ = true;
        return;
      }
      if (p != statsOf(pc) && at(p)[1] >= at(p - 6)[1]) {
        swapStates(p, p - 6);
        p -= 6;
      }
      if (at(p)[1] < kMaxFreq - 9) {
        at(p)[1] = static_cast<uint8_t>(at(p)[1] + 2);
        wr16(pc, 2, summFreq(pc) + 2);
      }
    } else {
      p = pc + 2;
      at(p)[1] = static_cast<uint8_t>(at(p)[1] + (at(p)[1] < 32));
    }
  }
  if (!orderFall_) {
    uint32_t c = createSuccessors(true, p);
    if (broken_) return;
    minContext_ = maxContext_ = c;
    wr32(foundState_, 2, c);
    if (!c) goto restart;
    return;
  }
  {
    h_[mem_.pText++] = fsSymbol;
    uint32_t successor = mem_.pText;
    if (mem_.pText >= mem_.unitsStart) goto restart;
    if (fsSuccessor) {
      if (fsSuccessor <= mem_.pText) {
        fsSuccessor = createSuccessors(false, p);
        if (broken_) return;
        if (!fsSuccessor) goto restart;
      }
      if (!--orderFall_) {
        successor = fsSuccessor;
        if (maxContext_ != minContext_) mem_.pText--;
      }
    } else {
      wr32(foundState_, 2, successor);
      fsSuccessor = minContext_;
    }
    uint32_t ns = numStats(minContext_);
    uint32_t s0 = summFreq(minContext_) - ns - (fsFreq - 1u);
    for (pc = maxContext_; pc != minContext_; pc = suffixOf(pc)) {
      if (!validContext(pc)) {
        broken_ = true;
        return;
      }
      prefetchAt(suffixOf(pc));
      uint32_t ns1 = numStats(pc);
      if (ns1 == 0 || ns1 > 255 || (ns1 != 1 && !validContext(statsOf(pc)))) {
        broken_ = true;
        return;
      }
      if (ns1 != 1) {
        if ((ns1 & 1) == 0) {
          uint32_t st = mem_.expandUnits(statsOf(pc), ns1 >> 1);
          wr32(pc, 4, st);
          if (!st) goto restart;
        }
        uint32_t sum = summFreq(pc);
        wr16(pc, 2, sum + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (sum <= 8 * ns1)));
      } else {
        uint32_t st = mem_.allocUnits(1);
        if (!st) goto restart;
        std::memcpy(h_ + st, h_ + pc + 2, 6);
        wr32(pc, 4, st);
        uint8_t f = at(st)[1];
        f = f < kMaxFreq / 4 - 1 ? static_cast<uint8_t>(f + f) : static_cast<uint8_t>(kMaxFreq - 4);
        at(st)[1] = f;
        wr16(pc, 2, f + initEsc_ + (ns > 3));
      }
      uint32_t sum = summFreq(pc);
      uint32_t cf = 2u * fsFreq * (sum + 6);
      uint32_t sf = s0 + sum;
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf) + (cf >= 4 * sf);
        wr16(pc, 2, sum + 3);
      } else {
        cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
        wr16(pc, 2, sum + cf);
      }
      uint32_t np = statsOf(pc) + ns1 * 6;
      at(np)[0] = fsSymbol;
      at(np)[1] = static_cast<uint8_t>(cf);
      wr32(np, 2, successor);
      wr16(pc, 0, ns1 + 1);
    }
    maxContext_ = minContext_ = fsSuccessor;
    return;
  }
restart:
  restartModel();
  escCount_ = 0;
}

inline uint32_t PpmModelImpl::update1(uint32_t mc, uint32_t p) {
  at(p)[1] = static_cast<uint8_t>(at(p)[1] + 4);
  wr16(mc, 2, summFreq(mc) + 4);
  if (at(p)[1] > at(p - 6)[1]) {
    swapStates(p, p - 6);
    p -= 6;
    foundState_ = p;
    if (at(p)[1] > kMaxFreq) {
      rescale();
      return foundState_;
    }
    return p;
  }
  foundState_ = p;
  return p;
}

void PpmModelImpl::update2(uint32_t p) {
  foundState_ = p;
  at(p)[1] = static_cast<uint8_t>(at(p)[1] + 4);
  wr16(minContext_, 2, summFreq(minContext_) + 4);
  if (at(p)[1] > kMaxFreq) rescale();
  escCount_++;
  runLength_ = initRL_;
}

inline uint32_t PpmModelImpl::decodeFirst(Coder& rc, uint32_t mc) {
  uint8_t* const h = h_;
  uint32_t st = statsOf(mc);
  unsigned ns = numStats(mc);
  if (!validContext(st) || ns > 256) return kFailed;
  // An escape goes on to the suffix, and the update after a symbol found here often searches
  // the suffix's states: start loading them now, while this context is decoded. (Not in a
  // one-symbol context: there the suffix is rarely needed, and the extra loads cost more.)
  {
    uint32_t sfx = suffixOf(mc);
    if (sfx < mem_.heapEnd) prefetchAt(statsOf(sfx));
  }
  unsigned scale = summFreq(mc);
  if (!scale) return kFailed;
  uint32_t range = rc.range / scale;
  if (!range) return kFailed;
  unsigned count = (rc.code - rc.low) / range;
  if (count >= scale) return kFailed;
  unsigned hi = at(st)[1];
  if (count < hi) {
    takeSubRange(rc, range, 0, hi);
    prevSuccess_ = 2 * hi > scale;
    runLength_ += prevSuccess_;
    foundState_ = st;
    prefetchSuccessor(st);
    at(st)[1] = static_cast<uint8_t>(hi + 4);
    wr16(mc, 2, scale + 4);
    if (hi + 4 > kMaxFreq) {
      rescale();
      return foundState_;
    }
    return st;
  }
  if (!foundState_) return kFailed;
  prevSuccess_ = 0;
  const uint8_t* const first = h + st;
  const uint8_t* const end = first + 6 * ns;
  for (const uint8_t* q = first + 6; q != end; q += 6) {
    unsigned f = q[1];
    hi += f;
    if (hi > count) {
      takeSubRange(rc, range, hi - f, hi);
      uint32_t p = static_cast<uint32_t>(q - h);
      prefetchSuccessor(p);
      return update1(mc, p);
    }
  }
  takeSubRange(rc, range, hi, scale);
  hiBitsFlag_ = hb2Flag_[at(foundState_)[0]];
  numMasked_ = ns;
  uint8_t* mask = charMask_;
  const uint8_t esc = escCount_;
  for (const uint8_t* q = first; q != end; q += 6) mask[q[0]] = esc;
  foundState_ = 0;
  return kEscape;
}

inline uint32_t PpmModelImpl::decodeBinary(Coder& rc, uint32_t mc) {
  uint32_t rs = mc + 2;
  uint32_t suffix = suffixOf(mc);
  if (!validContext(suffix) || !foundState_) return kFailed;
  unsigned suffixNs = numStats(suffix), freq = at(rs)[1];
  if (suffixNs == 0 || suffixNs > 256 || freq == 0 || freq > 128) return kFailed;
  unsigned hiBits = hb2Flag_[at(foundState_)[0]];
  unsigned symbol = at(rs)[0];
  hiBitsFlag_ = static_cast<uint8_t>(hiBits);
  uint16_t& bs = binSumm_[freq - 1][prevSuccess_ + ns2BSIndx_[suffixNs - 1] + hiBits + 2 * hb2Flag_[symbol] +
                                    ((runLength_ >> 26) & 0x20)];
  // (code - low) / range < entry, without the division: entry stays below 2^14, so the product
  // fits the 32-bit range.
  uint32_t range = rc.range >> 14;
  unsigned entry = bs;
  if (rc.code - rc.low < entry * range) {
    takeSubRange(rc, range, 0, entry);
    bs = static_cast<uint16_t>(entry + kInterval - ((entry + 32) >> 7));
    prefetchSuccessor(rs);
    foundState_ = rs;
    at(rs)[1] = static_cast<uint8_t>(freq + (freq < 128));
    prevSuccess_ = 1;
    runLength_++;
    return rs;
  }
  takeSubRange(rc, range, entry, kBinScale);
  unsigned newEntry = entry - ((entry + 32) >> 7);
  bs = static_cast<uint16_t>(newEntry);
  initEsc_ = kExpEscape[newEntry >> 10];
  numMasked_ = 1;
  charMask_[symbol] = escCount_;
  prevSuccess_ = 0;
  foundState_ = 0;
  return kEscape;
}

bool PpmModelImpl::decodeMasked(Coder& rc, uint32_t mc) {
  unsigned ns = numStats(mc);
  uint32_t st = statsOf(mc);
  if (ns > 256 || ns <= numMasked_ || !validContext(st)) return false;
  unsigned diff = ns - numMasked_;
  SeeContext* see;
  unsigned scale;
  if (ns != 256) {
    uint32_t suffix = suffixOf(mc);
    if (!validContext(suffix)) return false;
    // As in decodeFirst: the next escape or the update will search the suffix's states.
    prefetchAt(statsOf(suffix));
    see = &see_[ns2Indx_[diff - 1]][(static_cast<int>(diff) < static_cast<int>(numStats(suffix)) - static_cast<int>(ns)) +
                                    2 * (summFreq(mc) < 11 * ns) + 4 * (numMasked_ > diff) + hiBitsFlag_];
    scale = see->mean();
  } else {
    see = &dummySee_;
    scale = 1;
  }
  // One walk over all ns states (inside the heap, checked above) collects the unmasked ones in
  // order, with their frequencies in an array of their own that sums in a few vector steps; the
  // symbol (or the masking on an escape) then needs only those. Only the first diff count: a
  // context whose rescaling dropped a symbol may hold more. Which states are masked follows no
  // pattern a branch predictor could learn, so the walk stores every state and advances past it
  // only when unmasked. Pointers, not offsets, while the heap cannot move.
  uint8_t* const h = h_;
  uint8_t* mask = charMask_;
  const uint8_t esc = escCount_;
  const uint8_t* open[256];
  uint8_t openFreq[256];
  size_t n = 0;
  unsigned hiTotal = 0;
  const uint8_t* q = h + st;
  const uint8_t* const end = q + 6 * ns;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 2
#endif
  for (; q != end; q += 6) {
    open[n] = q;
    openFreq[n] = q[1];
    n += mask[q[0]] != esc;
  }
  if (n < diff) return false;
  n = diff;
  for (size_t i = 0; i < n; i++) hiTotal += openFreq[i];
  scale += hiTotal;
  uint32_t range = rc.range / scale;
  if (!range) return false;
  unsigned count = (rc.code - rc.low) / range;
  if (count >= scale) return false;
  if (count < hiTotal) {
    // The running total passes count at the last collected state at the latest.
    unsigned hi = 0;
    size_t i = 0;
    for (;; i++) {
      hi += openFreq[i];
      if (hi > count) break;
    }
    q = open[i];
    takeSubRange(rc, range, hi - openFreq[i], hi);
    prefetchSuccessor(static_cast<uint32_t>(q - h));
    see->update();
    update2(static_cast<uint32_t>(q - h));
  } else {
    takeSubRange(rc, range, hiTotal, scale);
    for (size_t i = 0; i < n; i++) mask[open[i][0]] = esc;
    see->summ = static_cast<uint16_t>(see->summ + scale);
    numMasked_ = ns;
  }
  return true;
}

// After an escape: the shorter contexts in turn until one decodes a symbol.
bool PpmModelImpl::decodeEscaped(uint32_t mc) {
  Coder rc = loadCoder();
  bool ok = true;
  do {
    do {
      orderFall_++;
      mc = suffixOf(mc);
      if (!validContext(mc)) return false;
    } while (numStats(mc) == numMasked_);
    minContext_ = mc;
    ok = decodeMasked(rc, mc);
  } while (ok && !foundState_);
  storeCoder(rc);
  return ok;
}

// Each decoding step applies its sub-range and normalises the coder itself: the same bytes are
// read in the same order as applying the range after the step and normalising before the next.
inline int PpmModelImpl::step(Coder& rc, uint32_t& mc) {
  // Also false with no heap, and after an error (see fail()).
  if (!validContext(mc)) return -1;
  uint32_t fs = numStats(mc) != 1 ? decodeFirst(rc, mc) : decodeBinary(rc, mc);
  if (fs == kEscape) {
    storeCoder(rc);
    bool ok = decodeEscaped(mc);
    rc = loadCoder();
    mc = minContext_;
    fs = foundState_;
    if (!ok) fs = kFailed;
  }
  if (fs == kFailed) return failStep(mc);
  int symbol = at(fs)[0];
  uint32_t successor = successorOf(fs);
  if (!orderFall_ && successor > mem_.pText) {
    mc = minContext_ = maxContext_ = successor;
  } else {
    updateModel();
    if (broken_) return failStep(mc);
    if (escCount_ == 0) clearMask();
    mc = minContext_;
  }
  return symbol;
}

int PpmModelImpl::decodeSymbol() {
  Coder rc = loadCoder();
  uint32_t mc = minContext_;
  int symbol = step(rc, mc);
  storeCoder(rc);
  return symbol;
}

// The symbol loop in one place, so that the coder and the current context stay in registers for
// a whole run.
int PpmModelImpl::decodeRun(uint8_t* out, uint32_t room, int stop, uint32_t& written) {
  Coder rc = loadCoder();
  uint32_t mc = minContext_;
  uint8_t* p = out;
  uint8_t* const end = out + room;
  int result = PpmModel::kRunFull;
  for (; p != end && !source_->exhausted; p++) {
    int c = step(rc, mc);
    if (c < 0 || c == stop) {
      result = c;
      break;
    }
    *p = static_cast<uint8_t>(c);
  }
  storeCoder(rc);
  written = static_cast<uint32_t>(p - out);
  return result;
}

PpmModel::PpmModel() = default;

PpmModel::~PpmModel() {
  if (impl_) {
    impl_->~PpmModelImpl();
    freeMemory(impl_);
  }
}

bool PpmModel::startBlock(PpmByteSource& source, int& escape) {
  memoryFailed_ = false;
  if (!impl_) {
    void* place = tryAllocate(sizeof(PpmModelImpl));
    if (!place) {
      memoryFailed_ = true;
      return false;
    }
    impl_ = new (place) PpmModelImpl();
  }
  impl_->outOfMemory = false;
  bool started = impl_->startBlock(source, escape);
  memoryFailed_ = impl_->outOfMemory;
  return started;
}

int PpmModel::decodeSymbol() { return impl_ ? impl_->decodeSymbol() : -1; }

int PpmModel::decodeRun(uint8_t* out, uint32_t room, int stop, uint32_t& written) {
  written = 0;
  return impl_ ? impl_->decodeRun(out, room, stop, written) : -1;
}

void PpmModel::release() {
  if (impl_) impl_->release();
}

int PpmModel::restartCount() const { return impl_ ? impl_->restarts : 0; }
