/*
 * Checks the bytes that ArchiveWriter produces: a fixed 7-byte signature, a main header, one
 * header per entry followed by its data, and an end block. Every header starts with a 16-bit check
 * (the low half of the CRC32 of the rest of the header), then a type byte, 16-bit flags and a
 * 16-bit header size. The tests read these fields back at fixed offsets with little-endian
 * helpers. The writer is driven by begin, then the add calls, then finish; several tests stop
 * after the first addFile and inspect only that entry's header.
 */
#include "archive_writer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pack_error.h"
#include "platform/crc32.h"

namespace {

// b[at] is the low byte. le32 joins two le16 reads, the lower half first.
uint32_t le16(const std::string& b, size_t at) { return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8; }
uint32_t le32(const std::string& b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// Builds a local timestamp; subSecond defaults to no fraction.
LocalStamp stamp(int y, int mo, int d, int h, int mi, int s, uint32_t sub = 0) {
  LocalStamp t;
  t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s, t.subSecond = sub;
  return t;
}

// Check value as a reader computes it: low 16 bits of the complemented CRC32 from offset 2.
uint32_t checkOf(const std::string& header) { return crc32Of(header.data() + 2, header.size() - 2) & 0xFFFF; }

TEST(ArchiveWriter, SmallArchiveBytes) {
  MemorySink sink;
  ArchiveWriter w(sink, WriterOptions());
  w.begin();
  EntryInfo e;
  e.name = "a.txt";
  e.attributes = 0x20;
  e.size = 2;
  e.mtime = stamp(2020, 1, 2, 3, 4, 6);
  MemorySource src("hi");
  w.addFile(e, src);
  w.finish();

  const std::string& b = sink.bytes;
  // The total is a 7-byte signature, a 13-byte main header, a 37-byte file header (32 fixed bytes
  // plus the 5-byte name), the 2 data bytes and a 7-byte end block.
  ASSERT_EQ(b.size(), 7u + 13 + 37 + 2 + 7);
  EXPECT_EQ(b.substr(0, 7), std::string("Kiv!\x1A\x07\x00", 7));

  std::string main = b.substr(7, 13);
  EXPECT_EQ(main.substr(2), std::string("\x73\x00\x00\x0D\x00\x00\x00\x00\x00\x00\x00", 11));
  EXPECT_EQ(le16(main, 0), checkOf(main));

  std::string file = b.substr(20, 37);
  std::string expected = std::string("\x74\x00\x80\x25\x00", 5) +     // type, flags: data follows, size 37
                         std::string("\x02\x00\x00\x00\x02\x00\x00\x00\x02", 9) +  // sizes, host
                         "????" +                                            // CRC, checked below
                         std::string("\x83\x18\x22\x50\x1D\x30\x05\x00\x20\x00\x00\x00", 12) + "a.txt";
  // The header is compared from its type byte to its host byte, then from offset 20 on, skipping
  // the CRC at 16..19. The time bytes 83 18 22 50 are the DOS stamp: 3<<11 | 4<<5 | 6/2 = 0x1883
  // for the time and (2020-1980)<<9 | 1<<5 | 2 = 0x5022 for the date, each stored low byte first.
  EXPECT_EQ(file.substr(2, 14), expected.substr(0, 14));
  EXPECT_EQ(le32(file, 16), 0xD8932AACu);  // CRC32 of "hi"
  EXPECT_EQ(file.substr(20), expected.substr(18));
  EXPECT_EQ(le16(file, 0), checkOf(file));

  EXPECT_EQ(b.substr(57, 2), "hi");
  std::string end = b.substr(59);
  // The end block has type 0x7B, no flags and a header size of 7, which is all of it.
  EXPECT_EQ(end.substr(2), std::string("\x7B\x00\x00\x07\x00", 5));
  EXPECT_EQ(le16(end, 0), checkOf(end));
}

// Parses the extended-time field of the first file header after the main header.
struct ParsedHeader {
  uint16_t flags = 0;
  uint64_t packed = 0, unpacked = 0;
  uint32_t dosTime = 0, attributes = 0;
  std::string name;
  std::string extTime;  // the bytes after the name
};

// The first entry starts at 20, after the signature and the main header, so its header size sits
// at 25. Flag 0x0100 adds the high 32 bits of the packed and unpacked sizes at 32 and 36 and moves
// the name to 40. The name length is at 26, and whatever follows the name up to the header size is
// taken as the extended-time bytes.
ParsedHeader parseFirstEntry(const std::string& b) {
  ParsedHeader p;
  std::string h = b.substr(20, le16(b, 25));
  p.flags = uint16_t(le16(h, 3));
  p.packed = le32(h, 7);
  p.unpacked = le32(h, 11);
  p.dosTime = le32(h, 20);
  p.attributes = le32(h, 28);
  size_t at = 32;
  if (p.flags & 0x0100) {
    p.packed |= uint64_t(le32(h, 32)) << 32;
    p.unpacked |= uint64_t(le32(h, 36)) << 32;
    at = 40;
  }
  p.name = h.substr(at, le16(h, 26));
  p.extTime = h.substr(at + p.name.size());
  return p;
}

TEST(ArchiveWriter, ExtendedTimes) {
  // The extended field starts with a 16-bit flag word holding four bits per time, with
  // modification time in the top four bits: 8 means present, 4 means an odd second, and the low
  // two bits count the fraction bytes, taken from the top of the 24-bit subSecond. So 9999999 =
  // 0x98967F at an odd second gives 0xF000 and then 7F 96 98. A creation time uses the next nibble
  // and brings its own DOS stamp, here 7D BF 9F 27 for 1999-12-31 23:59:59, followed by one
  // fraction byte 01.
  struct Case {
    const char* what;
    LocalStamp mtime, ctime;
    std::string extTime;  // empty: no extended field (flag 0x1000 clear)
  } cases[] = {
      {"even second, no fraction", stamp(2021, 6, 7, 8, 9, 10), {}, ""},
      {"odd second", stamp(2021, 6, 7, 8, 9, 11), {}, std::string("\x00\xC0", 2)},
      {"one high byte", stamp(2021, 6, 7, 8, 9, 10, 0x800000), {}, std::string("\x00\x90\x80", 3)},
      {"two bytes", stamp(2021, 6, 7, 8, 9, 10, 0x123400), {}, std::string("\x00\xA0\x34\x12", 4)},
      {"three bytes, odd", stamp(2021, 6, 7, 8, 9, 11, 9999999), {}, std::string("\x00\xF0\x7F\x96\x98", 5)},
      {"creation time", stamp(2021, 6, 7, 8, 9, 10), stamp(1999, 12, 31, 23, 59, 59, 0x10000),
       std::string("\x00\x0D\x7D\xBF\x9F\x27\x01", 7)},
      {"before 1980 is clamped", stamp(1970, 1, 1, 0, 0, 1, 5), {}, ""},
  };
  for (const Case& c : cases) {
    MemorySink sink;
    ArchiveWriter w(sink, WriterOptions());
    w.begin();
    EntryInfo e;
    e.name = "f";
    e.mtime = c.mtime;
    e.ctime = c.ctime;
    // The data is empty, and the test reads the header without calling finish.
    MemorySource src("");
    w.addFile(e, src);
    ParsedHeader p = parseFirstEntry(sink.bytes);
    EXPECT_EQ(p.extTime, c.extTime) << c.what;
    EXPECT_EQ((p.flags & 0x1000) != 0, !c.extTime.empty()) << c.what;
  }
}

// Discards data but keeps the start, so that multi-gigabyte entries can be checked.
class HeadSink : public ByteSink {
 public:
  // Only the first kKeep bytes are stored, but the position advances by every byte written, so the
  // writer still sees the true offsets of a multi-gigabyte entry.
  void write(const void* data, size_t size) override {
    if (pos_ < kKeep) head.append(static_cast<const char*>(data), std::min<uint64_t>(size, kKeep - pos_));
    pos_ += size;
  }
  uint64_t position() const override { return pos_; }
  // A patch must land inside the stored head; one reaching beyond it fails the test.
  void patch(uint64_t at, const void* data, size_t size) override {
    ASSERT_LE(at + size, head.size());
    head.replace(size_t(at), size, static_cast<const char*>(data), size);
  }
  std::string head;

 private:
  static constexpr uint64_t kKeep = 4096;
  uint64_t pos_ = 0;
};

class ZeroSource : public ByteSource {
 public:
  // Supplies zeros without end, so only the entry's declared size limits how much the writer
  // reads.
  size_t read(void* buffer, size_t size) override {
    std::memset(buffer, 0, size);
    return size;
  }
};

TEST(ArchiveWriter, SizesThatNeedTheHighFields) {
  struct Case {
    uint64_t size;
    bool large;
  } cases[] = {{0xFFFFFFFFull, true}};  // all ones in the low field alone would read as "unknown size"
  for (const Case& c : cases) {
    HeadSink sink;
    ArchiveWriter w(sink, WriterOptions());
    w.begin();
    EntryInfo e;
    e.name = "big";
    e.size = c.size;
    e.mtime = stamp(2020, 1, 1, 0, 0, 0);
    ZeroSource zeros;
    w.addFile(e, zeros);
    ParsedHeader p = parseFirstEntry(sink.head);
    // For a size of 0xFFFFFFFF the high fields must be present, and the parsed sizes come back to
    // exactly that value.
    EXPECT_EQ((p.flags & 0x0100) != 0, c.large);
    EXPECT_EQ(p.packed, c.size);
    EXPECT_EQ(p.unpacked, c.size);
    EXPECT_EQ(p.name, "big");
  }
}

TEST(ArchiveWriter, CommentSubBlockAndSolidFlags) {
  MemorySink sink;
  WriterOptions o;
  o.solid = true;
  ArchiveWriter w(sink, o);
  w.begin();
  w.addComment(std::string("T\0i\0", 4), true);
  EntryInfo e;
  e.name = "d";
  e.mtime = stamp(2020, 1, 1, 0, 0, 0);
  w.addDirectory(e);
  MemorySource s1("1"), s2("2");
  e.name = "d\\1";
  w.addFile(e, s1);
  e.name = "d\\2";
  w.addFile(e, s2);
  w.finish();
  const std::string& b = sink.bytes;

  EXPECT_EQ(le16(b, 10), 0x0008u);  // main header: solid
  // Comment: sub-block 0x7A named "CMT", UTF-16 flag in the attributes field, header of 35 bytes so
  // that readers find no header data after the name.
  std::string cmt = b.substr(20, le16(b, 25));
  EXPECT_EQ(uint8_t(cmt[2]), 0x7A);
  EXPECT_EQ(cmt.size(), 35u);
  EXPECT_EQ(le32(cmt, 28), 1u);
  EXPECT_EQ(cmt.substr(32), "CMT");
  EXPECT_EQ(le32(cmt, 16), crc32Of("T\0i\0", 4));
  EXPECT_EQ(le16(cmt, 0), checkOf(cmt));

  // Entries: a folder with all three window bits, then the first file without, the second with the solid flag.
  size_t at = 20 + 35 + 4;
  // Entries start after the 35-byte comment header and its 4 bytes of comment data.
  uint16_t expectFlags[] = {0x80E0, 0x8000, 0x8010};
  for (uint16_t f : expectFlags) {
    EXPECT_EQ(uint8_t(b[at + 2]), 0x74);
    EXPECT_EQ(le16(b, at + 3), f);
    // The next header is reached by adding this header's size (at 5) and its packed size (at 7).
    at += le16(b, at + 5) + le32(b, at + 7);
  }
  EXPECT_EQ(uint8_t(b[at + 2]), 0x7B);
}

TEST(ArchiveWriter, SourceShorterThanDeclaredIsAnError) {
  MemorySink sink;
  ArchiveWriter w(sink, WriterOptions());
  w.begin();
  EntryInfo e;
  e.name = "x";
  e.size = 10;
  MemorySource src("short");
  // The source holds 5 bytes against a declared size of 10, and addFile must throw PackError.
  EXPECT_THROW(w.addFile(e, src), PackError);
}

}  // namespace
