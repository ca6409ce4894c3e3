// Reads an arbitrary installer script the way its passes read it, without carrying anything out:
// lines split at the first "=", values with their environment references expanded, comma
// fields with quotes, the text blocks after Text and License lines, escapes undone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "installer/script.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  char* script = static_cast<char*>(std::malloc(size + 1));
  std::memcpy(script, data, size);
  script[size] = 0;
  static char name[kScriptLineBytes], value[kScriptLineBytes], field[kScriptLineBytes];
  bool hadEquals = false;
  const char* pos = script;
  int lines = 0;
  while ((pos = readScriptLine(pos, name, value, &hadEquals)) != nullptr) {
    if (std::strlen(name) >= sizeof name || std::strlen(value) >= sizeof value) std::abort();
    const char* fieldPos = value;
    for (int i = 0; i < 8; i++) {
      fieldPos = splitField(fieldPos, field);
      if (std::strlen(field) >= sizeof field) std::abort();
    }
    unescapeText(value);
    // Only the first lines open a block: each reads on to its end, and the script may be long.
    if (lines++ < 16) {
      char* block = readBlock(pos);
      if (std::strlen(block) >= size_t(kScriptBlockBytes)) std::abort();
      freeMemory(block);
    }
  }
  std::free(script);
  return 0;
}
