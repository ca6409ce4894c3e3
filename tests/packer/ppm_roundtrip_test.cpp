/*
 * Packs text or noise with PpmEncoder and decodes it again through PpmModel and decodePpmBlock,
 * expecting the same bytes back. roundTrip is the shared path: it begins a block, encodes, ends
 * the block with escape code 2 and takes the packed bytes. It then decodes them from memory and
 * checks the header, the end code, and that exactly the packed bytes were read. Inputs come from a
 * seeded mt19937, so every run sees the same data. The second test overfills a 1 MB model and
 * checks that the encoder and the decoder restart the same number of times.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ppm_encoder.h"
#include "ppm_test_decoder.h"

namespace {

// Concatenates random words from the list until size is reached, then cuts the last word so the
// result is exactly size bytes; the same seed always gives the same bytes.
std::vector<uint8_t> textSample(size_t size, uint32_t seed) {
  static const char* words[] = {"the ", "model ", "context ", "of ", "symbols ", "and ", "escape ",
                                "range ", "coder\n", "frequency ", "a ", "binary ", "suffix ", "state, "};
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < size) {
    const char* w = words[rng() % (sizeof(words) / sizeof(words[0]))];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
  }
  out.resize(size);
  return out;
}

std::vector<uint8_t> noise(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

std::vector<uint8_t> roundTrip(const std::vector<uint8_t>& data, const PpmBlockParams& params,
                               int* encoderRestarts = nullptr, int* decoderRestarts = nullptr) {
  PpmEncoder enc;
  EXPECT_TRUE(enc.beginBlock(params));
  enc.encode(data.data(), data.size());
  enc.endBlock(2);
  std::vector<uint8_t> packed = enc.takeOutput();
  PpmModel model;
  MemoryPpmSource src(packed);
  int escape = 2;
  std::vector<uint8_t> out;
  PpmBlockResult r = decodePpmBlock(model, src, escape, out);
  EXPECT_TRUE(r.headerOk);
  EXPECT_EQ(r.endCode, 2);
  // MemoryPpmSource keeps counting past its end, so a decoder that reads beyond the flushed bytes
  // shows a larger position here.
  EXPECT_EQ(src.position(), packed.size()) << "decoder must end on the last flushed byte";
  if (encoderRestarts) *encoderRestarts = enc.restartCount();
  if (decoderRestarts) *decoderRestarts = model.restartCount();
  return out;
}

TEST(PpmRoundTrip, OrdersAndMemory) {
  struct Case { int order, mb; size_t size; };
  const Case cases[] = {{2, 1, 60000}, {3, 1, 60000}, {4, 2, 80000}, {6, 8, 200000}, {8, 16, 100000},
                        {12, 4, 100000}, {16, 16, 100000}, {19, 16, 60000}, {25, 32, 60000},
                        {40, 64, 60000}, {64, 256, 60000}};
  for (const Case& c : cases) {
    SCOPED_TRACE("order " + std::to_string(c.order) + " memory " + std::to_string(c.mb));
    // The order doubles as the seed, so each case packs different text.
    std::vector<uint8_t> data = textSample(c.size, c.order);
    PpmBlockParams p;
    p.order = c.order;
    p.memoryMb = c.mb;
    EXPECT_EQ(roundTrip(data, p), data);
  }
}

TEST(PpmRoundTrip, NoiseExhaustsMemoryAndBothSidesRestart) {
  // 1,572,864 bytes of noise followed by 262,144 bytes of text; with order 16 and only 1 MB the
  // model runs out of memory, and more than two restarts are required.
  std::vector<uint8_t> data = noise(3 << 19, 7);
  std::vector<uint8_t> text = textSample(1 << 18, 9);
  data.insert(data.end(), text.begin(), text.end());
  PpmBlockParams p;
  p.order = 16;
  p.memoryMb = 1;
  int encRestarts = 0, decRestarts = 0;
  EXPECT_EQ(roundTrip(data, p, &encRestarts, &decRestarts), data);
  EXPECT_GT(decRestarts, 2);
  EXPECT_EQ(encRestarts, decRestarts);
}

}  // namespace
