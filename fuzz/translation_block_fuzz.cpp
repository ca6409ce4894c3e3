// Loads an arbitrary translation block, as the module finds it in its own file, and looks up
// texts in it: captions, control texts, the layout direction and messages used as formats.
// A translation never makes a text longer than its buffer, and a message keeps its placeholders.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "ui/localization.h"

namespace {
int conversions(const char* text) {
  int n = 0;
  for (const char* p = text; (p = std::strchr(p, '%')) != nullptr; p += 2) {
    if (p[1] == 0) break;
    if (p[1] != '%') n++;
  }
  return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  loadLocalizationFromBytes(reinterpret_cast<const char*>(data), unsigned(size));
  static const struct {
    char category;
    const char* context;
    const char* english;
  } kLookups[] = {
      {'$', "LTR", "LTR"},
      {'d', "STARTDLG", "Install"},
      {'d', "STARTDLG", "&Destination folder"},
      {'c', "STARTDLG", "Cancel"},
      {'s', nullptr, "Extracting %s"},
  };
  for (const auto& l : kLookups) {
    for (int bytes : {1, 2, 8, 256}) {
      char out[256];
      std::memset(out, 'x', sizeof out);
      localize(l.category, l.context, l.english, out, bytes);
      if (std::strlen(out) >= size_t(bytes)) std::abort();
    }
  }
  // Messages are translated in place and used as printf formats.
  char message[64] = "CRC failed in %s";
  localizeMessage(message, sizeof message);
  if (conversions(message) > 1) std::abort();
  char small[8] = "%s: %d";
  localizeMessage(small, sizeof small);
  if (std::strlen(small) >= sizeof small) std::abort();
  releaseLocalization();
  return 0;
}
