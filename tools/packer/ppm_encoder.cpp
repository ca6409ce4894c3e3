/*
 * Produces the byte stream of PPMd blocks: header bytes go straight into out_, symbols go through
 * the model's coder, and the escape byte frames literal escapes, runs, matches, filter records and
 * block ends. Alongside, history_ mirrors the decoder's window, and hashHead_ maps the hash of
 * each 8-byte sequence to its latest stream position, so encode can find repeats and send them as
 * match or run codes when their measured cost is lower. Calls go beginBlock, then encode or
 * encodeFilterRecord, then endBlock; startFile resets the window state between non-solid files.
 */
#include "ppm_encoder.h"

#include <algorithm>
#include <stdexcept>

#include "ppm_encoder_model.h"

namespace {
const size_t kWindow = 0x400000;
// Farthest match source: inside the decoder's 4 MiB window with room to spare.
const size_t kMaxDistance = kWindow - 0x100;
// The code carries up to 287 bytes, but a decoder that flushes only when fewer than 260 bytes
// are free could overrun its unflushed output with a longer copy: 259 keeps every stream safe.
const size_t kMaxMatch = 259;
// An escape-5 byte b means b + 4 copies, so 255 gives the longest run.
const size_t kMaxRun = 255 + 4;
const int kHashBits = 18;
const size_t kHashLength = 8;

uint32_t hashAt(const uint8_t* p) {
  uint64_t v = 0;
  for (size_t i = 0; i < kHashLength; i++) v = (v << 8) | p[i];
  // Packs the 8 bytes into one integer, multiplies it and keeps the top kHashBits bits as the
  // bucket.
  return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - kHashBits));
}
}  // namespace

PpmEncoder::PpmEncoder() : model_(new PpmEncoderModel(out_)), hashHead_(size_t(1) << kHashBits, 0) {}

PpmEncoder::~PpmEncoder() = default;

int PpmEncoder::codableOrder(int order) {
  if (order < 2) return 2;
  if (order <= 16) return order;
  if (order >= 64) return 64;
  // Above 16, orders step by 3 and are rounded down: 20 gives 19, 17 gives 16, 63 gives 61.
  return 16 + (order - 16) / 3 * 3;
}

int PpmEncoder::rarestByte(const uint8_t* data, size_t size) {
  size_t counts[256] = {};
  for (size_t i = 0; i < size; i++) counts[data[i]]++;
  int best = 0;
  // The strict comparison keeps the lowest byte value among ties; empty data gives 0.
  for (int b = 1; b < 256; b++)
    if (counts[b] < counts[best]) best = b;
  return best;
}

bool PpmEncoder::beginBlock(const PpmBlockParams& params) {
  if (inBlock_) throw std::logic_error("PPMd block already open");
  if (params.newEscape > 255) return false;
  int flags = 0x80;
  int order = codableOrder(params.order);
  if (params.reset) {
    if (params.memoryMb < 1 || params.memoryMb > 256) return false;
    // Order bits: 2..16 become 1..15 and 19..64 become 16..31, so order 6 with reset and no new
    // escape gives the header 0xA5.
    flags |= 0x20 | (order <= 16 ? order - 1 : (order - 16) / 3 + 15);
  } else if (!model_->hasModel()) {
    return false;
  }
  if (params.newEscape >= 0) flags |= 0x40;
  out_.push_back(static_cast<uint8_t>(flags));
  if (params.reset) out_.push_back(static_cast<uint8_t>(params.memoryMb - 1));
  if (params.newEscape >= 0) {
    out_.push_back(static_cast<uint8_t>(params.newEscape));
    escape_ = params.newEscape;
  }
  if (params.reset) model_->reset(order, params.memoryMb);
  model_->startCoder();
  // Match lengths are sent minus 32 and runs minus 4, so smaller minimums are raised to those; 0
  // keeps each off.
  minMatch_ = params.minMatch > 0 ? std::max<int>(params.minMatch, 32) : 0;
  minRun_ = params.minRun > 0 ? std::max<int>(params.minRun, 4) : 0;
  alwaysMatch_ = params.alwaysMatch;
  inBlock_ = true;
  return true;
}

void PpmEncoder::codeSymbol(uint8_t s) { model_->encodeSymbol(s); }

void PpmEncoder::codeByte(uint8_t b) {
  codeSymbol(b);
  // A literal equal to the escape byte is sent as the escape followed by 1.
  if (b == escape_) codeSymbol(1);
}

void PpmEncoder::remember(uint8_t b) {
  history_.push_back(b);
  size_t n = history_.size();
  if (n >= kHashLength) {
    size_t at = n - kHashLength;
    // Stores the position plus 1 of the 8 bytes that end here, leaving 0 to mean an empty bucket.
    hashHead_[hashAt(&history_[at])] = static_cast<uint32_t>(historyBase_ + at + 1);
  }
  // Keep between one and two windows of history.
  if (history_.size() >= 2 * kWindow + kHashLength) {
    // Trimming at two windows plus 8 bytes leaves at least one window plus 8, more than
    // kMaxDistance needs; heads below historyBase_ are rejected in findMatch.
    history_.erase(history_.begin(), history_.begin() + kWindow);
    historyBase_ += kWindow;
  }
}

// Longest match for data[at..] among earlier output; its length (0 if none) and distance.
size_t PpmEncoder::findMatch(const uint8_t* data, size_t size, size_t at, size_t& distance) const {
  if (size - at < kHashLength) return 0;
  // Only the latest position per bucket is tried; a hash collision shows up as a mismatch and a
  // short or zero length.
  uint32_t head = hashHead_[hashAt(data + at)];
  if (!head) return 0;
  size_t from = head - 1;  // stream position
  size_t here = historyBase_ + history_.size();
  if (from < historyBase_ || from >= here) return 0;
  distance = here - from;
  // Distances are sent minus 2, so a distance below 2 cannot be coded.
  if (distance < 2 || distance > kMaxDistance) return 0;
  size_t limit = std::min(kMaxMatch, size - at);
  size_t len = 0;
  while (len < limit) {
    size_t src = from + len;
    // Once the source reaches the current position it reads the bytes being matched, so a match
    // may overlap itself: distance 2 over abab... copies the repeating pair.
    uint8_t b = src < here ? history_[src - historyBase_] : data[at + (src - here)];
    if (b != data[at + len]) break;
    len++;
  }
  return len;
}

// A repeat is sent as a match code when the model's measured price for repeated bytes makes it
// clearly dearer; one repeat in eight goes through the model anyway to keep that price current.
bool PpmEncoder::pays(Price& price, size_t length) {
  if (alwaysMatch_) return true;
  // With the starting prices of 1 bit per byte and a 48-bit code, a repeat pays only above 176
  // bytes.
  if (++price.seen % 8 == 0) return false;
  return price.repeatPerByte * double(length) > 3.0 * price.code + 32.0;
}

void PpmEncoder::codeThroughModel(Price& price, const uint8_t* data, size_t length) {
  double before = model_->bitsSoFar();
  for (size_t k = 0; k < length; k++) {
    codeByte(data[k]);
    remember(data[k]);
  }
  double perByte = (model_->bitsSoFar() - before) / double(length);
  // A quarter-weight running average: 1.0 and a measured 5.0 give 2.0.
  price.repeatPerByte += (perByte - price.repeatPerByte) / 4;
}

void PpmEncoder::encode(const uint8_t* data, size_t size) {
  if (!inBlock_) throw std::logic_error("PPMd data outside a block");
  size_t i = 0;
  while (i < size) {
    if (minRun_ && !history_.empty()) {
      uint8_t prev = history_.back();
      // A run continues the last byte already in history, which may come from addHistory or an
      // earlier call.
      size_t run = 0;
      while (run < kMaxRun && i + run < size && data[i + run] == prev) run++;
      if (run >= static_cast<size_t>(minRun_)) {
        if (!pays(runPrice_, run)) {
          codeThroughModel(runPrice_, data + i, run);
          i += run;
          continue;
        }
        double before = model_->bitsSoFar();
        codeSymbol(static_cast<uint8_t>(escape_));
        codeSymbol(5);
        runCodes++;
        codeSymbol(static_cast<uint8_t>(run - 4));
        runPrice_.code += (model_->bitsSoFar() - before - runPrice_.code) / 4;
        // Run and match bytes skip the model but enter history, just as the decoder copies them
        // into its window.
        for (size_t k = 0; k < run; k++) remember(prev);
        i += run;
        continue;
      }
    }
    if (minMatch_) {
      size_t distance = 0;
      size_t len = findMatch(data, size, i, distance);
      if (len >= static_cast<size_t>(minMatch_)) {
        if (!pays(matchPrice_, len)) {
          codeThroughModel(matchPrice_, data + i, len);
          i += len;
          continue;
        }
        // Three distance bytes, high first, then the length minus 32, at most 227.
        size_t d = distance - 2;
        double before = model_->bitsSoFar();
        codeSymbol(static_cast<uint8_t>(escape_));
        codeSymbol(4);
        matchCodes++;
        codeSymbol(static_cast<uint8_t>(d >> 16));
        codeSymbol(static_cast<uint8_t>(d >> 8));
        codeSymbol(static_cast<uint8_t>(d));
        codeSymbol(static_cast<uint8_t>(len - 32));
        matchPrice_.code += (model_->bitsSoFar() - before - matchPrice_.code) / 4;
        for (size_t k = 0; k < len; k++) remember(data[i + k]);
        i += len;
        continue;
      }
    }
    codeByte(data[i]);
    remember(data[i]);
    i++;
  }
}

void PpmEncoder::encodeFilterRecord(const uint8_t* record, size_t size) {
  if (!inBlock_) throw std::logic_error("PPMd data outside a block");
  if (size < 1 || size > 0x10000) throw std::invalid_argument("filter record size");
  codeSymbol(static_cast<uint8_t>(escape_));
  codeSymbol(3);
  // Record bytes are coded as plain symbols, without the escape doubling, and are not added to
  // history.
  for (size_t k = 0; k < size; k++) codeSymbol(record[k]);
}

void PpmEncoder::endBlock(int code) {
  if (!inBlock_) throw std::logic_error("no PPMd block open");
  codeSymbol(static_cast<uint8_t>(escape_));
  codeSymbol(static_cast<uint8_t>(code));
  model_->flushCoder();
  inBlock_ = false;
}

void PpmEncoder::addHistory(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; i++) remember(data[i]);
}

void PpmEncoder::startFile() {
  escape_ = 2;
  // The measured prices of repeats steer the choice of match codes: a file starts with none, so
  // that its packed bytes do not depend on the files an encoder happened to pack before it.
  matchPrice_ = Price();
  runPrice_ = Price();
  history_.clear();
  historyBase_ = 0;
  // Cleared heads keep matches from reaching back into a previous file's data.
  std::fill(hashHead_.begin(), hashHead_.end(), 0);
}

std::vector<uint8_t> PpmEncoder::takeOutput() {
  std::vector<uint8_t> result;
  result.swap(out_);
  return result;
}

int PpmEncoder::restartCount() const { return model_->restarts; }
