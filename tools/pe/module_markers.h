#pragma once
// Byte sequences the installer module looks for in its own file, from its start: the archive
// marker (whose first six bytes end the search for a translation block) and the start of a
// translation block. Bytes the tools write into the module (compressed code, a publisher's icon)
// must not hold them, or the module would take them for its archive or its texts.
#include <algorithm>
#include <cstddef>
#include <cstdint>

inline bool holdsModuleMarkers(const uint8_t* begin, const uint8_t* end) {
  static const uint8_t kArchiveMarker[] = {'K', 'i', 'v', '!', 0x1A, 0x07};
  static const char kTranslation[] = "***messages**";
  auto holds = [&](const uint8_t* what, size_t n) { return std::search(begin, end, what, what + n) != end; };
  return holds(kArchiveMarker, sizeof kArchiveMarker) ||
         holds(reinterpret_cast<const uint8_t*>(kTranslation), sizeof kTranslation - 1);
}
