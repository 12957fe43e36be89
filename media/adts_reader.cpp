#include "media/adts_reader.h"

#include <algorithm>
#include <cstring>

namespace media {

namespace {

constexpr uint32_t kSamplesPerFrame = 1024;
constexpr uint32_t kHeaderBytes = 7;
// The most silence damaged bytes stand for, in seconds.
constexpr uint32_t kMaxLostSeconds = 10;
// Frames from the one found after damage whose lengths tell what the
// damaged bytes held.
constexpr uint32_t kNearFrames = 3;

// ISO/IEC 14496-3 Table 1.18: sampling frequency by index; 13-15 reserved.
constexpr uint32_t kSampleRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                       16000, 12000, 11025, 8000,  7350,  0,     0,     0};

}  // namespace

bool ParseAdtsHeader(const uint8_t b[7], AdtsHeader* header) {
  // Only the first sync byte is tested.
  if ((b[0] & 0xF0) != 0xF0) return false;
  uint32_t profile = b[2] >> 6;
  if (profile != 1 && profile != 3) return false;
  uint32_t rate = kSampleRates[(b[2] >> 2) & 15];
  if (rate == 0) return false;
  uint32_t length = ((b[3] & 3u) << 11) | (uint32_t{b[4]} << 3) | (b[5] >> 5);
  // A frame shorter than its own header would make a negative payload and a
  // length of 0 would never advance.
  if (length < kHeaderBytes) return false;
  header->profile = profile;
  header->sample_rate = rate;
  header->channel_config = ((b[2] & 1u) << 2) | (b[3] >> 6);
  header->frame_length = length;
  return true;
}

AdtsReader::AdtsReader(const ov::String& path) : FrameReader(kAdts, path) {}

AdtsReader::~AdtsReader() = default;

namespace {

// ISO/IEC 14496-3 1.A.2.2.1: the 12-bit syncword and the 2-bit layer (0).
bool HasFullSync(const uint8_t b[kHeaderBytes]) { return b[0] == 0xFF && (b[1] & 0xF6) == 0xF0; }

}  // namespace

bool AdtsReader::HeaderAt(uint32_t position, AdtsHeader* header) {
  file_.Seek(position);
  uint8_t bytes[kHeaderBytes] = {};
  file_.Read(bytes, kHeaderBytes, nullptr);
  if (!ParseAdtsHeader(bytes, header)) return false;
  // Before Open has taken the first frame, any header will do.
  if (first_.sample_rate == 0) return true;
  return header->profile == first_.profile && header->sample_rate == first_.sample_rate &&
         header->channel_config == first_.channel_config;
}

bool AdtsReader::ConfirmedAt(uint32_t position) {
  file_.Seek(position);
  uint8_t bytes[kHeaderBytes] = {};
  file_.Read(bytes, kHeaderBytes, nullptr);
  AdtsHeader header;
  if (!HasFullSync(bytes) || !HeaderAt(position, &header)) return false;
  const uint64_t end = uint64_t{position} + header.frame_length;
  if (end == file_.Size()) return true;
  AdtsHeader next;
  return end < file_.Size() && HeaderAt(static_cast<uint32_t>(end), &next);
}

uint32_t AdtsReader::LostFrames(uint32_t bytes, uint32_t before, uint32_t found) {
  // The frames near the damage: the one before it and a few from the one
  // found after it (a quiet stretch codes short frames, a loud one long).
  uint64_t shortest = UINT32_MAX, longest = 0, sum = 0, count = 0;
  auto take = [&](uint64_t length) {
    shortest = std::min(shortest, length);
    longest = std::max(longest, length);
    sum += length;
    ++count;
  };
  if (before != 0) take(before);
  uint64_t p = found;
  AdtsHeader next;
  for (uint32_t n = 0; n < kNearFrames && p < file_.Size() && HeaderAt(static_cast<uint32_t>(p), &next); ++n) {
    take(next.frame_length);
    p += next.frame_length;
  }
  if (count == 0) return 0;
  // Frames written over leave as many bytes as some run of such frames
  // fills, give or take half the spread of their lengths (a lost frame may
  // be a little longer or shorter than those around it); bytes that no
  // whole number of them can fill (other data put between two frames of a
  // steady stretch) held no frame and cost no time.
  const uint64_t margin = (longest - shortest) / 2;
  longest += margin;
  shortest = std::max<uint64_t>(shortest - margin, kHeaderBytes);
  const uint64_t fewest = (bytes + longest - 1) / longest, most = bytes / shortest;
  if (fewest > most) return 0;
  const uint64_t likely = std::clamp<uint64_t>((uint64_t{bytes} * count + sum / 2) / sum, fewest, most);
  // At most kMaxLostSeconds: a long run of other data does not turn into
  // minutes of silence.
  return static_cast<uint32_t>(std::min<uint64_t>(likely, uint64_t{kMaxLostSeconds} * sample_rate_ / kSamplesPerFrame));
}

bool AdtsReader::LocateFrame(FrameCursor* cursor, AdtsHeader* header, uint32_t* skipped, uint32_t* stray,
                             bool* cut) {
  *skipped = 0;
  *stray = 0;
  *cut = false;
  const uint32_t size = file_.Size();
  const uint32_t at = cursor->position;
  if (at >= size) return false;
  // Where a frame found after damage may start at the latest (exclusive).
  uint32_t search_end = size;
  bool fallback = false;  // the frame at the cursor serves when nothing better starts
  if (HeaderAt(at, header)) {
    const uint64_t end = uint64_t{at} + header->frame_length;
    AdtsHeader next;
    if (end == size || (end < size && HeaderAt(static_cast<uint32_t>(end), &next))) return true;
    if (end < size) {
      // No header behind the frame: either its own length is damaged (a
      // whole frame then starts inside it) or the next frame's header is.
      search_end = static_cast<uint32_t>(end);
      fallback = true;
    } else {
      // Past the end: cut short, unless a whole frame follows the damage.
      *cut = true;
    }
  }
  for (uint32_t p = at + 1; p < search_end && size - p >= kHeaderBytes; ++p) {
    if (!ConfirmedAt(p)) continue;
    const uint32_t frames = LostFrames(p - at, cursor->last_bytes, p);
    if (frames == 0) *stray = p - at;
    *skipped = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{frames} * kSamplesPerFrame, UINT32_MAX - cursor->time));
    cursor->position = p;
    cursor->time += *skipped;
    *cut = false;
    return HeaderAt(p, header);
  }
  if (fallback) return HeaderAt(at, header);
  if (size - at < kHeaderBytes) {
    // Fewer bytes than a header left after the last frame: a frame cut off
    // by the end of the file when they begin as a header does.
    uint8_t bytes[2] = {};
    uint32_t got = 0;
    file_.Seek(at);
    file_.Read(bytes, size - at >= 2 ? 2 : 1, &got);
    *cut = got >= 1 && bytes[0] == 0xFF && (got < 2 || (bytes[1] & 0xF6) == 0xF0);
  }
  return false;
}

bool AdtsReader::Open() {
  first_ = AdtsHeader();
  AdtsHeader header;
  if (!HeaderAt(0, &header)) return false;
  auto config = std::make_unique<uint8_t[]>(header.frame_length);
  file_.Seek(0);
  uint32_t got = 0;
  if (!file_.Read(config.get(), header.frame_length, &got)) return false;
  config_ = std::move(config);
  config_bytes_ = header.frame_length;
  first_ = header;
  profile_ = header.profile;
  sample_rate_ = header.sample_rate;
  channels_ = header.channel_config == 2 ? 2 : 1;
  file_.Seek(0);
  start_ = FrameCursor();
  ResetIndex(0);
  return true;
}

bool AdtsReader::ReadSample(TrackCursor* track_cursor, std::unique_ptr<uint8_t[]>* buffer,
                            uint32_t* bytes, uint32_t* time) {
  buffer->reset();
  *bytes = 0;
  FrameCursor* cursor = AsFrameCursor(track_cursor);
  if (!cursor) return false;
  AdtsHeader header;
  const uint32_t before = cursor->time;
  uint32_t skipped = 0, stray = 0;
  bool cut = false;
  if (!LocateFrame(cursor, &header, &skipped, &stray, &cut)) {
    // A last frame cut off by the end of the file is discarded; a frame that
    // ends exactly at the end is complete and delivered.
    if (cut) cut_short_ = true;
    return false;
  }
  if ((skipped != 0 || stray != 0) && damage_.IsEmpty() && sample_rate_ != 0) {
    const uint64_t at_ms = uint64_t{before} * 1000 / sample_rate_;
    const auto s = static_cast<uint32_t>(at_ms / 1000), ms = static_cast<uint32_t>(at_ms % 1000);
    damage_ = skipped != 0 ? ov::String::Format(u"the file is damaged: %u ms skipped at %u.%03u s",
                                                static_cast<uint32_t>(uint64_t{skipped} * 1000 / sample_rate_), s, ms)
                           : ov::String::Format(u"the file is damaged: %u bytes skipped at %u.%03u s", stray, s, ms);
  }
  auto frame = std::make_unique<uint8_t[]>(header.frame_length);
  file_.Seek(cursor->position);
  if (!file_.Read(frame.get(), header.frame_length, nullptr)) return false;
  *time = cursor->time;
  cursor->position = file_.Tell();
  cursor->time += kSamplesPerFrame;
  cursor->requested = 0;
  cursor->last_bytes = header.frame_length;
  UpdateIndex(*cursor);
  *buffer = std::move(frame);
  *bytes = header.frame_length;
  return true;
}

bool AdtsReader::NextFrame(FrameCursor* cursor) {
  AdtsHeader header;
  uint32_t skipped = 0, stray = 0;
  bool cut = false;
  // Only whole frames count, as ReadSample delivers only whole frames.
  if (!LocateFrame(cursor, &header, &skipped, &stray, &cut)) return false;
  cursor->position += header.frame_length;
  cursor->time += kSamplesPerFrame;
  cursor->requested = 0;
  cursor->last_bytes = header.frame_length;
  UpdateIndex(*cursor);
  return true;
}

uint64_t AdtsReader::ScanSamples() {
  FrameCursor cursor;
  while (NextFrame(&cursor)) {
  }
  // Frames and the time damage between them held.
  return cursor.time;
}

int64_t AdtsReader::GetDuration(int) {
  uint64_t samples = ScanSamples();
  if (sample_rate_ == 0) return -1;
  return static_cast<int64_t>(samples / sample_rate_);
}

uint32_t AdtsReader::ScanDuration() {
  uint64_t samples = ScanSamples();
  if (sample_rate_ == 0) return 0;
  uint64_t ms = samples * 1000 / sample_rate_;
  return ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}

std::unique_ptr<uint8_t[]> AdtsReader::GetDecoderConfig(uint32_t* bytes) const {
  *bytes = 0;
  if (!config_) return nullptr;
  auto copy = std::make_unique<uint8_t[]>(config_bytes_);
  std::memcpy(copy.get(), config_.get(), config_bytes_);
  *bytes = config_bytes_;
  return copy;
}

}  // namespace media
