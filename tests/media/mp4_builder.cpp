/*
 * Builds small MP4/3GP files in memory for tests. Movie writes an ftyp box, an mdat holding the
 * caller's sample bytes, then a moov with an mvhd and one trak per TrackSpec in order. Each trak
 * is assembled bottom-up from the spec's sample tables (stsd, stts, stsc, stsz, stco or co64),
 * wrapped in stbl, minf and mdia, with an optional tkhd and edit list in front. All integers are
 * big-endian, and chunk offsets in a spec are written as given, so they must already point into
 * the mdat, whose data starts at byte 24 (16-byte ftyp plus the mdat's 8-byte header).
 */
#include "tests/media/mp4_builder.h"

#include <cstring>
#include <initializer_list>

namespace mediatest {

static void Put32(Bytes& b, uint32_t v) {
  // Most significant byte first: 0x01020304 becomes 01 02 03 04.
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
static void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
static void Put64(Bytes& b, uint64_t v) {
  Put32(b, static_cast<uint32_t>(v >> 32));
  Put32(b, static_cast<uint32_t>(v));
}
// The size word counts the 8-byte header as well, so a 16-byte body gives a size of 24.
Bytes Box(const char* type, const Bytes& body) {
  Bytes b;
  b.reserve(body.size() + 8);
  Put32(b, static_cast<uint32_t>(body.size() + 8));
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
static Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
// Prefixes the four zero bytes of version 0 and flags 0.
static Bytes FullBox(const char* type, const Bytes& body) { return Box(type, Cat({Bytes(4, 0), body})); }


// Six reserved bytes and data reference index 1, then the visual or the audio fields; for any
// handler but "vide" the entry takes the spec's sound_entry type.
static Bytes SampleEntry(const TrackSpec& t) {
  Bytes e(6, 0);
  Put16(e, 1);
  if (std::strcmp(t.handler, "vide") == 0) {
    e.insert(e.end(), 16, 0);
    // Visual entry: 176 x 144, 72 dpi both ways in 16.16, one frame per sample, an empty 32-byte
    // compressor name, depth 24 and pre-defined -1; it is always boxed as "s263".
    Put16(e, 176);
    Put16(e, 144);
    Put32(e, 0x00480000);
    Put32(e, 0x00480000);
    Put32(e, 0);
    Put16(e, 1);
    e.insert(e.end(), 32, 0);
    Put16(e, 24);
    Put16(e, 0xFFFF);
    return Box("s263", Cat({e, t.entry_children}));
  }
  e.insert(e.end(), 8, 0);
  // Audio entry: one channel, 16-bit samples, then a sample rate of 8000 in 16.16.
  Put16(e, 1);
  Put16(e, 16);
  Put32(e, 0);
  Put32(e, 8000u << 16);
  return Box(t.sound_entry, Cat({e, t.entry_children}));
}

// Matrix words run a, b, u, c, d, v, x, y, w, with a-d, x and y in 16.16 and w in 2.30, so kW is
// 1.0; quarters & 3 maps -1 to 3 and 4 to 0.
Matrix Turned(int quarters, uint32_t width, uint32_t height) {
  constexpr uint32_t kOne = 0x10000, kMinusOne = 0xFFFF0000u, kW = 0x40000000;
  switch (quarters & 3) {
    // With a = 0, c = -1, a point's new x is -y + height, so the translation by the height keeps
    // the turned picture at positive coordinates.
    case 1: return {0, kOne, 0, kMinusOne, 0, 0, height << 16, 0, kW};
    case 2: return {kMinusOne, 0, 0, 0, kMinusOne, 0, width << 16, height << 16, kW};
    case 3: return {0, kMinusOne, 0, kOne, 0, 0, 0, width << 16, kW};
    default: return kIdentity;
  }
}

static void PutMatrix(Bytes& b, const Matrix& m) {
  for (uint32_t v : m) Put32(b, v);
}

// Version 0, flags enabled, in movie and in preview: times, track id 1,
// duration, layer, group, volume, the matrix, then the size 176 x 144
// (16.16).
static Bytes Tkhd(const Matrix& matrix) {
  // The tkhd is not passed through FullBox because its first word carries flags 7 rather than
  // zero.
  Bytes b;
  Put32(b, 7);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 1);
  Put32(b, 0);
  Put32(b, 0);
  b.insert(b.end(), 8, 0);
  b.insert(b.end(), 8, 0);
  PutMatrix(b, matrix);
  Put32(b, 176u << 16);
  Put32(b, 144u << 16);
  return Box("tkhd", b);
}

static Bytes Trak(const TrackSpec& t) {
  Bytes mdhd;
  // Zero creation and modification times, the spec's timescale and duration, then language and
  // pre-defined as zero.
  Put32(mdhd, 0);
  Put32(mdhd, 0);
  Put32(mdhd, t.timescale);
  Put32(mdhd, t.duration);
  Put16(mdhd, 0);
  Put16(mdhd, 0);
  // pre_defined, handler_type, three reserved words and an empty name.
  Bytes hdlr(21, 0);
  std::memcpy(&hdlr[4], t.handler, 4);
  Bytes stsd;
  // One sample entry.
  Put32(stsd, 1);
  stsd = Cat({stsd, SampleEntry(t)});
  Bytes stts;
  Put32(stts, static_cast<uint32_t>(t.stts.size()));
  // Each stts entry is a (sample count, delta) pair.
  for (auto [c, d] : t.stts) {
    Put32(stts, c);
    Put32(stts, d);
  }
  Bytes stsc;
  Put32(stsc, static_cast<uint32_t>(t.stsc.size()));
  for (auto& e : t.stsc)
    for (uint32_t v : e) Put32(stsc, v);
  Bytes stsz;
  // A sample size of 0 means each sample's size follows in the table.
  Put32(stsz, 0);
  Put32(stsz, static_cast<uint32_t>(t.sizes.size()));
  for (uint32_t s : t.sizes) Put32(stsz, s);
  Bytes stco;
  Put32(stco, static_cast<uint32_t>(t.chunks.size()));
  for (uint64_t o : t.chunks) {
    // co64 takes 64-bit offsets; stco keeps only the low 32 bits of each.
    if (t.co64) {
      Put64(stco, o);
    } else {
      Put32(stco, static_cast<uint32_t>(o));
    }
  }
  Bytes stbl = Box("stbl", Cat({FullBox("stsd", stsd), FullBox("stts", stts), FullBox("stsc", stsc),
                                FullBox("stsz", stsz), FullBox(t.co64 ? "co64" : "stco", stco)}));
  Bytes minf = Box("minf", stbl);
  Bytes mdia = Box("mdia", Cat({FullBox("mdhd", mdhd), FullBox("hdlr", hdlr), minf}));
  // The tkhd goes before mdia inside the trak.
  if (t.tkhd) mdia = Cat({Tkhd(*t.tkhd), mdia});
  // No edits means no edts box at all.
  if (t.edits.empty()) return Box("trak", mdia);
  // Version 0 edits: segment duration, media time, rate 1.0.
  Bytes elst;
  Put32(elst, static_cast<uint32_t>(t.edits.size()));
  for (const auto& e : t.edits) {
    Put32(elst, e.first);
    Put32(elst, static_cast<uint32_t>(e.second));
    // Rate 1.0 in 16.16.
    Put32(elst, 0x10000);
  }
  return Box("trak", Cat({Box("edts", FullBox("elst", elst)), mdia}));
}

// ftyp, an mdat of `mdat_bytes` (sample data: byte i holds i & 0xFF) starting
// at offset 24, then the moov.
Bytes Movie(const std::vector<TrackSpec>& tracks, uint32_t mdat_bytes) {
  Bytes data(mdat_bytes);
  // Byte i holds i & 0xFF, so a test can tell from a value which offset was read: byte 300 holds
  // 44.
  for (uint32_t i = 0; i < mdat_bytes; ++i) data[i] = static_cast<uint8_t>(i);
  return Movie(tracks, data);
}

Bytes Movie(const std::vector<TrackSpec>& tracks, const Bytes& data, const Matrix& movie_matrix) {
  Bytes ftyp;
  // Major brand 3gp4, minor version 0 and no compatible brands, giving the 16-byte box.
  ftyp.insert(ftyp.end(), {'3', 'g', 'p', '4'});
  Put32(ftyp, 0);
  Bytes file = Box("ftyp", ftyp);  // 16 bytes
  file = Cat({file, Box("mdat", data)});
  // Version 0: two times, timescale 1000, duration, rate, volume and
  // reserved words, the matrix, pre-defined words, next track id.
  Bytes mvhd;
  Put32(mvhd, 0);
  Put32(mvhd, 0);
  // Movie timescale 1000 and a duration of 0.
  Put32(mvhd, 1000);
  Put32(mvhd, 0);
  mvhd.insert(mvhd.end(), 16, 0);
  PutMatrix(mvhd, movie_matrix);
  mvhd.insert(mvhd.end(), 28, 0);
  Bytes moov = FullBox("mvhd", mvhd);
  for (const TrackSpec& t : tracks) moov = Cat({moov, Trak(t)});
  return Cat({file, Box("moov", moov)});
}


}  // namespace mediatest
