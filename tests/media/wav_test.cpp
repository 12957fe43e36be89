/*
 * Tests reading and writing WAV files: WavSource output is checked against the raw samples sox
 * decodes from the same fixture, and WavFile header parsing is checked on small RIFF files built
 * byte by byte with WavBytes and PcmFormat. The tests also check which formats are refused and the
 * reason AudioClipProblem gives for each. The writer must leave a valid header after every Append,
 * pad odd data on Close, and refuse appends that would carry its 32-bit sizes past their limit.
 * ReadAll drains any DecoderSource. Scratch writes bytes to the scratch folder, overwriting a file
 * of the same name, so one name serves every case of a loop.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "media/decoder_source.h"
#include "media/wav_file.h"
#include "media/wav_source.h"
#include "platform/os/os_error.h"
#include "tests/media/media_test_util.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_paths.h"

namespace {

using Bytes = std::vector<uint8_t>;
using mediatest::U16;

// Runs sox through the shell and returns its standard output as bytes; callers wrap paths in
// single quotes so names with spaces survive the shell.
Bytes Sox(const std::string& args) {
  std::string out = mediatest::RunCommand("sox " + args);
  return Bytes(out.begin(), out.end());
}

// Calls ReadAudio until it returns null, appending the first `bytes` bytes of each block; when
// `times` is given it records the time ReadAudio reports for each block, in order.
Bytes ReadAll(media::DecoderSource& source, uint32_t request = 4096, std::vector<uint32_t>* times = nullptr) {
  Bytes pcm;
  uint32_t bytes = 0, time = 0;
  while (auto block = source.ReadAudio(request, &bytes, &time)) {
    pcm.insert(pcm.end(), block.get(), block.get() + bytes);
    if (times) times->push_back(time);
  }
  return pcm;
}

std::string Scratch(const std::string& name, const Bytes& data) {
  std::string path = ovtest::ScratchDir() + "/" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                              static_cast<std::streamsize>(data.size()));
  return path;
}

// Each fixture's decoded PCM must equal sox's raw output, with 24- and 32-bit files reduced to 16
// bits, and its rate, channel count and duration must match the table.
TEST(WavSource, PcmOfEveryWidthMatchesSox) {
  struct Case {
    const char* name;
    uint32_t bits;  // in the file
    uint32_t rate;
    uint32_t channels;
    uint32_t duration_ms;
  };
  const Case cases[] = {
      {"media_pcm8_mono.wav", 8, 8000, 1, 500},        {"media_pcm8_stereo.wav", 8, 11025, 2, 500},
      {"media_pcm16_mono_2s.wav", 16, 8000, 1, 2000},  {"media_pcm16_stereo.wav", 16, 44100, 2, 500},
      {"media_pcm24_mono.wav", 24, 8000, 1, 500},      {"media_pcm32_stereo.wav", 32, 8000, 2, 500},
      {"media_list.wav", 16, 8000, 1, 300},
  };
  for (const Case& c : cases) {
    std::string path = ovtest::FixturePath(c.name);
    if (ovtest::LeaveOutRow(path)) continue;
    auto source = media::OpenAudioSource(U16(path));
    ASSERT_NE(source, nullptr) << c.name;
    media::MediaFormat format;
    ASSERT_TRUE(source->GetFormat(&format));
    EXPECT_EQ(format.sampleRate, c.rate) << c.name;
    EXPECT_EQ(format.channels, c.channels) << c.name;
    // The source hands out 8-bit samples as they are and every wider width as 16 bits.
    EXPECT_EQ(format.bitsPerSample, c.bits == 8 ? 8u : 16u) << c.name;
    // sox's raw samples at the file's width; the wider ones keep their high
    // 16 bits.
    Bytes raw = Sox("'" + path + "' -t raw -");
    Bytes expected;
    const uint32_t width = c.bits / 8;
    if (width <= 2) {
      expected = raw;
    } else {
      // Samples are little-endian, so the last two bytes of each are the high ones: a 24-bit
      // sample 11 22 33 keeps 22 33. A trailing partial sample fails the loop test and is dropped.
      for (size_t i = 0; i + width <= raw.size(); i += width) {
        expected.push_back(raw[i + width - 2]);
        expected.push_back(raw[i + width - 1]);
      }
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ReadAll(*source, 4096), expected) << c.name;
    // The cast relies on OpenAudioSource returning a WavSource for a .wav path; the duration is in
    // milliseconds and may be off by 1.
    auto* wav = static_cast<media::WavSource*>(source.get());
    EXPECT_NEAR(wav->GetDuration(), c.duration_ms, 1) << c.name;
  }
}

TEST(WavSource, TwentyFourBitBlockSizes) {
  std::string path = ovtest::FixturePath("media_pcm24_mono.wav");
  OV_SKIP_WITHOUT_FIXTURE(path);
  media::WavSource source;
  ASSERT_TRUE(source.Open(U16(path), 1));
  uint32_t bytes = 0, time = 0;
  auto block = source.ReadAudio(4096, &bytes, &time);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(bytes, 4096u);
  // 4096 output bytes are 2048 16-bit samples, and at 3 bytes each in the file they use 6144 data
  // bytes.
  EXPECT_EQ(source.bytesLeft, source.dataBytes - 6144);
}

TEST(WavSource, GsmMatchesSoxDecode) {
  std::string path = ovtest::FixturePath("media_gsm.wav");
  OV_SKIP_WITHOUT_FIXTURE(path);
  auto source = media::OpenAudioSource(U16(path));
  ASSERT_NE(source, nullptr);
  auto* wav = static_cast<media::WavSource*>(source.get());
  // A GSM 6.10 block in WAV is 65 bytes holding 320 samples, which is 40 ms at 8000 Hz.
  EXPECT_EQ(wav->blockMs, 40u);
  // 1625 bytes per second is 25 blocks of 65 bytes; the integer division truncates to whole
  // milliseconds.
  EXPECT_EQ(wav->GetDuration(), wav->dataBytes * 1000 / 1625);
  media::MediaFormat format;
  ASSERT_TRUE(source->GetFormat(&format));
  EXPECT_EQ(format.bitsPerSample, 16u);
  Bytes expected = Sox("'" + path + "' -t raw -e signed -b 16 -");
  std::vector<uint32_t> times;
  EXPECT_EQ(ReadAll(*source, 4410, &times), expected);
  // Two blocks at least are needed to measure the step between reported times.
  ASSERT_GE(times.size(), 2u);
  EXPECT_EQ(times[1] - times[0], 280u);  // 4410 bytes ask for 7 blocks of 40 ms

  // Requests larger than one conversion keep every sample.
  ASSERT_TRUE(source->Rewind());
  // One request far larger than the decoded clip must give the same bytes as many small requests.
  EXPECT_EQ(ReadAll(*source, 1 << 20), expected);

  // Seek to whole blocks; the time reported is the start of the block
  // reached (120), where its first sample lies, not the 130 asked for: a
  // linked picture follows this time and would run 10 ms ahead otherwise.
  ASSERT_TRUE(source->Seek(130));
  // 130 ms falls in block 3 (130 / 40 = 3.25, rounded down), so 3 blocks of 65 bytes, 195 bytes,
  // are skipped.
  EXPECT_EQ(wav->bytesLeft, wav->dataBytes - 195);
  uint32_t bytes = 0, time = 0;
  ASSERT_NE(source->ReadAudio(640, &bytes, &time), nullptr);
  EXPECT_EQ(time, 120u);

  // An end mark cuts the block that reaches it.
  ASSERT_TRUE(source->Rewind());
  // The mark is in milliseconds: 640-byte reads are one 40 ms block each, and the third block,
  // which would reach 120 ms, is cut at 100.
  source->endMark = 100;
  Bytes cut = ReadAll(*source, 640);
  // 100 ms of 16-bit mono at 8000 Hz is 800 samples, 16 bytes per ms.
  EXPECT_EQ(cut.size(), 100u * 16);
}

TEST(WavSource, PcmSeekAlignsToSampleFramesAndReportsThePositionReached) {
  std::string path = ovtest::FixturePath("media_pcm16_stereo.wav");
  std::string mono = ovtest::FixturePath("media_pcm16_mono_2s.wav");
  OV_SKIP_WITHOUT_FIXTURE(path);
  media::WavSource source;
  ASSERT_TRUE(source.Open(U16(path), 1));
  Bytes all = ReadAll(source);
  // 3 ms at 44100 Hz 16-bit stereo is 529.2 bytes: 528, two whole frames short.
  ASSERT_TRUE(source.Seek(3));
  uint32_t bytes = 0, time = 0;
  auto block = source.ReadAudio(400, &bytes, &time);
  ASSERT_NE(block, nullptr);
  // 528 bytes are 132 frames of 4 bytes, and 132 / 44100 s is about 2.99 ms, reported truncated as
  // 2.
  EXPECT_EQ(time, 2u);
  EXPECT_EQ(0, std::memcmp(block.get(), all.data() + 528, bytes));

  media::WavSource m;
  ASSERT_TRUE(m.Open(U16(mono), 1));
  // At 8000 Hz 16-bit mono each millisecond is 16 bytes: 1500 ms is 24000, 999 ms is 15984. These
  // fall on whole frames, so the time reported equals the target.
  for (auto [target, offset] : {std::pair<uint32_t, uint32_t>{1500, 24000}, {999, 15984}, {0, 0}}) {
    ASSERT_TRUE(m.Seek(target));
    EXPECT_EQ(m.bytesLeft, m.dataBytes - offset) << target;
    ASSERT_NE(m.ReadAudio(100, &bytes, &time), nullptr);
    EXPECT_EQ(time, target);
  }
  // An end mark ends the clip there.
  ASSERT_TRUE(m.Rewind());
  m.endMark = 250;
  // 250 ms at 16 bytes per ms is 4000 bytes, even though each read asks for 3000.
  EXPECT_EQ(ReadAll(m, 3000).size(), 4000u);
}

// Builds a RIFF WAVE file in memory: each chunk gets its 4-byte id, its size as a 32-bit
// little-endian number and its bytes, and the RIFF size is the body's length. Ids are taken as
// given, so each must be 4 characters.
Bytes WavBytes(const std::vector<std::pair<std::string, Bytes>>& chunks) {
  Bytes body = {'W', 'A', 'V', 'E'};
  for (const auto& [id, data] : chunks) {
    body.insert(body.end(), id.begin(), id.end());
    uint32_t n = static_cast<uint32_t>(data.size());
    for (int s = 0; s < 32; s += 8) body.push_back(static_cast<uint8_t>(n >> s));
    body.insert(body.end(), data.begin(), data.end());
    // An odd chunk such as the 3-byte "junk" gets a pad byte so the next chunk starts at an even
    // offset; the data chunk is left unpadded so the file ends with the samples.
    if ((n & 1) && id != "data") body.push_back(0);
  }
  Bytes file = {'R', 'I', 'F', 'F'};
  uint32_t n = static_cast<uint32_t>(body.size());
  for (int s = 0; s < 32; s += 8) file.push_back(static_cast<uint8_t>(n >> s));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// Returns a 16-byte PCM format chunk, plus `extra` zero bytes. The block size is whole bytes per
// frame: 2 channels of 16 bits give 4, and 4 × rate bytes per second.
Bytes PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits, size_t extra = 0) {
  Bytes f(16 + extra, 0);
  media::WavFormat w;
  w.formatTag = 1;
  w.channels = channels;
  w.samplesPerSecond = rate;
  w.blockAlign = static_cast<uint16_t>(channels * bits / 8);
  w.averageBytesPerSecond = rate * w.blockAlign;
  w.bitsPerSample = bits;
  media::StoreWavFormat(w, f.data());
  return f;
}

// Cases that open report the data's size, offset and fact value, and the format bytes handed back
// are 2 more than the format chunk's size (16 gives 18, 18 gives 20). Cases that fail report
// status 1392 and leave the file closed.
TEST(WavFile, HeaderWalk) {
  const Bytes samples = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* what;
    Bytes file;
    uint32_t status;
    uint32_t fact;
    size_t format_bytes;
  };
  const Case cases[] = {
      {"odd-sized chunk before data", WavBytes({{"fmt ", PcmFormat(1, 8000, 16)}, {"junk", Bytes(3, 9)}, {"data", samples}}),
       0, 0, 18},
      {"LIST and fact", WavBytes({{"fmt ", PcmFormat(1, 8000, 16)}, {"LIST", Bytes(10, 0)}, {"fact", {4, 0, 0, 0}}, {"data", samples}}),
       0, 4, 18},
      {"18-byte format", WavBytes({{"fmt ", PcmFormat(1, 8000, 16, 2)}, {"data", samples}}), 0, 0, 20},
      {"format below 16 bytes", WavBytes({{"fmt ", Bytes(14, 0)}, {"data", samples}}), 1392, 0, 0},
      {"format size past the end", WavBytes({{"fmt ", PcmFormat(1, 8000, 16)}}), 1392, 0, 0},
      {"no data chunk", WavBytes({{"fmt ", PcmFormat(1, 8000, 16)}, {"LIST", Bytes(4, 0)}}), 1392, 0, 0},
      {"not RIFF", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, 1392, 0, 0},
  };
  for (const Case& c : cases) {
    Bytes file = c.file;
    // The first chunk's size field sits at offset 16: "RIFF", its size, "WAVE" and "fmt " take 4
    // bytes each before it.
    if (std::string(c.what) == "format size past the end") {
      file[16] = 0xF0;  // "fmt " size 0xFFFFFFF0 + 2 must not wrap
      file[17] = file[18] = file[19] = 0xFF;
    }
    std::string path = Scratch("h.wav", file);
    media::WavFile wav;
    std::vector<uint8_t> chunk;
    EXPECT_EQ(wav.Open(U16(path), ov::kGenericRead, ov::CreateMode::kOpenExisting, media::WavFormat(), &chunk),
              c.status)
        << c.what;
    if (c.status != 0) {
      EXPECT_FALSE(wav.IsOpen());
      continue;
    }
    EXPECT_EQ(wav.dataSize, samples.size()) << c.what;
    // The data chunk is last and holds 8 bytes, so its samples are the file's last 8 bytes.
    EXPECT_EQ(wav.dataOffset, file.size() - samples.size()) << c.what;
    EXPECT_EQ(wav.factValue, c.fact) << c.what;
    EXPECT_EQ(chunk.size(), c.format_bytes) << c.what;
    EXPECT_EQ(wav.format.samplesPerSecond, 8000u) << c.what;
    media::WavSource source;
    // A header that WavFile accepts must also play through WavSource, giving back the 8 bytes as
    // written.
    ASSERT_TRUE(source.Open(U16(path), 1)) << c.what;
    EXPECT_EQ(ReadAll(source), samples) << c.what;
  }
}

TEST(WavSource, RefusesZeroRatesAndOtherFormats) {
  Bytes zero_rate = PcmFormat(1, 0, 16);
  Bytes zero_align = PcmFormat(1, 8000, 16);
  // In the stored 16-byte format the block size starts at byte 12; with a mono 16-bit value of 2,
  // zeroing its low byte makes it 0.
  zero_align[12] = 0;
  Bytes zero_bytes = PcmFormat(1, 8000, 16);
  // Bytes 8 to 11 hold the average bytes per second.
  std::memset(zero_bytes.data() + 8, 0, 4);
  Bytes gsm_zero = PcmFormat(1, 8000, 0);
  // Tag 49 with 0 bits and a zero byte rate exercises the zero check on a GSM header.
  gsm_zero[0] = 49;
  std::memset(gsm_zero.data() + 8, 0, 4);
  Bytes adpcm = PcmFormat(1, 8000, 4);
  adpcm[0] = 2;
  // GSM 6.10 is mono: a header that declares two channels is refused.
  auto gsm = [](uint16_t channels) {
    media::WavFormat w;
    w.formatTag = 49;
    w.channels = channels;
    w.samplesPerSecond = 8000;
    w.averageBytesPerSecond = 1625;
    w.blockAlign = 65;
    Bytes f(16, 0);
    media::StoreWavFormat(w, f.data());
    return f;
  };
  // 24-bit 96 kHz stereo as sox writes it: WAVE_FORMAT_EXTENSIBLE (0xFFFE),
  // a 40-byte format with the PCM sub-format.
  Bytes extensible = PcmFormat(2, 96000, 24, 24);
  // These two bytes make the format tag 0xFFFE, and byte 16 sets the extension size to 22, so the
  // 16 + 24 bytes form a 40-byte format.
  extensible[0] = 0xFE;
  extensible[1] = 0xFF;
  extensible[16] = 22;
  const std::string zero = "its header gives a rate, channel count or block size of 0";
  const struct {
    Bytes format;
    std::string reason;
  } cases[] = {
      {zero_rate, zero},
      {zero_align, zero},
      {zero_bytes, zero},
      {gsm_zero, zero},
      {adpcm, "a sound format other than PCM (format 1) and GSM 6.10 (format 49)"},
      {gsm(2), "GSM 6.10 of more than one channel"},
      {extensible, "sound format 0xFFFE (extensible): only PCM (format 1) and GSM 6.10 (format 49) are read"},
      {PcmFormat(1, 8000, 12), "PCM samples of other than 8, 16, 24 or 32 bits"},
  };
  for (const auto& c : cases) {
    // Each bad format is paired with 650 data bytes, ten 65-byte blocks, so only the format can be
    // the reason for refusal.
    std::string path = Scratch("z.wav", WavBytes({{"fmt ", c.format}, {"data", Bytes(650, 1)}}));
    EXPECT_EQ(media::OpenAudioSource(U16(path)), nullptr) << c.reason;
    EXPECT_EQ(media::AudioClipProblem(U16(path)).ToUtf8Lossy(), c.reason);
  }
  // Files that are no WAVE file at all under the name.
  const std::string no_wave = "not a RIFF WAVE file, or its header is damaged";
  // A file whose first bytes are plain text is not RIFF, so the reason is about the header, not
  // the sound format.
  EXPECT_EQ(media::AudioClipProblem(U16(Scratch("text.wav", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}))).ToUtf8Lossy(),
            no_wave);
  EXPECT_EQ(media::AudioClipProblem(U16(Scratch("empty.wav", Bytes{}))).ToUtf8Lossy(), "an empty file");
  EXPECT_EQ(media::AudioClipProblem(U16(ovtest::ScratchDir() + "/absent.wav")).ToUtf8Lossy(), "no such file");
  // With an .aac name the problem is checked as that kind of file, and a run of 'x' bytes holds
  // nothing decodable.
  EXPECT_EQ(media::AudioClipProblem(U16(Scratch("text.aac", Bytes(100, 'x')))).ToUtf8Lossy(),
            "no sound this program can decode");
  // What plays: GSM 6.10 mono and 24-bit PCM under format 1.
  std::string mono = Scratch("m.wav", WavBytes({{"fmt ", gsm(1)}, {"data", Bytes(650, 1)}}));
  EXPECT_NE(media::OpenAudioSource(U16(mono)), nullptr);
  EXPECT_TRUE(media::AudioClipProblem(U16(mono)).IsEmpty());
  // 24-bit PCM under tag 1 without an extension is accepted; 600 bytes are 100 frames of 6 bytes.
  std::string pcm24 = Scratch("p.wav", WavBytes({{"fmt ", PcmFormat(2, 96000, 24)}, {"data", Bytes(600, 1)}}));
  EXPECT_TRUE(media::AudioClipProblem(U16(pcm24)).IsEmpty());
}

TEST(WavFile, WrittenFilesAreValidAfterEveryAppend) {
  std::string dir = ovtest::ScratchDir();
  media::WavFormat f;
  f.formatTag = 1;
  f.channels = 2;
  f.samplesPerSecond = 11025;
  f.bitsPerSample = 16;
  f.blockAlign = 4;
  f.averageBytesPerSecond = 44100;
  {
    media::WavFile empty(U16(dir + "/empty.wav"), ov::kGenericRead | ov::kGenericWrite, ov::CreateMode::kCreateAlways, f);
    EXPECT_EQ(empty.status, 0u);
  }
  Bytes e = ovtest::ReadFileBytes(dir + "/empty.wav");
  // A writer closed with no data leaves only the 44-byte header: RIFF size 36 (the length less 8)
  // and data size 0.
  ASSERT_EQ(e.size(), 44u);
  EXPECT_EQ(e[4], 36);
  EXPECT_EQ(e[40], 0);

  std::string path = dir + "/three.wav";
  {
    media::WavFile wav(U16(path), ov::kGenericRead | ov::kGenericWrite, ov::CreateMode::kCreateAlways, f);
    uint32_t written = 0;
    ASSERT_TRUE(wav.Append("\x01\x02\x03", 3, &written));
    EXPECT_EQ(written, 3u);
    // Already valid before the close.
    Bytes mid = ovtest::ReadFileBytes(path);
    EXPECT_EQ(mid[40], 3);
    // The header is rewritten on each Append: 36 + 3 = 39, with no pad yet.
    EXPECT_EQ(mid[4], 39);
  }
  // The pad byte that makes the length even is counted in the RIFF size.
  Bytes t = ovtest::ReadFileBytes(path);
  // 44 + 3 data bytes + 1 pad byte make 48, and the RIFF size is 48 - 8 = 40.
  ASSERT_EQ(t.size(), 48u);
  EXPECT_EQ(t[4], 40);
  EXPECT_EQ(t[40], 3);
  EXPECT_EQ(t[47], 0);

  // 8-bit mono with an odd data length: the RIFF size is the file length - 8
  // after the close, and a writer reopening the file appends over the pad.
  struct Step {
    uint32_t bytes;       // appended
    uint32_t data_size;   // data size after the close
    uint32_t riff_size;   // RIFF size after the close
    uint64_t length;      // file length after the close
  } steps[] = {{15999, 15999, 16036, 16044}, {1, 16000, 16036, 16044}, {2, 16002, 16038, 16046}};
  const auto Get32 = [](const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  };
  const media::WavFormat mono = media::LoadWavFormat(PcmFormat(1, 8000, 8).data());
  const std::string odd = dir + "/odd.wav";
  bool first = true;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.data_size);
    {
      media::WavFile wav(U16(odd), ov::kGenericRead | ov::kGenericWrite,
                         first ? ov::CreateMode::kCreateAlways : ov::CreateMode::kOpenAlways, mono);
      ASSERT_EQ(wav.status, 0u);
      Bytes block(s.bytes, 0x80);
      uint32_t written = 0;
      ASSERT_TRUE(wav.Append(block.data(), s.bytes, &written));
      // Before the close riffSize counts only header and data; the pad is added by the close.
      EXPECT_EQ(wav.riffSize, 36 + s.data_size);  // before the close: 36 + data size
    }
    first = false;
    const Bytes b = ovtest::ReadFileBytes(odd);
    ASSERT_EQ(b.size(), s.length);
    EXPECT_EQ(Get32(b.data() + 4), s.riff_size);
    EXPECT_EQ(Get32(b.data() + 40), s.data_size);
    // The last byte is the pad, 0, when the data length is odd, and otherwise the last 0x80 sample
    // written.
    EXPECT_EQ(b.back(), s.data_size & 1 ? 0 : 0x80);
  }
  if (mediatest::HaveTool("soxi")) {
    // soxi -s prints the sample count, which for 8-bit mono equals the data size.
    EXPECT_EQ(mediatest::RunCommand("soxi -s '" + odd + "' 2>&1"), "16002\n");
  }

  std::string tone = dir + "/tone.wav";
  {
    media::WavFile wav(U16(tone), ov::kGenericRead | ov::kGenericWrite, ov::CreateMode::kCreateAlways, f);
    Bytes block(4410 * 4);
    // Multiplying by 13 gives varied, non-silent bytes that sox can count as ordinary samples.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 13);
    uint32_t written = 0;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(wav.Append(block.data(), static_cast<uint32_t>(block.size()), &written));
  }
  if (mediatest::HaveTool("soxi")) {
    // Five appends of 4410 four-byte frames give 22050 frames, 2 s at 11025 Hz, hence a duration
    // of 2000 ms.
    EXPECT_EQ(mediatest::RunCommand("soxi -s '" + tone + "' 2>&1"), "22050\n");
    EXPECT_EQ(mediatest::RunCommand("soxi -r '" + tone + "' 2>&1"), "11025\n");
  }
  auto source = media::OpenAudioSource(U16(tone.substr(0, tone.size() - 4) + ".wav"));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(static_cast<media::WavSource*>(source.get())->GetDuration(), 2000u);
}

// Near the format's limit (the sizes of a writer some 4 GiB on, set through
// its public state rather than written): the append that would carry the
// RIFF size past 32 bits, or to an odd length whose pad byte would, is
// refused with ERROR_FILE_TOO_LARGE, and the header keeps describing the
// data written before it.
TEST(WavFile, AppendStopsBeforeTheSizesWrap) {
  const std::string path = ovtest::ScratchDir() + "/long.wav";
  const media::WavFormat f = media::LoadWavFormat(PcmFormat(2, 48000, 16).data());
  // 64 bytes take the RIFF size to UINT32_MAX - 1, which is even. Two more would pass 32 bits, and
  // one more would make it odd, so its pad byte would pass 32 bits.
  const uint32_t before = UINT32_MAX - 1 - 64;  // RIFF size before the last block that fits
  {
    media::WavFile wav(U16(path), ov::kGenericRead | ov::kGenericWrite, ov::CreateMode::kCreateAlways, f);
    ASSERT_EQ(wav.status, 0u);
    // The sizes are set directly, with dataSize kept 36 below riffSize as the writer keeps them.
    wav.riffSize = before;
    wav.dataSize = before - 36;
    Bytes block(64, 7);
    uint32_t written = 0;
    ASSERT_TRUE(wav.Append(block.data(), 64, &written));
    EXPECT_EQ(wav.riffSize, UINT32_MAX - 1);
    EXPECT_FALSE(wav.Append(block.data(), 2, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(wav.status, 223u);
    EXPECT_FALSE(wav.Append(block.data(), 1, &written));  // odd: its pad byte would wrap
    EXPECT_EQ(wav.riffSize, UINT32_MAX - 1);
    EXPECT_EQ(wav.dataSize, UINT32_MAX - 1 - 36);
    Bytes now = ovtest::ReadFileBytes(path);
    // Only 64 data bytes exist on disk; the header still carries the large sizes set above, and
    // the refused appends wrote nothing.
    ASSERT_EQ(now.size(), 44u + 64u);
    auto u32 = [&](size_t at) { return uint32_t(now[at]) | uint32_t(now[at + 1]) << 8 | uint32_t(now[at + 2]) << 16 | uint32_t(now[at + 3]) << 24; };
    EXPECT_EQ(u32(4), UINT32_MAX - 1);
    EXPECT_EQ(u32(40), UINT32_MAX - 1 - 36);
  }
}

// A pad byte that the file-size limit refuses fails the close with the
// limit's error: the file keeps its odd length and the old RIFF size, and
// its writer learns it. The handles are closed all the same.
TEST(WavFile, ARefusedPadByteFailsTheClose) {
  const std::string path = ovtest::ScratchDir() + "/pad.wav";
  const media::WavFormat mono = media::LoadWavFormat(PcmFormat(1, 8000, 8).data());
  media::WavFile wav(U16(path), ov::kGenericRead | ov::kGenericWrite, ov::CreateMode::kCreateAlways, mono);
  ASSERT_EQ(wav.status, 0u);
  {
    // 47 bytes is the 44-byte header plus the 3 samples, so the close's pad byte, the 48th, hits
    // the limit.
    ovtest::ScopedFileSizeLimit limit(44 + 3);
    ASSERT_TRUE(limit.ok());
    uint32_t written = 0;
    ASSERT_TRUE(wav.Append("\x80\x81\x82", 3, &written));
    EXPECT_FALSE(wav.Close());
  }
  EXPECT_EQ(wav.status, ov::kErrorFileTooLarge);
  EXPECT_STREQ(ov::ErrorText(wav.status), "the file-size limit is reached");
  EXPECT_FALSE(wav.IsOpen());
  const Bytes b = ovtest::ReadFileBytes(path);
  ASSERT_EQ(b.size(), 47u);
  // 39 is 36 + 3, the RIFF size written at the Append, left unchanged because the pad failed.
  EXPECT_EQ(b[4], 39);
  // Without a limit the same close pads and succeeds.
  media::WavFile again(U16(path), ov::kGenericRead | ov::kGenericWrite, ov::CreateMode::kCreateAlways, mono);
  uint32_t written = 0;
  ASSERT_TRUE(again.Append("\x80\x81\x82", 3, &written));
  EXPECT_TRUE(again.Close());
  EXPECT_EQ(ovtest::ReadFileBytes(path).size(), 48u);
}

TEST(OpenAudioSource, ChoosesByExtension) {
  std::string amr = ovtest::FixturePath("media_122.amr");
  std::string gp = ovtest::FixturePath("media_h263_amr.3gp");
  std::string m4a = ovtest::FixturePath("media_aac.m4a");
  std::string wav = ovtest::FixturePath("media_pcm16_stereo.wav");
  OV_SKIP_WITHOUT_FIXTURE(amr);
  std::string dir = ovtest::ScratchDir();
  auto copy = [&](const std::string& from, const std::string& name) {
    std::string to = dir + "/" + name;
    Bytes data = ovtest::ReadFileBytes(from);
    std::ofstream(to, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                              static_cast<std::streamsize>(data.size()));
    return to;
  };
  struct Case {
    std::string path;
    bool opens;
  };
  const Case cases[] = {
      {copy(amr, "a.AMR"), true},
      {copy(gp, "a.3gpp"), true},
      {copy(gp, "b.3GP"), true},
      {copy(wav, "cache.qvs"), true},
      {copy(m4a, "a.m4a"), true},    // the AAC decoder source
      {copy(m4a, "a.aac"), false},   // an MP4 file is no ADTS file
      {copy(wav, "a.mid"), false},
      {copy(wav, "a.MP3"), false},   // a WAV file holds no run of MPEG audio frames
      {copy(wav, "a.wmv"), false},
      {copy(wav, "a.txt"), false},
      {copy(amr, "b.wav"), false},   // an AMR file is no WAV file
      {".wav", false},
      {dir + "/missing.amr", false},
  };
  for (const Case& c : cases) {
    auto source = media::OpenAudioSource(U16(c.path));
    EXPECT_EQ(source != nullptr, c.opens) << c.path;
    if (source) {
      // The source keeps the path exactly as it was opened.
      EXPECT_EQ(source->path, U16(c.path));
      media::MediaFormat format;
      EXPECT_TRUE(source->GetFormat(&format));
    }
  }
}

TEST(WavSource, DamagedCopiesNeverCrash) {
  for (const char* name : {"media_gsm.wav", "media_pcm24_mono.wav"}) {
    std::string path = ovtest::FixturePath(name);
    if (ovtest::LeaveOutRow(path)) continue;
    Bytes original = ovtest::ReadFileBytes(path);
    for (uint32_t seed = 0; seed < 20; ++seed) {
      // Seeds 0 to 9 keep the first seed tenths of the file, from empty to 90%; seeds 10 to 19
      // give a corrupted copy.
      Bytes bytes = seed < 10 ? Bytes(original.begin(), original.begin() + original.size() * seed / 10)
                              : mediatest::Corrupt(original, seed, 8, 0);
      auto source = media::OpenAudioSource(U16(Scratch("d.wav", bytes)));
      // A copy that fails to open is fine; only opened sources are read, sought and read again,
      // and their results are not checked.
      if (!source) continue;
      ReadAll(*source, 3000);
      source->Seek(100);
      ReadAll(*source, 700);
    }
  }
}

}  // namespace
