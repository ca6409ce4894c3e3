// Draws the module's dialog picture (bitmap 101) and writes it as an 8-bit run-length encoded BMP.
// It is drawn at twice the size the dialogs show it at 96 DPI, so that it stays crisp at 200 % and
// is scaled down smoothly for smaller scales. Rows of one colour cost four bytes each, so a vertical
// gradient with a few flat shapes stays a few kilobytes.
//   make_picture OUT.bmp
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {
const int kWidth = 184;
const int kHeight = 600;
const int kGradientSteps = 96;

struct Colour {
  uint8_t r, g, b;
};

enum Ink : uint8_t {
  Star = kGradientSteps,
  BoxFront,
  BoxSide,
  BoxLid,
  Tape,
  Arrow,
  Shadow,
  InkCount
};

std::vector<Colour> palette() {
  std::vector<Colour> colours;
  // Deep blue at the top to a sea green at the bottom.
  const Colour top{18, 44, 104}, bottom{32, 150, 156};
  for (int i = 0; i < kGradientSteps; i++) {
    double t = double(i) / (kGradientSteps - 1);
    colours.push_back({uint8_t(std::lround(top.r + (bottom.r - top.r) * t)),
                       uint8_t(std::lround(top.g + (bottom.g - top.g) * t)),
                       uint8_t(std::lround(top.b + (bottom.b - top.b) * t))});
  }
  colours.push_back({214, 232, 255});  // Star
  colours.push_back({238, 186, 84});   // BoxFront
  colours.push_back({196, 140, 52});   // BoxSide
  colours.push_back({250, 214, 136});  // BoxLid
  colours.push_back({176, 118, 40});   // Tape
  colours.push_back({255, 255, 255});  // Arrow
  colours.push_back({14, 60, 80});     // Shadow
  return colours;
}

class Canvas {
 public:
  Canvas() : pixels_(size_t(kWidth) * kHeight) {
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++) at(x, y) = uint8_t(y * kGradientSteps / kHeight);
  }
  uint8_t& at(int x, int y) { return pixels_[size_t(y) * kWidth + x]; }

  void rect(int x0, int y0, int x1, int y1, uint8_t ink) {
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) at(x, y) = ink;
  }
  void disc(int cx, int cy, int radius, uint8_t ink) {
    for (int y = cy - radius; y <= cy + radius; y++)
      for (int x = cx - radius; x <= cx + radius; x++)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) at(x, y) = ink;
  }
  // A trapezoid with horizontal top and bottom edges.
  void trapezoid(int y0, int y1, int topLeft, int topRight, int bottomLeft, int bottomRight, uint8_t ink) {
    for (int y = y0; y < y1; y++) {
      double t = (y - y0 + 0.5) / (y1 - y0);
      int left = int(std::lround(topLeft + (bottomLeft - topLeft) * t));
      int right = int(std::lround(topRight + (bottomRight - topRight) * t));
      for (int x = left; x < right; x++) at(x, y) = ink;
    }
  }

  std::vector<uint8_t> rle8() const {
    std::vector<uint8_t> out;
    for (int y = kHeight - 1; y >= 0; y--) {  // bottom-up
      const uint8_t* row = &pixels_[size_t(y) * kWidth];
      for (int x = 0; x < kWidth;) {
        int run = 1;
        while (x + run < kWidth && run < 255 && row[x + run] == row[x]) run++;
        out.push_back(uint8_t(run));
        out.push_back(row[x]);
        x += run;
      }
      out.push_back(0);
      out.push_back(y == 0 ? 1 : 0);  // end of line, or end of bitmap after the last row
    }
    return out;
  }

 private:
  std::vector<uint8_t> pixels_;
};

// The columns left of x = 20 and right of x = 166 stay plain gradient: the module stretches them
// to fill a picture control that is wider in proportion than the picture.
void draw(Canvas& c) {
  // A few stars in the dark part.
  c.disc(36, 62, 5, Star);
  c.disc(138, 40, 3, Star);
  c.disc(152, 112, 7, Star);
  c.disc(60, 132, 3, Star);
  // An arrow pointing down into the box.
  c.rect(78, 176, 106, 268, Arrow);
  c.trapezoid(268, 316, 46, 138, 91, 93, Arrow);
  // The box: lid, front with a tape stripe, a darker right side.
  c.trapezoid(336, 364, 52, 132, 28, 140, BoxLid);
  c.trapezoid(336, 364, 132, 140, 140, 158, BoxSide);
  c.rect(28, 364, 140, 482, BoxFront);
  c.trapezoid(364, 482, 140, 158, 140, 158, BoxSide);
  c.rect(76, 364, 92, 482, Tape);
  c.trapezoid(336, 364, 84, 100, 76, 92, Tape);
  // Its shadow on the ground.
  c.rect(20, 482, 166, 490, Shadow);
}

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_picture OUT.bmp\n");
    return 2;
  }
  Canvas canvas;
  draw(canvas);
  std::vector<uint8_t> bits = canvas.rle8();
  std::vector<Colour> colours = palette();
  uint32_t offset = 14 + 40 + uint32_t(colours.size()) * 4;
  std::vector<uint8_t> file;
  file.push_back('B');
  file.push_back('M');
  put32(file, offset + uint32_t(bits.size()));
  put32(file, 0);
  put32(file, offset);
  put32(file, 40);
  put32(file, kWidth);
  put32(file, kHeight);
  put16(file, 1);
  put16(file, 8);
  put32(file, 1);  // BI_RLE8
  put32(file, uint32_t(bits.size()));
  put32(file, 3780);  // 96 DPI
  put32(file, 3780);
  put32(file, uint32_t(colours.size()));
  put32(file, uint32_t(colours.size()));
  for (const Colour& c : colours) {
    file.push_back(c.b);
    file.push_back(c.g);
    file.push_back(c.r);
    file.push_back(0);
  }
  file.insert(file.end(), bits.begin(), bits.end());
  FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
