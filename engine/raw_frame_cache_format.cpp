/*
 * Reads and writes the parts of the frame cache: the 32-byte header as eight little-endian u32
 * fields, mask frames as one-byte runs, and a timed cache's duration table. A reader parses the
 * header first; for a timed cache, FrameTableFits checks the table's count against the file size
 * before ParseFrameTable turns the durations into the start times that FrameAt searches.
 */
#include "engine/raw_frame_cache_format.h"

#include <algorithm>

namespace engine {

namespace {

void PutU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

void RawFrameHeader::Serialize(uint8_t out[kRawHeaderBytes]) const {
  const uint32_t fields[8] = {headerSize, width, height, bytesPerPixel, frameDuration, hasColourKey, colourKey, isMask};
  for (int i = 0; i < 8; ++i) PutU32(out + 4 * i, fields[i]);
}

// All eight fields are overwritten before any check, so a false result still leaves the header
// changed.
bool RawFrameHeader::Parse(const uint8_t in[kRawHeaderBytes]) {
  headerSize = GetU32(in);
  width = GetU32(in + 4);
  height = GetU32(in + 8);
  bytesPerPixel = GetU32(in + 12);
  frameDuration = GetU32(in + 16);
  hasColourKey = GetU32(in + 20);
  colourKey = GetU32(in + 24);
  isMask = GetU32(in + 28);
  if (headerSize != kRawHeaderBytes || bytesPerPixel != kRawBytesPerPixel) return false;
  if (width == 0 || height == 0 || width > kRawMaxSide || height > kRawMaxSide) return false;
  return frameDuration != 0;
}

void ReduceToMask(uint16_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) pixels[i] = pixels[i] > kMaskThreshold ? 0xFFFF : 0x0000;
}

size_t EncodeMaskRuns(const uint16_t* pixels, size_t count, uint8_t* out) {
  if (count == 0) return 0;
  size_t n = 0;
  // The first pixel opens the first run; a run closes when the value changes or at 127, the most
  // bits 0-6 hold. Example: 130 on pixels give 0xFF (on, 127), then 0x83 (on, 3).
  uint8_t value = pixels[0] != 0 ? 0x80 : 0x00;
  uint8_t length = 1;
  for (size_t i = 1; i < count; ++i) {
    const uint8_t v = pixels[i] != 0 ? 0x80 : 0x00;
    if (v == value && length < 127) {
      ++length;
    } else {
      out[n++] = uint8_t(value | length);
      value = v;
      length = 1;
    }
  }
  out[n++] = uint8_t(value | length);
  return n;
}

bool DecodeMaskRuns(const uint8_t* runs, size_t size, uint16_t* pixels, size_t count, size_t* used) {
  size_t filled = 0;
  size_t i = 0;
  while (filled < count && i < size) {
    const uint8_t b = runs[i++];
    size_t length = b & 0x7F;
    if (length == 0) continue;
    if (length > count - filled) length = count - filled;
    const uint16_t v = (b & 0x80) ? 0xFFFF : 0x0000;
    for (size_t k = 0; k < length; ++k) pixels[filled++] = v;
  }
  if (used) *used = i;
  return filled == count;
}

size_t RawFrameTimes::FrameAt(uint32_t timeMs) const {
  if (starts.empty()) return 0;
  // The last start not after timeMs; the end itself is past every frame.
  const auto after = std::upper_bound(starts.begin(), starts.end(), timeMs);
  // starts[0] is 0, so upper_bound never returns the first element and the subtraction cannot
  // wrap. Example: durations 40 and 60 give starts {0, 40, 100}; 50 finds frame 1, and 100 or
  // later gives 2, the frame count.
  return std::min<size_t>(size_t(after - starts.begin()) - 1, FrameCount());
}

std::vector<uint8_t> SerializeFrameTable(const std::vector<uint32_t>& durations) {
  std::vector<uint8_t> out(RawTableBytes(durations.size()));
  for (size_t i = 0; i < durations.size(); ++i) PutU32(out.data() + 4 * i, durations[i]);
  PutU32(out.data() + 4 * durations.size(), uint32_t(durations.size()));
  return out;
}

bool FrameTableFits(const RawFrameHeader& header, uint64_t fileSize, uint32_t count) {
  // Checked before subtracting, so a count too large for the file cannot wrap the frames' byte
  // count.
  if (count == 0 || fileSize < kRawHeaderBytes + RawTableBytes(count)) return false;
  const uint64_t frames = fileSize - kRawHeaderBytes - RawTableBytes(count);
  const uint64_t pixels = uint64_t(header.RowPixels()) * header.height;
  // A mask frame takes at least one run byte and at most one byte per pixel, so only bounds can be
  // checked; plain frames must fit exactly.
  return header.isMask ? frames >= count && frames <= count * pixels : frames == count * uint64_t(header.FrameBytes());
}

bool ParseFrameTable(const uint8_t* table, uint32_t count, RawFrameTimes* out) {
  out->starts.assign(size_t(count) + 1, 0);
  uint64_t time = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t duration = GetU32(table + 4 * size_t(i));
    time += duration;
    // The sum is kept in 64 bits so it cannot wrap before this check; on failure starts is
    // emptied, so FrameCount is 0.
    if (duration == 0 || time > kRawTimedFrames) {
      out->starts.clear();
      return false;
    }
    out->starts[size_t(i) + 1] = uint32_t(time);
  }
  return true;
}

}  // namespace engine
