#include "ui/localization.h"

#include <cstdlib>
#include <cstring>

#include "archive/archive_file.h"
#include "platform/crc32.h"
#include "platform/disk_file.h"
#include "platform/format_text.h"
#include "platform/memory.h"

Localization localization;

namespace {
constexpr unsigned kBlockBytes = 65536;
constexpr int kWindowBytes = 8192;
constexpr int kWindows = 64;
// "***messages**" (two asterisks and the first 11 characters of the marker text) with every byte
// inverted: the module's own file never holds the marker, which a module whose data is stored as
// it is (not squeezed) would otherwise take for its texts.
const unsigned char kMarkerInverted[] = {0xD5, 0xD5, 0xD5, 0x92, 0x9A, 0x8C, 0x8C, 0x9E, 0x98, 0x9A, 0x8C, 0xD5, 0xD5};

bool isTextsMarker(const unsigned char* bytes) {
  for (unsigned i = 0; i < sizeof kMarkerInverted; i++)
    if (static_cast<unsigned char>(~bytes[i]) != kMarkerInverted[i]) return false;
  return true;
}

// Escapes and line ends of the stored block, processed in place.
unsigned processBlock(char* block, unsigned size) {
  char* out = block;
  for (unsigned i = 0; i < size && block[i]; i++) {
    char c = block[i];
    if (c == '\\' && i + 1 < size) {
      char next = block[i + 1];
      char replaced = next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next == '"' ? '"' : next == '\\' ? '\\' : 0;
      if (replaced) {
        *out++ = replaced;
        i++;
        continue;
      }
    }
    *out++ = (c == '\r' || c == '\n') ? '\f' : c;
  }
  *out = 0;
  return unsigned(out - block);
}

void setBlock(const char* bytes, unsigned size) {
  releaseLocalization();
  if (size > kBlockBytes) size = kBlockBytes;
  char* block = static_cast<char*>(malloc(kBlockBytes + 1024));
  if (!block) return;  // no memory: the module runs untranslated
  memcpy(block, bytes, size);
  block[size] = 0;
  localization.blockSize = processBlock(block, size);
  localization.block = block;
}

void decideDirection(bool hasRtlResource) {
  char value[16];
  localize('$', "LTR", "LTR", value, sizeof value);
  localization.rightToLeft = hasRtlResource || strcmp(value, "RTL") == 0;
}
}  // namespace

void releaseLocalization() {
  free(localization.block);
  localization.block = nullptr;
  localization.blockSize = 0;
}

void loadLocalizationFromBytes(const char* bytes, unsigned size) {
  setBlock(bytes, size);
  decideDirection(false);
}

void loadLocalization(const char* modulePath, bool hasRtlResource) {
  DiskFile file;
  if (file.openFile(modulePath)) {
    char* window = static_cast<char*>(malloc(kWindowBytes));
    int64_t start = 0, found = -1;
    for (int w = 0; window && w < kWindows && found < 0; w++) {
      file.seekRaw(start, SeekBegin);
      int n = file.readData(window, kWindowBytes);
      if (n < 16) break;
      bool archive = false;
      for (int i = 0; i <= n - 16; i++) {
        if (isTextsMarker(reinterpret_cast<unsigned char*>(window + i))) {
          found = start + i;
          break;
        }
        if (ArchiveFile::isMarker(reinterpret_cast<uint8_t*>(window + i))) {
          archive = true;
          break;
        }
      }
      if (archive) break;
      start += n - 16;
    }
    free(window);
    if (found >= 0 && file.seekRaw(found, SeekBegin)) {
      char* bytes = static_cast<char*>(malloc(kBlockBytes + 1024));
      if (bytes) {
        int n = file.readData(bytes, kBlockBytes);
        setBlock(bytes, n > 0 ? unsigned(n) : 0);
        free(bytes);
      }
    }
    file.closeFile();
  }
  decideDirection(hasRtlResource);
}

void localize(char category, const char* context, const char* englishText, char* out, int outBytes) {
  auto copyEnglish = [&] {
    if (out != englishText) formatText(out, outBytes, "%s", englishText);
  };
  const char* block = localization.block;
  if (!block || outBytes <= 0) {
    copyEnglish();
    return;
  }
  uint32_t crc = crc32Update(kCrcInit, &category, 1);
  if (context) crc = crc32Update(crc, context, strlen(context));
  crc = ~crc32Update(crc, englishText, strlen(englishText));
  char key[9];
  formatText(key, sizeof key, "%08x", crc);

  for (const char* line = block; *line;) {
    if (memcmp(line, key, 8) == 0 && line[8] == '=' && line[9] == '"') {
      const char* text = line + 10;
      const char* end = strchr(text, '\f');
      size_t length = end ? size_t(end - text) + 1 : strnlen(text, 255);
      // The text ends at the last double quote of the line.
      size_t quote = length;
      while (quote > 0 && text[quote - 1] != '"') quote--;
      if (quote > 0) length = quote - 1;
      if (length >= size_t(outBytes)) length = size_t(outBytes) - 1;
      memmove(out, text, length);
      out[length] = 0;
      return;
    }
    const char* next = strchr(line, '\f');
    if (!next) break;
    while (*next == '\f') next++;
    line = next;
  }
  copyEnglish();
}

namespace {
// The next printf conversion of a message from `p` on ("%s", "%d", ...; "%%" is none), or null.
const char* nextConversion(const char* p, int& length) {
  for (; (p = strchr(p, '%')) != nullptr; p += 2) {
    if (p[1] == '%') continue;
    length = 1;
    while (p[length] && strchr("-+ #0123456789.lhI", p[length])) length++;
    if (p[length]) length++;
    return p;
  }
  return nullptr;
}

bool sameConversions(const char* a, const char* b) {
  int la = 0, lb = 0;
  for (;;) {
    a = nextConversion(a, la);
    b = nextConversion(b, lb);
    if (!a || !b) return a == b;
    if (la != lb || memcmp(a, b, size_t(la)) != 0) return false;
    a += la;
    b += lb;
  }
}
}  // namespace

void localizeMessage(char* text, int textBytes) {
  // Messages are used as formats: a translation whose placeholders differ from the English ones
  // would read arguments that are not there, so such a translation is not used.
  char translated[256];
  localize('s', nullptr, text, translated, sizeof translated);
  // The empty text is allowed: it hides the message.
  if (!translated[0] || sameConversions(text, translated)) formatText(text, textBytes, "%s", translated);
}
