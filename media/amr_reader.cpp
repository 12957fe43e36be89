#include "media/amr_reader.h"

#include <algorithm>
#include <cstring>

namespace media {

namespace {

constexpr uint32_t kFrameMs = 20;
// Frames in a row, from the first, that confirm a frame found after damage
// (or it and those after it reach the end of the file).
constexpr uint32_t kConfirmFrames = 3;
// The most frames damaged bytes stand for: 10 s, so that a long run of other
// data does not turn into minutes of silence.
constexpr uint32_t kMaxLostFrames = 10000 / kFrameMs;
constexpr int kNone = -1;  // frame type carries no payload

// Bits per frame type: TS 26.101 Table 2 (AMR-NB), TS 26.201 Table 2 (AMR-WB).
constexpr int kNarrowBandBits[16] = {95, 103, 118, 134, 148, 159, 204, 244,
                                     39, 43,  38,  37,  kNone, kNone, kNone, 0};
constexpr int kWideBandBits[16] = {132, 177, 253, 285, 317, 365, 397, 461,
                                   477, 40,  kNone, kNone, kNone, kNone, 0, 0};

struct Magic {
  const char* text;
  uint32_t header_size;
  uint32_t samples_per_frame;
  uint32_t sample_rate;
  bool opens;
};

// RFC 4867 section 5: the storage-format magic numbers; the multi-channel
// headers are followed by a 4-byte channel description.
constexpr Magic kMagics[] = {
    {"#!AMR\n", 6, 160, 8000, true},
    {"#!AMR-WB\n", 9, 320, 16000, false},
    {"#!AMR-MC1.0\n", 16, 160, 8000, false},
    {"#!AMR-WB_MC1.0\n", 19, 320, 16000, false},
};

}  // namespace

uint32_t AmrPayloadBytes(uint32_t frame_type, bool wide_band) {
  int bits = (wide_band ? kWideBandBits : kNarrowBandBits)[frame_type & 15];
  return bits <= 0 ? 0 : static_cast<uint32_t>(bits + 7) / 8;
}

AmrReader::AmrReader(const ov::String& path) : FrameReader(kAmr, path) {}

AmrReader::~AmrReader() = default;

bool AmrReader::Open() {
  uint8_t head[15] = {};
  file_.Seek(0);
  file_.Read(head, sizeof(head), nullptr);
  for (const Magic& m : kMagics) {
    size_t n = std::strlen(m.text);
    if (std::memcmp(head, m.text, n) != 0) continue;
    samples_per_frame_ = m.samples_per_frame;
    sample_rate_ = m.sample_rate;
    header_size_ = m.header_size;
    // The multi-channel headers carry the channel count after the magic; the
    // reader refuses them, so only single-channel files need a count.
    channels_ = 1;
    if (!m.opens) return false;
    file_.Seek(header_size_);
    start_ = FrameCursor();
    start_.position = header_size_;
    ResetIndex(header_size_);
    return true;
  }
  return false;
}

uint32_t AmrReader::HeaderAt(uint32_t position, uint8_t* header_byte) {
  file_.Seek(position);
  uint8_t header = 0;
  uint32_t got = 0;
  if (!file_.Read(&header, 1, &got) || got != 1) return 0;
  // RFC 4867 5.3: the F bit and the two padding bits are 0. An AMR-NB file
  // carries speech (0-7), comfort noise (8) and no-data frames (15): 9-11
  // are other systems' comfort noise and 12-14 are reserved.
  const uint32_t type = (header >> 3) & 15;
  if ((header & 0x83) != 0 || (type >= 9 && type <= 14)) return 0;
  *header_byte = header;
  return 1 + AmrPayloadBytes(type, false);
}

bool AmrReader::ChainsAt(uint32_t position, uint32_t frames) {
  const uint64_t size = file_.Size();
  uint64_t at = position;
  for (uint32_t n = 0; n < frames; ++n) {
    uint8_t header = 0;
    const uint32_t bytes = at < size ? HeaderAt(static_cast<uint32_t>(at), &header) : 0;
    if (bytes == 0) return false;
    at += bytes;
    // Frames up to the end, the last perhaps cut short by it.
    if (at >= size) return true;
  }
  return true;
}

uint32_t AmrReader::FrameBytes(FrameCursor* cursor, uint8_t* header_byte) {
  const uint64_t size = file_.Size();
  if (cursor->position >= size) return 0;
  uint32_t bytes = HeaderAt(cursor->position, header_byte);
  if (bytes != 0 && !ChainsAt(cursor->position, 2)) {
    // A frame with damage behind it, or a byte of damage that looks like a
    // header: the frame is the damage's when the bytes from it to the next
    // frame found make whole speech frames, else it is whole and the
    // damage starts after it.
    const uint32_t next = NextChainAfter(cursor->position);
    if (next != 0 && WholeFrames(next - cursor->position, bytes) != 0) bytes = 0;
  }
  if (bytes == 0) {
    // Damaged bytes: the reads go on at the next frame whose header the
    // frames after it confirm. Bytes that make whole frames of the stream's
    // speech frame size stood for that many lost frames, whose time the
    // clock keeps; bytes that do not (other data put between two frames)
    // cost no time.
    const uint32_t p = NextChainAfter(cursor->position);
    if (p == 0) return 0;
    bytes = HeaderAt(p, header_byte);
    const uint32_t lost = p - cursor->position;
    const uint32_t frames = WholeFrames(lost, bytes);
    if (damage_.IsEmpty()) {
      damage_ = frames != 0 ? ov::String::Format(u"the file is damaged: %u ms skipped at %u.%03u s", frames * kFrameMs,
                                                 cursor->time / 1000, cursor->time % 1000)
                            : ov::String::Format(u"the file is damaged: %u bytes skipped at %u.%03u s", lost,
                                                 cursor->time / 1000, cursor->time % 1000);
    }
    cursor->position = p;
    cursor->time += frames * kFrameMs;
  }
  if (uint64_t{cursor->position} + bytes > size) {
    cut_short_ = true;
    return 0;
  }
  if (((*header_byte >> 3) & 15) < 8) speech_bytes_ = bytes;
  return bytes;
}

uint32_t AmrReader::NextChainAfter(uint32_t position) {
  const uint64_t size = file_.Size();
  uint64_t p = uint64_t{position} + 1;
  while (p < size && !ChainsAt(static_cast<uint32_t>(p), kConfirmFrames)) ++p;
  return p < size ? static_cast<uint32_t>(p) : 0;
}

uint32_t AmrReader::WholeFrames(uint32_t bytes, uint32_t found) const {
  // The stream's speech frame size: its mode's, the last met (or the frame
  // found's before any).
  const uint32_t speech = speech_bytes_ != 0 ? speech_bytes_ : found;
  return speech != 0 && bytes % speech == 0 ? std::min(bytes / speech, kMaxLostFrames) : 0;
}

bool AmrReader::ReadSample(TrackCursor* track_cursor, std::unique_ptr<uint8_t[]>* buffer,
                           uint32_t* bytes, uint32_t* time) {
  buffer->reset();
  *bytes = 0;
  FrameCursor* cursor = AsFrameCursor(track_cursor);
  if (!cursor || header_size_ == 0) return false;
  uint8_t header = 0;
  uint32_t frame_bytes = FrameBytes(cursor, &header);
  if (frame_bytes == 0) return false;
  auto frame = std::make_unique<uint8_t[]>(frame_bytes);
  frame[0] = header;
  // The header checks read on past the frame: its payload is read from
  // behind its header byte.
  file_.Seek(cursor->position + 1);
  if (frame_bytes > 1 && !file_.Read(frame.get() + 1, frame_bytes - 1, nullptr)) return false;
  *time = cursor->time;
  cursor->position += frame_bytes;
  cursor->time += kFrameMs;
  cursor->requested = 0;
  UpdateIndex(*cursor);
  *buffer = std::move(frame);
  *bytes = frame_bytes;
  return true;
}

bool AmrReader::NextFrame(FrameCursor* cursor) {
  if (header_size_ == 0) return false;
  uint8_t header = 0;
  uint32_t frame_bytes = FrameBytes(cursor, &header);
  if (frame_bytes == 0) return false;
  cursor->position += frame_bytes;
  cursor->time += kFrameMs;
  cursor->requested = 0;
  UpdateIndex(*cursor);
  return true;
}

int64_t AmrReader::GetDuration(int) {
  FrameCursor cursor;
  cursor.position = header_size_;
  while (NextFrame(&cursor)) {
  }
  return cursor.time;
}

}  // namespace media
