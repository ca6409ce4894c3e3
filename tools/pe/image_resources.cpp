/*
 * Reads and replaces an image's resource section using the header reader and the resource tree
 * code. Reading parses the section's raw bytes into a flat list. Writing serializes the list at
 * the section's own address, shifts the sections after it in file and address, and rewrites the
 * headers. Every change is built in a new buffer, so the caller's image is replaced only after all
 * steps succeed.
 */
#include "image_resources.h"

#include "pe_bytes.h"
#include "pe_image.h"

namespace {

// The section holding the resource directory from its start, or -1 with `error` set.
int resourceSection(const PeImage& pe, std::string& error) {
  PeDirectoryEntry dir = pe.directory(PeDirResource);
  // Requiring the directory to start its section, and that section to have raw bytes, lets the
  // whole section serve as the tree, with offset equal to address minus section start.
  int s = pe.sectionOf(dir.rva);
  if (s < 0 || pe.sections[size_t(s)].rva != dir.rva || !pe.sections[size_t(s)].rawSize)
    return error = "the module's resources do not start a section of their own", -1;
  return s;
}

}  // namespace

bool readImageResources(const std::vector<uint8_t>& image, std::vector<Resource>& resources, std::string& error) {
  resources.clear();
  PeImage pe;
  if (!readPeImage(image, pe, error)) return false;
  // An image without a resource directory yields an empty list, not an error.
  if (!pe.directory(PeDirResource).size) return true;
  int s = resourceSection(pe, error);
  if (s < 0) return false;
  const PeSection& section = pe.sections[size_t(s)];
  // Only the raw bytes are taken; parseResources rejects any data entry pointing beyond them.
  std::vector<uint8_t> tree(image.begin() + section.rawOffset, image.begin() + section.rawOffset + section.rawSize);
  return parseResources(tree, section.rva, resources, error);
}

bool writeImageResources(std::vector<uint8_t>& image, const std::vector<Resource>& resources, std::string& error,
                         size_t* sectionAt, size_t* sectionSize) {
  PeImage pe;
  if (!readPeImage(image, pe, error)) return false;
  if (!pe.directory(PeDirResource).size) return error = "the module has no resources", false;
  int index = resourceSection(pe, error);
  if (index < 0) return false;
  size_t r = size_t(index);
  PeSection& rsrc = pe.sections[r];

  // Everything after the resources moves; only the base relocations may be there.
  PeDirectoryEntry relocs = pe.directory(PeDirReloc);
  // Each later section must start exactly at the relocation directory and hold all of it. When
  // there is no relocation directory, any later section fails.
  for (size_t i = r + 1; i < pe.sections.size(); i++) {
    const PeSection& s = pe.sections[i];
    if (!relocs.size || s.rva != relocs.rva || relocs.size > s.mappedEnd() - s.rva)
      return error = "the section " + s.nameText() + " after the resources cannot be moved", false;
  }
  // The certificates are skipped because their entry is a file offset. sectionOf gives -1 for a
  // directory outside all sections, which passes this check.
  for (size_t d = 0; d < pe.directories.size(); d++) {
    const PeDirectoryEntry& e = pe.directories[d];
    if (d == PeDirSecurity || d == PeDirResource || d == PeDirReloc || !e.size) continue;
    int s = pe.sectionOf(e.rva);
    if (s >= int(r)) return error = "the module has data (directory " + std::to_string(d) + ") after its resources", false;
  }
  // Raw data must lie in section order around the resource section, because the output copies
  // everything before its raw offset unchanged and appends the later sections after the new tree.
  for (size_t i = 0; i < pe.sections.size(); i++) {
    const PeSection& s = pe.sections[i];
    if (!s.rawSize) continue;
    bool before = s.rawOffset + s.rawSize <= rsrc.rawOffset, after = s.rawOffset >= rsrc.rawOffset + rsrc.rawSize;
    if (i != r && (i < r ? !before : !after)) return error = "the module's sections are not stored in their order", false;
  }

  // Bytes after the sections: a certificate table there signs the old image and goes.
  PeDirectoryEntry certificates = pe.directory(PeDirSecurity);
  std::vector<uint8_t> tail(image.begin() + pe.sectionDataEnd, image.end());
  if (certificates.size) {
    if (certificates.rva < pe.sectionDataEnd || certificates.rva > image.size() ||
        certificates.size > image.size() - certificates.rva)
      return error = "the module's certificate table is damaged", false;
    // The offset is relative to tail, since the table was checked to begin at or after
    // sectionDataEnd.
    size_t at = certificates.rva - pe.sectionDataEnd;
    tail.erase(tail.begin() + long(at), tail.begin() + long(at + certificates.size));
    pe.directories[PeDirSecurity] = PeDirectoryEntry{};
  }

  std::vector<uint8_t> tree;
  if (!serializeResources(resources, rsrc.rva, tree, error)) return false;
  std::vector<uint8_t> out(image.begin(), image.begin() + rsrc.rawOffset);
  uint32_t oldRawSize = rsrc.rawSize;
  rsrc.virtualSize = uint32_t(tree.size());
  // For example, a tree of 0x1234 bytes with file alignment 0x200 gets raw size 0x1400; the resize
  // below zero-fills the rest.
  rsrc.rawSize = peAlignUp(uint32_t(tree.size()), pe.fileAlignment);
  out.insert(out.end(), tree.begin(), tree.end());
  out.resize(rsrc.rawOffset + rsrc.rawSize, 0);
  pe.directories[PeDirResource].size = uint32_t(tree.size());

  // Later sections are packed from the first section-aligned address after the new resource
  // section. moved is the shift, and it is also applied to the relocation directory entry that
  // starts the section.
  uint32_t nextRva = peAlignUp(rsrc.mappedEnd(), pe.sectionAlignment);
  for (size_t i = r + 1; i < pe.sections.size(); i++) {
    PeSection& s = pe.sections[i];
    uint32_t moved = nextRva - s.rva;
    if (s.rva == pe.directories[PeDirReloc].rva) pe.directories[PeDirReloc].rva += moved;
    s.rva = nextRva;
    if (s.rawSize) {
      out.resize(peAlignUp(uint32_t(out.size()), pe.fileAlignment), 0);
      out.insert(out.end(), image.begin() + s.rawOffset, image.begin() + s.rawOffset + s.rawSize);
      s.rawOffset = uint32_t(out.size() - s.rawSize);
    }
    nextRva = peAlignUp(s.mappedEnd(), pe.sectionAlignment);
  }
  out.insert(out.end(), tail.begin(), tail.end());

  size_t optional = pe.optionalOffset;
  // Unsigned arithmetic handles shrinking too: the difference wraps, and the sum comes out right
  // modulo 2^32.
  pePut32(out, optional + PeSizeOfInitializedData, peGet32(out, optional + PeSizeOfInitializedData) + rsrc.rawSize - oldRawSize);
  // After the loop, nextRva is the aligned end of the last section, which is the image size.
  pePut32(out, optional + PeSizeOfImage, nextRva);
  if (!writePeTables(out, pe, error)) return false;
  // The checksum goes last because it covers every other byte, including the tables just written.
  updatePeChecksum(out, pe);
  if (sectionAt) *sectionAt = rsrc.rawOffset;
  if (sectionSize) *sectionSize = rsrc.rawSize;
  image = std::move(out);
  return true;
}
