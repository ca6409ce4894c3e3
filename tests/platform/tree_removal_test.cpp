#include <gtest/gtest.h>

#ifndef _WIN32
#include <filesystem>
#include <string>

#include "platform/tree_removal.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// A tree deeper than one level, with more entries than one directory read returns, and links
// that lead out of it: everything inside goes, nothing the links lead to does.
TEST(RemoveTree, RemovesEverythingBelowButFollowsNoLink) {
  TempDir tmp;
  const std::string outside = tmp.file("outside"), tree = tmp.file("tree");
  fs::create_directories(outside + "/keep");
  writeWholeFile(outside + "/keep/file.txt", "kept");
  fs::create_directories(tree + "/a/b/c/d");
  writeWholeFile(tree + "/a/b/c/d/deep.txt", "deep");
  fs::create_directories(tree + "/empty");
  for (int i = 0; i < 300; i++) writeWholeFile(tree + "/a/" + std::string(60, 'n') + std::to_string(i), "x");
  fs::create_directory_symlink(outside + "/keep", tree + "/a/b/to-folder");
  fs::create_symlink(outside + "/keep/file.txt", tree + "/to-file");
  fs::create_symlink(tree + "/nowhere", tree + "/dangling");

  removeTree(tree.c_str());
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(readWholeFile(outside + "/keep/file.txt"), "kept");
}

TEST(RemoveTree, AFileOrALinkIsRemovedItselfAndAMissingPathIsNoError) {
  TempDir tmp;
  const std::string outside = tmp.file("outside"), file = tmp.file("file.txt"), link = tmp.file("link");
  fs::create_directories(outside);
  writeWholeFile(outside + "/file.txt", "kept");
  writeWholeFile(file, "gone");
  fs::create_directory_symlink(outside, link);
  removeTree(file.c_str());
  removeTree(link.c_str());
  removeTree(tmp.file("missing").c_str());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_EQ(readWholeFile(outside + "/file.txt"), "kept");
}

}  // namespace
#endif
