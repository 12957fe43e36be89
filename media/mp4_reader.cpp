/*
 * Reads an ISO base media (MP4 or QuickTime) file into per-track tables and serves its samples
 * through cursors. The constructor walks the top-level boxes and descends through moov, trak,
 * mdia, minf and stbl. There it fills each Mp4Track with chunk offsets, sample-to-chunk runs,
 * sample sizes, time-to-sample runs, sample entries and edits, then applies the edits once the
 * movie timescale is known. StepSample moves an Mp4Cursor one sample through those tables, and
 * ReadSample, SeekWithPreroll and SoundTrackProblem all go through it. Times pass between track
 * units, movie units and milliseconds through Rescale, shifted by each track's lead-in and delay.
 * Problems are left in problem_ as text for the user.
 */
#include "media/mp4_reader.h"

#include <algorithm>
#include <cstring>

#include "media/byte_view.h"
#include "platform/os/debug_output.h"
#include "platform/os/file.h"

namespace media {

namespace {

// Handler types from the hdlr box; they decide how ParseSampleEntry reads a track's sample
// entries.
constexpr uint32_t kVide = FourCC("vide");
constexpr uint32_t kSoun = FourCC("soun");
constexpr uint32_t kHint = FourCC("hint");
// A box header is a 32-bit big-endian size followed by a 32-bit type.
constexpr uint32_t kHeader = 8;

// Renders a code as four characters, top byte first, with '?' for bytes outside printable ASCII;
// used only by the debug line in OpenTrack, which the fuzzing build leaves out.
[[maybe_unused]] std::string FourCCText(uint32_t code) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    s[i] = (c >= 32 && c < 127) ? c : '?';
  }
  return s;
}

// ISO/IEC 14496-1 8.3.3: a descriptor length is up to four bytes of seven bits,
// continued while the top bit is set.
uint32_t ReadDescriptorLength(ByteView& v) {
  uint32_t length = 0;
  // At most four bytes are read, so a length holds at most 28 bits; for example 0x81 0x10 gives (1
  // << 7) | 0x10 = 144.
  for (int i = 0; i < 4; ++i) {
    uint8_t b = v.U8();
    length = (length << 7) | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  return length;
}

// The DecoderSpecificInfo of an "esds" box body (after its header):
// ES_Descriptor (tag 3), DecoderConfigDescriptor (tag 4), DecoderSpecificInfo
// (tag 5). False when the chain is not there; the copy never runs past `body`.
bool ParseEsds(const uint8_t* body, size_t size, std::vector<uint8_t>* config) {
  ByteView v(body, size);
  v.Skip(4);  // version and flags
  uint8_t tag = v.U8();
  ReadDescriptorLength(v);
  // ES_ID and flags: 3 bytes after an ES_Descriptor tag, else 2.
  v.Skip(tag == 3 ? 3 : 2);
  // The lengths of the outer descriptors are read and dropped: the next descriptor's tag is taken
  // to follow the fixed fields directly.
  if (v.U8() != 4) return false;
  ReadDescriptorLength(v);
  // The 13 bytes are 1 + 1 + 3 + 4 + 4: two one-byte fields, a 24-bit buffer size and two 32-bit
  // rates.
  v.Skip(13);  // objectTypeIndication, streamType, bufferSizeDB, maxBitrate, avgBitrate
  if (v.U8() != 5) return false;
  uint32_t length = ReadDescriptorLength(v);
  // The copy is made only when no read so far went past the body and the declared length fits in
  // the bytes left.
  if (v.overrun() || length > v.left()) return false;
  config->assign(v.here(), v.here() + length);
  return true;
}

// The box types a movie file holds at its top level.
bool IsTopLevelBox(uint32_t type) {
  // Used only to decide whether a box running past the end means a cut file, so that unknown
  // trailing data with a large size does not.
  static constexpr uint32_t kKnown[] = {FourCC("ftyp"), FourCC("moov"), FourCC("mdat"), FourCC("free"),
                                        FourCC("skip"), FourCC("wide"), FourCC("udta"), FourCC("uuid"),
                                        FourCC("meta"), FourCC("pnot")};
  for (const uint32_t known : kKnown) {
    if (type == known) return true;
  }
  return false;
}

}  // namespace

Mp4Reader::Mp4Reader(const ov::String& path) : MediaReader(kMp4) {
  if (!file_.Open(path)) {
    problem_ = ov::FileExists(path) ? ov::String(u"the file cannot be opened") : ov::String(u"no such file");
    return;
  }
  // ParseTopLevel fills tracks_, have_moov_ and cut_short_; the messages below tell a missing or
  // cut movie header apart from a movie without tracks.
  ParseTopLevel();
  if (tracks_.empty()) {
    if (!have_moov_) {
      problem_ = cut_short_ ? u"the file is cut short before its movie header (\"moov\" box)"
                            : u"no movie header (\"moov\" box) can be read";
    } else {
      problem_ = cut_short_ ? u"the file is cut short: it holds no track" : u"the file holds no track";
    }
  }
  // The movie timescale the edits count in may follow the tracks.
  for (Mp4Track& t : tracks_) ApplyEdits(&t);
}

// Computes value * to / from through a 128-bit product, so that large values do not wrap, and
// saturates at UINT64_MAX; a `from` of 0 gives 0. Example: 90000 units of a 90000 timescale to
// milliseconds is 90000 * 1000 / 90000 = 1000.
uint64_t Mp4Reader::Rescale(uint64_t value, uint64_t to, uint64_t from) {
  if (from == 0) return 0;
  __extension__ typedef unsigned __int128 Wide;
  const Wide r = static_cast<Wide>(value) * to / from;
  return r > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(r);
}

// Picks the edit that maps media. A single edit is used as is. Two edits whose first is empty
// (media time -1) use the second, and the first's length becomes the delay. Any other count leaves
// the track untouched. Example: movie timescale 1000, track timescale 44100, edits {1000, -1} and
// {5000, 2048}: delay = 1000 * 44100 / 1000 = 44100 units (1 s), lead_in = 2048.
void Mp4Reader::ApplyEdits(Mp4Track* t) const {
  const std::vector<Mp4Track::Edit>& e = t->edits;
  size_t media = e.size();
  if (e.size() == 1) media = 0;
  if (e.size() == 2 && e[0].media_time == -1) media = 1;
  // An empty chosen edit (negative media time) or a track without a timescale gives no times to
  // map, so the track keeps its fields as they were.
  if (media >= e.size() || e[media].media_time < 0 || t->timescale == 0) return;
  if (media == 1) t->delay = Rescale(e[0].segment_duration, t->timescale, movie_timescale_);
  // Sound and picture alike start at the edit's media time: a picture track
  // cut without re-encoding keeps the frames before it for its decoder only.
  t->lead_in = static_cast<uint64_t>(e[media].media_time);
  const uint64_t table_end = TableEnd(*t);
  // A lead-in at or past the table's end leaves no sample to present; SoundTrackProblem reports
  // this case.
  t->edit_beyond_end = table_end > 0 && t->lead_in >= table_end;
  // A segment of 0 (or a movie without a timescale) gives no end. Writers
  // round the segment up to whole units of the movie timescale: an end past
  // the sample table's is the table's, so that a pass does not run long.
  const uint64_t length = Rescale(e[media].segment_duration, t->timescale, movie_timescale_);
  if (length == 0) return;
  // The sum saturates rather than wraps, and the table's end then caps it.
  const uint64_t end = length > UINT64_MAX - t->lead_in ? UINT64_MAX : t->lead_in + length;
  t->edit_end = std::min(end, TableEnd(*t));
}

// The decode time just past the last sample. Example: stts {3 samples of 1024}, {0 samples of 5},
// sample_count 5: 3 * 1024 = 3072, the empty entry is passed over, and the 2 samples beyond the
// table take the last delta: 3072 + 2 * 1024 = 5120. Each product of a 32-bit count and a 32-bit
// delta fits in 64 bits.
uint64_t Mp4Reader::TableEnd(const Mp4Track& t) {
  // Every sample's delta, as StepSample steps them: entries in order, those
  // of 0 samples passed over, past the table the last delta goes on.
  uint64_t end = 0, left = t.sample_count;
  uint32_t last = 0;
  for (const Mp4Track::TimeToSample& e : t.stts) {
    if (left == 0) break;
    if (e.count == 0) continue;
    const uint64_t n = std::min<uint64_t>(e.count, left);
    end = n * e.delta > UINT64_MAX - end ? UINT64_MAX : end + n * e.delta;  // a hostile table saturates
    left -= n;
    last = e.delta;
  }
  return left * last > UINT64_MAX - end ? UINT64_MAX : end + left * last;
}

// Media time less the lead-in (clamped at 0), plus the delay, rescaled to `units` a second.
// Example: lead_in 2048, delay 44100, timescale 44100, media 46148: shown 44100, at 88200, 2000
// ms.
uint64_t Mp4Reader::PresentationTime(const Mp4Track& t, uint64_t media, uint64_t units) {
  const uint64_t shown = media > t.lead_in ? media - t.lead_in : 0;
  const uint64_t at = shown > UINT64_MAX - t.delay ? UINT64_MAX : shown + t.delay;
  return Rescale(at, units, t.timescale);
}

uint32_t Mp4Reader::PresentationMs(const Mp4Track& t, uint64_t media) {
  return static_cast<uint32_t>(std::min<uint64_t>(PresentationTime(t, media, 1000), UINT32_MAX));
}

// The edit's end when the edit gives one, else the mdhd duration, both in track units, mapped as
// sample times are.
uint32_t Mp4Reader::PresentedDurationMs(int index) const {
  const Mp4Track* t = track(index);
  if (!t || t->timescale == 0) return 0;
  const uint64_t end = t->edit_end != UINT64_MAX ? t->edit_end : t->media_duration;
  return static_cast<uint32_t>(std::min<uint64_t>(PresentationTime(*t, end, 1000), UINT32_MAX));
}

// Resets the cursor to the track's start, keeping its track index; false for a cursor of another
// reader kind, an unknown track or a track without chunks.
bool Mp4Reader::Rewind(TrackCursor* track_cursor) const {
  if (!track_cursor || track_cursor->kind != TrackCursor::kMp4) return false;
  auto* c = static_cast<Mp4Cursor*>(track_cursor);
  const int index = c->track;
  *c = Mp4Cursor();
  c->track = index;
  const Mp4Track* t = track(index);
  return t && !t->chunk_offsets.empty();
}

// For a decoded block of `samples` at `rate` whose first sample lies at media time `at`, counts
// those to drop before `from` and those to keep before edit_end. Example: timescale and rate
// 44100, from 2048, at 1536, samples 1024, no edit end: front 512, stop 1024, so 512 are dropped
// and 512 returned. With at 1024 the front is 1024, which reaches the stop, so all are dropped.
uint32_t Mp4Reader::PresentedSamples(const Mp4Track& t, uint64_t from, uint64_t at, uint32_t samples, uint32_t rate,
                                     uint32_t* drop) {
  *drop = 0;
  if (t.timescale == 0) return samples;
  const uint64_t front = from > at ? Rescale(from - at, rate, t.timescale) : 0;
  uint64_t stop = samples;
  if (t.edit_end != UINT64_MAX) stop = t.edit_end > at ? std::min<uint64_t>(Rescale(t.edit_end - at, rate, t.timescale), samples) : 0;
  if (front >= stop) {
    *drop = samples;
    return 0;
  }
  *drop = static_cast<uint32_t>(front);
  return static_cast<uint32_t>(stop - front);
}

// The inverse of PresentationTime: milliseconds to track units, with any time inside the delay
// mapped to the lead-in. Example: delay 44100, lead_in 2048, timescale 44100, 1500 ms: at 66150,
// in 22050, media time 24098.
uint64_t Mp4Reader::MediaTimeAt(const Mp4Track& t, uint32_t time_ms) const {
  const uint64_t at = Rescale(time_ms, t.timescale, 1000);
  if (at <= t.delay) return t.lead_in;
  const uint64_t in = at - t.delay;
  return in > UINT64_MAX - t.lead_in ? UINT64_MAX : t.lead_in + in;
}

Mp4Reader::~Mp4Reader() = default;

template <typename Visit>
void Mp4Reader::WalkChildren(uint32_t start, uint32_t size, Visit visit) {
  if (size < kHeader + 1) return;
  uint64_t end = uint64_t{start} + size;
  uint64_t at = uint64_t{start} + kHeader;
  while (at + kHeader <= end) {
    file_.Seek(static_cast<uint32_t>(at));
    uint8_t h[kHeader];
    if (!file_.ReadBytes(h, kHeader)) return;
    ByteView v(h, kHeader);
    uint32_t child_size = v.BE32();
    uint32_t type = v.BE32();
    if (child_size < kHeader) return;  // also 64-bit sizes (1), not supported
    // A child reaching past its parent is cut at the parent's end.
    uint64_t bounded = std::min<uint64_t>(child_size, end - at);
    visit(type, static_cast<uint32_t>(at), static_cast<uint32_t>(bounded));
    at += child_size;
  }
}

// The body after the 8-byte header, cut at the file's end and shrunk to the bytes actually read;
// empty for a box of header only.
std::vector<uint8_t> Mp4Reader::ReadBody(uint32_t start, uint32_t size) {
  std::vector<uint8_t> body;
  if (size <= kHeader) return body;
  uint64_t want = size - kHeader;
  uint64_t file_left = file_.Size() > start + uint64_t{kHeader} ? file_.Size() - (start + uint64_t{kHeader}) : 0;
  want = std::min(want, file_left);
  body.resize(static_cast<size_t>(want));
  file_.Seek(start + kHeader);
  uint32_t got = 0;
  if (!body.empty()) file_.Read(body.data(), static_cast<uint32_t>(body.size()), &got);
  body.resize(got);
  return body;
}

// Walks the boxes at the top of the file in order; only ftyp, moov and mdat are read, and a later
// moov adds its tracks to those already found. Stepping by the declared size means a box running
// past the end stops the walk after it is handled.
void Mp4Reader::ParseTopLevel() {
  uint64_t at = 0;
  const uint64_t file_size = file_.Size();
  while (at + kHeader <= file_size) {
    file_.Seek(static_cast<uint32_t>(at));
    uint8_t h[kHeader];
    if (!file_.ReadBytes(h, kHeader)) break;
    ByteView v(h, kHeader);
    uint32_t size = v.BE32();
    uint32_t type = v.BE32();
    // 0 (to the end of the file) ends the parse, as do 64-bit sizes (1) and
    // sizes that cannot hold their own header.
    if (size < kHeader) break;
    // A box of the movie running past the end: the file was cut short.
    if (size > file_size - at && IsTopLevelBox(type)) cut_short_ = true;
    // A moov cut by the end is parsed from the bytes present, so tracks whose tables lie before
    // the cut are still read.
    uint32_t bounded = static_cast<uint32_t>(std::min<uint64_t>(size, file_size - at));
    if (type == FourCC("ftyp")) {
      std::vector<uint8_t> body = ReadBody(static_cast<uint32_t>(at), bounded);
      ByteView b(body.data(), body.size());
      major_brand_ = b.BE32();
      minor_version_ = b.BE32();
      compatible_brands_.clear();
      while (b.left() >= 4) compatible_brands_.push_back(b.BE32());
    } else if (type == FourCC("moov")) {
      have_moov_ = true;
      ParseMoov(static_cast<uint32_t>(at), bounded);
    } else if (type == FourCC("mdat")) {
      mdat_offset_ = static_cast<uint32_t>(at);
    }
    at += size;
  }
}

// mvhd of version 1 holds 64-bit times and duration, any other version 32-bit ones. The movie
// timescale read here is used only after parsing, by ApplyEdits, so an mvhd after the trak boxes
// still counts.
void Mp4Reader::ParseMoov(uint32_t start, uint32_t size) {
  WalkChildren(start, size, [&](uint32_t type, uint32_t at, uint32_t box) {
    if (type == FourCC("mvhd")) {
      std::vector<uint8_t> body = ReadBody(at, box);
      ByteView v(body.data(), body.size());
      uint8_t version = v.U8();
      v.Skip(3);
      if (version == 1) {
        movie_creation_time_ = v.BE64();
        movie_modification_time_ = v.BE64();
        movie_timescale_ = v.BE32();
        movie_duration_ = v.BE64();
      } else {
        movie_creation_time_ = v.BE32();
        movie_modification_time_ = v.BE32();
        movie_timescale_ = v.BE32();
        movie_duration_ = v.BE32();
      }
      movie_rate_ = v.BE32();
      movie_volume_ = v.BE16();
      // Skips the reserved bytes after the volume; the nine matrix entries follow, then 24
      // pre-defined bytes before the next track id.
      v.Skip(10);
      for (uint32_t& m : movie_matrix_) m = v.BE32();
      v.Skip(24);
      next_track_id_ = v.BE32();
    } else if (type == FourCC("trak")) {
      ParseTrak(at, box);
    }
  });
}

// Builds a track from tkhd, mdia and edts and appends it even when it holds no sample table; Open
// and SoundTrackProblem report such tracks.
void Mp4Reader::ParseTrak(uint32_t start, uint32_t size) {
  // The movie keeps at most eight tracks; later ones are skipped.
  if (tracks_.size() >= kMaxTracks) return;
  Mp4Track track;
  WalkChildren(start, size, [&](uint32_t type, uint32_t at, uint32_t box) {
    if (type == FourCC("tkhd")) {
      std::vector<uint8_t> body = ReadBody(at, box);
      ByteView v(body.data(), body.size());
      uint8_t version = v.U8();
      v.Skip(3);
      if (version == 1) {
        track.creation_time = v.BE64();
        track.modification_time = v.BE64();
        track.track_id = v.BE32();
        v.Skip(4);
        track.duration = v.BE64();
      } else {
        track.creation_time = v.BE32();
        track.modification_time = v.BE32();
        track.track_id = v.BE32();
        v.Skip(4);
        track.duration = v.BE32();
      }
      v.Skip(8);
      track.layer = v.BE16();
      track.alternate_group = v.BE16();
      track.volume = v.BE16();
      v.Skip(2);
      for (uint32_t& m : track.matrix) m = v.BE32();
      track.width = v.BE32();
      track.height = v.BE32();
    } else if (type == FourCC("mdia")) {
      ParseMdia(&track, at, box);
    } else if (type == FourCC("edts")) {
      WalkChildren(at, box, [&](uint32_t child, uint32_t child_at, uint32_t child_box) {
        if (child == FourCC("elst")) ParseElst(&track, ReadBody(child_at, child_box));
      });
    }
  });
  tracks_.push_back(std::move(track));
}

// Version 1 entries are 8 + 8 + 4 = 20 bytes, others 4 + 4 + 4 = 12. The media time is read
// signed, so -1 stays -1 in either width, which ApplyEdits takes for an empty edit. A second elst
// replaces the first's edits.
void Mp4Reader::ParseElst(Mp4Track* track, const std::vector<uint8_t>& body) {
  ByteView v(body.data(), body.size());
  const uint8_t version = v.U8();
  v.Skip(3);
  const uint32_t count = v.BE32();
  const size_t entry_bytes = version == 1 ? 20 : 12;
  // The count is bounded by the entries the box holds.
  const size_t fits = v.left() / entry_bytes;
  track->edits.clear();
  for (uint32_t i = 0; i < count && i < fits; ++i) {
    Mp4Track::Edit e{};
    if (version == 1) {
      e.segment_duration = v.BE64();
      e.media_time = static_cast<int64_t>(v.BE64());
    } else {
      e.segment_duration = v.BE32();
      e.media_time = static_cast<int32_t>(v.BE32());
    }
    e.media_rate = static_cast<int32_t>(v.BE32());
    track->edits.push_back(e);
  }
}

// Children are visited in file order, so the sample entries inside minf are parsed with whatever
// handler_type the hdlr box before them has set.
void Mp4Reader::ParseMdia(Mp4Track* track, uint32_t start, uint32_t size) {
  WalkChildren(start, size, [&](uint32_t type, uint32_t at, uint32_t box) {
    if (type == FourCC("mdhd")) {
      std::vector<uint8_t> body = ReadBody(at, box);
      ByteView v(body.data(), body.size());
      uint8_t version = v.U8();
      v.Skip(3);
      if (version == 1) {
        track->media_creation_time = v.BE64();
        track->media_modification_time = v.BE64();
        track->timescale = v.BE32();
        track->media_duration = v.BE64();
      } else {
        track->media_creation_time = v.BE32();
        track->media_modification_time = v.BE32();
        track->timescale = v.BE32();
        track->media_duration = v.BE32();
      }
      track->language = v.BE16();
    } else if (type == FourCC("hdlr")) {
      std::vector<uint8_t> body = ReadBody(at, box);
      ByteView v(body.data(), body.size());
      // Skips version and flags; the 12 skipped after the handler type are reserved bytes.
      v.Skip(4);
      track->handler_predefined = v.BE32();
      track->handler_type = v.BE32();
      v.Skip(12);
      // The name fills the rest of the box (none when the box is short).
      track->handler_name.assign(v.here(), v.here() + v.left());
    } else if (type == FourCC("minf")) {
      ParseMinf(track, at, box);
    }
  });
}

void Mp4Reader::ParseMinf(Mp4Track* track, uint32_t start, uint32_t size) {
  WalkChildren(start, size, [&](uint32_t type, uint32_t at, uint32_t box) {
    if (type == FourCC("vmhd")) {
      std::vector<uint8_t> body = ReadBody(at, box);
      ByteView v(body.data(), body.size());
      v.Skip(4);
      track->graphics_mode = v.BE16();
      for (uint16_t& c : track->opcolor) c = v.BE16();
    } else if (type == FourCC("smhd")) {
      std::vector<uint8_t> body = ReadBody(at, box);
      ByteView v(body.data(), body.size());
      v.Skip(4);
      track->balance = v.BE16();
    } else if (type == FourCC("stbl")) {
      bool have_stco = false;
      // Each stbl box starts with no stco seen, so the stco-over-co64 choice holds within one
      // table.
      ParseStbl(track, at, box, &have_stco);
    }
  });
}

void Mp4Reader::ParseStbl(Mp4Track* track, uint32_t start, uint32_t size, bool* have_stco) {
  WalkChildren(start, size, [&](uint32_t type, uint32_t at, uint32_t box) {
    if (type == FourCC("stsd")) {
      ParseStsd(track, ReadBody(at, box));
      return;
    }
    if (type != FourCC("stts") && type != FourCC("stsc") && type != FourCC("stsz") &&
        type != FourCC("stco") && type != FourCC("co64")) {
      return;
    }
    // Every table keeps its previous entries only until a box of the same type replaces them
    // whole.
    std::vector<uint8_t> body = ReadBody(at, box);
    ByteView v(body.data(), body.size());
    v.Skip(4);  // version and flags
    if (type == FourCC("stsz")) {
      // A nonzero constant size means the box holds no per-sample sizes.
      track->constant_sample_size = v.BE32();
      uint32_t count = v.BE32();
      track->sample_sizes.clear();
      if (track->constant_sample_size == 0) {
        // The table holds no more entries than the box has bytes for.
        count = static_cast<uint32_t>(std::min<size_t>(count, v.left() / 4));
        track->sample_sizes.resize(count);
        for (uint32_t& s : track->sample_sizes) s = v.BE32();
      } else {
        // Samples of a constant size cannot outnumber the bytes of the file.
        count = std::min(count, file_.Size() / track->constant_sample_size);
      }
      track->sample_count = count;
      return;
    }
    // Each count is bounded by the entries the body can hold (8, 12, 4 or 8 bytes an entry), so a
    // damaged count cannot make a large allocation.
    uint32_t count = v.BE32();
    if (type == FourCC("stts")) {
      count = static_cast<uint32_t>(std::min<size_t>(count, v.left() / 8));
      track->stts.resize(count);
      for (auto& e : track->stts) {
        e.count = v.BE32();
        e.delta = v.BE32();
      }
    } else if (type == FourCC("stsc")) {
      count = static_cast<uint32_t>(std::min<size_t>(count, v.left() / 12));
      track->stsc.resize(count);
      for (auto& e : track->stsc) {
        e.first_chunk = v.BE32();
        e.samples_per_chunk = v.BE32();
        e.description_index = v.BE32();
      }
    } else if (type == FourCC("stco")) {
      count = static_cast<uint32_t>(std::min<size_t>(count, v.left() / 4));
      track->chunk_offsets.resize(count);
      for (uint64_t& o : track->chunk_offsets) o = v.BE32();
      *have_stco = true;
    } else if (!*have_stco) {
      // "co64": 64-bit chunk offsets, used when the track has no "stco".
      // Deliberate, keep it: writers choose "co64" for any file (some always
      // do), and a track described by it alone would otherwise play as
      // silent or black although its samples lie well inside the file.
      // Offsets beyond the 32-bit file positions of the reader end the track
      // there (ReadSample refuses them). Pinned by
      // Mp4Reader.Co64OffsetsAreUsedWhenThereIsNoStco.
      count = static_cast<uint32_t>(std::min<size_t>(count, v.left() / 8));
      track->chunk_offsets.resize(count);
      for (uint64_t& o : track->chunk_offsets) o = v.BE64();
    }
  });
}

// Each entry is handed on as its own slice, cut at the body's end; an entry size below a header's
// ends the list.
void Mp4Reader::ParseStsd(Mp4Track* track, const std::vector<uint8_t>& body) {
  ByteView v(body.data(), body.size());
  v.Skip(4);
  uint32_t count = v.BE32();
  for (uint32_t i = 0; i < count && v.left() >= kHeader; ++i) {
    size_t at = v.pos();
    uint32_t entry_size = v.BE32();
    if (entry_size < kHeader) break;
    // The loop keeps at least a header's bytes after `at`, so the subtraction cannot wrap.
    size_t bounded = std::min<size_t>(entry_size, body.size() - at);
    ParseSampleEntry(track, body.data() + at, bounded);
    v.Seek(at + bounded);
  }
}

// The first 4 bytes are the entry's size; after the format come 6 reserved bytes and the data
// reference index. Entries of other handlers keep only those two fields.
void Mp4Reader::ParseSampleEntry(Mp4Track* track, const uint8_t* data, size_t size) {
  Mp4SampleEntry entry;
  ByteView v(data, size);
  v.Skip(4);
  entry.format = v.BE32();
  v.Skip(6);
  entry.data_reference_index = v.BE16();
  if (track->handler_type == kVide) {
    // ISO/IEC 14496-12 8.5.2.2 VisualSampleEntry
    v.Skip(16);
    entry.width = v.BE16();
    entry.height = v.BE16();
    entry.horizontal_resolution = v.BE32();
    entry.vertical_resolution = v.BE32();
    v.Skip(4);
    entry.frame_count = v.BE16();
    v.Bytes(entry.compressor_name, sizeof(entry.compressor_name));
    entry.depth = v.BE16();
    v.Skip(2);
    if (!v.overrun()) ParseEntryChildren(track, &entry, data + v.pos(), v.left(), 0);
  } else if (track->handler_type == kSoun) {
    // ISO/IEC 14496-12 8.5.2.2 AudioSampleEntry; QuickTime sound descriptions
    // of version 1 and 2 carry 16 and 36 more bytes before their children.
    uint16_t version = v.BE16();
    // Skips the revision and vendor fields; the 4 skipped after the sample size are the
    // compression id and packet size, and the rate is 16.16 fixed point.
    v.Skip(6);
    entry.channels = v.BE16();
    entry.sample_size = v.BE16();
    v.Skip(4);
    entry.sample_rate = v.BE32();
    if (version == 1) v.Skip(16);
    if (version == 2) v.Skip(36);
    if (!v.overrun()) ParseEntryChildren(track, &entry, data + v.pos(), v.left(), 0);
  } else if (track->handler_type == kHint) {
    // Hint entries are kept as raw bytes, header included.
    entry.raw.assign(data, data + size);
  }
  track->entries.push_back(std::move(entry));
}

// Scans the child boxes of one sample entry; `depth` lets a wave box be entered once but not
// nested wave boxes.
void Mp4Reader::ParseEntryChildren(Mp4Track* track, Mp4SampleEntry* entry, const uint8_t* data, size_t size,
                                   int depth) {
  ByteView v(data, size);
  while (v.left() >= kHeader) {
    size_t at = v.pos();
    uint32_t box = v.BE32();
    uint32_t type = v.BE32();
    if (box < kHeader) return;
    // The box size is at least a header and the loop keeps a header's bytes after `at`, so the
    // body size cannot wrap.
    size_t bounded = std::min<size_t>(box, size - at);
    const uint8_t* body = data + at + kHeader;
    size_t body_size = bounded - kHeader;
    // The track being parsed is appended only after ParseTrak's walk, so the current count is its
    // index: with two tracks already read, an avcC here sets avc_track_ to 2.
    const int track_index = static_cast<int>(tracks_.size());
    if (type == FourCC("esds")) {
      entry->has_decoder_config = ParseEsds(body, body_size, &entry->decoder_config);
    } else if (type == FourCC("wave") && depth == 0) {
      // QuickTime sound descriptions keep their "esds" inside a "wave" box.
      ParseEntryChildren(track, entry, body, body_size, depth + 1);
    } else if (type == FourCC("damr") && track->handler_type == kSoun) {
      amr_ = true;
    } else if (type == FourCC("d263") && track->handler_type == kVide) {
      h263_ = true;
    } else if (type == FourCC("avcC") && track->handler_type == kVide) {
      // ISO/IEC 14496-15 5.2.4.1 AVCDecoderConfigurationRecord
      ByteView a(body, body_size);
      entry->avc_version = a.U8();
      entry->avc_profile = a.U8();
      entry->avc_compatibility = a.U8();
      entry->avc_level = a.U8();
      // The low two bits hold the length size less one: 0xFF gives 4-byte NAL lengths.
      entry->nal_length_size = static_cast<uint8_t>((a.U8() & 3) + 1);
      uint32_t sps_count = a.U8() & 31;
      for (uint32_t i = 0; i < sps_count && !a.overrun(); ++i) {
        uint16_t n = a.BE16();
        // A parameter set whose length runs past the record ends that list.
        if (n > a.left()) break;
        entry->sps.emplace_back(a.here(), a.here() + n);
        a.Skip(n);
      }
      uint32_t pps_count = a.U8();
      for (uint32_t i = 0; i < pps_count && !a.overrun(); ++i) {
        uint16_t n = a.BE16();
        if (n > a.left()) break;
        entry->pps.emplace_back(a.here(), a.here() + n);
        a.Skip(n);
      }
      entry->has_avc_config = true;
      avc_ = true;
      avc_track_ = track_index;
    }
    v.Seek(at + bounded);
  }
}

bool Mp4Reader::Open() { return !tracks_.empty(); }

const Mp4Track* Mp4Reader::track(int index) const {
  if (index < 0 || index >= static_cast<int>(tracks_.size())) return nullptr;
  return &tracks_[index];
}

// The debug line shows the tkhd duration in whole seconds of the movie timescale; the cursor
// starts at the track's first sample.
std::unique_ptr<TrackCursor> Mp4Reader::OpenTrack(int index) {
  const Mp4Track* t = track(index);
  if (!t) return nullptr;
  uint64_t seconds = movie_timescale_ ? t->duration / movie_timescale_ : 0;
#ifndef OVMIX_FUZZING
  ov::DebugOutput("Track %d/%d duration=%ds type=%s\n", index, track_count(), static_cast<int>(seconds),
                  FourCCText(t->handler_type).c_str());
#else
  (void)seconds;
#endif
  auto cursor = std::make_unique<Mp4Cursor>();
  cursor->track = index;
  return cursor;
}

// Gives the next sample's file offset, size and decode time and advances the cursor. It returns
// false at the track's end, on a table that runs out, or on a sample past the file's end, which
// also sets *outside.
bool Mp4Reader::StepSample(Mp4Cursor* c, uint64_t* file_offset, uint32_t* size, uint64_t* decode_time,
                           bool* outside) const {
  const Mp4Track* t = track(c->track);
  if (!t || t->timescale == 0) return false;  // a timescale of 0 gives no times
  const uint32_t chunks = static_cast<uint32_t>(t->chunk_offsets.size());
  if (c->chunk >= chunks) return false;
  if (c->sample_in_chunk == 0) c->chunk_offset = 0;
  auto samples_in_chunk = [&]() -> uint32_t {
    // Without an stsc table the whole track counts as one chunk.
    return c->stsc_entry < t->stsc.size() ? t->stsc[c->stsc_entry].samples_per_chunk : t->sample_count;
  };
  // stsc numbers chunks from its first entry's first_chunk while the cursor counts from 0.
  // Example: stsc {1, 10}, {3, 4}: chunks 0 and 1 hold 10 samples, and at chunk 2, 2 + 1 reaches
  // 3, so entry 1 applies with 4 samples.
  const uint32_t first_chunk = t->stsc.empty() ? 1 : t->stsc[0].first_chunk;
  // A loop rather than one step, so that chunks of 0 samples are passed over.
  while (c->sample_in_chunk >= samples_in_chunk()) {
    ++c->chunk;
    c->sample_in_chunk = 0;
    c->chunk_offset = 0;
    if (c->chunk >= chunks) return false;
    if (c->stsc_entry + 1 < t->stsc.size() &&
        t->stsc[c->stsc_entry + 1].first_chunk <= uint64_t{c->chunk} + first_chunk) {
      ++c->stsc_entry;
    }
  }
  if (c->sample >= t->sample_count) return false;
  uint32_t sample_size = t->constant_sample_size;
  if (sample_size == 0) {
    if (c->sample >= t->sample_sizes.size()) return false;
    sample_size = t->sample_sizes[c->sample];
  }
  // Time: the entry's delta applies to each of its samples; entries of 0
  // samples are passed over; past the table the last delta goes on.
  uint32_t delta = 0;
  // stts_left counts the samples of the current entry still to come; a negative entry means none
  // has been taken. Example: stts {2 of 1024}, {1 of 512}: the samples get 1024, 1024, 512, and
  // any sample after keeps 512.
  if (c->stts_left == 0) {
    int64_t next = c->stts_entry + 1;
    while (next < static_cast<int64_t>(t->stts.size()) && t->stts[next].count == 0) ++next;
    if (next < static_cast<int64_t>(t->stts.size())) {
      c->stts_entry = next;
      c->stts_left = t->stts[next].count - 1;
      delta = t->stts[next].delta;
    } else if (c->stts_entry >= 0 && c->stts_entry < static_cast<int64_t>(t->stts.size())) {
      delta = t->stts[c->stts_entry].delta;
    }
  } else {
    --c->stts_left;
    delta = t->stts[c->stts_entry].delta;
  }
  *file_offset = t->chunk_offsets[c->chunk] + c->chunk_offset;
  // A sample outside the file ends the track (also for Seek).
  if (*file_offset + sample_size > file_.Size()) {
    if (outside) *outside = true;
    return false;
  }
  *size = sample_size;
  *decode_time = c->decode_time;
  c->decode_time += delta;
  ++c->sample;
  c->chunk_offset += sample_size;
  ++c->sample_in_chunk;
  return true;
}

// Tries the track's first sample with a fresh cursor and reports why the track cannot sound, or an
// empty string.
ov::String Mp4Reader::SoundTrackProblem(int index) const {
  Mp4Cursor c;
  c.track = index;
  uint64_t offset = 0, decode_time = 0;
  uint32_t size = 0;
  bool outside = false;
  if (StepSample(&c, &offset, &size, &decode_time, &outside)) {
    // Samples whose table gives them no duration all play at one time (a
    // damaged or missing time-to-sample box): every sound sample lasts,
    // but the last, which some writers leave at 0.
    const Mp4Track* t = track(index);
    if (!t) return ov::String();
    bool timeless = TableEnd(*t) == 0;
    uint64_t left = t->sample_count;
    for (const Mp4Track::TimeToSample& e : t->stts) {
      if (left == 0) break;
      if (e.count == 0) continue;
      const uint64_t n = std::min<uint64_t>(e.count, left);
      left -= n;
      // A zero delta is allowed only on a final entry of one sample: {1 of 0} at the end passes,
      // {5 of 0} anywhere does not.
      timeless = timeless || (e.delta == 0 && (n > 1 || left > 0));
    }
    if (timeless) return u"the file is damaged: the sound track's samples have no times";
    return t->edit_beyond_end ? ov::String(kEditBeyondTrack) : ov::String();
  }
  if (outside) return cut_short_ ? u"the file is cut short" : u"the file is damaged: a sample lies outside it";
  return kNoSoundSample;
}

bool Mp4Reader::ReadSample(TrackCursor* track_cursor, std::unique_ptr<uint8_t[]>* buffer, uint32_t* bytes,
                           uint32_t* time_ms) {
  buffer->reset();
  *bytes = 0;
  // Cleared on each call, so a problem left after a false return belongs to that read.
  problem_ = ov::String();
  if (!track_cursor || track_cursor->kind != TrackCursor::kMp4) return false;
  auto* c = static_cast<Mp4Cursor*>(track_cursor);
  uint64_t offset = 0;
  uint32_t size = 0;
  uint64_t decode_time = 0;
  bool outside = false;
  if (!StepSample(c, &offset, &size, &decode_time, &outside)) {
    // Before the track's last sample: the file ends before its movie does
    // (it was cut short), or its table is damaged (a sample of a whole
    // file outside it, chunks that hold fewer samples than counted).
    const Mp4Track* t = track(c->track);
    // Stopping before the counted samples is reported; reaching sample_count is the track's normal
    // end and leaves no problem.
    if (t && t->timescale != 0 && c->sample < t->sample_count) {
      problem_ = cut_short_ ? u"the file is cut short"
                 : outside  ? u"the file is damaged: a sample lies outside it"
                            : u"the file is damaged: its sample table holds fewer samples than it counts";
    }
    return false;
  }
  const Mp4Track& t = tracks_[c->track];
  // A sample at or past the edit's end ends the track quietly; the cursor has already moved past
  // it.
  if (decode_time >= t.edit_end) return false;
  // A sample of 0 bytes still gets a one-byte buffer, so the returned pointer is never null on
  // success.
  auto sample = std::make_unique<uint8_t[]>(size ? size : 1);
  file_.Seek(static_cast<uint32_t>(offset));
  if (size && !file_.ReadBytes(sample.get(), size)) {
    problem_ = offset + size > file_.Size() ? u"the file is cut short" : u"a sample cannot be read";
    return false;
  }
  // Times count from the track's lead-in after its delay; a sample before
  // the lead-in reads as the track's first time.
  *time_ms = PresentationMs(t, decode_time);
  // Keeps the decode time of the sample just handed out.
  c->read_time = decode_time;
  *buffer = std::move(sample);
  *bytes = size;
  return true;
}

bool Mp4Reader::Seek(TrackCursor* track_cursor, uint32_t time_ms) { return SeekWithPreroll(track_cursor, time_ms, 0); }

// Resets the cursor and walks from the first sample until one ends past the target, the sample
// that holds it. A ring of preroll + 1 cursor states lets it step back `preroll` samples. Example:
// preroll 2, target inside sample 10: remembered[(10 - 2) % 3] is the state before sample 8, so
// the next read gives sample 8. Nearer the start it returns to the first sample. The walk is
// linear in the target's position.
bool Mp4Reader::SeekWithPreroll(TrackCursor* track_cursor, uint32_t time_ms, uint32_t preroll) {
  if (!track_cursor || track_cursor->kind != TrackCursor::kMp4) return false;
  auto* c = static_cast<Mp4Cursor*>(track_cursor);
  const Mp4Track* t = track(c->track);
  if (!t || t->timescale == 0) return false;
  const uint64_t target = MediaTimeAt(*t, time_ms);
  int index = c->track;
  *c = Mp4Cursor();
  c->track = index;
  // The cursor is reset even when the seek fails, so a later read starts from the track's
  // beginning.
  if (t->chunk_offsets.empty() || target >= t->edit_end) return false;
  // The cursors before the last preroll + 1 samples walked.
  std::vector<Mp4Cursor> remembered(size_t{preroll} + 1);
  for (uint64_t walked = 0;; ++walked) {
    remembered[walked % remembered.size()] = *c;
    uint64_t offset = 0;
    uint32_t size = 0;
    uint64_t decode_time = 0;
    if (!StepSample(c, &offset, &size, &decode_time)) return false;
    if (c->decode_time > target) {
      const uint64_t back = std::min<uint64_t>(preroll, walked);
      *c = remembered[(walked - back) % remembered.size()];
      return true;
    }
  }
}

// The mdhd duration in track units, capped at UINT32_MAX; -1 for an unknown track.
int64_t Mp4Reader::GetDuration(int index) {
  const Mp4Track* t = track(index);
  if (!t) return -1;
  return static_cast<int64_t>(std::min<uint64_t>(t->media_duration, UINT32_MAX));
}

uint32_t Mp4Reader::GetTimescale(int index) {
  const Mp4Track* t = track(index);
  return t ? t->timescale : 0;
}

int Mp4Reader::FirstTrack(uint32_t handler) const {
  for (size_t i = 0; i < tracks_.size(); ++i) {
    if (tracks_[i].handler_type == handler) return static_cast<int>(i);
  }
  return -1;
}

int Mp4Reader::GetVideoTrack() { return FirstTrack(kVide); }
int Mp4Reader::GetAudioTrack() { return FirstTrack(kSoun); }

// The size comes from the first picture track's first sample entry, not from tkhd.
bool Mp4Reader::GetVideoSize(uint32_t* width, uint32_t* height, int* track_index) {
  for (size_t i = 0; i < tracks_.size(); ++i) {
    if (tracks_[i].handler_type == kVide && !tracks_[i].entries.empty()) {
      *width = tracks_[i].entries[0].width;
      *height = tracks_[i].entries[0].height;
      *track_index = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

int Mp4Reader::QuarterTurns(int track_index) const {
  const Mp4Track* t = track(track_index);
  if (!t) return 0;
  // The 2x2 parts (a b / c d, 16.16) of both matrices, points as rows
  // [x y] times the matrix: the track's first, then the movie's. Each entry
  // of the product is in 32.32; a sum that overflows is no unit or zero.
  auto at = [](const uint32_t* m, int row, int col) { return int64_t(int32_t(m[row * 3 + col])); };
  // Example: a track turned a quarter clockwise has a = 0, b = 0x10000, c = -0x10000, d = 0; times
  // an identity movie matrix, p[0][1] = 0x10000 * 0x10000 = kOne, which matches q = 1. A scaled or
  // mirrored matrix matches no row and gives 0.
  int64_t p[2][2];
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 2; ++col) {
      const int64_t first = at(t->matrix, row, 0) * at(movie_matrix_, 0, col);
      const int64_t second = at(t->matrix, row, 1) * at(movie_matrix_, 1, col);
      if (__builtin_add_overflow(first, second, &p[row][col])) return 0;
    }
  }
  // Turned clockwise by q quarters, (a b / c d) is (cos sin / -sin cos).
  constexpr int64_t kOne = int64_t(1) << 32;
  static constexpr int64_t kCosSin[4][2] = {{kOne, 0}, {0, kOne}, {-kOne, 0}, {0, -kOne}};
  for (int q = 0; q < 4; ++q) {
    const int64_t cos = kCosSin[q][0], sin = kCosSin[q][1];
    if (p[0][0] == cos && p[0][1] == sin && p[1][0] == -sin && p[1][1] == cos) return q;
  }
  return 0;
}

// The first sample entry of the first track with this handler that has any.
const Mp4SampleEntry* Mp4Reader::FirstEntry(uint32_t handler) const {
  for (const Mp4Track& t : tracks_) {
    if (t.handler_type == handler && !t.entries.empty()) return &t.entries[0];
  }
  return nullptr;
}

bool Mp4Reader::HasDecoderConfig(bool video) const {
  const Mp4SampleEntry* e = FirstEntry(video ? kVide : kSoun);
  return e && e->has_decoder_config;
}

std::unique_ptr<uint8_t[]> Mp4Reader::GetDecoderConfig(bool video, uint32_t* bytes) const {
  *bytes = 0;
  const Mp4SampleEntry* e = FirstEntry(video ? kVide : kSoun);
  if (!e || !e->has_decoder_config) return nullptr;
  // One extra byte keeps the buffer non-null for an empty config; *bytes leaves it out.
  auto copy = std::make_unique<uint8_t[]>(e->decoder_config.size() + 1);
  if (!e->decoder_config.empty()) std::memcpy(copy.get(), e->decoder_config.data(), e->decoder_config.size());
  *bytes = static_cast<uint32_t>(e->decoder_config.size());
  return copy;
}

// Only tracks of `handler` with samples are searched. In each, the first entry of `format`
// decides: it is returned when its config is present and non-empty; otherwise the search moves on
// to the next track.
int Mp4Reader::FindConfiguredTrack(uint32_t handler, uint32_t format, const Mp4SampleEntry** entry) const {
  for (size_t i = 0; i < tracks_.size(); ++i) {
    const Mp4Track& t = tracks_[i];
    if (t.handler_type != handler || t.sample_count == 0) continue;
    for (const Mp4SampleEntry& e : t.entries) {
      if (e.format != format) continue;
      if (!e.has_decoder_config || e.decoder_config.empty()) break;
      *entry = &e;
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Builds the first SPS and the first PPS of the first entry with both, each behind a 4-byte
// big-endian length. Example: a 20-byte SPS and a 4-byte PPS give 32 bytes: 00 00 00 14, the SPS,
// 00 00 00 04, the PPS. Null when avc_track_ names no track.
std::unique_ptr<uint8_t[]> Mp4Reader::GetAvcConfig(uint32_t* bytes) const {
  *bytes = 0;
  const Mp4Track* t = track(avc_track_);
  if (!t) return nullptr;
  for (const Mp4SampleEntry& e : t->entries) {
    if (!e.has_avc_config || e.sps.empty() || e.pps.empty()) continue;
    const auto& sps = e.sps[0];
    const auto& pps = e.pps[0];
    size_t total = 8 + sps.size() + pps.size();
    auto out = std::make_unique<uint8_t[]>(total);
    uint8_t* p = out.get();
    auto put = [&p](const std::vector<uint8_t>& nal) {
      uint32_t n = static_cast<uint32_t>(nal.size());
      p[0] = static_cast<uint8_t>(n >> 24);
      p[1] = static_cast<uint8_t>(n >> 16);
      p[2] = static_cast<uint8_t>(n >> 8);
      p[3] = static_cast<uint8_t>(n);
      if (n) std::memcpy(p + 4, nal.data(), n);
      p += 4 + n;
    };
    put(sps);
    put(pps);
    *bytes = static_cast<uint32_t>(total);
    return out;
  }
  return nullptr;
}

}  // namespace media
