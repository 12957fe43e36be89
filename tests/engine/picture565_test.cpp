// The nearest-pixel stretch and the band fill against the plain per-pixel
// formulas they replace, every pixel of the destination compared.

#include "engine/picture565.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using engine::Picture565;

// Each pixel of `dst` in the rectangle reads source column sx + dx * sw / w
// and row sy + dy * sh / h (upwards from sy - 1 when sh < 0), both clipped.
void StretchByDivision(const Picture565& dst, int32_t x, int32_t y, int32_t w, int32_t h, const Picture565& src,
                       int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  // Any degenerate request writes nothing, so the "no source width" case expects the destination
  // to keep its seeded pixels. A negative sh means a flip, but a negative sw is refused.
  if (w <= 0 || h <= 0 || sw <= 0 || sh == 0 || src.Empty()) return;
  // The magnitude is taken in 64 bits, so that negating the most negative int32_t cannot overflow.
  const int64_t ah = sh < 0 ? -int64_t(sh) : sh;
  for (int32_t dy = 0; dy < dst.height; ++dy) {
    // Each destination row is visited and rows outside the rectangle are skipped, instead of
    // computing clipped bounds. The 64-bit sum keeps y + h from overflowing.
    if (dy < y || dy >= int64_t(y) + h) continue;
    // For example, QCIF doubled onto CIF gives dy - y = 5, ah = 144 and h = 288, so off is 5 * 144
    // / 288 = 2.
    const int64_t off = int64_t(dy - y) * ah / h;
    // Flipped with sy = 144, offset 0 reads source row 143, so the bottom row lands first.
    const int64_t row = sh < 0 ? sy - 1 - off : sy + off;
    // Rows outside the source leave the destination pixel untouched, as the columns below do.
    if (row < 0 || row >= src.height) continue;
    for (int32_t dx = 0; dx < dst.width; ++dx) {
      if (dx < x || dx >= int64_t(x) + w) continue;
      // For example, when 640 is shrunk to 176, dx - x = 1 gives col 640 / 176 = 3.
      const int64_t col = sx + int64_t(dx - x) * sw / w;
      if (col >= 0 && col < src.width) dst.Row(dy)[dx] = src.Row(int32_t(row))[col];
    }
  }
}

struct Canvas {
  std::vector<uint16_t> pixels;
  Picture565 pic;
  // The buffer is stride * h pixels, so any padding columns beyond w are real memory that the
  // tests compare too.
  Canvas(int32_t w, int32_t h, int32_t stride, uint32_t seed) : pixels(size_t(stride) * size_t(h)) {
    // Equal seeds give equal noise, so two canvases start identical and any stray write shows.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint16_t((i + seed) * 2654435761u >> 13);
    // pic borrows the vector's buffer, with the stride counted in pixels.
    pic = Picture565{pixels.data(), w, h, stride};
  }
};

// srcStride may exceed srcW to put padding between source rows.
struct StretchCase {
  const char* what;
  int32_t srcW, srcH, srcStride;
  int32_t dstW, dstH;
  int32_t x, y, w, h, sx, sy, sw, sh;
};

TEST(Picture565, StretchMatchesTheDivisionOnEveryPixel) {
  const StretchCase cases[] = {
      {"QCIF doubled onto CIF", 176, 144, 176, 352, 288, 0, 0, 352, 288, 0, 0, 176, 144},
      {"QCIF flipped onto CIF", 176, 144, 176, 352, 288, 0, 0, 352, 288, 0, 144, 176, -144},
      {"one to one, padded rows", 40, 30, 48, 40, 30, 0, 0, 40, 30, 0, 0, 40, 30},
      {"one to one, shifted", 40, 30, 40, 50, 40, 7, 5, 40, 30, 0, 0, 40, 30},
      {"doubled, odd width", 21, 10, 21, 60, 30, 3, 2, 43, 20, 0, 0, 21, 10},
      {"doubled from an odd column", 30, 20, 30, 64, 48, 0, 4, 40, 40, 5, 0, 20, 20},
      {"shrunk 640 to 176", 640, 480, 640, 176, 144, 0, 0, 176, 132, 0, 0, 640, 480},
      {"stretched 7:3 across", 30, 30, 32, 100, 60, 1, 0, 70, 30, 2, 3, 21, 20},
      {"letterboxed 4:3 on CIF", 160, 120, 160, 352, 288, 0, 12, 352, 264, 0, 0, 160, 120},
      {"cropped window, flipped", 64, 48, 64, 90, 70, 5, 3, 80, 60, 10, 40, 30, -25},
      {"clipped left and top", 50, 40, 50, 60, 50, -13, -9, 80, 70, 0, 0, 50, 40},
      {"clipped right and bottom", 50, 40, 50, 60, 50, 20, 30, 97, 53, 0, 0, 50, 40},
      {"window past the source", 30, 30, 30, 60, 60, 0, 0, 60, 60, -5, 10, 40, 35},
      {"flipped window past the top", 30, 30, 30, 45, 45, 0, 0, 45, 45, 3, 20, 20, -28},
      {"one pixel to all", 1, 1, 1, 17, 9, 0, 0, 17, 9, 0, 0, 1, 1},
      {"all to one pixel", 33, 21, 33, 3, 3, 1, 1, 1, 1, 0, 0, 33, 21},
      {"outside the destination", 20, 20, 20, 30, 30, 31, 0, 20, 20, 0, 0, 20, 20},
      {"no source width", 20, 20, 20, 30, 30, 0, 0, 20, 20, 0, 0, 0, 20},
  };
  for (const StretchCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Canvas src(c.srcW, c.srcH, c.srcStride, 7);
    // want and got share seed 99, so pixels the stretch must not touch still compare equal.
    Canvas want(c.dstW, c.dstH, c.dstW, 99), got(c.dstW, c.dstH, c.dstW, 99);
    StretchByDivision(want.pic, c.x, c.y, c.w, c.h, src.pic, c.sx, c.sy, c.sw, c.sh);
    engine::Stretch565(got.pic, c.x, c.y, c.w, c.h, src.pic, c.sx, c.sy, c.sw, c.sh);
    // The whole buffers are compared, every pixel outside the rectangle included.
    ASSERT_EQ(got.pixels, want.pixels);
  }
}

TEST(Picture565, StretchMatchesTheDivisionOverManyRatios) {
  const Canvas src(37, 29, 41, 3);
  for (int32_t w = 1; w <= 80; w += 3) {
    for (int32_t sw = 1; sw <= 37; sw += 4) {
      for (const int32_t sh : {29, -29, 11, -7}) {
        SCOPED_TRACE(testing::Message() << "w " << w << " sw " << sw << " sh " << sh);
        Canvas want(72, 50, 72, 5), got(72, 50, 72, 5);
        // h follows w: w = 79 gives 50, so from y = 1 the last row falls outside the 50-row
        // destination. A flipped read starts at sy = 29, the source bottom.
        const int32_t h = w * 5 / 8 + 1, sy = sh < 0 ? 29 : 0;
        // sx = 37 - sw ends each window at the source's last column.
        StretchByDivision(want.pic, 2, 1, w, h, src.pic, 37 - sw, sy, sw, sh);
        engine::Stretch565(got.pic, 2, 1, w, h, src.pic, 37 - sw, sy, sw, sh);
        ASSERT_EQ(got.pixels, want.pixels);
      }
    }
  }
}

TEST(Picture565, FillOutsideLeavesOnlyTheRectangle) {
  struct Case {
    const char* what;
    int32_t x, y, w, h;
  };
  const Case cases[] = {
      {"bands above and below", 0, 6, 40, 18},   {"bands left and right", 5, 0, 29, 30},
      {"inside", 3, 4, 10, 11},                  {"whole", 0, 0, 40, 30},
      {"past every edge", -5, -5, 60, 50},       {"overlapping a corner", 30, 20, 30, 30},
      {"outside", 50, 40, 5, 5},                 {"empty", 10, 10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Width 40 inside stride 44 leaves four padding columns per row.
    Canvas pic(40, 30, 44, 1);
    const std::vector<uint16_t> before = pic.pixels;
    engine::FillOutside565(pic.pic, c.x, c.y, c.w, c.h, 0x1234);
    for (int32_t y = 0; y < 30; ++y) {
      for (int32_t x = 0; x < 44; ++x) {
        const size_t i = size_t(y) * 44 + size_t(x);
        const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
        // Padding columns keep their values, and every other pixel outside the rectangle takes the
        // fill. So the "empty" and "outside" cases expect the whole picture filled.
        const uint16_t want = x >= 40 || inside ? before[i] : uint16_t(0x1234);
        ASSERT_EQ(pic.pixels[i], want) << "at " << x << "," << y;
      }
    }
  }
}

}  // namespace
