/*
 * Parses the signature pointer, file header, optional header, data directories and section table
 * of a PE32 or PE32+ file into a PeImage, checking each range before reading it. writePeTables
 * copies the section table and directories back from that struct. The checksum covers the whole
 * file except its own field, so it must be updated after every other change.
 */
#include "pe_image.h"

#include <cstring>

#include "pe_bytes.h"

namespace {
constexpr size_t kSectionHeaderSize = 40;
constexpr uint32_t kMaxDirectories = 16;
// Zero is excluded first; then v & (v - 1) clears the lowest set bit, leaving zero only when a
// single bit was set.
bool isPowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }
}  // namespace

std::string PeSection::nameText() const { return std::string(name, strnlen(name, sizeof name)); }

int PeImage::sectionOf(uint32_t rva) const {
  for (size_t i = 0; i < sections.size(); i++)
    if (sections[i].contains(rva)) return int(i);
  return -1;
}

bool readPeImage(const std::vector<uint8_t>& b, PeImage& image, std::string& error) {
  // Reset first, so a failed read never leaves fields of an earlier image behind.
  image = PeImage();
  if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') return error = "not a Windows module", false;
  // The DOS header stores the PE signature's offset at 0x3C. The check below needs room for the
  // 4-byte signature, the 20-byte file header and the optional header's 2-byte magic.
  size_t pe = peGet32(b, 0x3C);
  if (pe > b.size() || b.size() - pe < 24 + 2 || peGet32(b, pe) != 0x00004550) return error = "not a Windows module", false;
  image.peOffset = pe;
  image.machine = peGet16(b, pe + 4);
  size_t sectionCount = peGet16(b, pe + 6);
  size_t optionalSize = peGet16(b, pe + 20);
  size_t optional = pe + 24;
  image.optionalOffset = optional;
  uint16_t magic = peGet16(b, optional);
  if (magic != 0x10B && magic != 0x20B) return error = "unknown optional header", false;
  image.wide = magic == 0x20B;
  // The directory count is the last field of the fixed part (96 bytes in PE32, 112 in PE32+), and
  // the 8-byte directory entries follow it.
  size_t fixedPart = image.wide ? 112 : 96;
  if (optionalSize < fixedPart || b.size() - optional < optionalSize) return error = "damaged module headers", false;
  uint32_t directoryCount = peGet32(b, optional + fixedPart - 4);
  if (directoryCount > kMaxDirectories || fixedPart + directoryCount * 8ull > optionalSize)
    return error = "damaged module headers", false;
  image.directoriesOffset = optional + fixedPart;
  for (uint32_t d = 0; d < directoryCount; d++)
    image.directories.push_back({peGet32(b, image.directoriesOffset + d * 8), peGet32(b, image.directoriesOffset + d * 8 + 4)});
  image.sectionAlignment = peGet32(b, optional + PeSectionAlignment);
  image.fileAlignment = peGet32(b, optional + PeFileAlignment);
  image.headerSize = peGet32(b, optional + PeSizeOfHeaders);
  if (!isPowerOfTwo(image.sectionAlignment) || !isPowerOfTwo(image.fileAlignment) || image.headerSize > b.size())
    return error = "damaged module headers", false;
  image.sectionTableOffset = optional + optionalSize;
  // The section table follows the optional header and must end within the headers.
  if (image.sectionTableOffset + sectionCount * kSectionHeaderSize > image.headerSize)
    return error = "damaged section table", false;
  image.sectionDataEnd = image.headerSize;
  for (size_t i = 0; i < sectionCount; i++) {
    size_t h = image.sectionTableOffset + i * kSectionHeaderSize;
    PeSection s;
    std::memcpy(s.name, &b[h], 8);
    s.virtualSize = peGet32(b, h + 8);
    s.rva = peGet32(b, h + 12);
    s.rawSize = peGet32(b, h + 16);
    s.rawOffset = peGet32(b, h + 20);
    s.characteristics = peGet32(b, h + 36);
    // The sums are taken in 64 bits, so a large offset or size cannot wrap past the check.
    if (uint64_t(s.rawOffset) + s.rawSize > b.size() || uint64_t(s.rva) + s.virtualSize + s.rawSize > 0xFFFFFFFFu)
      return error = "damaged section table", false;
    // Each section must start at or after the mapped end of the one before; sectionOf and the
    // resource writer rely on this order.
    if (i && s.rva < image.sections.back().mappedEnd()) return error = "sections out of order", false;
    // sectionDataEnd starts at the header size, and sections without raw data never move it.
    if (s.rawSize && s.rawOffset + s.rawSize > image.sectionDataEnd) image.sectionDataEnd = s.rawOffset + s.rawSize;
    image.sections.push_back(s);
  }
  return true;
}

bool writePeTables(std::vector<uint8_t>& b, const PeImage& image, std::string& error) {
  size_t tableEnd = image.sectionTableOffset + image.sections.size() * kSectionHeaderSize;
  for (const PeSection& s : image.sections)
    if (s.rawSize && s.rawOffset < tableEnd) return error = "no room for the section table", false;
  if (tableEnd > image.headerSize || tableEnd > b.size()) return error = "no room for the section table", false;
  pePut16(b, image.peOffset + 6, uint16_t(image.sections.size()));
  for (size_t i = 0; i < image.sections.size(); i++) {
    const PeSection& s = image.sections[i];
    // Only name, virtual size, address, raw size, raw offset and characteristics are written; the
    // header's other fields keep their bytes.
    size_t h = image.sectionTableOffset + i * kSectionHeaderSize;
    std::memcpy(&b[h], s.name, 8);
    pePut32(b, h + 8, s.virtualSize);
    pePut32(b, h + 12, s.rva);
    pePut32(b, h + 16, s.rawSize);
    pePut32(b, h + 20, s.rawOffset);
    pePut32(b, h + 36, s.characteristics);
  }
  for (size_t d = 0; d < image.directories.size(); d++) {
    pePut32(b, image.directoriesOffset + d * 8, image.directories[d].rva);
    pePut32(b, image.directoriesOffset + d * 8 + 4, image.directories[d].size);
  }
  return true;
}

uint32_t peChecksum(const std::vector<uint8_t>& b, size_t checksumAt) {
  uint64_t sum = 0;
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    // Both 16-bit halves of the checksum field are left out, so the result does not depend on the
    // old value.
    if (i == checksumAt || i == checksumAt + 2) continue;
    sum += peGet16(b, i);
    // Folding the carry after each add keeps the sum small; for example, 0x1FFFE becomes 0xFFFE +
    // 1 = 0xFFFF.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  // An odd last byte is added alone, as the low byte of a word.
  if (b.size() & 1) sum += b.back();
  sum = (sum & 0xFFFF) + (sum >> 16);
  sum = (sum & 0xFFFF) + (sum >> 16);
  // Two folds bring the sum to 16 bits before the file length is added.
  return uint32_t(sum + b.size());
}

void updatePeChecksum(std::vector<uint8_t>& b, const PeImage& image) {
  size_t at = image.optionalOffset + PeCheckSum;
  pePut32(b, at, peChecksum(b, at));
}
