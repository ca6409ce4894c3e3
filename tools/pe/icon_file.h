#pragma once
// Icons: the images of an .ico file, and the icon group resource (RT_GROUP_ICON) that lists them
// as icon resources (RT_ICON) of an image.
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kMaxIconFileBytes = 1 << 20;

struct IconImage {
  uint8_t width = 0, height = 0, colorCount = 0;  // 0 stands for 256 pixels
  uint16_t planes = 0, bitCount = 0;
  std::vector<uint8_t> data;  // a BITMAPINFOHEADER and its bits, or a PNG file
};

// The images of the .ico file `file`. False with `error` set when it is no icon file, is longer
// than kMaxIconFileBytes, or an image lies outside it or is neither a bitmap nor a PNG.
bool readIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>& images, std::string& error);

// The icon group for `images`, image i stored as the icon resource `ids[i]`.
std::vector<uint8_t> iconGroupResource(const std::vector<IconImage>& images, const std::vector<uint16_t>& ids);

// The icon resource numbers a group lists (empty when it is damaged).
std::vector<uint16_t> iconGroupIds(const std::vector<uint8_t>& group);
