// The resource directory against hand-built bytes, damaged directories, and the version and icon
// group resources against their layouts written out field by field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "icon_file.h"
#include "resource_tree.h"
#include "version_resource.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian fields appended one by one.
struct Fields {
  // Appends little-endian fields in call order. Each method returns the builder, so a whole layout
  // reads as one chain.
  Bytes b;
  Fields& u8(unsigned v) { return b.push_back(uint8_t(v)), *this; }
  Fields& u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8); }
  Fields& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  // Widens each char to one UTF-16 unit without any conversion, so only ASCII text comes out as
  // written; then appends the zero terminator.
  Fields& text(const char* s) {  // UTF-16 with its terminator
    for (; *s; s++) u16(uint8_t(*s));
    return u16(0);
  }
  Fields& zeros(size_t n) { return b.insert(b.end(), n, 0), *this; }
  Fields& bytes(const Bytes& more) { return b.insert(b.end(), more.begin(), more.end()), *this; }
};

Resource resource(ResourceName type, ResourceName name, uint16_t language, Bytes data) {
  Resource r;
  r.type = type;
  r.name = name;
  r.language = ResourceName::number(language);
  r.data = data;
  return r;
}

// Each table is a 16-byte header plus one 8-byte entry, so 0x18 bytes long. That places the root
// at 0, the type table at 0x18, the name table at 0x30, the 16-byte data entry at 0x48 and the
// data itself at 0x58.
TEST(ResourceTree, OneResourceAsTheLoaderReadsIt) {
  Bytes out;
  std::string error;
  ASSERT_TRUE(serializeResources({resource(ResourceName::number(16), ResourceName::number(1), 1033, {'a', 'b'})},
                                 0x5000, out, error));
  Fields expected;
  // Twelve zero bytes, then zero named entries and one id entry. The entry holds id 16 and, with
  // the top bit set, the offset 0x18 of the next table.
  expected.zeros(12).u16(0).u16(1).u32(16).u32(0x80000018);          // root: one numbered type
  expected.zeros(12).u16(0).u16(1).u32(1).u32(0x80000030);           // type 16: one name
  expected.zeros(12).u16(0).u16(1).u32(1033).u32(0x48);              // name 1: one language
  // The data address is an RVA: the base 0x5000 plus the data's offset 0x58. It is followed by
  // size 2 and two zero words.
  expected.u32(0x5000 + 0x58).u32(2).u32(0).u32(0);                  // data entry: address, size
  expected.u8('a').u8('b');
  EXPECT_EQ(out, expected.b);
}

TEST(ResourceTree, NamedEntriesComeFirstAndEveryPartReadsBack) {
  std::vector<Resource> in = {
      resource(ResourceName::number(5), ResourceName{0, u"START"}, 1033, {1, 2, 3}),
      resource(ResourceName::number(5), ResourceName{0, u"ASK"}, 1033, {4}),
      resource(ResourceName::number(3), ResourceName::number(2), 1033, Bytes(9, 7)),
      resource(ResourceName::number(3), ResourceName::number(1), 1031, {8}),
      resource(ResourceName::number(3), ResourceName::number(1), 1033, {9}),
      resource(ResourceName{0, u"PNG"}, ResourceName::number(1), 0, {10, 11}),
  };
  // A non-zero code page on one resource checks that the value survives the round trip through the
  // data entry.
  in[2].codePage = 1252;
  Bytes out;
  std::string error;
  ASSERT_TRUE(serializeResources(in, 0x20000, out, error)) << error;
  // The root: one named type, then the numbered 3 before 5.
  EXPECT_EQ(out[12] | out[13] << 8, 1);
  EXPECT_EQ(out[14] | out[15] << 8, 2);
  std::vector<Resource> back;
  // Parsing with the same base address as serializing lets the data addresses resolve back to
  // offsets in `out`.
  ASSERT_TRUE(parseResources(out, 0x20000, back, error)) << error;
  ASSERT_EQ(back.size(), in.size());
  const size_t order[] = {5, 3, 4, 2, 1, 0};  // PNG; 3/1 (1031, 1033); 3/2; 5/ASK; 5/START
  for (size_t i = 0; i < back.size(); i++) {
    const Resource& want = in[order[i]];
    EXPECT_TRUE(back[i].type == want.type && back[i].name == want.name && back[i].language == want.language) << i;
    EXPECT_EQ(back[i].data, want.data) << i;
    EXPECT_EQ(back[i].codePage, want.codePage) << i;
  }
  // Two resources with the same type, name and language cannot both be stored, so the
  // serialization fails.
  ASSERT_FALSE(serializeResources({in[0], in[0]}, 0, out, error));
}

TEST(ResourceTree, RefusesDamagedDirectories) {
  Bytes good;
  std::string error;
  ASSERT_TRUE(serializeResources({resource(ResourceName::number(16), ResourceName::number(1), 1033, {'a', 'b'})},
                                 0x5000, good, error));
  // Each case overwrites bytes at `at` in a valid one-resource tree laid out as in the first test.
  // The root entry's id is at 16 and its offset at 20. The name table's entry offset is at 0x44,
  // the data address at 0x48 and the data size at 0x4C. For example, size 3 from 0x58 would end at
  // 0x5B, one byte past the 0x5A-byte tree.
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    uint32_t rva;
  } cases[] = {
      {"a table past the end", 16 + 4, 0x800000F0, 0x5000},
      {"a data entry where a table belongs", 16 + 4, 0x48, 0x5000},
      {"a table where a data entry belongs", 0x40 + 4, 0x80000000, 0x5000},
      {"a name past the end", 16, 0x800000F0, 0x5000},
      {"data before the section", 0x48, 0x4FF0, 0x5000},
      {"data past the end", 0x4C, 3, 0x5000},
      {"an entry count past the end", 14, 0x0200, 0x5000},
  };
  for (const Case& c : cases) {
    Bytes damaged = good;
    // Only the entry count at 14 is a 16-bit field, so it gets two bytes; every other case writes
    // four.
    for (int i = 0; i < (c.at == 14 ? 2 : 4); i++) damaged[c.at + size_t(i)] = uint8_t(c.value >> (8 * i));
    std::vector<Resource> back;
    EXPECT_FALSE(parseResources(damaged, c.rva, back, error)) << c.what;
  }
  // Every table pointing at the root again: refused at the third level, not followed forever.
  Bytes loop = Fields().zeros(12).u16(0).u16(1).u32(1).u32(0x80000000).b;
  std::vector<Resource> back;
  EXPECT_FALSE(parseResources(loop, 0, back, error));
}

TEST(VersionResource, LayoutOfASmallBlock) {
  VersionInfo info;
  const uint16_t file[4] = {1, 2, 3, 4}, product[4] = {5, 6, 7, 8};
  std::copy_n(file, 4, info.fileVersion);
  std::copy_n(product, 4, info.productVersion);
  info.strings = {{u"A", u"b"}};
  Bytes out;
  ASSERT_TRUE(buildVersionResource(info, out));
  Fields e;
  e.u16(236).u16(52).u16(0).text("VS_VERSION_INFO").zeros(2);  // 38 bytes, padded to 40
  e.u32(0xFEEF04BD).u32(0x00010000).u32(0x00010002).u32(0x00030004).u32(0x00050006).u32(0x00070008);
  e.u32(0x3F).u32(0).u32(0x00040004).u32(1).u32(0).u32(0).u32(0);  // flags, NT Windows32, application
  // Each block's length covers its children. StringFileInfo is 76 = 36 + 40, the table is 40 = 24
  // + 16, and the root is 236 = 168 + 68.
  e.u16(76).u16(0).u16(1).text("StringFileInfo");                // at 92: 36 bytes
  e.u16(40).u16(0).u16(1).text("040904B0");                     // at 128: 24 bytes
  e.u16(16).u16(2).u16(1).text("A").zeros(2).text("b");         // at 152: value length in characters
  e.u16(68).u16(0).u16(1).text("VarFileInfo").zeros(2);         // at 168: 30 bytes, padded
  // Translation's value length is 4 in bytes, unlike a string's count in characters. The pair
  // 0x0409 and 0x04B0 matches the table key "040904B0".
  e.u16(36).u16(4).u16(0).text("Translation").zeros(2).u16(0x0409).u16(0x04B0);
  EXPECT_EQ(out, e.b);

  // 40000 UTF-16 units take 80000 bytes, more than a 16-bit length field holds, so the build
  // fails.
  info.strings = {{u"Comments", std::u16string(40000, u'x')}};
  EXPECT_FALSE(buildVersionResource(info, out)) << "over 65,535 bytes";
}

// A 16x16 32-bit image: its header, pixels and mask.
Bytes dibImage(unsigned planes = 1, unsigned bits = 32) {
  // A 40-byte header with width 16 and height 32 (the image rows plus the mask rows), then 24 zero
  // bytes for its remaining fields.
  Fields f;
  f.u32(40).u32(16).u32(32).u16(planes).u16(bits).zeros(24);
  // 16 * 16 * 4 = 1024 pixel bytes, plus 16 mask rows of 4 bytes each = 64.
  return f.zeros(16 * 16 * 4 + 16 * 4).b;
}

TEST(IconFile, ImagesAndTheirGroup) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
  Bytes dib = dibImage();
  Fields ico;
  ico.u16(0).u16(1).u16(2);
  // The directory takes 6 + 2 * 16 = 38 bytes, so the bitmap starts at 6 + 32 and the PNG right
  // after it. This entry's planes and bits are zero, which is why the bit count must come from the
  // bitmap.
  ico.u8(16).u8(16).u8(0).u8(0).u16(0).u16(0).u32(uint32_t(dib.size())).u32(6 + 32);  // planes, bits left out
  ico.u8(0).u8(0).u8(0).u8(0).u16(1).u16(32).u32(uint32_t(png.size())).u32(uint32_t(6 + 32 + dib.size()));
  ico.bytes(dib).bytes(png);
  std::vector<IconImage> images;
  std::string error;
  ASSERT_TRUE(readIconFile(ico.b, images, error)) << error;
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].data, dib);
  EXPECT_EQ(images[1].data, png);
  EXPECT_EQ(images[0].bitCount, 32);  // from the bitmap's header

  Fields group;
  group.u16(0).u16(1).u16(2);
  // A group entry repeats the image's fields, but ends in a 16-bit resource id (7 or 9) instead of
  // a 32-bit file offset. The bitmap's planes and bits appear here as 1 and 32.
  group.u8(16).u8(16).u8(0).u8(0).u16(1).u16(32).u32(uint32_t(dib.size())).u16(7);
  group.u8(0).u8(0).u8(0).u8(0).u16(1).u16(32).u32(uint32_t(png.size())).u16(9);
  EXPECT_EQ(iconGroupResource(images, {7, 9}), group.b);
  EXPECT_EQ(iconGroupIds(group.b), (std::vector<uint16_t>{7, 9}));
}

TEST(IconFile, RefusesWhatIsNoIcon) {
  Bytes dib = dibImage();
  // Builds an icon file whose directory has one entry with the given type, count, size and offset,
  // then appends `data`. Offset 22 = 6 + 16 is right after that single entry.
  auto ico = [&](unsigned type, unsigned count, uint32_t size, uint32_t offset, const Bytes& data) {
    Fields f;
    f.u16(0).u16(type).u16(count).u8(16).u8(16).u8(0).u8(0).u16(1).u16(32).u32(size).u32(offset);
    return f.bytes(data).b;
  };
  Bytes text = {'h', 'e', 'l', 'l', 'o', '\n'};
  struct Case {
    const char* what;
    Bytes file;
    const char* message;
  } cases[] = {
      {"text", text, "not an icon file"},
      {"a cursor", ico(2, 1, uint32_t(dib.size()), 22, dib), "not an icon file"},
      {"no images", ico(1, 0, 0, 0, {}), "not an icon file"},
      {"directory cut short", Bytes(ico(1, 2, uint32_t(dib.size()), 22, {})), "cut short"},
      {"image past the end", ico(1, 1, uint32_t(dib.size()) + 1, 22, dib), "outside the file"},
      {"image neither bitmap nor PNG", ico(1, 1, 16, 22, Bytes(16, 'x')), "neither a bitmap nor a PNG"},
      {"over 1 MB", ico(1, 1, 16, 22, Bytes(kMaxIconFileBytes, 0)), "larger than 1 MB"},
  };
  for (const Case& c : cases) {
    std::vector<IconImage> images;
    std::string error;
    EXPECT_FALSE(readIconFile(c.file, images, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
