#include "archive_writer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "block_format.h"
#include "encryption.h"
#include "header_builder.h"
#include "method29_encoder.h"
#include "pack_error.h"
#include "platform/crc32.h"

using namespace blockfmt;

size_t MemorySource::read(void* buffer, size_t size) {
  size_t n = std::min(size, data_.size() - pos_);
  data_.copy(static_cast<char*>(buffer), n, pos_);
  pos_ += n;
  return n;
}

size_t MemorySpool::readBack(void* buffer, size_t size) {
  size_t n = std::min(size, bytes_.size() - readPos_);
  bytes_.copy(static_cast<char*>(buffer), n, readPos_);
  readPos_ += n;
  return n;
}

namespace {

constexpr size_t kCopyChunk = 1 << 20;
// Compressed data may come out slightly larger than its input; a file this close to 4 GiB gets
// the 64-bit size fields up front, because the header's layout is fixed before the data is known.
constexpr uint64_t kLargeMargin = 64u << 20;
// In a solid archive a file that does not shrink is stored only from this size on: the next file
// then starts the decoder afresh, and the window it loses held nothing but this file's bytes.
constexpr uint64_t kSolidStoreMinimum = 4u << 20;

// One group of the extended-time word and its bytes. `withDosTime` is false for the modification
// time, whose whole seconds are in the fixed DOS field.
struct TimeField {
  unsigned group = 0;
  std::string bytes;
};

TimeField extendedTime(const LocalStamp& in, bool withDosTime) {
  TimeField f;
  if (!in.isSet()) return f;
  LocalStamp t = clampToArchiveRange(in);
  // The sub-second count is 24 bits; only its nonzero high bytes are stored.
  uint32_t sub = t.subSecond & 0xFFFFFF;
  unsigned count = sub == 0 ? 0 : (sub & 0xFFFF) == 0 ? 1 : (sub & 0xFF) == 0 ? 2 : 3;
  bool oddSecond = (t.second & 1) != 0;
  if (!withDosTime && count == 0 && !oddSecond) return f;  // the DOS field says it all
  f.group = 0x8 | (oddSecond ? 0x4 : 0) | count;
  if (withDosTime) {
    uint32_t dos = toDosTime(t);
    for (int i = 0; i < 4; i++) f.bytes += char(dos >> (8 * i));
  }
  for (unsigned j = 0; j < count; j++) f.bytes += char(sub >> ((j + 3 - count) * 8));
  return f;
}

EncodedName encodedNameOf(const std::string& name, NameForm form) {
  EncodedName out;
  std::string error;
  if (!encodeName(name, form, out, error)) throw PackError(name + ": " + error);
  return out;
}

bool ppmByGain(const WriterOptions& options) {
  return options.ppm == Method29Options::Ppm::Auto && options.ppmMinGainPercent > 0;
}

}  // namespace

Method29Options trialEncoderOptions(const WriterOptions& options) {
  Method29Options mo;
  mo.level = options.method;
  mo.filters = options.filters;
  mo.ppm = options.ppm;
  mo.ppmOrder = options.ppmOrder;
  mo.ppmMemoryMb = options.ppmMemoryMb;
  return mo;
}

Method29Options mainEncoderOptions(const WriterOptions& options) {
  Method29Options mo = trialEncoderOptions(options);
  if (ppmByGain(options)) mo.ppm = Method29Options::Ppm::Never;
  return mo;
}

bool wantsPpmTrial(const WriterOptions& options) {
  return ppmByGain(options) && options.method > 0 && !options.solid;
}

bool ppmTrialWins(Method29Encoder& trialEncoder, std::vector<uint8_t>& trial, const std::vector<uint8_t>& raw,
                  const std::vector<uint8_t>& packed, int minGainPercent) {
  uint64_t blocksBefore = trialEncoder.stats().ppmBlocks;
  trial.clear();
  trialEncoder.beginFile(raw.size(), false);
  trialEncoder.write(raw.data(), raw.size());
  trialEncoder.endFile();
  if (trialEncoder.stats().ppmBlocks == blocksBefore) return false;  // the same LZ stream
  return uint64_t(trial.size()) * 100 <= uint64_t(packed.size()) * uint64_t(100 - minGainPercent);
}

// The packed bytes of one entry on their way out: encrypted in whole AES blocks when a key is
// set (the tail zero-padded by finish()), then handed to `emit`.
class ArchiveWriter::PackedOutput {
 public:
  using Emit = std::function<void(const uint8_t*, size_t)>;
  PackedOutput(Emit emit, const EntryKey* key) : emit_(std::move(emit)) {
    if (key) cipher_.reset(new AesEncryptor(*key));
  }
  void put(const uint8_t* data, size_t size) {
    if (!cipher_) {
      emit_(data, size);
      return;
    }
    while (size > 0) {
      size_t n = std::min(size, kCopyChunk - staged_.size());
      staged_.insert(staged_.end(), data, data + n);
      data += n, size -= n;
      if (staged_.size() == kCopyChunk) flushWhole();
    }
  }
  void finish() {
    if (!cipher_) return;
    staged_.resize(paddedToAesBlocks(staged_.size()), 0);
    flushWhole();
  }

 private:
  void flushWhole() {
    size_t whole = staged_.size() & ~size_t(15);
    cipher_->encryptBlocks(staged_.data(), whole);
    emit_(staged_.data(), whole);
    staged_.erase(staged_.begin(), staged_.begin() + whole);
  }

  Emit emit_;
  std::unique_ptr<AesEncryptor> cipher_;
  std::vector<uint8_t> staged_;
};

ArchiveWriter::ArchiveWriter(ByteSink& sink, const WriterOptions& options, VolumeSource* volumes)
    : sink_(&sink), volumes_(volumes), options_(options) {
  if (options_.method < 0 || options_.method > 5) throw PackError("the method must be 0..5");
  if (options_.ppmOrder < 2 || options_.ppmOrder > 64) throw PackError("the PPMd order must be 2..64");
  if (options_.ppmMemoryMb < 1 || options_.ppmMemoryMb > 256) throw PackError("the PPMd memory must be 1..256 MB");
  if (options_.volumeSize && !volumes_) throw PackError("volumes need a place to go");
  if (options_.encryptHeaders && options_.password.empty()) throw PackError("encrypted headers need a password");
  if (options_.encryptionVersion != 29 && options_.encryptionVersion != 36)
    throw PackError("the encryption version must be 29 or 36");
}

ArchiveWriter::~ArchiveWriter() { std::fill(options_.password.begin(), options_.password.end(), '\0'); }

void ArchiveWriter::begin() {
  if (!options_.password.empty()) {
    // One salt for the whole archive: the installer derives the key once (the derivation is
    // deliberately slow) and keeps it for every entry and header.
    if (!makeRandomSalt(salt_)) throw PackError("no random numbers for the salt");
    key_.reset(new EntryKey);
    if (!deriveEntryKey(options_.password, salt_, options_.encryptionVersion >= 36, *key_))
      throw PackError("the password must have 1 to " + std::to_string(kMaxPasswordBytes) + " bytes");
  }
  if (options_.method > 0) {
    encoder_.reset(new Method29Encoder(mainEncoderOptions(options_), [this](const uint8_t* data, size_t size) {
      if (encoderSpool_)
        encoderSpool_->write(data, size);
      else if (encoderHeld_)
        encoderHeld_->insert(encoderHeld_->end(), data, data + size);
      else
        encoderTarget_->put(data, size);
    }));
    if (wantsPpmTrial(options_))
      trialEncoder_.reset(new Method29Encoder(trialEncoderOptions(options_), [this](const uint8_t* d, size_t n) {
        trialTarget_->insert(trialTarget_->end(), d, d + n);
      }));
  }
  writeVolumeStart(true);
}

void ArchiveWriter::writeVolumeStart(bool first) {
  sink_->write(kMarker, sizeof kMarker);
  uint16_t flags = (options_.solid ? kMainSolid : 0) | (options_.encryptHeaders ? kMainEncryptedHeaders : 0);
  if (options_.volumeSize) flags |= kMainVolume | kMainNewNumbering | (first ? kMainFirstVolume : 0);
  // Encrypted headers name the key derivation they were made with.
  if (options_.encryptHeaders) flags |= kMainEncryptVersion;
  HeaderBuilder h(kMainHeader, flags);
  h.put16(0);  // reserved
  h.put32(0);  // reserved
  if (options_.encryptHeaders) h.put8(uint8_t(options_.encryptionVersion));
  std::string bytes = h.finish();
  sink_->write(bytes.data(), bytes.size());
  volumeHasEntries_ = false;
}

void ArchiveWriter::writeEndBlock(bool moreVolumes) {
  HeaderBuilder h(kEndBlock, moreVolumes ? kEndNextVolume : 0);
  writeHeader(h.finish());
}

size_t ArchiveWriter::sealedSize(size_t plainSize) const {
  return options_.encryptHeaders ? kSaltSize + paddedToAesBlocks(plainSize) : plainSize;
}

void ArchiveWriter::makeRoom(uint64_t needed) {
  if (!options_.volumeSize || !volumeHasEntries_) return;
  uint64_t used = sink_->position() + sealedSize(7);  // the end block must fit too
  if (used + needed <= options_.volumeSize) return;
  writeEndBlock(true);
  sink_ = &volumes_->nextVolume();
  writeVolumeStart(false);
}

std::string ArchiveWriter::sealHeader(const std::string& plain) const {
  if (!options_.encryptHeaders) return plain;
  // Each header: its salt, then the header zero-padded to whole AES blocks, as a chain of its own.
  std::vector<uint8_t> body(plain.begin(), plain.end());
  AesEncryptor cipher(*key_);
  cipher.encryptPadded(body);
  std::string out(reinterpret_cast<const char*>(salt_), sizeof salt_);
  out.append(reinterpret_cast<const char*>(body.data()), body.size());
  return out;
}

void ArchiveWriter::writeHeader(const std::string& plain) {
  std::string bytes = sealHeader(plain);
  sink_->write(bytes.data(), bytes.size());
}

void ArchiveWriter::patchHeader(uint64_t at, const std::string& plain) {
  std::string bytes = sealHeader(plain);
  sink_->patch(at, bytes.data(), bytes.size());
}

void ArchiveWriter::addComment(const std::string& data, bool utf16) {
  if (data.size() >= 0xFFFFFFF0u) throw PackError("the comment is too large");
  // The comment is read before any password is asked for, so it is encrypted only together with
  // the headers.
  bool encrypt = options_.encryptHeaders;
  uint64_t packed = encrypt ? paddedToAesBlocks(data.size()) : data.size();
  HeaderBuilder h(kSubBlock, uint16_t(kDataFollows | (encrypt ? kFileEncrypted | kFileSalt : 0)));
  h.put32(uint32_t(packed));
  h.put32(uint32_t(data.size()));
  h.put8(options_.hostOs);
  h.put32(crc32Of(data.data(), data.size()));
  h.put32(0);  // time: not used for sub-blocks
  h.put8(encrypt ? uint8_t(options_.encryptionVersion) : kUnpackVersion);
  h.put8(kMethodStore);
  h.put16(3);
  h.put32(utf16 ? kCommentUtf16 : 0);
  h.putBytes("CMT");
  if (encrypt) h.putBytes(std::string(reinterpret_cast<const char*>(salt_), sizeof salt_));
  // The comment stays whole in the first volume, where the installer looks for it.
  writeHeader(h.finish());
  PackedOutput out([this](const uint8_t* d, size_t n) { sink_->write(d, n); }, encrypt ? key_.get() : nullptr);
  out.put(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  out.finish();
}

std::string ArchiveWriter::fileHeader(const EntryInfo& e, const HeaderFields& f, const std::string& nameBytes) const {
  uint16_t flags = f.flags;
  if (f.largeSizes) flags |= kFileLargeSizes;
  TimeField times[4] = {extendedTime(e.mtime, false), extendedTime(e.ctime, true), extendedTime(e.atime, true),
                        extendedTime(e.arctime, true)};
  bool anyTime = times[0].group || times[1].group || times[2].group || times[3].group;
  if (anyTime) flags |= kFileExtTime;

  HeaderBuilder h(kFileHeader, flags);
  h.put32(uint32_t(f.packedSize));
  h.put32(uint32_t(e.size));
  h.put8(options_.hostOs);
  h.put32(f.crc);
  h.put32(toDosTime(e.mtime));
  // An encrypted entry's version selects the key derivation; the data is decoded alike.
  h.put8((flags & kFileEncrypted) ? uint8_t(options_.encryptionVersion) : kUnpackVersion);
  h.put8(f.method);
  h.put16(uint16_t(nameBytes.size()));
  h.put32(e.attributes);
  if (f.largeSizes) {
    h.put32(uint32_t(f.packedSize >> 32));
    h.put32(uint32_t(e.size >> 32));
  }
  h.putBytes(nameBytes);
  if (flags & kFileSalt) h.putBytes(std::string(reinterpret_cast<const char*>(salt_), sizeof salt_));
  if (anyTime) {
    uint16_t word = 0;
    for (int i = 0; i < 4; i++) word |= uint16_t(times[i].group << ((3 - i) * 4));
    h.put16(word);
    for (const TimeField& t : times) h.putBytes(t.bytes);
  }
  return h.finish();
}

void ArchiveWriter::addDirectory(const EntryInfo& entry) {
  EncodedName name = encodedNameOf(entry.name, options_.nameForm);
  EntryInfo e = entry;
  e.size = 0;
  e.attributes |= kAttrDirectory;
  HeaderFields f{uint16_t(kDataFollows | kFileDirectory | (name.unicodeFlag ? kFileUnicodeName : 0)), kMethodStore, 0,
                 0, false};
  std::string header = fileHeader(e, f, name.bytes);
  makeRoom(sealedSize(header.size()));
  writeHeader(header);
  volumeHasEntries_ = true;
}

void ArchiveWriter::emitPacked(const uint8_t* data, size_t size) {
  while (size > 0) {
    size_t n = size;
    if (options_.volumeSize) {
      uint64_t used = sink_->position() + sealedSize(7);
      uint64_t room = used < options_.volumeSize ? options_.volumeSize - used : 0;
      if (key_) room &= ~uint64_t(15);  // encrypted parts end on whole AES blocks
      if (room == 0 && partPacked_ == 0) room = 16;  // a tiny volume still makes progress
      if (room == 0) {
        splitEntry();
        continue;
      }
      n = size_t(std::min<uint64_t>(n, room));
      partCrc_ = crc32Update(partCrc_, data, n);
    }
    sink_->write(data, n);
    partPacked_ += n;
    data += n, size -= n;
  }
}

void ArchiveWriter::splitEntry() {
  // This part continues in the next volume: its header gets the flag, the part's packed size
  // and the CRC of the part's packed bytes.
  HeaderFields done = part_;
  done.flags |= kFileContinuedInNext;
  done.packedSize = partPacked_;
  done.crc = ~partCrc_;
  patchHeader(partHeaderPos_, fileHeader(*entry_, done, entryName_));
  writeEndBlock(true);
  sink_ = &volumes_->nextVolume();
  writeVolumeStart(false);
  part_.flags |= kFileContinuedFromPrevious;
  part_.packedSize = 0;
  partHeaderPos_ = sink_->position();
  writeHeader(fileHeader(*entry_, part_, entryName_));
  volumeHasEntries_ = true;
  partPacked_ = 0;
  partCrc_ = kCrcInit;
}

bool ArchiveWriter::holdsInMemory(const WriterOptions& options, uint64_t size) {
  return options.method > 0 && !options.solid && size <= options.holdLimit;
}

bool ArchiveWriter::readAll(const EntryInfo& entry, ByteSource& data,
                            const std::function<void(const uint8_t*, size_t)>& take, uint32_t& crc) {
  std::vector<uint8_t> buffer(size_t(std::min<uint64_t>(kCopyChunk, std::max<uint64_t>(entry.size, 1))));
  crc = kCrcInit;
  uint64_t left = entry.size;
  while (left > 0) {
    size_t want = size_t(std::min<uint64_t>(left, buffer.size()));
    size_t got = data.read(buffer.data(), want);
    if (got == 0) throw PackError(entry.name + ": the file became shorter while it was read");
    crc = crc32Update(crc, buffer.data(), got);
    take(buffer.data(), got);
    left -= got;
  }
  // The header's size was fixed when the file was found; what came after is left out.
  uint8_t probe;
  return data.read(&probe, 1) != 0;
}

FilePrepacker::FilePrepacker(const WriterOptions& options) : options_(options) {
  options_.password.clear();  // compression needs no key
  auto sink = [this](const uint8_t* d, size_t n) { target_->insert(target_->end(), d, d + n); };
  encoder_.reset(new Method29Encoder(mainEncoderOptions(options_), sink));
  if (wantsPpmTrial(options_)) trialEncoder_.reset(new Method29Encoder(trialEncoderOptions(options_), sink));
}

FilePrepacker::~FilePrepacker() = default;

PrepackedFile FilePrepacker::pack(const EntryInfo& entry, ByteSource& data) {
  if (!ArchiveWriter::holdsInMemory(options_, entry.size))
    throw PackError(entry.name + ": not a file that is compressed in memory");
  PrepackedFile file;
  target_ = &file.packed;
  uint64_t blocksBefore = encoder_->stats().ppmBlocks;
  encoder_->beginFile(entry.size, false);
  file.raw.reserve(size_t(entry.size));
  file.grew = ArchiveWriter::readAll(entry, data, [&](const uint8_t* d, size_t n) {
    file.raw.insert(file.raw.end(), d, d + n);
    encoder_->write(d, n);
  }, file.crc);
  encoder_->endFile();
  file.ppm = encoder_->stats().ppmBlocks != blocksBefore;
  if (trialEncoder_) {
    std::vector<uint8_t> trial;
    target_ = &trial;
    if (ppmTrialWins(*trialEncoder_, trial, file.raw, file.packed, options_.ppmMinGainPercent)) {
      file.packed.swap(trial);
      file.ppm = true;
    }
  }
  target_ = nullptr;
  return file;
}

ArchiveWriter::HeaderFields ArchiveWriter::startEntry(const EntryInfo& entry, const EncodedName& name) {
  bool compress = options_.method > 0;
  bool encrypt = key_ != nullptr;
  bool continueSolid = continuesSolid();
  anyFileWritten_ = true;
  restartSolid_ = false;

  HeaderFields f;
  f.flags = kDataFollows;
  if (name.unicodeFlag) f.flags |= kFileUnicodeName;
  if (continueSolid) f.flags |= kFileSolid;
  if (compress) f.flags |= kFileWindow4M;
  if (encrypt) f.flags |= kFileEncrypted | kFileSalt;
  f.method = compress ? uint8_t(kMethodStore + options_.method) : kMethodStore;
  f.crc = 0;
  uint64_t expectedPacked = encrypt ? (entry.size + 15) & ~uint64_t(15) : entry.size;
  // Without the high fields an unpacked size of 0xFFFFFFFF would read as "unknown".
  f.largeSizes = entry.size >= 0xFFFFFFFFu || expectedPacked > 0xFFFFFFFFu ||
                 (compress && entry.size + kLargeMargin > 0xFFFFFFFFu);
  f.packedSize = options_.volumeSize ? 0 : expectedPacked;

  // The header goes out first and is rewritten once the data has passed.
  std::string header = fileHeader(entry, f, name.bytes);
  makeRoom(sealedSize(header.size()) + 16);
  entry_ = &entry;
  entryName_ = name.bytes;
  part_ = f;
  partHeaderPos_ = sink_->position();
  partPacked_ = 0;
  partCrc_ = kCrcInit;
  writeHeader(header);
  volumeHasEntries_ = true;
  return f;
}

void ArchiveWriter::putHeld(PackedOutput& out, const std::vector<uint8_t>& raw, const std::vector<uint8_t>& packed) {
  const std::vector<uint8_t>& chosen = packed.size() < raw.size() ? packed : raw;
  if (&chosen == &raw) markStored();
  out.put(chosen.data(), chosen.size());
}

void ArchiveWriter::markStored() {
  // Set before any byte leaves: a part header written at a volume change copies these fields.
  part_.method = kMethodStore;
  part_.flags &= uint16_t(~kFileWindow4M);
  // The decoder never sees a stored file, so the encoder's window, which holds it, is not the
  // decoder's: the next file starts afresh.
  if (options_.solid) restartSolid_ = true;
}

bool ArchiveWriter::continuesSolid() const { return options_.solid && anyFileWritten_ && !restartSolid_; }

uint32_t ArchiveWriter::endEntry(const EntryInfo& entry, const EncodedName& name, uint32_t crc) {
  HeaderFields last = part_;
  last.crc = ~crc;
  last.packedSize = partPacked_;
  if (!last.largeSizes && last.packedSize > 0xFFFFFFFFu) throw PackError(entry.name + ": packed data grew beyond 4 GiB");
  patchHeader(partHeaderPos_, fileHeader(entry, last, name.bytes));
  entry_ = nullptr;
  return last.crc;
}

uint32_t ArchiveWriter::addFile(const EntryInfo& entry, ByteSource& data) {
  EncodedName name = encodedNameOf(entry.name, options_.nameForm);
  bool compress = options_.method > 0;
  bool continueSolid = continuesSolid();
  startEntry(entry, name);

  PackedOutput out([this](const uint8_t* d, size_t n) { emitPacked(d, n); }, key_.get());
  // A file small enough to hold is compressed into memory first, so that data that does not
  // shrink can be stored instead. Other files are compressed into a spool, and stored from a
  // second reading when that is not smaller.
  bool hold = holdsInMemory(options_, entry.size);
  std::vector<uint8_t> heldRaw, heldPacked;
  std::unique_ptr<Spool> spool;
  if (compress && !hold) {
    spool = entry.size <= options_.holdLimit || !options_.makeSpool ? std::unique_ptr<Spool>(new MemorySpool)
                                                                     : options_.makeSpool();
  }
  if (compress) {
    encoderTarget_ = &out;
    encoderHeld_ = hold ? &heldPacked : nullptr;
    encoderSpool_ = spool.get();
    encoder_->beginFile(entry.size, continueSolid);
  }
  if (hold) heldRaw.reserve(size_t(entry.size));
  uint32_t crc = kCrcInit;
  lastFileGrew_ = readAll(entry, data, [&](const uint8_t* d, size_t n) {
    if (hold) heldRaw.insert(heldRaw.end(), d, d + n);
    if (compress)
      encoder_->write(d, n);
    else
      out.put(d, n);
  }, crc);
  bool ppm = false;
  if (compress) {
    uint64_t blocksBefore = encoder_->stats().ppmBlocks;
    encoder_->endFile();
    ppm = encoder_->stats().ppmBlocks != blocksBefore;
    encoderTarget_ = nullptr;
    encoderHeld_ = nullptr;
    encoderSpool_ = nullptr;
  }
  if (hold && trialEncoder_) {
    std::vector<uint8_t> trial;
    trialTarget_ = &trial;
    if (ppmTrialWins(*trialEncoder_, trial, heldRaw, heldPacked, options_.ppmMinGainPercent)) {
      heldPacked.swap(trial);
      ppm = true;
    }
    trialTarget_ = nullptr;
  }
  if (hold) {
    putHeld(out, heldRaw, heldPacked);
    ppm = ppm && heldPacked.size() < heldRaw.size();
  }
  usedPpm_ = usedPpm_ || ppm;
  if (spool) putSpooled(out, entry, *spool, data, crc);
  out.finish();
  return endEntry(entry, name, crc);
}

void ArchiveWriter::putSpooled(PackedOutput& out, const EntryInfo& entry, Spool& spool, ByteSource& data,
                               uint32_t& crc) {
  bool store = spool.size() >= entry.size && (!options_.solid || entry.size >= kSolidStoreMinimum) && data.rewind();
  if (store) {
    markStored();
    lastFileGrew_ = readAll(entry, data, [&](const uint8_t* d, size_t n) { out.put(d, n); }, crc);
    return;
  }
  std::vector<uint8_t> buffer(kCopyChunk);
  while (size_t n = spool.readBack(buffer.data(), buffer.size())) out.put(buffer.data(), n);
}

uint32_t ArchiveWriter::addPrepacked(const EntryInfo& entry, const PrepackedFile& file) {
  if (!holdsInMemory(options_, entry.size) || file.raw.size() != entry.size)
    throw PackError(entry.name + ": prepared data does not fit this archive");
  EncodedName name = encodedNameOf(entry.name, options_.nameForm);
  startEntry(entry, name);
  PackedOutput out([this](const uint8_t* d, size_t n) { emitPacked(d, n); }, key_.get());
  putHeld(out, file.raw, file.packed);
  usedPpm_ = usedPpm_ || (file.ppm && file.packed.size() < file.raw.size());
  out.finish();
  lastFileGrew_ = file.grew;
  return endEntry(entry, name, file.crc);
}

void ArchiveWriter::finish() { writeEndBlock(false); }
