#include "ui/open_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory.h"

namespace {
// The filter block as a string, up to and including the closing empty entry.
std::string filterBlock(const char* mask, const char* allFiles) {
  char* filter = makeOpenFilter(mask, allFiles);
  const char* p = filter;
  while (*p) p += std::string(p).size() + 1;
  std::string block(filter, size_t(p - filter) + 1);
  freeMemory(filter);
  return block;
}

TEST(OpenFilter, ExactVolumeNameFirstThenAllFiles) {
  EXPECT_EQ(filterBlock("setup.part2.kiv", "All files"),
            std::string("setup.part2.kiv\0setup.part2.kiv\0All files\0*\0\0", 45));
  EXPECT_EQ(filterBlock("", "All files"), std::string("All files\0*\0\0", 13));
  EXPECT_EQ(filterBlock(nullptr, "All files"), std::string("All files\0*\0\0", 13));
}

TEST(OpenFilter, LongNameIsKeptWhole) {
  // A 1023-character name no longer overflows a fixed 512-byte list.
  std::string name(1019, 'v');
  name += ".kiv";
  std::string block = filterBlock(name.c_str(), "All files");
  EXPECT_EQ(block, name + '\0' + name + '\0' + "All files" + '\0' + "*" + '\0' + '\0');
}
}  // namespace
