// Feeds an arbitrary installer text through everything the text viewer does with it: the
// decision HTML or plain, the document built for the HTML viewer (ANSI and UTF-8), the plain text
// for displays without a renderer and the RTF of the rich edit fallback with its links.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"
#include "ui/html_document.h"
#include "ui/html_rtf.h"
#include "ui/html_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  char* text = static_cast<char*>(std::malloc(size + 1));
  std::memcpy(text, data, size);
  text[size] = 0;  // the viewer gets terminated texts; an inner zero simply ends it early
  unsigned length = unsigned(std::strlen(text));

  unsigned blockBytes = htmlBufferSize(length);
  char* block = static_cast<char*>(std::malloc(blockBytes));
  for (int utf8 = 0; utf8 < 2; utf8++) {
    int charsetAt = buildHtmlDocument(text, utf8 != 0, block);
    if (std::strlen(block) >= blockBytes) std::abort();
    if (utf8) encodeDocumentUtf8(block, blockBytes, charsetAt);
  }
  std::free(block);

  char* plain = htmlToPlain(text);
  if (std::strlen(plain) > length) std::abort();
  freeMemory(plain);

  RichDocument doc;
  htmlToRtf(text, doc);
  if (doc.rtf.size() == 0 || doc.rtf[doc.rtf.size() - 1] != 0) std::abort();
  for (size_t i = 0; i + 1 < doc.rtf.size(); i++)
    if (static_cast<unsigned char>(doc.rtf[i]) >= 0x80 || doc.rtf[i] == 0) std::abort();  // 7-bit, one terminator
  for (size_t i = 0; i < doc.links.size(); i++) {
    const RichLink& link = doc.links[i];
    if (link.start < 0 || link.end < link.start || link.target >= doc.targets.size()) std::abort();
    isOpenableLink(&doc.targets[link.target]);
  }
  std::free(text);
  return 0;
}
