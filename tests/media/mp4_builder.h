#pragma once
// Hand-made ISO base media files for the reader tests: an "ftyp", an "mdat"
// whose byte i holds i & 0xFF (so a sample's first byte tells where it was
// read), then a "moov" with the given tracks.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace mediatest {

using Bytes = std::vector<uint8_t>;

// A "tkhd" or "mvhd" matrix as stored: a b u / c d v / x y w, a to d, x and
// y in 16.16, u, v and w in 2.30.
using Matrix = std::array<uint32_t, 9>;
inline constexpr Matrix kIdentity = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
// The matrix of a picture of width x height turned `quarters` quarter turns
// clockwise, as writers store a rotation (with the translation that keeps
// the turned picture at the origin).
Matrix Turned(int quarters, uint32_t width, uint32_t height);

struct TrackSpec {
  const char* handler = "soun";
  uint32_t timescale = 1000;
  std::vector<std::pair<uint32_t, uint32_t>> stts;  // count, delta
  std::vector<std::array<uint32_t, 3>> stsc;         // first chunk, samples per chunk, entry
  std::vector<uint32_t> sizes;                       // per sample
  std::vector<uint64_t> chunks;                      // offsets
  bool co64 = false;
  const char* sound_entry = "samr";  // a sound track's sample entry type
  Bytes entry_children;  // boxes inside the sample entry ("damr", "esds", ...)
  std::vector<std::pair<uint32_t, int32_t>> edits;  // "elst": segment duration, media time
  uint32_t duration = 1000;                          // "mdhd", media timescale
  // A "tkhd" with this matrix, the track's size 176 x 144 (none when unset).
  std::optional<Matrix> tkhd;
};

Bytes Box(const char* type, const Bytes& body);
// The mdat starts at offset 16 and its data at offset 24.
Bytes Movie(const std::vector<TrackSpec>& tracks, uint32_t mdat_bytes);
// The same with the mdat holding `data` (samples copied from another file)
// and `movie_matrix` in the "mvhd".
Bytes Movie(const std::vector<TrackSpec>& tracks, const Bytes& data, const Matrix& movie_matrix = kIdentity);

}  // namespace mediatest
