// Replacing the resource section of an image: the section grows at its own address, the base
// relocations after it move up with their directory entry, and the headers follow.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image_resources.h"
#include "pe_image.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a little-endian image in a byte vector of fixed size. u16 and u32 overwrite bytes in
// place and never grow the vector, so every offset they write must lie inside the size given to
// the constructor.
struct Writer {
  Bytes b;
  explicit Writer(size_t n) : b(n, 0) {}
  void u16(size_t at, unsigned v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
  void u32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  }
};
// Reads a little-endian 32-bit value at `at`; the caller keeps at + 3 inside the vector.
uint32_t read32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The hand-built header offsets. The PE signature is at 0x80, as written at 0x3C. The optional
// header follows 24 bytes later. Its directory array starts 96 bytes into it. The section table
// comes right after the 224-byte optional header, at 0x80 + 24 + 224 = 0x198.
const size_t kPe = 0x80, kOptional = kPe + 24, kDirectories = kOptional + 96, kTable = kOptional + 224;

// Every resource gets language 1033, so the tests differ only in type, name and data.
Resource resource(uint16_t type, uint16_t name, Bytes data) {
  Resource r;
  r.type = ResourceName::number(type);
  r.name = ResourceName::number(name);
  r.language = ResourceName::number(1033);
  r.data = std::move(data);
  return r;
}

// A 32-bit image: .text at 0x1000, .rsrc at 0x2000 (one small resource), and `after` (".reloc"
// holding the base relocations, or another section) at 0x3000; then `tail` after the sections.
Bytes makeImage(const char* after = ".reloc", const Bytes& tail = {}) {
  // 0x400 bytes of headers plus three raw sections of 0x200 each, at file offsets 0x400, 0x600 and
  // 0x800.
  Writer w(0x400 + 3 * 0x200);
  w.b[0] = 'M', w.b[1] = 'Z';
  w.u32(0x3C, kPe);
  w.u32(kPe, 0x4550);
  w.u16(kPe + 4, 0x14C);
  w.u16(kPe + 6, 3);
  w.u16(kPe + 20, 224);
  w.u16(kOptional, 0x10B);
  w.u32(kOptional + 8, 0x400);  // initialized data
  w.u32(kOptional + 32, 0x1000);
  w.u32(kOptional + 36, 0x200);
  w.u32(kOptional + 56, 0x4000);
  w.u32(kOptional + 60, 0x400);
  w.u32(kOptional + 92, 16);
  Bytes tree;
  std::string error;
  // The tree is serialized for address 0x2000, so the data addresses inside it match where .rsrc
  // is mapped. Its size becomes both the resource directory size and the .rsrc virtual size.
  EXPECT_TRUE(serializeResources({resource(10, 1, {'o', 'l', 'd'})}, 0x2000, tree, error));
  w.u32(kDirectories + 16, 0x2000), w.u32(kDirectories + 20, uint32_t(tree.size()));
  // The directory entry at byte 40 names the third section's 12 bytes at 0x3000.
  // RefusesImagesItCannotRewrite zeroes it, so that the section after .rsrc is no relocation
  // block.
  w.u32(kDirectories + 40, 0x3000), w.u32(kDirectories + 44, 12);
  struct S {
    const char* name;
    uint32_t vsize, rva, raw, offset, characteristics;
  } sections[] = {{".text", 0x100, 0x1000, 0x200, 0x400, 0x60000020},
                  {".rsrc", uint32_t(tree.size()), 0x2000, 0x200, 0x600, 0x40000040},
                  {after, 12, 0x3000, 0x200, 0x800, 0x42000040}};
  for (size_t i = 0; i < 3; i++) {
    size_t h = kTable + i * 40;
    std::memcpy(&w.b[h], sections[i].name, std::strlen(sections[i].name));
    w.u32(h + 8, sections[i].vsize), w.u32(h + 12, sections[i].rva);
    w.u32(h + 16, sections[i].raw), w.u32(h + 20, sections[i].offset);
    w.u32(h + 36, sections[i].characteristics);
  }
  std::copy(tree.begin(), tree.end(), w.b.begin() + 0x600);
  // Page 0x1000, then the block size 12: the 8-byte block header plus two 16-bit entries, of which
  // the second stays zero. The directory and the section declare the same 12 bytes.
  w.u32(0x800, 0x1000), w.u32(0x804, 12), w.u16(0x808, 0x3010);  // one fixup in .text
  // The tail starts right after the last section's raw data, at 0x400 + 3 * 0x200 = 0xA00, which
  // the certificate test relies on.
  w.b.insert(w.b.end(), tail.begin(), tail.end());
  return w.b;
}

TEST(ImageResources, GrowingSectionMovesTheRelocationsUp) {
  Bytes image = makeImage();
  std::vector<Resource> resources;
  std::string error;
  ASSERT_TRUE(readImageResources(image, resources, error)) << error;
  ASSERT_EQ(resources.size(), 1u);
  // 0x1234 bytes of new data outgrow both the 0x200 raw size and the 0x1000 page of .rsrc, so
  // every section after it has to move.
  resources.push_back(resource(16, 1, Bytes(0x1234, 0xAB)));  // a page and more
  size_t at = 0, size = 0;
  ASSERT_TRUE(writeImageResources(image, resources, error, &at, &size)) << error;

  PeImage pe;
  ASSERT_TRUE(readPeImage(image, pe, error)) << error;
  ASSERT_EQ(pe.sections.size(), 3u);
  const PeSection &rsrc = pe.sections[1], &reloc = pe.sections[2];
  EXPECT_EQ(rsrc.rva, 0x2000u);
  EXPECT_EQ(rsrc.rawOffset, 0x600u);
  EXPECT_EQ(at, 0x600u);
  EXPECT_EQ(size, rsrc.rawSize);
  EXPECT_GT(rsrc.virtualSize, 0x1234u);
  EXPECT_EQ(rsrc.rawSize, (rsrc.virtualSize + 0x1FF) / 0x200 * 0x200);
  EXPECT_EQ(pe.directory(PeDirResource).rva, 0x2000u);
  EXPECT_EQ(pe.directory(PeDirResource).size, rsrc.virtualSize);
  // .rsrc starts at 0x2000 and now spans more than 0x1234 bytes, so rounding up to the next page
  // puts the relocations at 0x4000 rather than 0x3000.
  EXPECT_EQ(reloc.rva, 0x4000u);  // the next page after the grown resources
  EXPECT_EQ(reloc.rawOffset, rsrc.rawOffset + rsrc.rawSize);
  EXPECT_EQ(pe.directory(PeDirReloc).rva, 0x4000u);
  EXPECT_EQ(read32(image, reloc.rawOffset), 0x1000u) << "the relocations' own contents stay";
  // With .reloc's page at 0x3000 the image ended at 0x4000; moved one page up, it ends at 0x5000.
  EXPECT_EQ(read32(image, kOptional + 56), 0x5000u);                  // SizeOfImage
  // The initialized-data total swaps the old .rsrc raw size of 0x200 for the new one and keeps the
  // rest.
  EXPECT_EQ(read32(image, kOptional + 8), 0x400u - 0x200 + rsrc.rawSize);  // SizeOfInitializedData
  EXPECT_EQ(read32(image, kOptional + 64), peChecksum(image, kOptional + 64));
  EXPECT_EQ(image.size(), reloc.rawOffset + reloc.rawSize);

  std::vector<Resource> back;
  ASSERT_TRUE(readImageResources(image, back, error)) << error;
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].data, (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(back[1].data, Bytes(0x1234, 0xAB));
}

TEST(ImageResources, CertificateTableGoesOtherBytesAfterTheSectionsStay) {
  // The tail is 16 bytes: "keep" with four zeros, then "cert" with four zeros.
  Bytes image = makeImage(".reloc", Bytes{'k', 'e', 'e', 'p', 0, 0, 0, 0, 'c', 'e', 'r', 't', 0, 0, 0, 0});
  Writer w(0);
  w.b = image;
  // The tail begins at 0x400 + 3 * 0x200. Skipping its first 8 bytes points the certificate
  // directory at "cert" and its zeros.
  w.u32(kDirectories + 32, 0x400 + 3 * 0x200 + 8), w.u32(kDirectories + 36, 8);  // the last 8 bytes
  image = w.b;
  std::vector<Resource> resources;
  std::string error;
  ASSERT_TRUE(readImageResources(image, resources, error)) << error;
  ASSERT_TRUE(writeImageResources(image, resources, error)) << error;
  PeImage pe;
  ASSERT_TRUE(readPeImage(image, pe, error)) << error;
  // The rewrite clears the certificate directory and drops its bytes, so the file now ends with
  // the other 8 tail bytes.
  EXPECT_EQ(pe.directory(PeDirSecurity).size, 0u);
  EXPECT_EQ(std::string(image.end() - 8, image.end()), std::string("keep\0\0\0\0", 8));
}

TEST(ImageResources, RefusesImagesItCannotRewrite) {
  std::vector<Resource> resources = {resource(10, 1, {1})};
  std::string error;
  Bytes image = makeImage(".data");
  Writer w(0);
  w.b = image;
  // With the relocation directory zeroed, the section after .rsrc is plain data. The rewrite
  // refuses to move it, and the error names the section.
  w.u32(kDirectories + 40, 0), w.u32(kDirectories + 44, 0);  // .data is no relocation block
  EXPECT_FALSE(writeImageResources(w.b, resources, error));
  EXPECT_NE(error.find("section .data after the resources cannot be moved"), std::string::npos) << error;

  // A buffer holding only the MZ mark and zeros is refused by both writing and reading.
  Bytes text = {'M', 'Z'};
  text.resize(0x100);
  EXPECT_FALSE(writeImageResources(text, resources, error));
  EXPECT_FALSE(readImageResources(text, resources, error));
}

}  // namespace
