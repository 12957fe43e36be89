/*
 * Gathers what the user interface shows about a media file without decoding it. ReadMediaInfo
 * finds the file's row with FindInputKind and branches on its length reader: ASF files give bit
 * rate, duration and title from their first 4096 bytes; MP3 files give a title from an ID3v2 tag,
 * or else from an ID3v1 tag, and a duration from an MPEG frame scan; AMR, ADTS and MP4 files give
 * only a duration, from their readers. The helpers in the unnamed namespace turn little-endian and
 * sync-safe integers and three text encodings into values and UTF-16 text.
 */
#include "media/media_info.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "media/adts_reader.h"
#include "media/amr_reader.h"
#include "media/asf_guids.h"
#include "media/buffered_file_reader.h"
#include "media/mp4_reader.h"
#include "media/mpa_audio_file.h"
#include "platform/os/thread.h"

namespace media {

namespace {

// Only this many bytes from the start of an ASF file are searched, so an object that begins later
// is never found.
constexpr uint32_t kAsfHeaderBytes = 4096;

using asf::kContentDescription;
using asf::kFileProperties;
using asf::kStreamBitrateProperties;

// Builds the value from the last byte down, so p[0] is the lowest byte: 10 27 00 00 gives 0x2710 =
// 10000.
uint64_t Le(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Zero-terminated single-byte text (ISO/IEC 8859-1) of at most `max` bytes.
std::u16string Latin1(const uint8_t* p, size_t max) {
  std::u16string s;
  for (size_t i = 0; i < max && p[i]; ++i) s.push_back(p[i]);
  return s;
}

// The lead byte's top bits give the count of continuation bytes, and the mask keeps its payload
// (0x1F for two bytes, 0x0F for three, 0x07 for four); continuation bytes are not checked and a
// sequence cut by `n` keeps fewer bits. Code points from 0x10000 become a surrogate pair: U+1F600
// less 0x10000 is 0xF600, giving 0xD83D then 0xDE00.
std::u16string Utf8(const uint8_t* p, size_t n) {
  std::u16string s;
  size_t i = 0;
  while (i < n && p[i]) {
    uint32_t c = p[i];
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) c &= 0x3F >> extra;
    ++i;
    for (int k = 0; k < extra && i < n; ++k, ++i) c = (c << 6) | (p[i] & 0x3F);
    if (c >= 0x10000) {
      c -= 0x10000;
      s.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      s.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      s.push_back(static_cast<char16_t>(c));
    }
  }
  return s;
}

// Reads two bytes per unit, so an odd last byte is ignored; a zero unit ends the text.
std::u16string Utf16(const uint8_t* p, size_t n, bool big_endian) {
  std::u16string s;
  for (size_t i = 0; i + 1 < n; i += 2) {
    char16_t c = big_endian ? static_cast<char16_t>((p[i] << 8) | p[i + 1])
                            : static_cast<char16_t>(p[i] | (p[i + 1] << 8));
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

// ID3v2 text frame: an encoding byte, then the text (ID3v2.4 4.2).
std::u16string Id3Text(const uint8_t* p, size_t n) {
  if (n == 0) return {};
  uint8_t encoding = p[0];
  ++p;
  --n;
  switch (encoding) {
    case 1: {
      // Only FF FE selects little-endian; FE FF or no mark at all is read as big-endian, and
      // either mark is dropped from the text.
      bool big = !(n >= 2 && p[0] == 0xFF && p[1] == 0xFE);
      if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        p += 2;
        n -= 2;
      }
      return Utf16(p, n, big);
    }
    case 2:
      return Utf16(p, n, true);
    case 3:
      return Utf8(p, n);
    default:
      // Encoding 0 and any unknown encoding byte are read as Latin-1.
      return Latin1(p, n);
  }
}

// Seven bits per byte, with each top bit dropped: 00 00 02 01 gives 2 << 7 | 1 = 257.
uint32_t SyncSafe(const uint8_t* p) {
  return (uint32_t{p[0] & 0x7Fu} << 21) | (uint32_t{p[1] & 0x7Fu} << 14) | (uint32_t{p[2] & 0x7Fu} << 7) |
         (p[3] & 0x7Fu);
}

// Byte-by-byte search for the first copy of the 16-byte pattern; null when none lies wholly inside
// `size`.
const uint8_t* FindGuid(const uint8_t* data, size_t size, const uint8_t guid[16]) {
  for (size_t i = 0; i + 16 <= size; ++i) {
    if (std::memcmp(data + i, guid, 16) == 0) return data + i;
  }
  return nullptr;
}

}  // namespace

void MediaInfo::Pause(int ms) const {
  if (yield) ov::Sleep(static_cast<uint32_t>(ms));
}

void MediaInfo::ReadMediaInfo(const ov::String& p, uint32_t y) {
  path = p;
  yield = y;
  const InputKind* kind = FindInputKind(path);
  const LengthReader length = kind ? kind->length : LengthReader::kNone;
  // WAV, pictures, frame caches and names no row matches reach the last branch, which leaves the
  // duration at 0 (unknown).
  if (length == LengthReader::kAsf) {
    ReadAsfProperties();
  } else if (length == LengthReader::kMp3) {
    title = ov::String();
    // ID3v1 is read only when the file does not start with an ID3v2 header, because ReadId3v2
    // returns true once it finds that header, whatever its frames hold; title is cleared first
    // because ReadId3v2 takes a title only while it is empty.
    if (!ReadId3v2()) ReadId3v1();
    ReadMpegDuration();
  } else if (length == LengthReader::kAmr) {
    AmrReader reader(path);
    if (reader.Open()) durationMs = static_cast<uint32_t>(reader.GetDuration(0));
  } else if (length == LengthReader::kAdts) {
    AdtsReader reader(path);
    if (reader.Open()) durationMs = reader.ScanDuration();
  } else if (length == LengthReader::kMp4) {
    Mp4Reader reader(path);
    // The first track's length as its edits present it (a clip cut without
    // re-encoding lasts from its edit's media time to the edit's end); a
    // timescale of 0 gives no duration rather than a division by zero.
    if (reader.Open()) durationMs = reader.PresentedDurationMs(0);
  } else {
    durationMs = 0;
  }
}

void MediaInfo::ReadAsfProperties() {
  BufferedFileReader file;
  if (!file.Open(path)) return;
  std::vector<uint8_t> header(kAsfHeaderBytes);
  if (!file.Read(header.data(), kAsfHeaderBytes, nullptr)) return;  // shorter files: nothing
  const uint8_t* data = header.data();
  const uint8_t* end = data + header.size();
  // Every read below stays inside the 4096 bytes: a field past them is left
  // unset, and an unterminated title ends at the buffer's end.
  if (const uint8_t* o = FindGuid(data, header.size(), kStreamBitrateProperties); o && o + 32 <= end) {
    // The four bytes 28 past the object's GUID; the bound check above keeps them inside the
    // buffer.
    bitRate = static_cast<uint32_t>(Le(o + 28, 4));
  }
  Pause(1);
  if (const uint8_t* o = FindGuid(data, header.size(), kFileProperties); o && o + 88 <= end) {
    // Divided by 10000, the value at 64 becomes milliseconds, and the value at 80 is taken as
    // milliseconds already: 600000000 and 3000 give 60000 − 3000 = 57000 ms. A result of zero or
    // less becomes 0, and a larger one is capped at UINT32_MAX.
    int64_t play = static_cast<int64_t>(Le(o + 64, 8) / 10000);
    int64_t preroll = static_cast<int64_t>(Le(o + 80, 8));
    int64_t ms = play - preroll;
    durationMs = ms <= 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(ms, UINT32_MAX));
  }
  Pause(1);
  if (const uint8_t* o = FindGuid(data, header.size(), kContentDescription); o && o + 34 <= end) {
    // The title is little-endian UTF-16 from 34 bytes past the GUID to its first zero unit or the
    // buffer's end.
    title = ov::String(Utf16(o + 34, static_cast<size_t>(end - (o + 34)), false));
  }
}

bool MediaInfo::ReadId3v2() {
  BufferedFileReader file;
  if (!file.Open(path)) return false;
  uint8_t h[10];
  // The header is "ID3", the major version in h[3], the flags in h[5] and the sync-safe tag size
  // in h[6..9].
  if (!file.ReadBytes(h, 10) || std::memcmp(h, "ID3", 3) != 0) return false;
  const uint32_t version = h[3];
  uint32_t size = SyncSafe(h + 6);
  // The size is capped by the bytes after the header, and a short read shrinks the tag to what
  // arrived.
  size = std::min<uint32_t>(size, file.Size() > 10 ? file.Size() - 10 : 0);
  std::vector<uint8_t> tag(size);
  uint32_t got = 0;
  if (size) file.Read(tag.data(), size, &got);
  tag.resize(got);
  size_t at = 0;
  if ((h[5] & 0x40) && version >= 3 && tag.size() >= 4) {
    // Extended header: its size counts itself in ID3v2.4, not in ID3v2.3.
    uint32_t ext = version == 3 ? static_cast<uint32_t>((tag[0] << 24) | (tag[1] << 16) | (tag[2] << 8) | tag[3]) + 4
                                : SyncSafe(tag.data());
    at = ext;
  }
  // ID3v2.2 frames have a 3-byte identifier and 3-byte size; later versions have 4-byte ones plus
  // two flag bytes.
  const size_t id_bytes = version == 2 ? 3 : 4;
  const size_t header_bytes = version == 2 ? 6 : 10;
  ov::String length;
  while (at + header_bytes <= tag.size()) {
    const uint8_t* f = tag.data() + at;
    if (f[0] == 0) break;  // padding
    std::string id(reinterpret_cast<const char*>(f), id_bytes);
    uint32_t frame_size;
    // The size is 24-bit big-endian in ID3v2.2, sync-safe in ID3v2.4 and plain 32-bit big-endian
    // in ID3v2.3.
    if (version == 2) {
      frame_size = (uint32_t{f[3]} << 16) | (uint32_t{f[4]} << 8) | f[5];
    } else if (version >= 4) {
      frame_size = SyncSafe(f + 4);
    } else {
      frame_size = (uint32_t{f[4]} << 24) | (uint32_t{f[5]} << 16) | (uint32_t{f[6]} << 8) | f[7];
    }
    at += header_bytes;
    // The loop condition keeps `at` within the tag, so this subtraction cannot wrap; a frame
    // running past the tag ends the scan.
    if (frame_size > tag.size() - at) break;
    // Only text frames, those whose identifier starts with 'T', are kept.
    if (id[0] == 'T') id3Frames.emplace_back(id, ov::String(Id3Text(tag.data() + at, frame_size)));
    at += frame_size;
    Pause(0);
  }
  for (const auto& [id, text] : id3Frames) {
    // The first title frame found wins.
    if (id == (version == 2 ? "TT2" : "TIT2") && title.IsEmpty()) title = text;
    if (id == (version == 2 ? "TLE" : "TLEN") && length.IsEmpty()) length = text;
  }
  return true;
}

void MediaInfo::ReadId3v1() {
  BufferedFileReader file;
  // ID3v1 is a fixed 128-byte block at the file's end that starts with "TAG".
  if (!file.Open(path) || file.Size() < 128) return;
  uint8_t tag[128];
  file.Seek(file.Size() - 128);
  if (!file.ReadBytes(tag, 128) || std::memcmp(tag, "TAG", 3) != 0) return;
  // Fixed fields: title, artist and album of 30 bytes each from offsets 3, 33 and 63, and year of
  // 4 bytes from 93.
  title = ov::String(Latin1(tag + 3, 30));
  artist = ov::String(Latin1(tag + 33, 30));
  album = ov::String(Latin1(tag + 63, 30));
  year = ov::String(Latin1(tag + 93, 4));
  // The genre byte is not read.
  genre = u"UNKNOWN";
}

void MediaInfo::ReadMpegDuration() {
  try {
    CMPAAudioFile mpa(path);
    durationMs = mpa.DurationMs();
  } catch (const CMPAException&) {
    durationMs = 0;
  }
}

}  // namespace media
