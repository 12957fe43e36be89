/*
 * Draws 16-bit RGB565 pictures: it converts a colour word, fills, copies with clipping or a colour
 * key, and stretches by nearest neighbour. DrawThroughWindow builds on these to show a cropped
 * window of a source, fitted to the destination's aspect and centred. Every routine clips to the
 * destination's width and height, so rectangles may lie partly or wholly off the picture.
 * Stretch565 keeps its column map in a thread_local vector, so each thread reuses its own.
 */
#include "engine/picture565.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/picture/fit_rect.h"

namespace engine {

// Red comes from the low byte, green from the next and blue from bits 16 to 23, keeping their top
// 5, 6 and 5 bits; for example 0x0000FF (full red) gives 31 << 11, which is 0xF800.
uint16_t ColourRefTo565(uint32_t colour) {
  const uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

void FillRect565(const Picture565& dst, int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour) {
  const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int32_t x1 = int32_t(std::min<int64_t>(int64_t(x) + w, dst.width));
  const int32_t y1 = int32_t(std::min<int64_t>(int64_t(y) + h, dst.height));
  // std::max(x0, x1) keeps the fill range from running backwards when the rectangle lies left of
  // the picture.
  for (int32_t yy = y0; yy < y1; ++yy) std::fill(dst.Row(yy) + x0, dst.Row(yy) + std::max(x0, x1), colour);
}

// Fills four bands around the rectangle after clamping it into the picture: above it, left of it,
// right of it and below it. A negative w or h counts as zero, so the whole picture is filled.
void FillOutside565(const Picture565& dst, int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour) {
  const int32_t x0 = std::clamp(x, 0, dst.width), y0 = std::clamp(y, 0, dst.height);
  const int32_t x1 = int32_t(std::clamp<int64_t>(int64_t(x) + std::max(w, 0), x0, dst.width));
  const int32_t y1 = int32_t(std::clamp<int64_t>(int64_t(y) + std::max(h, 0), y0, dst.height));
  FillRect565(dst, 0, 0, dst.width, y0, colour);
  FillRect565(dst, 0, y0, x0, y1 - y0, colour);
  FillRect565(dst, x1, y0, dst.width - x1, y1 - y0, colour);
  FillRect565(dst, 0, y1, dst.width, dst.height - y1, colour);
}

void CopyPart565(const Picture565& dst, int32_t x, int32_t y, const Picture565& src, int32_t sx, int32_t sy, int32_t w,
                 int32_t h) {
  // Clip against the source, then the destination.
  if (sx < 0) { x -= sx; w += sx; sx = 0; }
  if (sy < 0) { y -= sy; h += sy; sy = 0; }
  w = std::min(w, src.width - sx);
  h = std::min(h, src.height - sy);
  if (x < 0) { sx -= x; w += x; x = 0; }
  if (y < 0) { sy -= y; h += y; y = 0; }
  w = std::min(w, dst.width - x);
  h = std::min(h, dst.height - y);
  if (w <= 0 || h <= 0) return;
  for (int32_t r = 0; r < h; ++r) std::copy_n(src.Row(sy + r) + sx, w, dst.Row(y + r) + x);
}

void Copy565(const Picture565& dst, int32_t x, int32_t y, const Picture565& src) {
  CopyPart565(dst, x, y, src, 0, 0, src.width, src.height);
}

// Pixels equal to `key` are left unwritten; clipping is done per pixel, and the whole source is
// drawn.
void CopyKeyed565(const Picture565& dst, int32_t x, int32_t y, const Picture565& src, uint16_t key) {
  for (int32_t r = 0; r < src.height; ++r) {
    const int32_t dy = y + r;
    if (dy < 0 || dy >= dst.height) continue;
    for (int32_t c = 0; c < src.width; ++c) {
      const int32_t dx = x + c;
      if (dx < 0 || dx >= dst.width) continue;
      const uint16_t v = src.Row(r)[c];
      if (v != key) dst.Row(dy)[dx] = v;
    }
  }
}

void Stretch565(const Picture565& dst, int32_t x, int32_t y, int32_t w, int32_t h, const Picture565& src, int32_t sx,
                int32_t sy, int32_t sw, int32_t sh) {
  // A negative sh reads the source upwards from row sy - 1, flipping the picture; an sh of zero
  // draws nothing.
  if (w <= 0 || h <= 0 || sw <= 0 || sh == 0 || src.Empty()) return;
  const bool flip = sh < 0;
  const int64_t ah = flip ? -int64_t(sh) : sh;
  const int32_t y0 = std::max(y, 0), y1 = int32_t(std::min<int64_t>(int64_t(y) + h, dst.height));
  const int32_t x0 = std::max(x, 0), x1 = int32_t(std::min<int64_t>(int64_t(x) + w, dst.width));
  if (x0 >= x1 || y0 >= y1) return;
  // Column dx reads source column sx + (dx - x) * sw / w. The columns are
  // worked out once for the call by stepping the quotient and remainder of
  // that division; they never decrease, so those inside the source are one
  // run [first, last).
  thread_local std::vector<int32_t> columns;
  columns.resize(size_t(x1 - x0));
  const int64_t stepQ = sw / w, stepR = sw % w;
  // Starts at the first visible column. For x0 - x = 3, sw = 176 and w = 352: q = 1 and r = 176;
  // the next step brings r to 352, which is at least w, so q becomes 2 and r becomes 0.
  int64_t q = (int64_t(x0) - x) * sw / w, r = (int64_t(x0) - x) * sw % w;
  int32_t first = x1, last = x0;
  for (int32_t dx = x0; dx < x1; ++dx) {
    const int64_t col = sx + q;
    if (col >= 0 && col < src.width) {
      first = std::min(first, dx);
      last = dx + 1;
      columns[size_t(dx - x0)] = int32_t(col);
    }
    q += stepQ;
    r += stepR;
    if (r >= w) {
      r -= w;
      ++q;
    }
  }
  if (first >= last) return;
  const int32_t* cols = columns.data() + (first - x0);
  const int32_t n = last - first;
  // A straight copy when the columns map one to one; a row read from the
  // same source row as the row above is a copy of that row.
  const bool straight = sw == w;
  // Twice as wide (a QCIF clip on a CIF frame): each source pixel written
  // twice, in a loop the compiler widens.
  bool doubled = !straight && n >= 2;
  // Doubling holds only when the columns run cols[0], cols[0], cols[0] + 1, cols[0] + 1, and so
  // on, e.g. 10, 10, 11, 11.
  for (int32_t i = 0; doubled && i < n; ++i) doubled = cols[i] == cols[0] + i / 2;
  const uint16_t* above = nullptr;
  int64_t aboveRow = -1;
  for (int32_t dy = y0; dy < y1; ++dy) {
    const int64_t off = (int64_t(dy - y) * ah) / h;
    // The row offset is (dy - y) * |sh| / h; a flipped source reads sy - 1 - off, so the top of
    // the destination shows row sy - 1.
    const int64_t row = flip ? int64_t(sy) - 1 - off : int64_t(sy) + off;
    if (row < 0 || row >= src.height) continue;
    uint16_t* d = dst.Row(dy) + first;
    // When enlarging, rows repeat; copying the destination row just written avoids remapping its
    // columns.
    if (row == aboveRow) {
      std::memcpy(d, above, size_t(n) * sizeof(uint16_t));
    } else if (straight) {
      std::memcpy(d, src.Row(int32_t(row)) + cols[0], size_t(n) * sizeof(uint16_t));
    } else if (doubled) {
      const uint16_t* s = src.Row(int32_t(row)) + cols[0];
      for (int32_t i = 0; i < n / 2; ++i) {
        // Multiplying by 0x10001 puts the pixel in both halves of a 32-bit word, so one store
        // writes two pixels.
        const uint32_t pair = s[i] * 0x10001u;
        std::memcpy(d + 2 * i, &pair, sizeof(pair));
      }
      if (n & 1) d[n - 1] = s[n / 2];
    } else {
      const uint16_t* s = src.Row(int32_t(row));
      for (int32_t i = 0; i < n; ++i) d[i] = s[cols[i]];
    }
    above = d;
    aboveRow = row;
  }
}

FittedRect FitInFrame(int32_t cropW, int32_t cropH, int32_t frameW, int32_t frameH) {
  FittedRect r;
  picture::FitRect(&r.width, &r.height, cropW, cropH, frameW, frameH);
  if (r.width != frameW) {
    // FitRect gives the size; the axis that does not fill the frame is centred, with an odd margin
    // rounded up, e.g. frame 352 and width 350 give x = 1.
    r.x = (frameW - r.width + 1) / 2;
  } else {
    r.y = (frameH - r.height + 1) / 2;
  }
  return r;
}

void DrawThroughWindow(const Picture565& dst, const Picture565& src, int64_t left, int64_t right, int64_t top,
                       int64_t bottom, bool bottomUp) {
  // Window edges are fixed point, with the whole source spanning 256 * kOne. A span under kOne
  // keeps the full source, and an edge under kOne starts at 0; e.g. left = 64 * kOne gives sx =
  // width / 4.
  constexpr int64_t kOne = 65536;
  // Clearing to black first means an empty source or a zero-sized crop leaves a black picture.
  FillRect565(dst, 0, 0, dst.width, dst.height, 0);
  if (src.Empty()) return;
  const int32_t cw = right - left < kOne ? src.width : int32_t(int64_t(src.width) * (right - left) / (256 * kOne));
  const int32_t ch = bottom - top < kOne ? src.height : int32_t(int64_t(src.height) * (bottom - top) / (256 * kOne));
  if (cw <= 0 || ch <= 0) return;
  const int32_t sx = left < kOne ? 0 : int32_t(int64_t(src.width) * left / (256 * kOne));
  const int32_t sy = top < kOne ? 0 : int32_t(int64_t(src.height) * top / (256 * kOne));
  const FittedRect f = FitInFrame(cw, ch, dst.width, dst.height);
  if (bottomUp) {
    // Rows are stored last-first: the window's top is `sy` rows above the end.
    Stretch565(dst, f.x, f.y, f.width, f.height, src, sx, src.height - sy, cw, -ch);
  } else {
    Stretch565(dst, f.x, f.y, f.width, f.height, src, sx, sy, cw, ch);
  }
}

}  // namespace engine
