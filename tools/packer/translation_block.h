#pragma once
#include <string>
#include <vector>

// A translator's file (UTF-8 text of key="text" entries and ";" notes) checked and turned into the
// localization block that is stored between the installer module and its archive.
struct TranslationBlock {
  std::string bytes;                  // marker line, the entry lines, a terminating zero byte
  std::vector<std::string> warnings;  // "line N: ..." for each entry the module would not use as meant
};

// `windowsModule`: the texts are stored in the Windows code page named by a ";codepage=N" line
// (1252 without one); otherwise (the Linux module) they stay UTF-8. Throws PackError when the
// block cannot be stored at all.
TranslationBlock prepareTranslationBlock(const std::string& fileBytes, bool windowsModule);

// The bytes the module reads at most from a block.
constexpr size_t kMaxTranslationBlock = 65536;
