// ovtool dump FILE: a media file's structure as the readers see it: tracks,
// sample entries, every sample (time, size) and the durations. The reader is
// chosen by the extension, as the program does.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include "media/adts_reader.h"
#include "media/amr_reader.h"
#include "media/mp4_reader.h"
#include "media/mpa_audio_file.h"
#include "media/wav_file.h"
#include "platform/os/native_path.h"
#include "platform/os/os_error.h"
#include "platform/os/ov_string.h"
#include "tools/tool_command.h"
#include "tools/tool_input.h"

namespace {

// Turns the four bytes of a code into text, most significant byte first, and prints unprintable
// bytes as '.'. For example, 0x41420A43 gives "AB.C".
std::string FourCC(uint32_t code) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = static_cast<char>((code >> shift) & 0xFF);
    s.push_back(c >= 32 && c < 127 ? c : '.');
  }
  return s;
}

// Reads the track's samples in order until ReadSample fails, then prints their count and total
// bytes. The time unit is whatever the caller passes in. Nothing is printed if the track cannot be
// opened.
void DumpSamples(media::MediaReader& reader, int track, const char* unit) {
  auto cursor = reader.OpenTrack(track);
  if (!cursor) return;
  std::unique_ptr<uint8_t[]> sample;
  uint32_t bytes = 0, time = 0, count = 0;
  uint64_t total = 0;
  while (reader.ReadSample(cursor.get(), &sample, &bytes, &time)) {
    std::printf("  sample %u time=%u%s size=%u\n", count, time, unit, bytes);
    ++count;
    total += bytes;
  }
  std::printf("  samples=%u bytes=%" PRIu64 "\n", count, total);
}

int DumpMp4(const ov::String& path) {
  media::Mp4Reader reader(path);
  if (!reader.Open()) {
    std::fprintf(stderr, "dump: %s: no tracks\n", path.ToUtf8Lossy().c_str());
    return 1;
  }
  std::printf("mp4 brand=%s minor=%u mdat=%u timescale=%u duration=%" PRIu64 " tracks=%d amr=%d h263=%d avc=%d\n",
              FourCC(reader.major_brand()).c_str(), reader.minor_version(), reader.mdat_offset(),
              reader.movie_timescale(), reader.movie_duration(), reader.track_count(), reader.amr(), reader.h263(),
              reader.avc());
  for (int t = 0; t < reader.track_count(); ++t) {
    const media::Mp4Track* track = reader.track(t);
    // Duration in ms from the track's own timescale: 180000 at 90000 gives 2000. A zero timescale
    // prints 0 rather than dividing by zero.
    uint64_t ms = track->timescale ? track->media_duration * 1000 / track->timescale : 0;
    std::printf("track %d id=%u handler=%s timescale=%u duration=%" PRIu64 " (%" PRIu64
                " ms) samples=%u chunks=%zu entries=%zu\n",
                t, track->track_id, FourCC(track->handler_type).c_str(), track->timescale, track->media_duration,
                ms, track->sample_count, track->chunk_offsets.size(), track->entries.size());
    for (const media::Mp4SampleEntry& e : track->entries) {
      // The rate's integer part is taken from its top 16 bits: 0xAC440000 prints 44100.
      std::printf("  entry %s size=%ux%u channels=%u rate=%u config=%zu sps=%zu pps=%zu\n",
                  FourCC(e.format).c_str(), e.width, e.height, e.channels, e.sample_rate >> 16,
                  e.decoder_config.size(), e.sps.size(), e.pps.size());
    }
    DumpSamples(reader, t, "ms");
  }
  return 0;
}

int DumpAdts(const ov::String& path) {
  media::AdtsReader reader(path);
  if (!reader.Open()) {
    std::fprintf(stderr, "dump: %s: not an ADTS file\n", path.ToUtf8Lossy().c_str());
    return 1;
  }
  // The reader's duration is printed as seconds, next to the scanned length in ms.
  std::printf("adts profile=%u rate=%u channels=%u duration=%" PRId64 " s (%u ms)\n", reader.profile(),
              reader.sample_rate(), reader.channels(), reader.GetDuration(0), reader.ScanDuration());
  // ADTS sample times are printed as sample counts, not ms.
  DumpSamples(reader, 0, " samples");
  return 0;
}

int DumpAmr(const ov::String& path) {
  media::AmrReader reader(path);
  if (!reader.Open()) {
    // The header fields tell which storage format was met, when any was.
    std::fprintf(stderr, "dump: %s: not a single-channel AMR-NB file (header=%u rate=%u samples/frame=%u): refused\n",
                 path.ToUtf8Lossy().c_str(), reader.header_size(), reader.sample_rate(), reader.samples_per_frame());
    return 1;
  }
  std::printf("amr header=%u rate=%u samples/frame=%u\n", reader.header_size(), reader.sample_rate(),
              reader.samples_per_frame());
  std::printf("duration=%" PRId64 " ms\n", reader.GetDuration(0));
  DumpSamples(reader, 0, "ms");
  return 0;
}

// What the MPEG audio reader's exception says, in words.
const char* MpaProblem(media::CMPAException::Id id) {
  switch (id) {
    case media::CMPAException::kOpenFile: return "the file cannot be opened";
    case media::CMPAException::kSetFilePointer: return "a position in the file cannot be reached";
    case media::CMPAException::kReadFile: return "a read failed";
    case media::CMPAException::kNoFrame: return "no MPEG audio frame";
    case media::CMPAException::kEndReached: return "the file ends early";
    case media::CMPAException::kHeaderCorrupt: return "a damaged frame header";
    case media::CMPAException::kFreeBitrate: return "a free bit rate, which is not read";
    case media::CMPAException::kIncompatibleHeader: return "frame headers that do not agree";
  }
  return "an unknown MPEG audio problem";
}

// The MPEG audio reader signals failures by throwing CMPAException. Each one is caught and printed
// as the problem text, plus the failing call when one is named.
int DumpMpa(const ov::String& path) {
  try {
    media::CMPAAudioFile file(path);
    const media::CMPAFrame& f = file.first_frame();
    // The layer field counts from zero, so one is added to print the layer number.
    std::printf("mpeg version=%u layer=%u rate=%u bitrate=%u mode=%u first_frame=%u length=%u\n", f.header.version,
                f.header.layer + 1, f.header.sample_rate, f.header.bit_rate, f.header.channel_mode, f.offset,
                f.length);
    // VBR details are printed only when the file has a VBR header.
    if (const media::CMPAVbrHeader* vbr = file.vbr()) {
      std::printf("vbr frames=%u bytes=%u toc=%zu\n", vbr->frames, vbr->bytes, vbr->toc.size());
    }
    std::printf("bytes/s=%u duration=%u ms\n", file.average_bytes_per_second(), file.DurationMs());
  } catch (const media::CMPAException& e) {
    std::fprintf(stderr, "dump: %s: %s%s%s\n", path.ToUtf8Lossy().c_str(), MpaProblem(e.id()),
                 e.call().empty() ? "" : " in ", e.call().c_str());
    return 1;
  }
  return 0;
}

int DumpWav(const ov::String& path) {
  media::WavFile wav;
  std::vector<uint8_t> chunk;
  // A nonzero status is an OS error code, which is printed in words through ErrorText.
  uint32_t status = wav.Open(path, ov::kGenericRead, ov::CreateMode::kOpenExisting, media::WavFormat(), &chunk);
  if (status != 0) {
    std::fprintf(stderr, "dump: %s: not a WAVE file we read (%s)\n", path.ToUtf8Lossy().c_str(), ov::ErrorText(status));
    return 1;
  }
  const media::WavFormat& f = wav.format;
  std::printf("wav tag=%u channels=%u rate=%u bytes/s=%u align=%u bits=%u fmt=%zu fact=%u data_offset=%u data=%u\n",
              f.formatTag, f.channels, f.samplesPerSecond, f.averageBytesPerSecond, f.blockAlign, f.bitsPerSample,
              chunk.size() - 2, wav.factValue, wav.dataOffset, wav.dataSize);
  return 0;
}

// Picks the reader by case-insensitive extension, and returns 1 when the file cannot be read.
int RunDump(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ovtool dump FILE\n");
    return 2;
  }
  if (!ovtool::CheckInputFile("dump", argv[1])) return 1;
  ov::String path = ov::FromNativePath(argv[1]);
  if (path.EndsWithNoCase(u".aac")) return DumpAdts(path);
  if (path.EndsWithNoCase(u".amr")) return DumpAmr(path);
  if (path.EndsWithNoCase(u".mp3") || path.EndsWithNoCase(u".mp2")) return DumpMpa(path);
  // .qvs files are read as WAVE.
  if (path.EndsWithNoCase(u".wav") || path.EndsWithNoCase(u".qvs")) return DumpWav(path);
  // Any other extension goes to the MP4 reader, which reports "no tracks" when it cannot open the
  // file.
  return DumpMp4(path);
}

}  // namespace

OVTOOL_COMMAND(dump, "dump FILE  print a media file's tracks, samples and durations", RunDump);
