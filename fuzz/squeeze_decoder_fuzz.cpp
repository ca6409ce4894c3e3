// The start-up decoder of the squeezed module on arbitrary streams: whatever it is given, it
// writes only inside the output it was handed. The first two bytes give the output size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "unpack/squeeze_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t outSize = size_t(data[0]) | size_t(data[1]) << 8;
  std::vector<uint8_t> stream(data + 2, data + size);  // exactly sized: reading past it is caught
  std::vector<uint8_t> out(outSize);
  squeezeDecode(stream.data(), stream.size(), out.data(), out.size());
  return 0;
}
