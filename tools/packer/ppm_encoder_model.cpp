/*
 * Encodes bytes with a PPM context model whose statistics live in one byte heap addressed by
 * offsets, feeding a range coder that appends to the caller's vector. encodeSymbol codes the
 * symbol in the current context through encodeInFirst or encodeInBinary; on an escape it follows
 * suffix links and calls encodeInMasked with the symbols already seen masked out, and it then
 * calls update to add the symbol to the longer contexts through buildSuccessors. The sub-allocator
 * takes contexts from hiUnit_ downward and state arrays from loUnit_ upward, while the text area
 * grows from offset 0 toward unitsStart_. Any allocation failure makes update call restart, which
 * discards the whole model. reset must run before the first encodeSymbol, because the heap is
 * empty until then.
 */
#include "ppm_encoder_model.h"

#include <stdexcept>

// Layout in the heap (offsets from its start, 0 meaning none):
//   context, 12 bytes: +0 symbol count (16 bits); +2 frequency sum (16 bits) and +4 state array,
//   or with one symbol the state itself at +2; +8 suffix context.
//   state, 6 bytes: +0 symbol, +1 frequency, +2 successor (context, or text position).
//   free block: +4 next block of its list; while merging +0 stamp 0xFFFF, +2 units, +4/+8 links.

namespace {
// Limit on the chain buildSuccessors collects; a deeper chain makes it return 0, which makes
// update restart the model.
const int kMaxOrder = 64;
// A state whose frequency passes this triggers rescale, which halves every frequency of its
// context.
const int kMaxFreq = 124;
// Total of the binary contexts' probability scale, matching the 14-bit shift in codeBinary.
const int kBinScale = 1 << 14;
const uint16_t kBinEscInit[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
const uint8_t kEscapeByMean[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
// Extra bytes past heapEnd_, 12 + 1536 + 64 = 1612, which resetHeap zeroes on every restart.
const uint32_t kHeapTail = 12 + 256 * 6 + 64;
}  // namespace

PpmEncoderModel::PpmEncoderModel(std::vector<uint8_t>& out) : out_(out) {
  // Block sizes in units for the 38 free lists: 1 to 4 in steps of 1, then steps of 2, 3 and 4, so
  // list 3 holds 4 units, list 7 holds 12 and the last holds 128.
  int units = 1;
  for (int i = 0; i < kLists; i++) {
    listUnits_[i] = static_cast<uint8_t>(units);
    units += i < 3 ? 1 : i < 7 ? 2 : i < 11 ? 3 : 4;
  }
  int list = 0;
  // unitsList_[n-1] is the smallest list whose blocks hold at least n units; for example n = 5
  // maps to list 4, whose blocks are 6 units.
  for (int n = 1; n <= 128; n++) {
    while (listUnits_[list] < n) list++;
    unitsList_[n - 1] = static_cast<uint8_t>(list);
  }
  for (int i = 0; i < 256; i++) {
    // ns2BSIndx_ is indexed by a suffix's symbol count minus one and gives 0, 2, 4 or 6 for counts
    // 1, 2, 3 to 11 and above; hb2Flag_ marks bytes from 0x40 up with 8.
    ns2BSIndx_[i] = static_cast<uint8_t>(i == 0 ? 0 : i == 1 ? 2 : i < 11 ? 4 : 6);
    hb2Flag_[i] = i >= 0x40 ? 8 : 0;
  }
  // 0, 1, 2, then 3 once, 4 twice, 5 three times, ...
  int value = 3, left = 1, run = 1;
  // Entry 255 gets 24, so every value fits the 25 rows of see_ used by encodeInMasked.
  for (int i = 0; i < 256; i++) {
    if (i < 3) {
      ns2Indx_[i] = static_cast<uint8_t>(i);
      continue;
    }
    ns2Indx_[i] = static_cast<uint8_t>(value);
    if (--left == 0) {
      left = ++run;
      value++;
    }
  }
  // Shift 7 keeps seeUpdate from ever changing this entry.
  dummySee_ = {0, 7, 64};
  std::memset(freeHead_, 0, sizeof(freeHead_));
  std::memset(charMask_, 0, sizeof(charMask_));
}

PpmEncoderModel::~PpmEncoderModel() = default;

void PpmEncoderModel::reset(int order, int megabytes) {
  uint32_t bytes = static_cast<uint32_t>(megabytes) << 20;
  // The heap is reallocated only on the first call or when the size changes; heapEnd_ is the size
  // rounded down to whole 12-byte units.
  if (heapBytes_ != bytes || heap_.empty()) {
    heapBytes_ = bytes;
    heapEnd_ = bytes / kUnit * kUnit;
    heap_.assign(heapEnd_ + kHeapTail, 0);
  }
  maxOrder_ = order;
  // Masks compare against escCount_ and restart zeroes charMask_, so starting at 1 leaves no
  // symbol masked.
  escCount_ = 1;
  restart();
}

// ---- sub-allocator ----

void PpmEncoderModel::resetHeap() {
  std::memset(freeHead_, 0, sizeof(freeHead_));
  // Seven eighths of the heap, in whole units, go to the units area and the rest to the text; for
  // 1 MB this gives 917448 unit bytes and a text area of 131128 bytes.
  uint32_t unitsBytes = kUnit * (heapBytes_ / 8 / kUnit * 7);
  text_ = 0;
  unitsStart_ = loUnit_ = heapBytes_ - unitsBytes;
  hiUnit_ = loUnit_ + unitsBytes / kUnit * kUnit;
  glueCount_ = 0;
  std::memset(heap_.data() + heapEnd_, 0, heap_.size() - heapEnd_);
}

uint32_t PpmEncoderModel::newContext() {
  // One unit from the top of the gap, else from list 0, else through the rare path.
  if (hiUnit_ != loUnit_) return hiUnit_ -= kUnit;
  if (freeHead_[0]) return popFree(0);
  return newUnitsRare(0);
}

uint32_t PpmEncoderModel::newUnits(uint32_t units) {
  int list = unitsList_[units - 1];
  // A free block of the right list is reused before the gap is narrowed from below.
  if (freeHead_[list]) return popFree(list);
  uint32_t bytes = listUnits_[list] * kUnit;
  if (hiUnit_ - loUnit_ >= bytes) {
    loUnit_ += bytes;
    return loUnit_ - bytes;
  }
  return newUnitsRare(list);
}

uint32_t PpmEncoderModel::newUnitsRare(int list) {
  // Free blocks are merged on the first rare call and again after every 255 calls that fall
  // through to the end.
  if (glueCount_ == 0) {
    glueCount_ = 255;
    mergeFreeBlocks();
    if (freeHead_[list]) return popFree(list);
  }
  // A block from the next larger nonempty list is split, and its unused tail goes back to the free
  // lists.
  for (int bigger = list + 1; bigger < kLists; bigger++) {
    if (freeHead_[bigger]) {
      uint32_t block = popFree(bigger);
      splitBlock(block, bigger, list);
      return block;
    }
  }
  glueCount_--;
  uint32_t bytes = listUnits_[list] * kUnit;
  // As a last resort the units area grows downward into the text space, keeping a gap of more than
  // the block size; 0 reports that memory is exhausted.
  if (unitsStart_ > text_ && unitsStart_ - text_ > bytes) {
    unitsStart_ -= bytes;
    return unitsStart_;
  }
  return 0;
}

void PpmEncoderModel::splitBlock(uint32_t block, int oldList, int newList) {
  // When the rest is not an exact list size it is cut into the largest smaller list plus a
  // remainder; taking 4 units from a 15-unit block leaves 11, pushed as 10 units and then 1.
  uint32_t rest = listUnits_[oldList] - listUnits_[newList];
  uint32_t at = block + listUnits_[newList] * kUnit;
  int list = unitsList_[rest - 1];
  if (listUnits_[list] != rest) {
    list--;
    pushFree(at, list);
    at += listUnits_[list] * kUnit;
    rest -= listUnits_[list];
  }
  pushFree(at, unitsList_[rest - 1]);
}

uint32_t PpmEncoderModel::growUnits(uint32_t block, uint32_t oldUnits) {
  // Each unit holds two 6-byte states, so the block is kept when the next unit count still falls
  // into the same list.
  if (unitsList_[oldUnits - 1] == unitsList_[oldUnits]) return block;
  uint32_t grown = newUnits(oldUnits + 1);
  if (grown) {
    // On failure 0 is returned and the old block is untouched; on success the old block goes to
    // its free list.
    std::memmove(heap_.data() + grown, heap_.data() + block, oldUnits * kUnit);
    pushFree(block, unitsList_[oldUnits - 1]);
  }
  return grown;
}

uint32_t PpmEncoderModel::shrinkUnits(uint32_t block, uint32_t oldUnits, uint32_t newUnits) {
  int oldList = unitsList_[oldUnits - 1], newList = unitsList_[newUnits - 1];
  if (oldList == newList) return block;
  // A free block of the smaller list is preferred to splitting, and the whole old block is freed
  // after the copy.
  if (freeHead_[newList]) {
    uint32_t moved = popFree(newList);
    std::memmove(heap_.data() + moved, heap_.data() + block, newUnits * kUnit);
    pushFree(block, oldList);
    return moved;
  }
  splitBlock(block, oldList, newList);
  return block;
}

void PpmEncoderModel::mergeFreeBlocks() {
  // Clearing the word at loUnit_ stops a free block that ends at the gap from being merged with
  // stale bytes there.
  if (loUnit_ != hiUnit_) put16(loUnit_, 0);
  // One doubly linked list; "0" is its head. Every free block goes in at the front.
  uint32_t first = 0;
  auto link = [&](uint32_t from, uint32_t to) {  // from.next = to, to.prev = from
    if (from) put32(from + 4, to); else first = to;
    if (to) put32(to + 8, from);
  };
  // Every free block is moved to one chain and stamped with 0xFFFF and its unit count, so the pass
  // below can recognise a free neighbour directly after a block.
  for (int list = 0; list < kLists; list++) {
    while (freeHead_[list]) {
      uint32_t block = popFree(list);
      link(block, first);
      link(0, block);
      put16(block, 0xFFFF);
      put16(block + 2, listUnits_[list]);
    }
  }
  for (uint32_t block = first; block; block = get32(block + 4)) {
    for (;;) {
      uint32_t units = get16(block + 2);
      uint32_t next = block + units * kUnit;
      // Merging stops at a neighbour that is not stamped or when the sum would no longer fit the
      // 16-bit count.
      if (get16(next) != 0xFFFF || units + get16(next + 2) >= 0x10000) break;
      link(get32(next + 8), get32(next + 4));
      put16(block + 2, units + get16(next + 2));
    }
  }
  while (first) {
    uint32_t block = first;
    link(0, get32(block + 4));
    uint32_t units = get16(block + 2);
    // A merged run is given back in 128-unit blocks, and the remainder goes to its exact list or
    // is split.
    while (units > 128) {
      pushFree(block, kLists - 1);
      units -= 128;
      block += 128 * kUnit;
    }
    int list = unitsList_[units - 1];
    if (listUnits_[list] != units) {
      list--;
      // List sizes differ by at most 4, so the tail is 1 to 3 units and list tail - 1 holds
      // exactly that many.
      uint32_t tail = units - listUnits_[list];
      pushFree(block + listUnits_[list] * kUnit, tail - 1);
    }
    pushFree(block, list);
  }
}

// ---- model ----

unsigned PpmEncoderModel::seeMean(See& s) {
  // Returns summ shifted down by shift, at least 1, and lowers summ by that amount so each use
  // decays the estimate.
  unsigned m = s.summ >> s.shift;
  s.summ = static_cast<uint16_t>(s.summ - m);
  return m ? m : 1;
}

void PpmEncoderModel::seeUpdate(See& s) {
  // When count runs out, doubling summ together with the larger shift keeps the mean unchanged
  // while later decay gets slower; it stops at shift 7.
  if (s.shift < 7 && --s.count == 0) {
    s.summ = static_cast<uint16_t>(s.summ * 2);
    s.count = static_cast<uint8_t>(3 << s.shift);
    s.shift++;
  }
}

void PpmEncoderModel::restart() {
  restarts++;
  std::memset(charMask_, 0, sizeof(charMask_));
  resetHeap();
  // The run length starts at minus the order capped at 12, minus one; its sign selects a column in
  // encodeInBinary.
  initRL_ = -(maxOrder_ < 12 ? maxOrder_ : 12) - 1;
  uint32_t root = newContext();
  minContext_ = maxContext_ = root;
  put32(root + 8, 0);
  orderFall_ = maxOrder_;
  // The root holds all 256 bytes with frequency 1 and a sum of 257, so one count is left for the
  // escape; 128 units hold its 256 states.
  put16(root, 256);
  put16(root + 2, 257);
  uint32_t states = newUnits(128);
  put32(root + 4, states);
  for (uint32_t i = 0; i < 256; i++) {
    byteAt(states + 6 * i) = static_cast<uint8_t>(i);
    byteAt(states + 6 * i + 1) = 1;
    put32(states + 6 * i + 2, 0);
  }
  // Pointing foundState_ at a real state gives the first encodeInFirst a byte for hiBitsFlag_.
  foundState_ = states;
  runLength_ = initRL_;
  prevSuccess_ = 0;
  for (int row = 0; row < 128; row++)
    for (int col = 0; col < 64; col++)
      binSumm_[row][col] = static_cast<uint16_t>(kBinScale - kBinEscInit[col & 7] / (row + 2));
  for (int row = 0; row < 25; row++)
    for (int col = 0; col < 16; col++)
      see_[row][col] = {static_cast<uint16_t>((5 * row + 10) << 3), 3, 4};
}

void PpmEncoderModel::rescale() {
  uint32_t mc = minContext_, states = get32(mc + 4);
  unsigned oldCount = get16(mc);
  // The found state moves to the front.
  uint8_t held[6];
  std::memcpy(held, &heap_[foundState_], 6);
  // The found state moves to the front and gets 4 more, as in encodeInFirst, before the halving.
  std::memmove(&heap_[states + 6], &heap_[states], foundState_ - states);
  std::memcpy(&heap_[states], held, 6);
  byteAt(states + 1) = static_cast<uint8_t>(byteAt(states + 1) + 4);
  put16(mc + 2, get16(mc + 2) + 4);
  int esc = static_cast<int>(get16(mc + 2)) - byteAt(states + 1);
  // Away from the maximum order, halving rounds up, so a frequency of 1 stays 1 there; at the
  // maximum order it can drop to 0.
  int adder = orderFall_ != 0 ? 1 : 0;
  byteAt(states + 1) = static_cast<uint8_t>((byteAt(states + 1) + adder) >> 1);
  unsigned sum = byteAt(states + 1);
  for (unsigned i = 1; i < oldCount; i++) {
    uint32_t s = states + 6 * i;
    esc -= byteAt(s + 1);
    uint8_t f = static_cast<uint8_t>((byteAt(s + 1) + adder) >> 1);
    byteAt(s + 1) = f;
    sum += f;
    // Keep the array sorted by falling frequency: slide the state forward.
    uint32_t to = s;
    while (to != states && f > byteAt(to - 6 + 1)) to -= 6;
    if (to != s) {
      std::memcpy(held, &heap_[s], 6);
      std::memmove(&heap_[to + 6], &heap_[to], s - to);
      std::memcpy(&heap_[to], held, 6);
    }
  }
  unsigned count = oldCount;
  while (byteAt(states + 6 * (count - 1) + 1) == 0) count--;
  if (count != oldCount) {
    // Each state dropped with frequency 0 adds one count to the escape estimate.
    esc += oldCount - count;
    put16(mc, count);
    if (count == 1) {
      std::memcpy(held, &heap_[states], 6);
      do {
        // Example: frequency 9 with esc 5 becomes 5 and esc 2, then 3 and esc 1, and the loop
        // stops.
        held[1] = static_cast<uint8_t>(held[1] - (held[1] >> 1));
        esc >>= 1;
      } while (esc > 1);
      // A context left with one state keeps it inline at +2 and gives its array back to the free
      // list.
      pushFree(states, unitsList_[((oldCount + 1) >> 1) - 1]);
      std::memcpy(&heap_[mc + 2], held, 6);
      foundState_ = mc + 2;
      return;
    }
  }
  // The new sum is the halved frequencies plus half the escape estimate, rounded up.
  esc -= esc >> 1;
  put16(mc + 2, sum + esc);
  unsigned oldUnits = (oldCount + 1) >> 1, newUnitsCount = (count + 1) >> 1;
  if (oldUnits != newUnitsCount) put32(mc + 4, shrinkUnits(states, oldUnits, newUnitsCount));
  foundState_ = get32(mc + 4);
}

uint32_t PpmEncoderModel::buildSuccessors(bool skip, uint32_t p1) {
  uint32_t ctx = minContext_;
  const uint32_t upBranch = get32(foundState_ + 2);
  const uint8_t symbol = byteAt(foundState_);
  uint32_t chain[kMaxOrder];
  int depth = 0;
  if (!skip) chain[depth++] = foundState_;
  // Collects the states of the same symbol up the suffix chain whose successor is still the text
  // position upBranch; the first state with a different successor gives the context to hang the
  // new children under.
  bool walk = skip || get32(ctx + 8) != 0;
  bool useP1 = p1 != 0;
  while (walk) {
    ctx = get32(ctx + 8);
    uint32_t s;
    // p1 is the state update already found in the first suffix, so that search is skipped once.
    if (useP1) {
      s = p1;
      useP1 = false;
    } else if (get16(ctx) != 1) {
      s = get32(ctx + 4);
      while (byteAt(s) != symbol) s += 6;
    } else {
      s = ctx + 2;
    }
    if (get32(s + 2) != upBranch) {
      ctx = get32(s + 2);
      break;
    }
    if (depth == kMaxOrder) return 0;
    chain[depth++] = s;
    walk = get32(ctx + 8) != 0;
  }
  if (depth == 0) return ctx;
  // A successor that is still a text offset cannot hold children, so this fails and update
  // restarts.
  if (ctx <= text_) return 0;
  const uint8_t newSymbol = byteAt(upBranch);
  uint8_t newFreq;
  if (get16(ctx) != 1) {
    uint32_t s = get32(ctx + 4);
    while (byteAt(s) != newSymbol) s += 6;
    // The new child's frequency is derived from the parent state; example: frequency 31 (cf 30) in
    // a context with sum 40 and 5 symbols gives s0 5, so extra is (60 + 15 - 1) / 10 = 7 and
    // newFreq is 8.
    uint32_t cf = byteAt(s + 1) - 1u;
    uint32_t s0 = get16(ctx + 2) - get16(ctx) - cf;
    uint32_t extra;
    if (2 * cf <= s0)
      extra = 5 * cf > s0 ? 1 : 0;
    else
      extra = (2 * cf + 3 * s0 - 1) / (s0 ? 2 * s0 : 1);
    newFreq = static_cast<uint8_t>(1 + extra);
  } else {
    newFreq = byteAt(ctx + 3);
  }
  // Children are created from the shortest context outward, each a one-symbol context whose
  // successor is the next text position and whose suffix is the context made just before.
  while (depth > 0) {
    uint32_t child = newContext();
    if (!child) return 0;
    put16(child, 1);
    byteAt(child + 2) = newSymbol;
    byteAt(child + 3) = newFreq;
    put32(child + 4, upBranch + 1);
    put32(child + 8, ctx);
    put32(chain[--depth] + 2, child);
    ctx = child;
  }
  return ctx;
}

void PpmEncoderModel::update() {
  const uint32_t fs = foundState_;
  const uint8_t fsSymbol = byteAt(fs), fsFreq = byteAt(fs + 1);
  uint32_t fsSuccessor = get32(fs + 2);
  uint32_t p = 0;
  uint32_t suffix = get32(minContext_ + 8);
  // A low-frequency symbol is also credited in the suffix context, moving it one place forward
  // when it reaches its neighbour; p keeps that state for buildSuccessors.
  if (fsFreq < kMaxFreq / 4 && suffix) {
    if (get16(suffix) != 1) {
      uint32_t states = get32(suffix + 4);
      p = states;
      while (byteAt(p) != fsSymbol) p += 6;
      if (p != states && byteAt(p + 1) >= byteAt(p - 6 + 1)) {
        uint8_t t[6];
        std::memcpy(t, &heap_[p], 6);
        std::memcpy(&heap_[p], &heap_[p - 6], 6);
        std::memcpy(&heap_[p - 6], t, 6);
        p -= 6;
      }
      if (byteAt(p + 1) < kMaxFreq - 9) {
        byteAt(p + 1) = static_cast<uint8_t>(byteAt(p + 1) + 2);
        put16(suffix + 2, get16(suffix + 2) + 2);
      }
    } else {
      p = suffix + 2;
      if (byteAt(p + 1) < 32) byteAt(p + 1)++;
    }
  }
  bool ok = true;
  // At the maximum order the successor contexts are built at once and nothing is added to the
  // text.
  if (orderFall_ == 0) {
    uint32_t next = buildSuccessors(true, p);
    put32(foundState_ + 2, next);
    minContext_ = maxContext_ = next;
    if (next) return;
    ok = false;
  }
  uint32_t successor = 0;
  if (ok) {
    // The symbol is appended to the text, and its position is the successor of the new states;
    // text reaching the units area forces a restart.
    byteAt(text_++) = fsSymbol;
    successor = text_;
    if (text_ >= unitsStart_) ok = false;
  }
  if (ok) {
    if (fsSuccessor) {
      // A successor at or below text_ is still a text offset and is turned into real contexts
      // first.
      if (fsSuccessor <= text_) {
        fsSuccessor = buildSuccessors(false, p);
        if (!fsSuccessor) ok = false;
      }
      if (ok && --orderFall_ == 0) {
        successor = fsSuccessor;
        // Once the maximum order is reached again the new states point at the real context, and
        // the byte appended above is taken back unless only one context is involved.
        if (maxContext_ != minContext_) text_--;
      }
    } else {
      put32(foundState_ + 2, successor);
      fsSuccessor = minContext_;
    }
  }
  if (ok) {
    const uint32_t n = get16(minContext_);
    const uint32_t s0 = get16(minContext_ + 2) - n - (fsFreq - 1u);
    // Every longer context from maxContext_ down to minContext_ gets the symbol as a new state.
    for (uint32_t ctx = maxContext_; ctx != minContext_; ctx = get32(ctx + 8)) {
      uint32_t count = get16(ctx);
      if (count != 1) {
        // An even count fills its units exactly, so the array must grow by one unit before a state
        // is added.
        if (count % 2 == 0) {
          uint32_t grown = growUnits(get32(ctx + 4), count / 2);
          put32(ctx + 4, grown);
          if (!grown) {
            ok = false;
            break;
          }
        }
        uint32_t sum = get16(ctx + 2);
        uint32_t add = (2 * count < n ? 1 : 0) + ((4 * count <= n && sum <= 8 * count) ? 2 : 0);
        put16(ctx + 2, sum + add);
      } else {
        // A one-symbol context turns its inline state into a one-unit array, doubling the
        // frequency or capping it at 120.
        uint32_t states = newUnits(1);
        if (!states) {
          ok = false;
          break;
        }
        std::memcpy(&heap_[states], &heap_[ctx + 2], 6);
        put32(ctx + 4, states);
        uint8_t f = byteAt(states + 1);
        f = f < kMaxFreq / 4 - 1 ? static_cast<uint8_t>(2 * f) : static_cast<uint8_t>(kMaxFreq - 4);
        byteAt(states + 1) = f;
        put16(ctx + 2, f + initEsc_ + (n > 3 ? 1 : 0));
      }
      uint32_t sum = get16(ctx + 2);
      // The new frequency compares the found frequency with the context totals; example: fsFreq
      // 10, sum 20, s0 30 give cf 520 and sf 50, so cf becomes 5 and the sum grows by 5.
      uint32_t cf = 2u * fsFreq * (sum + 6);
      uint32_t sf = s0 + sum;
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
        put16(ctx + 2, sum + 3);
      } else {
        cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
        put16(ctx + 2, sum + cf);
      }
      uint32_t added = get32(ctx + 4) + 6 * count;
      byteAt(added) = fsSymbol;
      byteAt(added + 1) = static_cast<uint8_t>(cf);
      put32(added + 2, successor);
      put16(ctx, count + 1);
    }
  }
  if (ok) {
    maxContext_ = minContext_ = fsSuccessor;
    return;
  }
  // escCount_ 0 tells encodeSymbol to clear the masks after the restart.
  restart();
  escCount_ = 0;
}

void PpmEncoderModel::bumpFirstFound(uint32_t p) {
  foundState_ = p;
  byteAt(p + 1) = static_cast<uint8_t>(byteAt(p + 1) + 4);
  put16(minContext_ + 2, get16(minContext_ + 2) + 4);
  // Swapping with the neighbour in front keeps the array in falling frequency order; p is never
  // the first state here, so p - 6 is valid.
  if (byteAt(p + 1) > byteAt(p - 6 + 1)) {
    uint8_t t[6];
    std::memcpy(t, &heap_[p], 6);
    std::memcpy(&heap_[p], &heap_[p - 6], 6);
    std::memcpy(&heap_[p - 6], t, 6);
    foundState_ = p - 6;
    if (byteAt(p - 6 + 1) > kMaxFreq) rescale();
  }
}

void PpmEncoderModel::bumpMaskedFound(uint32_t p) {
  foundState_ = p;
  byteAt(p + 1) = static_cast<uint8_t>(byteAt(p + 1) + 4);
  put16(minContext_ + 2, get16(minContext_ + 2) + 4);
  if (byteAt(p + 1) > kMaxFreq) rescale();
  // A new mask generation unmasks every symbol without touching charMask_.
  escCount_++;
  runLength_ = initRL_;
}

void PpmEncoderModel::encodeInFirst(uint32_t mc, uint8_t symbol) {
  const uint32_t states = get32(mc + 4);
  const unsigned count = get16(mc), scale = get16(mc + 2);
  unsigned first = byteAt(states + 1);
  // The first state is coded separately because a hit there sets prevSuccess_ when it holds more
  // than half the scale, which feeds the binary contexts.
  if (byteAt(states) == symbol) {
    code(0, first, scale);
    prevSuccess_ = 2 * first > scale ? 1 : 0;
    runLength_ += prevSuccess_;
    foundState_ = states;
    byteAt(states + 1) = static_cast<uint8_t>(first + 4);
    put16(mc + 2, scale + 4);
    if (first + 4 > kMaxFreq) rescale();
    return;
  }
  prevSuccess_ = 0;
  unsigned below = first;
  for (unsigned i = 1; i < count; i++) {
    uint32_t s = states + 6 * i;
    if (byteAt(s) == symbol) {
      code(below, below + byteAt(s + 1), scale);
      bumpFirstFound(s);
      return;
    }
    below += byteAt(s + 1);
  }
  // The escape takes the range from the sum of all frequencies up to the scale; foundState_ still
  // holds the previous symbol's state here, and 0 signals the escape to encodeSymbol.
  hiBitsFlag_ = hb2Flag_[byteAt(foundState_)];
  code(below, scale, scale);
  for (unsigned i = 0; i < count; i++) charMask_[byteAt(states + 6 * i)] = escCount_;
  numMasked_ = count;
  foundState_ = 0;
}

void PpmEncoderModel::encodeInBinary(uint32_t mc, uint8_t symbol) {
  const uint32_t only = mc + 2;
  const uint32_t suffix = get32(mc + 8);
  hiBitsFlag_ = hb2Flag_[byteAt(foundState_)];
  const unsigned freq = byteAt(only + 1);
  // The column adds prevSuccess_ (0 or 1), the suffix's size class (0 to 6), two byte-range flags
  // (8 and 16) and 32 while the run length is negative, at most 63; freq is capped at 128, so the
  // row fits too.
  uint16_t& bs = binSumm_[freq - 1][prevSuccess_ + ns2BSIndx_[get16(suffix) - 1] + hiBitsFlag_ +
                                    2 * hb2Flag_[byteAt(only)] + ((runLength_ >> 26) & 0x20)];
  const unsigned entry = bs;
  if (byteAt(only) == symbol) {
    codeBinary(0, entry);
    foundState_ = only;
    if (freq < 128) byteAt(only + 1) = static_cast<uint8_t>(freq + 1);
    // The probability of the only symbol, entry out of 2^14, moves toward 2^14 on a hit and toward
    // 0 on an escape by about 1/128 of itself.
    bs = static_cast<uint16_t>(entry + 128 - ((entry + 32) >> 7));
    prevSuccess_ = 1;
    runLength_++;
  } else {
    codeBinary(entry, kBinScale);
    bs = static_cast<uint16_t>(entry - ((entry + 32) >> 7));
    // bs is below 2^14, so bs >> 10 stays within the 16 entries.
    initEsc_ = kEscapeByMean[bs >> 10];
    numMasked_ = 1;
    charMask_[byteAt(only)] = escCount_;
    prevSuccess_ = 0;
    foundState_ = 0;
  }
}

void PpmEncoderModel::encodeInMasked(uint32_t mc, uint8_t symbol) {
  const unsigned count = get16(mc);
  const unsigned unmasked = count - numMasked_;
  See* see;
  unsigned escape;
  if (count != 256) {
    int suffixCount = get16(get32(mc + 8));
    // The column is built from four flags, at most 15, and the row from the number of unmasked
    // symbols.
    int column = (static_cast<int>(unmasked) < suffixCount - static_cast<int>(count) ? 1 : 0) +
                 (get16(mc + 2) < 11 * count ? 2 : 0) + (numMasked_ > unmasked ? 4 : 0) + hiBitsFlag_;
    see = &see_[ns2Indx_[unmasked - 1]][column];
    escape = seeMean(*see);
  } else {
    see = &dummySee_;
    escape = 1;
  }
  const uint32_t states = get32(mc + 4);
  uint32_t candidates[256];
  unsigned n = 0, total = 0, below = 0;
  uint32_t hit = 0;
  // Scanning stops once every unmasked symbol has been seen; the escape frequency comes from the
  // see_ entry.
  for (unsigned i = 0; i < count && n < unmasked; i++) {
    uint32_t s = states + 6 * i;
    if (charMask_[byteAt(s)] == escCount_) continue;
    if (byteAt(s) == symbol) {
      hit = s;
      below = total;
    }
    candidates[n++] = s;
    total += byteAt(s + 1);
  }
  const unsigned scale = escape + total;
  if (hit) {
    code(below, below + byteAt(hit + 1), scale);
    seeUpdate(*see);
    bumpMaskedFound(hit);
  } else {
    code(total, scale, scale);
    for (unsigned i = 0; i < n; i++) charMask_[byteAt(candidates[i])] = escCount_;
    // After an escape, the whole scale is added to the entry's sum.
    see->summ = static_cast<uint16_t>(see->summ + scale);
    numMasked_ = count;
  }
}

void PpmEncoderModel::encodeSymbol(uint8_t symbol) {
  uint32_t mc = minContext_;
  if (get16(mc) != 1)
    encodeInFirst(mc, symbol);
  else
    encodeInBinary(mc, symbol);
  // Each escape normalises the coder, then moves to the first suffix whose symbol count exceeds
  // the number already masked; reaching no suffix at all means the root itself escaped.
  while (!foundState_) {
    shiftOut();
    do {
      orderFall_++;
      mc = get32(mc + 8);
      if (!mc) throw std::logic_error("PPMd model lost a symbol of its root context");
    } while (get16(mc) == numMasked_);
    minContext_ = mc;
    encodeInMasked(mc, symbol);
  }
  const uint32_t successor = get32(foundState_ + 2);
  // At the maximum order a successor that is a real context is entered directly, without an
  // update.
  if (orderFall_ == 0 && successor > text_) {
    minContext_ = maxContext_ = successor;
  } else {
    update();
    if (escCount_ == 0) {
      escCount_ = 1;
      std::memset(charMask_, 0, sizeof(charMask_));
    }
  }
  shiftOut();
}
