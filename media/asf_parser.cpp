/*
 * Reads an ASF file in two phases. ParseHeader walks the header objects, fills the stream table
 * from stream-properties objects and takes packet sizes, preroll and duration from the
 * file-properties object, then checks them against the data object and stops at its first packet.
 * NextPayload then works through shared members: with no packet open it reads the next packet
 * header and payload area into packet_ (ReadPacket); while a packet is open it splits out payloads
 * (PayloadFromPacket). A compressed payload parks its bytes in sub_, which are handed out one
 * sub-payload per call. SeekPacket resets that state so reading resumes at any packet offset.
 */
#include "media/asf_parser.h"

#include <algorithm>
#include <cctype>

#include "media/asf_guids.h"

namespace media {

namespace {

// Every object's declared size includes these bytes, so a smaller size is refused, and an object's
// body is its size minus this.
constexpr uint32_t kObjectHeaderBytes = 24;  // GUID and u64 size
// Damaged packet headers in a row that NextPayload tolerates before it gives up; a good header
// resets the count.
constexpr int kPacketRetries = 10;

// Bytes of a field whose length type (two bits) is 0, 1, 2 or 3.
constexpr uint32_t FieldBytes(uint32_t type) { return type == 3 ? 4 : type; }

// Reads a field whose width is given by two length-type bits: 1, 2 or 4 bytes. Type 0 means the
// field is absent, so nothing is read and 0 is returned.
uint32_t ReadField(BufferedFileReader& file, uint32_t type) {
  switch (type) {
    case 1:
      return file.ReadU8();
    case 2:
      return file.ReadU16();
    case 3:
      return file.ReadU32();
    default:
      return 0;
  }
}

// Same decoding over an in-memory view; callers detect a short view afterwards through overrun().
uint32_t ReadField(ByteView& v, uint32_t type) {
  switch (type) {
    case 1:
      return v.U8();
    case 2:
      return v.LE16();
    case 3:
      return v.LE32();
    default:
      return 0;
  }
}

// Turns a private format tag (above 0x2000) into PCM when its block align and byte rate match
// plain PCM. For PCM it then rounds the sample width up to whole bytes and recomputes the block
// align. Example: 12-bit stereo gives validBits 11, wBitsPerSample 16 and nBlockAlign 4.
void NormaliseAudio(AsfStream& s) {
  dshow::WaveFormatEx& w = s.wave;
  // A private tag whose sizes are those of plain PCM is read as PCM.
  if (w.wFormatTag > 0x2000 && w.nBlockAlign > 0 && w.nAvgBytesPerSec > 0 &&
      w.nBlockAlign == uint32_t(w.nChannels) * w.wBitsPerSample / 8 &&
      w.nAvgBytesPerSec == uint64_t(w.nSamplesPerSec) * w.nBlockAlign) {
    w.wFormatTag = dshow::WAVE_FORMAT_PCM;
  }
  // Only PCM is widened; other formats keep their header as read.
  if (w.wFormatTag != dshow::WAVE_FORMAT_PCM) return;
  s.validBits = static_cast<uint16_t>(w.wBitsPerSample - 1);
  w.wBitsPerSample = static_cast<uint16_t>((uint32_t(w.wBitsPerSample) + 7) / 8 * 8);
  w.nBlockAlign = static_cast<uint16_t>(uint32_t(w.nChannels) * w.wBitsPerSample / 8);
  // Tested after rounding, so any original width from 1 to 8 lands here.
  if (w.wBitsPerSample < 9) s.sampleFormat = 4;
}

// Uppercases a FourCC compression code, gives uncompressed 16-, 24- and 32-bit RGB default channel
// masks, makes a negative height positive and flags it, and derives the row stride and the bits of
// the first plane.
void NormaliseVideo(AsfStream& s) {
  dshow::BitmapInfoHeader& b = s.bitmap;
  // Any compression value other than BI_RGB and BI_BITFIELDS is handled as a FourCC code.
  const bool fourcc = b.biCompression != dshow::BI_RGB && b.biCompression != dshow::BI_BITFIELDS;
  if (fourcc) {
    uint32_t upper = 0;
    // Rebuilds the value from the top byte down, so each byte keeps its place; a lowercase "yv12"
    // then matches the planar list below.
    for (int i = 3; i >= 0; --i) {
      upper = (upper << 8) | uint32_t(std::toupper(int((b.biCompression >> (8 * i)) & 0xFF)));
    }
    b.biCompression = upper;
  } else if (b.biBitCount == 16) {
    // BI_RGB and BI_BITFIELDS alike get these masks, since no masks are read from the stream's
    // data.
    s.masks[0] = 0x7C00;
    s.masks[1] = 0x03E0;
    s.masks[2] = 0x001F;
  } else if (b.biBitCount == 24 || b.biBitCount == 32) {
    s.masks[0] = 0xFF0000;
    s.masks[1] = 0x00FF00;
    s.masks[2] = 0x0000FF;
  }
  if (b.biHeight < 0) {
    // INT32_MIN has no positive twin: it stays as the largest height.
    b.biHeight = b.biHeight == INT32_MIN ? INT32_MAX : -b.biHeight;
    s.formatFlags |= AsfStream::kHeightFlipped;
  }
  // Taken in 64 bits so the product cannot wrap before it is rounded.
  const uint64_t rowBits = uint64_t(b.biBitCount) * uint64_t(uint32_t(b.biWidth));
  // FourCC rows round up to whole bytes, RGB rows to 4-byte multiples. Example: 24 bits at width
  // 13 gives 312 bits, (312+31)/32*4 = 40 bytes; a 12-bit FourCC at width 13 gives 156 bits, 20
  // bytes.
  s.stride = uint32_t(fourcc ? (rowBits + 7) / 8 : (rowBits + 31) / 32 * 4);
  // Defaults to the full pixel depth; the planar codes below override it with 8 and the packed
  // 4:2:2 codes with 16.
  s.firstPlaneBits = b.biBitCount;
  using com::FourccCode;
  for (uint32_t planar : {FourccCode("YV12"), FourccCode("IYUV"), FourccCode("I420"), FourccCode("IMC2"),
                          FourccCode("IMC4"), FourccCode("YV16")}) {
    if (b.biCompression == planar) s.firstPlaneBits = 8;
  }
  for (uint32_t packed : {FourccCode("YUY2"), FourccCode("YUNV"), FourccCode("V422"), FourccCode("YUYV"),
                          FourccCode("VYUY"), FourccCode("UYVY"), FourccCode("Y422"), FourccCode("UYNV")}) {
    if (b.biCompression == packed) s.firstPlaneBits = 16;
  }
}

}  // namespace

// Resets all state and checks the header object's GUID. It then walks the child objects by their
// declared sizes, parsing only file- and stream-properties bodies and seeking past the rest. It
// succeeds only on reaching the data object.
int AsfParser::ParseHeader(BufferedFileReader& file) {
  *this = AsfParser{};
  uint8_t guid[16];
  if (!file.ReadGuid(guid) || !asf::SameGuid(guid, asf::kHeaderObject)) return kHeaderFailed;
  file.Skip(14);  // object size, object count, two reserved bytes
  while (!file.AtEnd()) {
    // Each object is left by seeking to start + size, so a wrong size misplaces every object after
    // it.
    const uint32_t start = file.Tell();
    if (!file.ReadGuid(guid)) return kHeaderFailed;
    const uint64_t size = file.ReadU64();
    if (size < kObjectHeaderBytes) return kHeaderFailed;
    if (asf::SameGuid(guid, asf::kDataObject)) {
      file.Skip(26);  // file id, total data packets, reserved
      first_packet_ = file.Tell();
      // A data object larger than the file (a cut copy) ends with the file.
      const uint64_t end = uint64_t(start) + size;
      // A size of 50 bytes or less, no more than the data object's own header, runs the data to
      // the end of the file. Example: size 1000 at offset 500 in a 1200-byte file ends at 1200 and
      // sets cut_short_.
      data_end_ = size <= 50 || end > file.Size() ? file.Size() : uint32_t(end);
      cut_short_ = size > 50 && end > file.Size();
      // The packet geometry is checked only here. A file without a file-properties object arrives
      // with zero packet sizes and is refused.
      if (first_packet_ > data_end_ || !CheckProperties(size)) return kHeaderFailed;
      in_packet_ = false;
      next_packet_ = first_packet_;
      return 0;
    }
    // The object must lie inside the file; only its bytes are read.
    if (size > uint64_t(file.Size()) - start) return kHeaderFailed;
    // The size is no larger than what remains of the file, so the narrowing keeps it whole; the
    // body leaves out the 24 bytes already read.
    const uint32_t body = uint32_t(size) - kObjectHeaderBytes;
    if (asf::SameGuid(guid, asf::kFileProperties) || asf::SameGuid(guid, asf::kStreamProperties)) {
      // The body is copied and parsed through a bounded view, so a short body shows up as an
      // overrun instead of running into the next object.
      std::vector<uint8_t> bytes(body);
      if (!file.ReadBytes(bytes.data(), body)) return kHeaderFailed;
      ByteView v(bytes.data(), bytes.size());
      if (asf::SameGuid(guid, asf::kFileProperties)) {
        if (!ReadFileProperties(v)) return kHeaderFailed;
      } else {
        // A stream-properties body that cannot be parsed is ignored rather than failing the
        // header.
        ReadStreamProperties(v);
      }
    }
    // Seeks past the whole object whatever its parser consumed, so objects are always found at
    // their declared offsets.
    file.Seek(start + uint32_t(size));
  }
  return kHeaderFailed;
}

// False only when the body is too short for these fields. The packet sizes and preroll are not
// checked here.
bool AsfParser::ReadFileProperties(ByteView& v) {
  v.Skip(32);  // file id, file size, creation date
  packet_count_ = v.LE64();
  play_duration_ = v.LE64();
  v.Skip(8);  // send duration
  preroll_field_ = v.LE64();
  // Keeps the low 32 bits; CheckProperties refuses a larger preroll in a file that is not a
  // broadcast.
  preroll_ms_ = uint32_t(preroll_field_);
  flags_ = v.LE32();
  min_packet_size_ = v.LE32();
  max_packet_size_ = v.LE32();
  v.LE32();  // maximum bitrate
  if (v.overrun()) return false;
  // A broadcast has no duration. Packet sizes that are zero or negative when read as signed get
  // fallbacks, so ReadPacket still has a maximum to test lengths against.
  if (broadcast()) {
    duration_value_ = -1;
    if (int32_t(min_packet_size_) < 1) min_packet_size_ = 0;
    if (int32_t(max_packet_size_) < 1) max_packet_size_ = 0x400000;
  } else {
    // Drops the duration's top bit before signed arithmetic; the preroll in ms times 10000 is in
    // the duration's 100 ns units. Example: 300000000 (30 s) less 3000 ms gives 270000000, times
    // 16384 / 1e7 = 442368.
    const int64_t d = int64_t(play_duration_ & 0x7FFFFFFFFFFFFFFF) - int64_t(preroll_ms_) * 10000;
    duration_value_ = int64_t(double(d) * 16384.0 / 1e7);
  }
  return true;
}

bool AsfParser::CheckProperties(uint64_t dataSize) {
  if (broadcast()) return true;
  // A packet shorter than this cannot hold its own header (ReadPacket
  // refuses it); a size the data object does not divide into the packets
  // counted puts every packet after the first at the wrong place.
  constexpr uint32_t kMinPacketBytes = 8;
  constexpr uint64_t kDataHeaderBytes = 50;
  auto fits = [&](uint32_t size) {
    if (size < kMinPacketBytes) return false;
    // A data size no larger than its header, or a zero packet count, leaves only the minimum-size
    // test.
    if (dataSize <= kDataHeaderBytes || packet_count_ == 0) return true;
    // Example: 100 packets of 3200 bytes need a data object of exactly 320050 bytes.
    return dataSize - kDataHeaderBytes == packet_count_ * uint64_t(size);
  };
  if (!fits(min_packet_size_) || !fits(max_packet_size_) || min_packet_size_ != max_packet_size_) {
    // Names the minimum when it fails, otherwise the maximum, including when both fit but differ.
    const uint32_t bad = fits(min_packet_size_) ? max_packet_size_ : min_packet_size_;
    problem_ = ov::String::Format(u"the file is damaged: the packet size is %u", bad);
    return false;
  }
  // With the field at most UINT32_MAX, multiplying by 10000 cannot overflow 64 bits; the
  // short-circuit skips the product otherwise.
  if (preroll_field_ > UINT32_MAX || (play_duration_ != 0 && preroll_field_ * 10000 > play_duration_)) {
    problem_ = ov::String::Format(u"the file is damaged: the preroll is %llu ms",
                                  static_cast<unsigned long long>(preroll_field_));
    return false;
  }
  return true;
}

// A body too short for its fixed fields adds no stream, and neither does audio or video data too
// short for its format header. A stream of another media type is kept with kind 0. Streams past
// kMaxStreams are ignored.
void AsfParser::ReadStreamProperties(ByteView& v) {
  if (streams_.size() >= kMaxStreams) return;
  AsfStream s;
  // The index in streams_, distinct from the stream number read below.
  s.position = uint32_t(streams_.size());
  uint8_t type[16], correction[16];
  v.Bytes(type, 16);
  v.Bytes(correction, 16);
  const uint64_t timeOffset = v.LE64();
  const uint32_t typeLength = v.LE32();
  const uint32_t correctionLength = v.LE32();
  const uint16_t flags = v.LE16();
  v.Skip(4);
  if (v.overrun()) return;
  s.number = uint8_t(flags & 0x7F);
  // 100 ns units divided by 10000 give ms; less the preroll, the offset may be negative.
  s.timeOffsetMs = int64_t(timeOffset / 10000) - preroll_ms_;
  // The type-specific and error-correction data, each bounded by what is held.
  ByteView t(v.here(), std::min<size_t>(typeLength, v.left()));
  // Leaves v at the error-correction data, which is bounded the same way.
  v.Skip(t.size());
  ByteView e(v.here(), std::min<size_t>(correctionLength, v.left()));
  if (asf::SameGuid(type, asf::kAudioMedia)) {
    s.kind = AsfStream::kAudio;
    dshow::WaveFormatEx& w = s.wave;
    w.wFormatTag = t.LE16();
    w.nChannels = t.LE16();
    w.nSamplesPerSec = t.LE32();
    w.nAvgBytesPerSec = t.LE32();
    w.nBlockAlign = t.LE16();
    w.wBitsPerSample = t.LE16();
    if (t.overrun()) return;
    // cbSize exists only if two more bytes remain. The bytes kept are cut to what the data holds,
    // and cbSize is then set to that count.
    if (t.left() >= 2) {
      const uint16_t cbSize = t.LE16();
      s.codecData.assign(t.here(), t.here() + std::min<size_t>(cbSize, t.left()));
    }
    w.cbSize = uint16_t(s.codecData.size());
    NormaliseAudio(s);
    // A span above 1 needs a chunk length that fits at least twice into the virtual packet.
    // Example: packet 1000 with chunk 600 gives 1 and zeroes the span, as does short data.
    if (asf::SameGuid(correction, asf::kAudioSpread)) {
      s.span = e.U8();
      s.virtualPacketLength = e.LE16();
      s.virtualChunkLength = e.LE16();
      if (e.overrun()) s.span = 0;
      if (s.span > 1 && (s.virtualChunkLength == 0 || s.virtualPacketLength / s.virtualChunkLength < 2)) s.span = 0;
    }
  } else if (asf::SameGuid(type, asf::kVideoMedia)) {
    s.kind = AsfStream::kVideo;
    t.Skip(9);  // encoded width and height, reserved flag
    const uint16_t formatSize = t.LE16();
    t.Skip(4);  // header size
    dshow::BitmapInfoHeader& b = s.bitmap;
    b.biWidth = int32_t(t.LE32());
    b.biHeight = int32_t(t.LE32());
    t.LE16();  // planes
    b.biBitCount = t.LE16();
    b.biCompression = t.LE32();
    // The rest of the 40-byte bitmap header, which is not kept.
    t.Skip(20);
    if (t.overrun()) return;
    // Bytes of formatSize beyond the standard bitmap header are codec data, cut to what the
    // stream's data holds.
    if (formatSize > dshow::kBitmapInfoHeaderSize) {
      s.codecData.assign(t.here(), t.here() + std::min<size_t>(formatSize - dshow::kBitmapInfoHeaderSize, t.left()));
    }
    NormaliseVideo(s);
  }
  streams_.push_back(std::move(s));
}

// Linear search; with repeated numbers the first stream wins, and null when none match.
const AsfStream* AsfParser::FindStream(uint8_t number) const {
  for (const AsfStream& s : streams_) {
    if (s.number == number) return &s;
  }
  return nullptr;
}

// Drops the open packet and any pending sub-payloads so NextPayload next reads the packet header
// at packetOffset; discard_ then swallows that many payloads as they are handed out.
void AsfParser::SeekPacket(BufferedFileReader& file, uint32_t packetOffset, uint32_t discard) {
  in_packet_ = false;
  sub_ = ByteView();
  next_packet_ = packetOffset;
  discard_ = discard;
  file.Seek(packetOffset);
}

bool AsfParser::ReadPacket(BufferedFileReader& file) {
  const uint32_t start = file.Tell();
  packet_offset_ = start;
  handed_out_ = 0;
  // A packet of unknown length is at least its fixed size apart from the next.
  next_packet_ = start + std::max<uint32_t>(min_packet_size_, 1);
  if (start >= data_end_) return false;
  uint8_t b = file.ReadU8();
  if (b & 0x80) {
    // Error-correction flags: data of (b & 0x0F) bytes follows. 0x82 is the
    // usual two bytes; 0x90 carries none.
    if (b != 0x82 && b != 0x90) return false;
    file.Skip(b & 0x0F);
    b = file.ReadU8();
  }
  const uint8_t lengthFlags = b;
  property_flags_ = file.ReadU8();
  uint32_t packetLength = ReadField(file, (lengthFlags >> 5) & 3);
  // Length type 0 means no length field; the packet is taken to be the maximum size.
  if (((lengthFlags >> 5) & 3) == 0) packetLength = max_packet_size_;
  if (packetLength < 8 || packetLength > max_packet_size_) return false;
  file.Skip(FieldBytes((lengthFlags >> 1) & 3));  // sequence
  const uint32_t padding = ReadField(file, (lengthFlags >> 3) & 3);
  // Padding must stay below the packet maximum; whether it fits this packet is checked through the
  // remaining length below.
  if (padding >= max_packet_size_) return false;
  send_time_ = file.ReadU32();
  file.ReadU16();  // duration
  multiple_ = (lengthFlags & 1) != 0;
  if (multiple_) {
    const uint8_t payloadFlags = file.ReadU8();
    payloads_left_ = payloadFlags & 0x3F;
    payload_length_type_ = uint8_t(payloadFlags >> 6);
  } else {
    payloads_left_ = 1;
  }
  // Payload bytes between the header and the padding. Example: length 3200, padding 100 and a
  // 15-byte header leave 3085.
  const int64_t left = int64_t(packetLength) - padding - (int64_t(file.Tell()) - start);
  // The payload area must end inside the data object, so a last packet cut off by the end of the
  // file is refused rather than read short.
  if (left < 0 || file.Tell() > data_end_ || uint64_t(file.Tell()) + uint64_t(left) > data_end_) return false;
  packet_.resize(size_t(left));
  if (!file.ReadBytes(packet_.data(), uint32_t(left))) return false;
  view_ = ByteView(packet_.data(), packet_.size());
  // A declared length below the fixed size still steps by min_packet_size_.
  next_packet_ = start + std::max(packetLength, min_packet_size_);
  in_packet_ = true;
  return true;
}

// Splits one payload header from view_ per call, with field widths taken from the property flags.
// False when no payloads are left, when one overruns the packet, or when a compressed payload has
// been set aside in sub_.
bool AsfParser::PayloadFromPacket(AsfPayload* out) {
  while (payloads_left_ > 0) {
    --payloads_left_;
    ByteView& v = view_;
    const uint8_t streamByte = v.U8();
    AsfPayload p;
    p.stream = streamByte & 0x7F;
    p.keyFrame = (streamByte & 0x80) != 0;
    v.Skip(FieldBytes((property_flags_ >> 4) & 3));  // media object number
    const uint32_t offset = ReadField(v, (property_flags_ >> 2) & 3);
    const uint32_t replicated = ReadField(v, property_flags_ & 3);
    bool compressed = false;
    bool usable = true;
    // Eight or more replicated bytes start with the object size and presentation time; further
    // bytes are skipped.
    if (replicated >= 8) {
      p.objectSize = v.LE32();
      p.presentationTime = v.LE32();
      v.Skip(replicated - 8);
      p.objectOffset = offset;
    } else if (replicated == 1) {
      // A compressed payload: the offset field is its presentation time.
      compressed = true;
      p.presentationTime = offset;
      sub_delta_ = v.U8();
    } else if (replicated == 0) {
      // With no replicated data the payload carries the packet's send time as its presentation
      // time.
      p.objectOffset = offset;
      p.presentationTime = send_time_;
    } else {
      // 2 to 7 bytes hold no object size and time: the payload is dropped.
      v.Skip(replicated);
      usable = false;
    }
    // With one payload per packet, its length is everything left of the payload area.
    const uint32_t length = multiple_ ? ReadField(v, payload_length_type_) : uint32_t(v.left());
    if (v.overrun() || length > v.left()) {
      // A payload that runs past its packet ends the packet.
      payloads_left_ = 0;
      return false;
    }
    const uint8_t* data = v.here();
    v.Skip(length);
    // Dropped and empty payloads are consumed, and the loop moves on within the same packet.
    if (!usable || length == 0) continue;
    p.packetOffset = packet_offset_;
    if (compressed) {
      sub_ = ByteView(data, length);
      sub_base_ = p;
      return false;  // NextPayload hands out the sub-payloads
    }
    // Without replicated data the object is taken to be this payload alone.
    if (replicated == 0) p.objectSize = length;
    // Points into packet_, so it changes once the next packet is read.
    p.data = data;
    p.length = length;
    *out = p;
    return true;
  }
  return false;
}

// Loops until a payload is ready: pending sub-payloads first, then the open packet's payloads,
// otherwise the next packet is read. Payloads owed to discard_ are dropped before any reaches the
// caller.
bool AsfParser::NextPayload(BufferedFileReader& file, AsfPayload* out) {
  int failures = 0;
  for (;;) {
    AsfPayload p;
    bool got = false;
    if (sub_.left() > 0) {
      // One sub-payload of a compressed payload: a length byte and the object.
      const uint8_t n = sub_.U8();
      // A zero or overlong length abandons the rest of the compressed payload.
      if (n == 0 || n > sub_.left()) {
        sub_ = ByteView();
        continue;
      }
      p = sub_base_;
      p.data = sub_.here();
      p.length = n;
      p.objectSize = n;
      p.objectOffset = 0;
      sub_.Skip(n);
      // Each following sub-payload is stamped sub_delta_ later than the one before.
      sub_base_.presentationTime += sub_delta_;
      got = true;
    } else if (in_packet_) {
      got = PayloadFromPacket(&p);
      // The packet stays open while sub-payloads are pending, since PayloadFromPacket returns
      // false when it sets them aside.
      if (!got && sub_.left() == 0) in_packet_ = false;
      if (!got) continue;
    } else {
      // Seeks first because reading a packet is the only step that touches the file.
      file.Seek(next_packet_);
      if (next_packet_ >= data_end_) return false;
      if (!ReadPacket(file)) {
        // A damaged packet header: try the next packet, 10 times in a row.
        in_packet_ = false;
        if (++failures >= kPacketRetries) return false;
        continue;
      }
      failures = 0;
      continue;
    }
    if (!got) continue;
    // The index is given before discarding, so discarded payloads count too and indices after a
    // seek match those of a read from the packet's start.
    p.index = handed_out_++;
    if (discard_ > 0) {
      --discard_;
      continue;
    }
    *out = p;
    return true;
  }
}

}  // namespace media
