#include "archive_writer.h"

#include <algorithm>
#include <vector>

#include "block_format.h"
#include "header_builder.h"
#include "pack_error.h"
#include "platform/crc32.h"

using namespace blockfmt;

size_t MemorySource::read(void* buffer, size_t size) {
  size_t n = std::min(size, data_.size() - pos_);
  data_.copy(static_cast<char*>(buffer), n, pos_);
  pos_ += n;
  return n;
}

namespace {

constexpr size_t kCopyChunk = 1 << 20;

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

}  // namespace

ArchiveWriter::ArchiveWriter(ByteSink& sink, const WriterOptions& options) : sink_(sink), options_(options) {}

void ArchiveWriter::begin() {
  sink_.write(kMarker, sizeof kMarker);
  uint16_t flags = options_.solid ? kMainSolid : 0;
  HeaderBuilder h(kMainHeader, flags);
  h.put16(0);  // reserved
  h.put32(0);  // reserved
  std::string bytes = h.finish();
  sink_.write(bytes.data(), bytes.size());
}

void ArchiveWriter::addComment(const std::string& data, bool utf16) {
  if (data.size() >= 0xFFFFFFFFu) throw PackError("the comment is too large");
  HeaderBuilder h(kSubBlock, kDataFollows);
  h.put32(uint32_t(data.size()));  // packed size
  h.put32(uint32_t(data.size()));  // unpacked size
  h.put8(options_.hostOs);
  h.put32(crc32Of(data.data(), data.size()));
  h.put32(0);  // time: not used for sub-blocks
  h.put8(kUnpackVersion);
  h.put8(kMethodStore);
  h.put16(3);
  h.put32(utf16 ? kCommentUtf16 : 0);
  h.putBytes("CMT");
  std::string bytes = h.finish();
  sink_.write(bytes.data(), bytes.size());
  sink_.write(data.data(), data.size());
}

std::string ArchiveWriter::fileHeader(const EntryInfo& e, uint16_t flags, uint8_t method, uint64_t packedSize,
                                      uint32_t crc, const EncodedName& name) const {
  uint64_t unpackedSize = e.size;
  // Without the high fields an unpacked size of 0xFFFFFFFF would read as "unknown".
  if (packedSize > 0xFFFFFFFFu || unpackedSize >= 0xFFFFFFFFu) flags |= kFileLargeSizes;
  if (name.unicodeFlag) flags |= kFileUnicodeName;
  TimeField times[4] = {extendedTime(e.mtime, false), extendedTime(e.ctime, true), extendedTime(e.atime, true),
                        extendedTime(e.arctime, true)};
  bool anyTime = times[0].group || times[1].group || times[2].group || times[3].group;
  if (anyTime) flags |= kFileExtTime;

  HeaderBuilder h(kFileHeader, flags);
  h.put32(uint32_t(packedSize));
  h.put32(uint32_t(unpackedSize));
  h.put8(options_.hostOs);
  h.put32(crc);
  h.put32(toDosTime(e.mtime));
  h.put8(kUnpackVersion);
  h.put8(method);
  h.put16(uint16_t(name.bytes.size()));
  h.put32(e.attributes);
  if (flags & kFileLargeSizes) {
    h.put32(uint32_t(packedSize >> 32));
    h.put32(uint32_t(unpackedSize >> 32));
  }
  h.putBytes(name.bytes);
  if (anyTime) {
    uint16_t word = 0;
    for (int i = 0; i < 4; i++) word |= uint16_t(times[i].group << ((3 - i) * 4));
    h.put16(word);
    for (const TimeField& t : times) h.putBytes(t.bytes);
  }
  return h.finish();
}

void ArchiveWriter::addDirectory(const EntryInfo& entry) {
  EncodedName name;
  std::string error;
  if (!encodeName(entry.name, options_.nameForm, name, error)) throw PackError(entry.name + ": " + error);
  EntryInfo e = entry;
  e.size = 0;
  e.attributes |= kAttrDirectory;
  std::string bytes = fileHeader(e, kDataFollows | kFileDirectory, kMethodStore, 0, 0, name);
  sink_.write(bytes.data(), bytes.size());
}

uint32_t ArchiveWriter::addStoredFile(const EntryInfo& entry, ByteSource& data) {
  EncodedName name;
  std::string error;
  if (!encodeName(entry.name, options_.nameForm, name, error)) throw PackError(entry.name + ": " + error);
  uint16_t flags = kDataFollows;
  if (options_.solid && anyFileWritten_) flags |= kFileSolid;
  anyFileWritten_ = true;

  // The header goes out first with CRC 0 and is rewritten once the data has passed.
  uint64_t headerPos = sink_.position();
  std::string header = fileHeader(entry, flags, kMethodStore, entry.size, 0, name);
  sink_.write(header.data(), header.size());

  std::vector<char> buffer(size_t(std::min<uint64_t>(kCopyChunk, std::max<uint64_t>(entry.size, 1))));
  uint32_t crc = kCrcInit;
  uint64_t left = entry.size;
  while (left > 0) {
    size_t want = size_t(std::min<uint64_t>(left, buffer.size()));
    size_t got = data.read(buffer.data(), want);
    if (got == 0) throw PackError(entry.name + ": the file became shorter while it was read");
    crc = crc32Update(crc, buffer.data(), got);
    sink_.write(buffer.data(), got);
    left -= got;
  }
  crc = ~crc;
  std::string final = fileHeader(entry, flags, kMethodStore, entry.size, crc, name);
  sink_.patch(headerPos, final.data(), final.size());
  return crc;
}

void ArchiveWriter::finish() {
  HeaderBuilder h(kEndBlock, 0);
  std::string bytes = h.finish();
  sink_.write(bytes.data(), bytes.size());
}
