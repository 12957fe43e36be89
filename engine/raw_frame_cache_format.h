#pragma once
// The ".raw" frame cache format shared by RawFrameCacheWriter and
// RawFrameCacheSource: a 32-byte header of little-endian u32 fields followed by
// RGB565 frames (rows top to bottom, each row padded to an even pixel count),
// or, for mask caches, by run-length coded masks.
//
// Most caches show every frame for the header's frame duration. A cache whose
// frames last unequal times (an item whose coded frames outlast the composed
// frame, or whose frames come at uneven times) has kRawTimedFrames there
// instead and a table after the frames: one u32 duration in ms per frame, in
// frame order, then the u32 frame count. Such a cache holds one frame per
// change of picture, not one per composed frame over the item's length.
//
// The header has no version: a cache holds frames as the program that wrote
// it composed them (a clip with a rotation in its matrices upright, which
// programs before that turn wrote on its side). Caches live in the
// temporary folder, which the program empties at every start, and each
// session writes its clips' caches anew (a cache a project names that is
// missing is made again), so a cache of an earlier program is gone before
// this one reads any.
//
// Every field read from a file is checked here before it sizes anything.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

inline constexpr uint32_t kRawHeaderBytes = 32;
inline constexpr uint32_t kRawBytesPerPixel = 2;
// Frame duration of a still item: one frame shown for ever.
inline constexpr uint32_t kRawStillDuration = 0xFFFFFFFFu;
// Frame duration of a cache whose frames carry their own durations in the
// table after the frames.
inline constexpr uint32_t kRawTimedFrames = 0xFFFFFFFEu;
// Largest side a cache may have. Cache items are at most the output size
// (at most VGA here); the bound keeps a damaged header from sizing a buffer
// of gigabytes (4096 x 4096 x 2 = 32 MB per frame at most).
inline constexpr uint32_t kRawMaxSide = 4096;
// A mask pixel is "on" (0xFFFF) when its RGB565 word is above this.
inline constexpr uint16_t kMaskThreshold = 0x7000;

struct RawFrameHeader {
  uint32_t headerSize = kRawHeaderBytes;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytesPerPixel = kRawBytesPerPixel;
  uint32_t frameDuration = 0;  // ms; kRawStillDuration for a still item, kRawTimedFrames: see above
  uint32_t hasColourKey = 0;
  uint32_t colourKey = 0;      // 0x00BBGGRR
  uint32_t isMask = 0;         // 1: frames are run-length coded masks

  // Pixels per stored row: the width rounded up to even.
  uint32_t RowPixels() const { return (width + 1) & ~1u; }
  // Bytes of one uncompressed frame.
  uint32_t FrameBytes() const { return RowPixels() * height * kRawBytesPerPixel; }
  bool IsTimed() const { return frameDuration == kRawTimedFrames; }

  void Serialize(uint8_t out[kRawHeaderBytes]) const;
  // Parses 32 bytes. False (and the header unusable) when a field is outside
  // what this program writes: header size not 32, 2 bytes per pixel, a side
  // of 0 or above kRawMaxSide, a frame duration of 0 (it divides in Seek).
  bool Parse(const uint8_t in[kRawHeaderBytes]);
};

// Reduces RGB565 pixels to mask values in place: words up to kMaskThreshold
// become 0x0000, all others 0xFFFF.
void ReduceToMask(uint16_t* pixels, size_t count);

// Run-length codes `count` mask pixels (each 0x0000 or 0xFFFF) into `out`:
// one byte per run, bit 7 the run's value (1 = 0xFFFF), bits 0-6 its length
// 1..127. Runs continue across row ends. Returns the byte count; `out` must
// hold `count` bytes (the worst case, one byte per pixel).
size_t EncodeMaskRuns(const uint16_t* pixels, size_t count, uint8_t* out);

// Decodes runs into exactly `count` pixels. Bytes with a zero length are
// skipped; a run is cut where the frame fills. `used` gets the bytes consumed.
// False when the data end before the frame is full.
bool DecodeMaskRuns(const uint8_t* runs, size_t size, uint16_t* pixels, size_t count, size_t* used);

// The frame table of a timed cache: its frames' durations as start times.
struct RawFrameTimes {
  // starts[i]: ms at which frame i shows; starts.back(): where the last
  // frame ends. Empty for a cache of one frame duration.
  std::vector<uint32_t> starts;

  size_t FrameCount() const { return starts.empty() ? 0 : starts.size() - 1; }
  // The frame showing at `timeMs` (FrameCount() at or past the end).
  size_t FrameAt(uint32_t timeMs) const;
};

// Bytes of the table after the frames of a timed cache of `frames` frames.
inline uint64_t RawTableBytes(uint64_t frames) { return 4 * frames + 4; }

// Serializes the table of a timed cache: the durations, then their count.
std::vector<uint8_t> SerializeFrameTable(const std::vector<uint32_t>& durations);

// Whether a timed cache of `fileSize` bytes can hold `count` frames and their
// table: at least one frame, and the bytes between header and table exactly
// count x FrameBytes for a plain cache, one byte up to a frame's pixels per
// frame for a mask.
bool FrameTableFits(const RawFrameHeader& header, uint64_t fileSize, uint32_t count);

// Reads the table of a timed cache, `table` its RawTableBytes(count) bytes
// (count checked by FrameTableFits). False on a duration of 0 or a total
// beyond 2^32 - 2 ms.
bool ParseFrameTable(const uint8_t* table, uint32_t count, RawFrameTimes* out);

}  // namespace engine
