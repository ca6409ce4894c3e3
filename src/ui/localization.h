#pragma once

// Translated texts from a localization block placed in the module file ahead of the archive.
// Each text is looked up by the CRC-32 of its category, context and English text.

struct Localization {
  char* block = nullptr;  // processed block, lines separated by form feeds; null without one
  unsigned blockSize = 0;
  bool rightToLeft = false;
};
extern Localization localization;

// Finds and loads the block from the module file; `hasRtlResource` reports a dialog resource
// named "RTL" in the module (Windows only).
void loadLocalization(const char* modulePath, bool hasRtlResource);
// Loads a block from memory (as stored in a file): for tests and tools.
void loadLocalizationFromBytes(const char* bytes, unsigned size);
void releaseLocalization();

// The translation of `englishText` into `out` (`outBytes` with the terminator), or the English
// text itself. `context` may be null. `out` may be `englishText`.
void localize(char category, const char* context, const char* englishText, char* out, int outBytes);

// A loaded message text, translated in place.
void localizeMessage(char* text, int textBytes);
