#pragma once
// The headers of a Windows image (PE32 or PE32+): the section table and the data directories,
// read from the file's bytes and written back after a tool has moved or grown sections.
#include <cstdint>
#include <string>
#include <vector>

enum PeDirectory : int {
  PeDirImport = 1, PeDirResource = 2, PeDirSecurity = 4, PeDirReloc = 5, PeDirDebug = 6, PeDirTls = 9,
  PeDirLoadConfig = 10, PeDirBoundImport = 11, PeDirIat = 12, PeDirDelayImport = 13, PeDirClr = 14,
};

// Section characteristics.
constexpr uint32_t kPeCode = 0x20, kPeInitialized = 0x40, kPeUninitialized = 0x80, kPeDiscardable = 0x02000000,
                   kPeExecute = 0x20000000, kPeRead = 0x40000000, kPeWrite = 0x80000000;

// Offsets of fields in the optional header, the same for PE32 and PE32+.
enum PeOptionalField : size_t {
  PeSizeOfCode = 4, PeSizeOfInitializedData = 8, PeSizeOfUninitializedData = 12, PeEntryPoint = 16,
  PeBaseOfCode = 20, PeSectionAlignment = 32, PeFileAlignment = 36, PeSizeOfImage = 56, PeSizeOfHeaders = 60,
  PeCheckSum = 64,
};

struct PeSection {
  char name[8] = {};
  uint32_t virtualSize = 0, rva = 0, rawSize = 0, rawOffset = 0, characteristics = 0;
  // The addresses the loader maps for it (a section without a virtual size maps its raw size).
  uint32_t mappedEnd() const { return rva + (virtualSize > rawSize ? virtualSize : rawSize); }
  bool contains(uint32_t at) const { return at >= rva && at < mappedEnd(); }
  std::string nameText() const;
};

struct PeDirectoryEntry {
  uint32_t rva = 0, size = 0;  // the certificate table's "rva" is a file offset
};

struct PeImage {
  uint16_t machine = 0;
  bool wide = false;  // PE32+ (64-bit)
  size_t peOffset = 0, optionalOffset = 0, directoriesOffset = 0, sectionTableOffset = 0;
  uint32_t sectionAlignment = 0, fileAlignment = 0, headerSize = 0;
  std::vector<PeSection> sections;
  std::vector<PeDirectoryEntry> directories;  // NumberOfRvaAndSizes of them
  uint32_t sectionDataEnd = 0;  // file offset after the last section's raw data (or the headers)

  PeDirectoryEntry directory(int d) const { return d < int(directories.size()) ? directories[size_t(d)] : PeDirectoryEntry{}; }
  // The section that maps `rva`, or -1.
  int sectionOf(uint32_t rva) const;
};

// Reads the headers of `bytes`. False with `error` set when they are not those of a Windows image
// or do not hold together (a section outside the file, sections out of order, ...).
bool readPeImage(const std::vector<uint8_t>& bytes, PeImage& image, std::string& error);

// Writes `image`'s section table and data directories into the headers of `bytes`. False when the
// section table would run into the first section's data.
bool writePeTables(std::vector<uint8_t>& bytes, const PeImage& image, std::string& error);

// The image checksum of the optional header over `bytes` (16-bit sums with the carry folded in,
// plus the length), written into its field.
void updatePeChecksum(std::vector<uint8_t>& bytes, const PeImage& image);
uint32_t peChecksum(const std::vector<uint8_t>& bytes, size_t checksumAt);
