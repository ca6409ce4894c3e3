/*
 * Reads .ico files into IconImage records and writes the group directory of an icon resource.
 * readIconFile checks the 6-byte header and each 16-byte entry and keeps each image's bytes as a
 * bitmap or a PNG. It fills planes and bit count from the bitmap header when the entry leaves them
 * at zero. iconGroupResource writes the same header with 14-byte entries, where the 4-byte file
 * offset gives way to a 2-byte resource id, and iconGroupIds reads those ids back.
 */
#include "icon_file.h"

#include <cstring>

#include "pe_bytes.h"

namespace {
constexpr size_t kDirectorySize = 6, kFileEntrySize = 16, kGroupEntrySize = 14;
constexpr uint16_t kTypeIcon = 1;
constexpr uint32_t kBitmapHeaderSize = 40;  // BITMAPINFOHEADER
const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
}  // namespace

bool readIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>& images, std::string& error) {
  images.clear();
  if (file.size() > kMaxIconFileBytes) return error = "the icon file is larger than 1 MB", false;
  // The header needs a zero reserved word, type 1 and at least one image.
  if (file.size() < kDirectorySize || peGet16(file, 0) != 0 || peGet16(file, 2) != kTypeIcon || peGet16(file, 4) == 0)
    return error = "not an icon file (.ico)", false;
  size_t count = peGet16(file, 4);
  // count is at most 65535, so this product cannot overflow.
  if (kDirectorySize + count * kFileEntrySize > file.size()) return error = "damaged icon file: its directory is cut short", false;
  for (size_t i = 0; i < count; i++) {
    size_t e = kDirectorySize + i * kFileEntrySize;
    IconImage image;
    image.width = file[e];
    image.height = file[e + 1];
    image.colorCount = file[e + 2];
    image.planes = peGet16(file, e + 4);
    image.bitCount = peGet16(file, e + 6);
    uint32_t size = peGet32(file, e + 8), offset = peGet32(file, e + 12);
    std::string which = "damaged icon file: image " + std::to_string(i + 1);
    // Comparing size with the room left after offset avoids an overflowing sum, and the eight-byte
    // minimum keeps the PNG signature compare inside the image.
    if (offset > file.size() || size > file.size() - offset || size < sizeof kPngSignature)
      return error = which + " lies outside the file", false;
    const uint8_t* data = &file[offset];
    bool png = std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0;
    // A non-PNG image must begin with a BITMAPINFOHEADER, whose size field reads 40.
    if (!png && (size < kBitmapHeaderSize || peGet32(file, offset) != kBitmapHeaderSize))
      return error = which + " is neither a bitmap nor a PNG image", false;
    image.data.assign(data, data + size);
    if (!png && image.planes == 0 && image.bitCount == 0) {  // left out by some writers
      // The header's planes sit at offset 12 and its bit count at offset 14.
      image.planes = peGet16(file, offset + 12);
      image.bitCount = peGet16(file, offset + 14);
    }
    images.push_back(std::move(image));
  }
  return true;
}

std::vector<uint8_t> iconGroupResource(const std::vector<IconImage>& images, const std::vector<uint16_t>& ids) {
  std::vector<uint8_t> group;
  peAppend16(group, 0);
  peAppend16(group, kTypeIcon);
  peAppend16(group, uint16_t(images.size()));
  for (size_t i = 0; i < images.size(); i++) {
    const IconImage& image = images[i];
    group.push_back(image.width);
    group.push_back(image.height);
    group.push_back(image.colorCount);
    // The reserved byte of each group entry.
    group.push_back(0);
    peAppend16(group, image.planes);
    peAppend16(group, image.bitCount);
    peAppend32(group, uint32_t(image.data.size()));
    // ids must hold one entry per image, in the same order.
    peAppend16(group, ids[i]);
  }
  return group;
}

std::vector<uint16_t> iconGroupIds(const std::vector<uint8_t>& group) {
  std::vector<uint16_t> ids;
  // A group that is too short, or whose count runs past its end, yields an empty list.
  if (group.size() < kDirectorySize) return ids;
  size_t count = peGet16(group, 4);
  if (kDirectorySize + count * kGroupEntrySize > group.size()) return ids;
  // The id is the last field of each 14-byte entry, at offset 12.
  for (size_t i = 0; i < count; i++) ids.push_back(peGet16(group, kDirectorySize + i * kGroupEntrySize + 12));
  return ids;
}
