// Export jobs: the frame step over a recorded list, the WAV export, the
// render queue and MixEngine::Export.
#include "engine/export_job.h"
#include "tests/engine/recorded_engine.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "engine/action_processor.h"
#include "engine/mix_engine.h"
#include "media/wav_file.h"
#include "platform/os/environment.h"
#include "platform/os/event.h"
#include "platform/os/file.h"
#include "platform/os/thread.h"
#include "platform/os/message_queue.h"
#include "platform/os/stop_signals.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/refused_clips.h"
#include "tests/engine/ramp_wav.h"
#include "tests/support/test_paths.h"
#include "tests/videodec/mpeg4_test_util.h"

namespace {

using engine::EngineCommand;
using engine::ExportSettings;

EngineCommand Cmd(uint32_t time, uint32_t type, uint32_t channel, const std::string& path = "", int32_t p1 = 0,
                  uint32_t flag = 0) {
  EngineCommand c;
  c.timeMs = time;
  c.type = type;
  c.channel = channel;
  c.path = ov::String::FromUtf8Lossy(path);
  c.param1 = p1;
  c.flag = flag;
  return c;
}

using ovtest::EngineWith;

ExportSettings Wav(uint32_t channels = 2, uint32_t fps = 10, uint32_t w = 176, uint32_t h = 144) {
  return ExportSettings{96000, 22050, 16, channels, 0, engine::kCodecNone, engine::kAudioCodecWma, 128000, fps, h, w};
}

std::vector<uint8_t> Pcm(const std::string& wav) {
  media::WavFile f(ov::String::FromUtf8Lossy(wav), ov::kGenericRead, ov::CreateMode::kOpenExisting, {});
  EXPECT_EQ(f.status, 0u) << wav;
  std::vector<uint8_t> all = ovtest::ReadFileBytes(wav);
  if (f.status != 0 || f.dataOffset + f.dataSize > all.size()) return {};
  return std::vector<uint8_t>(all.begin() + f.dataOffset, all.begin() + f.dataOffset + f.dataSize);
}

class ExportJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ov::SetEnvironmentValue("OVMIX_IPC_SCOPE", "ej" + std::to_string(ov::GetCurrentProcessId()));
    dir_ = ovtest::ScratchDir();
    clip_ = ovtest::FixturePath("engine_22k_stereo.wav");
  }
  std::string Out(const char* name) const { return dir_ + "/" + name; }
  int Encode(engine::MixEngine* e, const std::string& out, const ExportSettings& s) {
    auto job = engine::CreateExportJob(e, ov::String::FromUtf8Lossy(out));
    if (!job) return -1;
    job->SetExportParams(s);
    const int result = job->Encode();
    // A finished file gets its name as the export gives it.
    ov::String why;
    if (result == 1 && ov::FileExists(job->filePath())) {
      EXPECT_TRUE(job->Publish(&why)) << why.ToUtf8Lossy();
    }
    return result;
  }
  std::string dir_, clip_;
};

TEST_F(ExportJobTest, JobByExtensionAnyCase) {
  engine::MixEngine e(nullptr, nullptr);
  struct Case {
    const char16_t* path;
    const char* kind;
  } cases[] = {{u"a.WMV", "asf"}, {u"a.3gp", "dmo"}, {u"a.Mp4", "dmo"}, {u"a.aac", "dmo"}, {u"a.amr", "dmo"},
               {u"a.wav", "wav"}, {u"a.ogg", ""},   {u".wav", ""},     {u"a.wav2", ""}};
  for (const Case& c : cases) {
    auto job = engine::CreateExportJob(&e, c.path);
    const char* kind = !job                                                 ? ""
                       : dynamic_cast<engine::AsfExportJob*>(job.get())     ? "asf"
                       : dynamic_cast<engine::DmoExportJob*>(job.get())     ? "dmo"
                       : dynamic_cast<engine::WavExportJob*>(job.get())     ? "wav"
                                                                            : "?";
    EXPECT_STREQ(kind, c.kind) << ov::String(c.path).ToUtf8Lossy();
  }
}

// One clip switched on and off: the file holds silence, then the clip's
// start to the sample, then silence. Each command takes effect at its own
// sample, round(time x rate / 1000), also inside a frame (1003 ms at 15
// frames/s), and the file ends at the mix's last command to the sample. A
// mono file keeps the left samples with their lowest bit cleared.
TEST_F(ExportJobTest, WavHoldsTheClipWhileOnInStereoAndMono) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  const std::vector<uint8_t> clip = Pcm(clip_);
  ASSERT_GE(clip.size(), 88200u);
  struct Case {
    uint32_t fps, on_ms, off_ms, end_ms;
    size_t on, off, end;  // samples
  } cases[] = {{10, 300, 1300, 1500, 6615, 28665, 33075}, {15, 1003, 2011, 2600, 22116, 44343, 57330}};
  for (const Case& t : cases) {
    for (uint32_t channels : {2u, 1u}) {
      SCOPED_TRACE(testing::Message() << t.fps << " fps, " << channels << " channels");
      auto e = EngineWith({Cmd(0, engine::CMD_MASTER_VOLUME, 0, "", 65535), Cmd(t.on_ms, engine::CMD_LOAD, 0, clip_),
                           Cmd(t.on_ms, engine::CMD_PLAY, 0), Cmd(t.off_ms, engine::CMD_STOP, 0),
                           Cmd(t.end_ms, engine::CMD_MASTER_VOLUME, 0, "", 65535)});
      const std::string out = Out("clip.wav");
      ASSERT_EQ(Encode(e.get(), out, Wav(channels, t.fps)), 1);
      media::WavFile f(ov::String::FromUtf8Lossy(out), ov::kGenericRead, ov::CreateMode::kOpenExisting, {});
      EXPECT_EQ(f.format.channels, channels);
      EXPECT_EQ(f.format.samplesPerSecond, 22050u);
      EXPECT_EQ(f.format.bitsPerSample, 16);
      EXPECT_EQ(f.format.blockAlign, 2 * channels);
      // The format chunk as stored: rate at 24, byte rate at 28 (rate x
      // channels x 2 bytes), block align at 32.
      const std::vector<uint8_t> file = ovtest::ReadFileBytes(out);
      ASSERT_GE(file.size(), 44u);
      auto word = [&](size_t at) {
        return uint32_t(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
      };
      EXPECT_EQ(word(24), 22050u);
      EXPECT_EQ(word(28), 22050u * channels * 2);
      EXPECT_EQ(file[32] | file[33] << 8, int(2 * channels));
      const std::vector<uint8_t> pcm = Pcm(out);
      const size_t frame = 2 * channels;
      ASSERT_EQ(pcm.size(), t.end * frame);
      const size_t on = t.on * frame, off = t.off * frame;
      for (size_t i = 0; i < pcm.size(); ++i) {
        if (i >= on && i < off) continue;
        ASSERT_EQ(pcm[i], 0) << "byte " << i;
      }
      for (size_t s = 0; s < (off - on) / frame; ++s) {
        for (size_t c = 0; c < channels; ++c) {
          int16_t want = 0, got = 0;
          std::memcpy(&want, &clip[4 * s + 2 * c], 2);
          std::memcpy(&got, &pcm[on + frame * s + 2 * c], 2);
          if (channels == 1) want = int16_t(want & ~1);
          ASSERT_EQ(got, want) << "sample " << s << " channel " << c;
        }
      }
    }
  }
}

// The frame grid: frame k starts at round(k x 1000 / fps) ms and carries the
// samples from round(k x rate / fps) to round((k + 1) x rate / fps), so a
// 20 s mix is exactly fps x 20 frames and 20 s of sound, at rates and frame
// rates that do not divide each other.
TEST_F(ExportJobTest, FramesLieOnTheGridAndCarryTheirExactSound) {
  struct Case {
    uint32_t rate, fps;
  } cases[] = {{22050, 15}, {8000, 15}, {44100, 7}, {48000, 25}, {11025, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.fps << " fps");
    auto e = EngineWith({Cmd(0, engine::CMD_NOP, 0), Cmd(20000, engine::CMD_NOP, 0)});
    ovtest::PulledDmoJob job(e.get(), ov::String::FromUtf8Lossy(Out("grid.3gp")));
    ExportSettings s = Wav(2, c.fps);
    s.sampleRate = c.rate;
    job.SetExportParams(s);
    ASSERT_TRUE(job.Start());
    uint64_t frames = 0, samples = 0;
    for (;;) {
      uint8_t* audio = nullptr;
      uint32_t bytes = 0, time = 0;
      if (job.RenderNextFrame(nullptr, &audio, &bytes, &time) == 0) break;
      ::operator delete(audio);
      const uint64_t k = frames++;
      ASSERT_EQ(time, (2 * k * 1000 + c.fps) / (2 * c.fps)) << "frame " << k;
      const uint64_t first = (2 * k * c.rate + c.fps) / (2 * c.fps), next = (2 * (k + 1) * c.rate + c.fps) / (2 * c.fps);
      ASSERT_EQ(bytes, 4 * (next - first)) << "frame " << k;
      samples += bytes / 4;
    }
    EXPECT_EQ(frames, 20u * c.fps);
    EXPECT_EQ(samples, 20u * c.rate);
  }
}

// A video's pictures linked to its sound channel (the mixer's own way of
// playing a video with sound) show, frame by frame, the very frames that the
// same clip loaded on a picture channel of its own shows: the linked picture
// follows the sound mixed up to the frame's start, never a frame ahead. A
// clip started between two frames shows from the next frame on, both ways.
// The clips are ffmpeg's moving test picture, a new picture every frame.
TEST_F(ExportJobTest, LinkedPictureShowsTheFramesOfASeparateLoad) {
  constexpr uint32_t kW = 176, kH = 144, kMixMs = 2500;
  // Every frame of a render of `list`, as composed.
  const auto render = [this](const std::vector<EngineCommand>& list, uint32_t fps, uint32_t rate) {
    auto e = EngineWith(list);
    ovtest::PulledDmoJob job(e.get(), ov::String::FromUtf8Lossy(Out("linked.mp4")));
    ExportSettings s = Wav(2, fps, kW, kH);
    s.videoCodec = engine::kVideoCodecMpeg4;
    s.sampleRate = rate;
    job.SetExportParams(s);
    std::vector<std::vector<uint8_t>> frames;
    if (!job.Start()) return frames;
    std::vector<uint8_t> frame(kW * kH * 2);
    job.PullFrames(frame, [&] {
      frames.push_back(frame);
      return true;
    });
    return frames;
  };
  const char* clips[] = {"engine_mpeg4_aac44_25.mp4", "engine_h264_aac48_30.mp4"};
  for (const char* name : clips) {
    const std::string clip = ovtest::FixturePath(name);
    if (ovtest::LeaveOutRow(clip)) continue;
    for (uint32_t start : {0u, 50u}) {
      const std::vector<EngineCommand> separate = {
          Cmd(start, engine::CMD_LOAD, 0, clip), Cmd(start, engine::CMD_LOAD, 16, clip, -1),
          Cmd(start, engine::CMD_PLAY, 0),       Cmd(start, engine::CMD_PLAY, 16),
          Cmd(kMixMs, engine::CMD_STOP, 0),      Cmd(kMixMs, engine::CMD_STOP, 16)};
      const std::vector<EngineCommand> linked = {Cmd(start, engine::CMD_LOAD, 0, clip),
                                                 Cmd(start, engine::CMD_LOAD, 16, clip, 0),
                                                 Cmd(start, engine::CMD_PLAY, 16), Cmd(kMixMs, engine::CMD_STOP, 16)};
      for (uint32_t fps : {10u, 15u, 25u}) {
        for (uint32_t rate : {8000u, 22050u, 44100u, 48000u}) {
          SCOPED_TRACE(testing::Message() << name << " from " << start << " ms, " << fps << " fps, " << rate << " Hz");
          const auto want = render(separate, fps, rate), got = render(linked, fps, rate);
          ASSERT_EQ(got.size(), want.size());
          ASSERT_GE(want.size(), size_t(fps) * 2);
          // The pictures move: each frame differs from the one before.
          for (size_t k = 2; k < want.size(); ++k) ASSERT_NE(want[k], want[k - 1]) << "frame " << k;
          // A clip started after frame 0's time is not in frame 0.
          const bool clipInFirst = std::any_of(want[0].begin(), want[0].end(), [](uint8_t b) { return b != 0; });
          EXPECT_EQ(clipInFirst, start == 0);
          for (size_t k = 0; k < want.size(); ++k) ASSERT_EQ(got[k], want[k]) << "frame " << k;
        }
      }
    }
  }
}

// What a render of a mix gives, frame by frame as the export cuts it: the
// sound's left channel at `rate` Hz and, for each 64x48 frame at 25 fps,
// whether it is white (a flash).
struct Rendered {
  std::vector<int16_t> left;
  std::vector<bool> white;
};

Rendered RenderRateMix(const std::vector<EngineCommand>& list, const std::string& out, uint32_t rate) {
  auto e = EngineWith(list);
  ovtest::PulledDmoJob job(e.get(), ov::String::FromUtf8Lossy(out));
  ExportSettings s{96000, rate, 16, 2, 0, engine::kVideoCodecMpeg4, engine::kAudioCodecAac, 128000, 25, 48, 64};
  job.SetExportParams(s);
  Rendered r;
  if (!job.Start()) return r;
  std::vector<uint8_t> frame(64 * 48 * 2);
  for (;;) {
    uint8_t* video = frame.data();
    uint8_t* audio = nullptr;
    uint32_t bytes = 0, time = 0;
    if (job.RenderNextFrame(&video, &audio, &bytes, &time) == 0) break;
    for (uint32_t i = 0; i + 3 < bytes; i += 4) r.left.push_back(int16_t(audio[i] | audio[i + 1] << 8));
    ::operator delete(audio);
    const uint16_t centre = uint16_t(frame[(24 * 64 + 32) * 2] | frame[(24 * 64 + 32) * 2 + 1] << 8);
    r.white.push_back((centre >> 5 & 63) > 32);
  }
  return r;
}

// A steady 300 Hz tone at 0.1 of full scale with a 1 kHz beep at 0.5 in its
// place over the first 200 ms of each whole second, mono, `seconds` long.
std::vector<int32_t> BeepClip(uint32_t hz, uint32_t seconds) {
  std::vector<int32_t> s(size_t(hz) * seconds);
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / hz;
    const bool beep = t - std::floor(t) < 0.2;
    s[i] = int32_t(std::lround(32767 * (beep ? 0.5 * std::sin(2 * M_PI * 1000 * t) : 0.1 * std::sin(2 * M_PI * 300 * t))));
  }
  return s;
}

// The beeps' onsets in seconds: the first sample over 0.3 of full scale
// (the tone never reaches it) after 300 ms without one.
template <typename T>
std::vector<double> BeepOnsets(const std::vector<T>& s, uint32_t hz) {
  std::vector<double> out;
  size_t last = 0;
  bool any = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (std::abs(double(s[i])) < 0.3 * 32767) continue;
    if (!any || i - last > size_t(hz) * 3 / 10) out.push_back(double(i) / hz);
    any = true;
    last = i;
  }
  return out;
}

// Where the clip's events land in the mix: each beep onset of the render
// and the first white frame of each flash, mapped back to clip time by
// `clip_of` (mix seconds to clip seconds), must meet clip second k's own
// event once, for every k from 0 up to `last`: the beep within 1 ms of the
// mix, the flash on the first mix frame at or after its due time (or on a
// mix frame up to 1 ms before it). An event at `resumed_s`,
// a sound or picture going on after a pause in the middle of its beep or
// flash, is no new event.
template <typename ClipOf, typename MixOf>
void ExpectEventsOnTime(const Rendered& r, uint32_t rate, const std::vector<double>& clipOnsets, ClipOf clip_of,
                        MixOf mix_of, uint32_t last, double resumed_s, bool picture) {
  std::vector<int> beeps(last + 1, 0), flashes(last + 1, 0);
  for (double o : BeepOnsets(r.left, rate)) {
    if (std::abs(o - resumed_s) < 0.002) continue;
    const double c = clip_of(o);
    const auto k = size_t(std::lround(c));
    if (k > last) continue;
    ++beeps[k];
    EXPECT_NEAR(o * 1000, mix_of(clipOnsets[k]) * 1000, 1.0) << "beep " << k << " at " << o << " s";
  }
  for (size_t j = 1; picture && j < r.white.size(); ++j) {
    if (!r.white[j] || r.white[j - 1]) continue;
    const double at = double(j) / 25;
    if (std::abs(at - resumed_s) < 0.041) continue;
    const auto k = size_t(std::lround(clip_of(at)));
    if (k > last) continue;
    ++flashes[k];
    const double due = mix_of(double(k));
    // The first mix frame at or after the flash's time, or the one before
    // where that lies within 1 ms of it (the picture follows its sound's
    // position to the millisecond of the clip).
    const auto want = size_t(std::ceil(due * 25 - 1e-9));
    const bool early = j + 1 == want && due - double(j) / 25 <= 0.001;
    EXPECT_TRUE(j == want || early) << "flash " << k << " due at " << due << " s on mix frame " << j << ", not "
                                    << want;
  }
  if (picture && !r.white.empty() && r.white[0]) ++flashes[0];
  for (uint32_t k = 0; k <= last; ++k) {
    if (std::abs(mix_of(double(k)) - resumed_s) < 0.2) continue;  // a beep cut by the pause
    EXPECT_EQ(beeps[k], 1) << "beep " << k;
    if (picture) {
      EXPECT_EQ(flashes[k], 1) << "flash " << k;
    }
  }
}

// The tempo slider's rate, a resampling rate (the pitch moves with it), on
// 11.025 and 22.05 kHz sounds at 0.51, 0.77 and 1.33, where a rate in whole
// hertz is off: alone, and linked with a picture whose flashes go with the
// beeps. Rendered as the export renders, for 3 minutes: every beep within
// 1 ms of its time in the clip / rate, every flash on its due mix frame,
// none lost, none twice.
class SlidersRate : public ExportJobTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(SlidersRate, KeepsBeepsAndFlashesOnTime) {
  const std::string movie = ovtest::FixturePath("engine_flash_64x48_250s.mp4");
  OV_SKIP_WITHOUT_FIXTURE(movie);
  constexpr uint32_t kMixMs = 180000, kOutRate = 22050;
  const uint32_t hz = GetParam();
  const std::vector<int32_t> clip = BeepClip(hz, 242);
  const std::string wav = Out(("beeps" + std::to_string(hz) + ".wav").c_str());
  ovtest::WritePcmWav(wav, clip, 1, hz, 16);
  const std::vector<double> onsets = BeepOnsets(clip, hz);
  ASSERT_EQ(onsets.size(), 242u);
  for (const int32_t rate : {510, 770, 1330}) {
    for (const bool linked : {false, true}) {
      SCOPED_TRACE(testing::Message() << "rate " << rate << (linked ? ", linked" : ", alone"));
      std::vector<EngineCommand> list = {Cmd(0, engine::CMD_LOAD, 0, wav)};
      if (linked) list.push_back(Cmd(0, engine::CMD_LOAD, 16, movie, 0));
      list.push_back(Cmd(0, engine::CMD_SET_RATE, 0, "", rate));
      if (linked) list.push_back(Cmd(0, engine::CMD_SET_RATE, 16, "", rate));
      list.push_back(Cmd(0, engine::CMD_PLAY, linked ? 16 : 0));
      list.push_back(Cmd(kMixMs, engine::CMD_STOP, linked ? 16 : 0));
      const Rendered r = RenderRateMix(list, Out("rate.mp4"), kOutRate);
      ASSERT_EQ(r.left.size(), size_t(kMixMs) * kOutRate / 1000);
      const double speed = rate / 1000.0;
      const auto last = uint32_t((kMixMs / 1000.0 - 0.3) * speed);
      ExpectEventsOnTime(
          r, kOutRate, onsets, [&](double mix) { return mix * speed; }, [&](double c) { return c / speed; }, last,
          -1, linked);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sounds, SlidersRate, ::testing::Values(11025u, 22050u),
                         [](const testing::TestParamInfo<uint32_t>& i) { return "hz_" + std::to_string(i.param); });

// A linked movie paused for 10 s and played again goes on where it paused:
// no sound plays twice (paused 20 ms into a beep, a sound sought back to
// its frame's start would sound the beep's onset again), and every beep and
// flash after the pause comes the pause's length after its time, at rate 1
// and at the slider's 1.25.
TEST_F(ExportJobTest, ALinkedMoviePausedAndResumedRepeatsNothingAndKeepsItsTime) {
  const std::string movie = ovtest::FixturePath("engine_flash_64x48_250s.mp4");
  OV_SKIP_WITHOUT_FIXTURE(movie);
  constexpr uint32_t kHz = 22050, kOutRate = 22050, kPauseMs = 10000;
  const std::vector<int32_t> clip = BeepClip(kHz, 20);
  const std::string wav = Out("pause.wav");
  ovtest::WritePcmWav(wav, clip, 1, kHz, 16);
  const std::vector<double> onsets = BeepOnsets(clip, kHz);
  for (const int32_t rate : {1000, 1250}) {
    SCOPED_TRACE(testing::Message() << "rate " << rate);
    const double speed = rate / 1000.0;
    const auto pauseMs = uint32_t(std::lround(5020 / speed)), resumeMs = pauseMs + kPauseMs;
    const uint32_t endMs = (resumeMs + 6000) / 40 * 40;  // on a mix frame
    std::vector<EngineCommand> list = {Cmd(0, engine::CMD_LOAD, 0, wav), Cmd(0, engine::CMD_LOAD, 16, movie, 0)};
    if (rate != 1000) {
      list.push_back(Cmd(0, engine::CMD_SET_RATE, 0, "", rate));
      list.push_back(Cmd(0, engine::CMD_SET_RATE, 16, "", rate));
    }
    list.push_back(Cmd(0, engine::CMD_PLAY, 16));
    list.push_back(Cmd(pauseMs, engine::CMD_PAUSE, 16));
    list.push_back(Cmd(resumeMs, engine::CMD_PLAY, 16));
    list.push_back(Cmd(endMs, engine::CMD_STOP, 16));
    const Rendered r = RenderRateMix(list, Out("pause.mp4"), kOutRate);
    ASSERT_EQ(r.left.size(), size_t(endMs) * kOutRate / 1000);
    const double pause = pauseMs / 1000.0, gap = kPauseMs / 1000.0;
    const auto last = uint32_t((endMs / 1000.0 - gap - 0.3) * speed);
    ExpectEventsOnTime(
        r, kOutRate, onsets, [&](double mix) { return (mix < pause ? mix : mix - gap) * speed; },
        [&](double c) { return c / speed < pause ? c / speed : c / speed + gap; }, last, resumeMs / 1000.0, true);
  }
}

// An echo switched off live stays off in the render: the flag comes with
// the stored record.
TEST_F(ExportJobTest, EffectSwitchedOffStaysOff) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  const std::vector<uint8_t> clip = Pcm(clip_);
  auto e = EngineWith({Cmd(0, engine::CMD_LOAD, 0, clip_), Cmd(0, engine::CMD_PLAY, 0),
                       Cmd(0, engine::CMD_ECHO, 0, "", 200), Cmd(0, engine::CMD_ECHO, 0, "", 200, 1),
                       Cmd(1000, engine::CMD_STOP, 0)});
  const std::string out = Out("echo.wav");
  ASSERT_EQ(Encode(e.get(), out, Wav()), 1);
  const std::vector<uint8_t> pcm = Pcm(out);
  ASSERT_EQ(pcm.size(), 88200u);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), clip.begin()));
}

// Only an unknown code or a clip that cannot be opened fails the render; an
// effect on an empty channel, or a picture command with no picture asked, does
// nothing. A failed render leaves no file and sets the failure event.
TEST_F(ExportJobTest, WhatFailsARender) {
  struct Case {
    const char* name;
    EngineCommand command;
    ExportSettings settings;
    int result;
  } cases[] = {
      {"unknown code", Cmd(0, 77, 0), Wav(), 0},
      {"missing clip", Cmd(0, engine::CMD_LOAD, 0, dir_ + "/none.wav"), Wav(), 0},
      {"missing picture", Cmd(0, engine::CMD_LOAD, 16, dir_ + "/none.png"), Wav(), 0},
      {"echo on an empty channel", Cmd(0, engine::CMD_ECHO, 3, "", 100), Wav(), 1},
      {"volume on an empty channel", Cmd(0, engine::CMD_VOLUME, 5, "", 100), Wav(), 1},
      {"picture command without a picture", Cmd(0, engine::CMD_LOAD, 16, dir_ + "/none.png"), Wav(2, 0), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ov::Event failed;
    ASSERT_TRUE(failed.Create(true, false, engine::EncodingEventName(engine::kEncodingFailedEvent)));
    failed.Reset();
    auto e = EngineWith({c.command, Cmd(500, engine::CMD_NOP, 0)});
    const std::string out = Out("fails.wav");
    EXPECT_EQ(Encode(e.get(), out, c.settings), c.result);
    EXPECT_EQ(ov::FileExists(ov::String::FromUtf8Lossy(out)), c.result == 1);
    EXPECT_EQ(failed.Wait(0) == ov::kWaitObject0, c.result == 0);
  }
}

// A video the decoders refuse at set-up fails the render when its load is
// applied, with the source's reason after the clip's name, and leaves no
// file; a render of its sound alone goes on (no picture asked). The same
// MPEG-4 clip with its layer announcing no B-VOPs loads, stops at its first
// B-VOP, and the render succeeds with a note saying why.
TEST_F(ExportJobTest, VideoTheDecodersRefuseFailsTheRenderWithItsReason) {
  const auto mix = [](const std::string& clip) {
    return EngineWith({Cmd(0, engine::CMD_LOAD, 0, clip), Cmd(0, engine::CMD_LOAD, 16, clip, 0),
                       Cmd(0, engine::CMD_PLAY, 16), Cmd(1000, engine::CMD_STOP, 16), Cmd(1000, engine::CMD_STOP, 0)});
  };
  const std::string out = Out("refused.wav");
  for (const ovtest::RefusedClip& c : ovtest::kRefusedClips) {
    SCOPED_TRACE(c.fixture);
    const std::string clip = ovtest::FixturePath(c.fixture);
    if (ovtest::LeaveOutRow(clip)) continue;
    auto e = mix(clip);
    for (const uint32_t fps : {10u, 0u}) {
      auto job = engine::CreateExportJob(e.get(), ov::String::FromUtf8Lossy(out));
      ASSERT_TRUE(job);
      job->SetExportParams(Wav(2, fps));
      EXPECT_EQ(job->Encode(), fps ? 0 : 1);
      // The job writes under its temporary name; the export renames it.
      EXPECT_EQ(ov::FileExists(job->filePath()), fps == 0);
      ov::DeleteFile(job->filePath());
      EXPECT_EQ(job->failureReason().ToUtf8Lossy(),
                fps ? "a clip of the mix cannot be read: " + clip + ": " + c.problem : "");
      EXPECT_TRUE(job->notes().empty());
    }
  }
  const std::string clip = ovtest::FixturePath("engine_mpeg4_bframes.mp4");
  std::vector<uint8_t> bytes = ovtest::ReadFileBytes(clip);
  ASSERT_GE(mpeg4test::AnnounceNoBVops(bytes), 1);
  const std::string unannounced = Out("unannounced.mp4");
  ASSERT_TRUE(ov::WriteWholeFile(ov::String::FromUtf8Lossy(unannounced), bytes.data(), bytes.size()));
  auto e = mix(unannounced);
  ovtest::PulledDmoJob job(e.get(), ov::String::FromUtf8Lossy(Out("unannounced-out.mp4")));
  ExportSettings settings = Wav(2, 25);
  settings.videoCodec = engine::kVideoCodecMpeg4;
  job.SetExportParams(settings);
  ASSERT_TRUE(job.Start());
  std::vector<uint8_t> frame(176 * 144 * 2);
  size_t frames = 0;
  job.PullFrames(frame, [&] { return ++frames < 1000; });
  EXPECT_EQ(frames, 25u);
  EXPECT_FALSE(job.failed());
  std::string said;
  for (const ov::String& n : job.notes()) said += n.ToUtf8Lossy() + "\n";
  ASSERT_EQ(job.notes().size(), 1u) << said;
  const std::string note = job.notes()[0].ToUtf8Lossy();
  const std::string head = unannounced + ": MPEG-4 with B-frames (Advanced Simple Profile) cannot be played: the clip stops at 0.";
  EXPECT_EQ(note.substr(0, head.size()), head);
}

// A command every millisecond cuts the frame into steps of 11 or 12 samples
// (11025 Hz): the steps must fill the frame's block exactly, never past it
// (ASan watches).
TEST_F(ExportJobTest, CommandEveryMillisecondFitsTheBlock) {
  std::vector<EngineCommand> list;
  for (uint32_t t = 0; t < 250; ++t) list.push_back(Cmd(t, engine::CMD_MASTER_VOLUME, 0, "", 65535));
  auto e = EngineWith(list);
  ExportSettings s = Wav();
  s.sampleRate = 11025;
  s.bitsPerSample = 8;
  ASSERT_EQ(Encode(e.get(), Out("ms.wav"), s), 1);
  // Two whole frames (the third, holding the last command, ends the mix),
  // 200 ms of 11025 Hz 8-bit stereo, silent at 0x80.
  const std::vector<uint8_t> pcm = Pcm(Out("ms.wav"));
  EXPECT_EQ(pcm.size(), 2205u * 2u);
  EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](uint8_t b) { return b == 0x80; }));
}

// The picture branch composes the frame at its start into the caller's
// buffer, as the video mixer itself composes it; a missing buffer fails.
TEST_F(ExportJobTest, FrameComposesIntoTheCallersBuffer) {
  const std::string picture = ovtest::FixturePath("gfx_gray.jpg");
  OV_SKIP_WITHOUT_FIXTURE(picture);
  const std::vector<EngineCommand> list = {Cmd(0, engine::CMD_LOAD, 16, picture), Cmd(0, engine::CMD_PLAY, 16),
                                           Cmd(300, engine::CMD_STOP, 16)};
  ExportSettings s = Wav(2, 10, 32, 24);
  s.videoCodec = engine::kVideoCodecMpeg4;

  engine::VideoMixer reference(32, 24, 10, 0);
  for (const EngineCommand& c : list) {
    if (c.timeMs == 0) {
      ASSERT_EQ(reference.ApplyAction(c, 0), 1);
    }
  }
  reference.ComposeFrame(0);
  const engine::Picture565 want = reference.frame();
  ASSERT_TRUE(std::any_of(want.bits, want.bits + 32 * 24, [](uint16_t p) { return p != 0; }));

  auto e = EngineWith(list);
  ovtest::PulledDmoJob job(e.get(), ov::String::FromUtf8Lossy(Out("pic.mp4")));
  job.SetExportParams(s);
  ASSERT_TRUE(job.Start());
  std::vector<uint8_t> frame(32 * 24 * 2, 0xAA);
  uint8_t* video = frame.data();
  uint8_t* audio = nullptr;
  uint32_t bytes = 0, time = 99;
  ASSERT_EQ(job.RenderNextFrame(&video, &audio, &bytes, &time), 1);
  EXPECT_EQ(time, 0u);
  EXPECT_EQ(bytes, 8820u);
  ::operator delete(audio);
  EXPECT_EQ(std::memcmp(frame.data(), want.bits, frame.size()), 0);

  uint8_t* none = nullptr;
  EXPECT_EQ(job.RenderNextFrame(&none, &audio, &bytes, &time), 0);
  EXPECT_TRUE(job.failed());
  EXPECT_EQ(audio, nullptr);
}

TEST_F(ExportJobTest, EmptyListEndsAtTheFirstFrame) {
  auto e = EngineWith({});
  ovtest::PulledDmoJob job(e.get(), ov::String::FromUtf8Lossy(Out("empty.3gp")));
  job.SetExportParams(Wav());
  ASSERT_TRUE(job.Start());
  uint8_t* audio = nullptr;
  uint32_t bytes = 7, time = 0;
  EXPECT_EQ(job.RenderNextFrame(nullptr, &audio, &bytes, &time), 0);
  EXPECT_EQ(audio, nullptr);
  EXPECT_EQ(bytes, 0u);
}

TEST_F(ExportJobTest, QueueSendsAChangedPercentOnceAndReadsNothingAsKindZero) {
  engine::RenderQueue reader(true, ovtest::TestRenderQueue());
  engine::RenderQueue writer(false, ovtest::TestRenderQueue());
  ASSERT_TRUE(reader.IsOpen() && writer.IsOpen());
  EXPECT_EQ(reader.Receive(0).kind, engine::kRenderNothing);
  writer.SendProgress(5);
  writer.SendProgress(5);
  writer.SendProgress(6);
  writer.SendResult(true);
  const engine::RenderMessage a = reader.Receive(0), b = reader.Receive(0), c = reader.Receive(0);
  EXPECT_EQ(a.kind, engine::kRenderProgress);
  EXPECT_EQ(a.value, 5);
  EXPECT_EQ(b.value, 6);
  EXPECT_EQ(c.kind, engine::kRenderResult);
  EXPECT_EQ(c.value, 1);
  EXPECT_EQ(reader.Receive(0).kind, engine::kRenderNothing);
}

// Each render's queue is apart from every other; a render given none
// reports to nobody, and its writes never fail however many there are.
TEST_F(ExportJobTest, QueuesAreApartAndNoQueueTakesEverything) {
  const ov::String a = engine::RenderQueueName(1001);
  const ov::String b = engine::RenderQueueName(1002);
  EXPECT_NE(a, b);
  engine::RenderQueue reader_a(true, a), reader_b(true, b), writer_a(false, a), none;
  ASSERT_TRUE(reader_a.IsOpen() && reader_b.IsOpen() && writer_a.IsOpen());
  EXPECT_TRUE(writer_a.SendResult(true));
  EXPECT_EQ(reader_b.Receive(0).kind, engine::kRenderNothing);
  EXPECT_EQ(reader_a.Receive(0).kind, engine::kRenderResult);
  EXPECT_FALSE(none.IsOpen());
  for (uint32_t i = 0; i <= ov::kUnlimitedMessages; ++i) ASSERT_TRUE(none.SendResult(true)) << i;
  EXPECT_EQ(reader_a.Receive(0).kind, engine::kRenderNothing);
}

// Export sends rising progress, at most 100, then its result; a cancel
// (the named event, as the editing process sets it) ends a long export early,
// deletes the file and still reports success.
TEST_F(ExportJobTest, ExportReportsAndCancelDeletesTheFile) {
  engine::RenderQueue reader(true, ovtest::TestRenderQueue());
  {
    auto e = EngineWith({Cmd(0, engine::CMD_NOP, 0), Cmd(2000, engine::CMD_NOP, 0)});
    ASSERT_TRUE(e->Export(ov::String::FromUtf8Lossy(Out("short.wav")), Wav()));
    int last = -1;
    for (;;) {
      const engine::RenderMessage m = reader.Receive(0);
      ASSERT_NE(m.kind, engine::kRenderNothing);
      if (m.kind == engine::kRenderResult) {
        EXPECT_EQ(m.value, 1);
        break;
      }
      EXPECT_GT(int(m.value), last);
      EXPECT_LE(m.value, 100);
      last = m.value;
    }
    EXPECT_EQ(last, 100);
  }
  // The longest mix, six hours: only a cancel ends it within the test's time.
  auto e = EngineWith({Cmd(0, engine::CMD_NOP, 0), Cmd(engine::ActionProcessor::kMaxMixMs, engine::CMD_NOP, 0)});
  const ov::String out = ov::String::FromUtf8Lossy(Out("long.wav"));
  std::thread canceller([&] {
    while (reader.Receive(ov::kInfinite).kind != engine::kRenderProgress) {
    }
    engine::MixEngine editing(nullptr, nullptr);
    editing.CancelEncoding();
  });
  EXPECT_TRUE(e->Export(out, Wav()));
  canceller.join();
  EXPECT_FALSE(ov::FileExists(out));
  engine::RenderMessage m;
  do m = reader.Receive(0);
  while (m.kind == engine::kRenderProgress);
  EXPECT_EQ(m.kind, engine::kRenderResult);
  EXPECT_EQ(m.value, 1);
}

// The WAV job's own progress stays below 100: its file is complete only
// after the close writes the pad byte and the final RIFF size. The 100
// comes from Export once the job has returned, before the result.
TEST_F(ExportJobTest, WavProgressIsBelowHundredUntilTheFileIsComplete) {
  engine::RenderQueue reader(true, ovtest::TestRenderQueue());
  auto e = EngineWith({Cmd(0, engine::CMD_NOP, 0), Cmd(1100, engine::CMD_NOP, 0)});
  ExportSettings s = Wav(1);
  s.bitsPerSample = 8;  // 2205 bytes a frame: an odd data size, and a pad byte
  const std::string out = Out("progress.wav");
  ASSERT_EQ(Encode(e.get(), out, s), 1);
  int last = -1;
  for (engine::RenderMessage m = reader.Receive(0); m.kind != engine::kRenderNothing; m = reader.Receive(0)) {
    ASSERT_EQ(m.kind, engine::kRenderProgress);
    EXPECT_LT(m.value, 100);
    last = m.value;
  }
  EXPECT_EQ(last, 99);
  ASSERT_TRUE(e->Export(ov::String::FromUtf8Lossy(out), s));
  std::vector<engine::RenderMessage> all;
  for (engine::RenderMessage m = reader.Receive(0); m.kind != engine::kRenderNothing; m = reader.Receive(0)) all.push_back(m);
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2].kind, engine::kRenderProgress);
  EXPECT_EQ(all[all.size() - 2].value, 100);
  EXPECT_EQ(all.back().kind, engine::kRenderResult);
  const std::vector<uint8_t> file = ovtest::ReadFileBytes(out);
  ASSERT_EQ(file.size(), 44u + 24255u + 1u);
  EXPECT_EQ(file[4] | file[5] << 8 | file[6] << 16, int(file.size() - 8));
}

// A queue that takes the progress but not the result: the render fails,
// its file is deleted and the result counts as lost (the render process's
// exit code 1).
TEST_F(ExportJobTest, AResultTheQueueCannotTakeFailsTheRenderWithoutItsFile) {
  engine::RenderQueue reader(true, ovtest::TestRenderQueue()), filler(false, ovtest::TestRenderQueue());
  auto e = EngineWith({Cmd(0, engine::CMD_NOP, 0), Cmd(300, engine::CMD_NOP, 0)});
  const ov::String out = ov::String::FromUtf8Lossy(Out("lost.wav"));
  ASSERT_TRUE(e->Export(out, Wav()));
  uint32_t progress = 0;
  for (engine::RenderMessage m = reader.Receive(0); m.kind != engine::kRenderNothing; m = reader.Receive(0)) {
    if (m.kind == engine::kRenderProgress) ++progress;
  }
  ASSERT_GT(progress, 0u);
  // Room for exactly that progress.
  for (uint32_t i = 0; i < ov::kUnlimitedMessages - progress; ++i) ASSERT_TRUE(filler.SendResult(true));
  EXPECT_FALSE(engine::RenderQueue::ResultLost());
  ov::String why;
  EXPECT_FALSE(e->Export(out, Wav(), &why));
  EXPECT_TRUE(engine::RenderQueue::ResultLost());
  EXPECT_FALSE(ov::FileExists(out));
  EXPECT_EQ(why.ToUtf8Lossy(), "the render of " + Out("lost.wav") + " cannot report to the render queue: the time-out elapsed");
  while (reader.Receive(0).kind != engine::kRenderNothing) {
  }
}

// A progress write the queue does not take ends the render there: one
// frame rendered, the write tried once, the file deleted.
TEST_F(ExportJobTest, AProgressWriteThatFailsStopsTheRenderAtOnce) {
  engine::RenderQueue reader(true, ovtest::TestRenderQueue()), filler(false, ovtest::TestRenderQueue());
  for (uint32_t i = 0; i < ov::kUnlimitedMessages; ++i) ASSERT_TRUE(filler.SendResult(true));
  struct Probe : engine::WavExportJob {
    using WavExportJob::WavExportJob;
    uint64_t Rendered() const { return RenderedMs(); }
  };
  auto e = EngineWith({Cmd(0, engine::CMD_NOP, 0), Cmd(300, engine::CMD_NOP, 0)});
  Probe job(e.get(), ov::String::FromUtf8Lossy(Out("stuck.wav")));
  job.SetExportParams(Wav());
  EXPECT_EQ(job.Encode(), 0);
  EXPECT_EQ(job.Rendered(), 100u);  // each frame sends a new percent: one frame, one write
  EXPECT_EQ(job.failureReason().ToUtf8Lossy(),
            "the render of " + Out("stuck.wav") + " cannot report to the render queue: the time-out elapsed");
  EXPECT_FALSE(ov::FileExists(ov::String::FromUtf8Lossy(Out("stuck.wav"))));
  while (reader.Receive(0).kind != engine::kRenderNothing) {
  }
}

// The pad byte of an odd length refused at the file-size limit fails the
// WAV render as a refused block does: its file is deleted, the older file
// of the name stays whole, and the reason names the limit.
TEST_F(ExportJobTest, APadByteTheFileSizeLimitRefusesFailsTheRender) {
  auto e = EngineWith({Cmd(0, engine::CMD_NOP, 0), Cmd(1100, engine::CMD_NOP, 0)});
  ExportSettings s = Wav(1);
  s.bitsPerSample = 8;
  const std::string out = Out("pad.wav");
  ASSERT_EQ(Encode(e.get(), out, s), 1);
  const size_t whole = ovtest::ReadFileBytes(out).size();
  ASSERT_EQ(Pcm(out).size() % 2, 1u);  // the last byte is the pad
  auto job = engine::CreateExportJob(e.get(), ov::String::FromUtf8Lossy(out));
  job->SetExportParams(s);
  {
    ovtest::ScopedFileSizeLimit limit(whole - 1);
    ASSERT_TRUE(limit.ok());
    EXPECT_EQ(job->Encode(), 0);
  }
  EXPECT_EQ(job->failureReason().ToUtf8Lossy(), "writing " + out + " failed: the file-size limit is reached");
  EXPECT_FALSE(ov::FileExists(job->filePath()));
  EXPECT_EQ(ovtest::ReadFileBytes(out).size(), whole);
}

// Whether a job renders an output with a set of settings: WAV takes any; the
// graph jobs refuse codecs their graph has no encoder for, since the source
// sends the sound frame by frame, a frame rate, a height or a width of 0,
// and what the video encoder object would refuse at creation (each beside
// the nearest setting it takes), saying which.
TEST(ExportJobRenders, EachJobTakesWhatItsGraphCanEncodeAndPace) {
  const ExportSettings mp4{96000, 22050, 16, 2, 0, engine::kVideoCodecMpeg4, engine::kAudioCodecAac, 128000, 15, 144, 176};
  const ExportSettings wmv{96000, 22050, 16, 2, 0, engine::kVideoCodecWmv, engine::kAudioCodecWma, 100, 15, 144, 176};
  const ExportSettings h263{12200, 8000, 16, 1, 0, engine::kVideoCodecH263, engine::kAudioCodecAmr, 128000, 15, 144, 176};
  auto with = [](ExportSettings s, uint32_t fps, uint32_t h, uint32_t w) {
    s.fps = fps;
    s.height = h;
    s.width = w;
    return s;
  };
  auto codecs = [](ExportSettings s, uint32_t video, uint32_t audio) {
    s.videoCodec = video;
    s.audioCodec = audio;
    return s;
  };
  auto rate = [](ExportSettings s, uint32_t video_bitrate) {
    s.videoBitrate = video_bitrate;
    return s;
  };
  struct Case {
    const char16_t* path;
    ExportSettings s;
    bool renders;
    const char* reason;  // part of the graph job's refusal
  } cases[] = {
      {u"a.wav", Wav(), true, ""},
      {u"a.wav", with(Wav(), 0, 0, 0), true, ""},
      {u"a.mp4", mp4, true, ""},
      {u"a.mp4", with(mp4, 0, 144, 176), false, "(they are 0, 144, 176)"},
      {u"a.mp4", with(mp4, 15, 0, 176), false, "(they are 15, 0, 176)"},
      {u"a.mp4", with(mp4, 15, 144, 0), false, "(they are 15, 144, 0)"},
      {u"a.mp4", codecs(mp4, engine::kVideoCodecMpeg4, engine::kAudioCodecWma), false, "no encoding graph takes"},
      {u"a.mp4", codecs(mp4, engine::kVideoCodecWmv, engine::kAudioCodecAac), false, "no encoding graph takes"},
      {u"a.wmv", wmv, true, ""},
      {u"a.WMV", with(wmv, 0, 144, 176), false, "(they are 0, 144, 176)"},
      {u"a.wmv", with(wmv, 15, 0, 176), false, "(they are 15, 0, 176)"},
      {u"a.wmv", with(wmv, 15, 144, 0), false, "(they are 15, 144, 0)"},
      {u"a.wmv", codecs(wmv, engine::kVideoCodecMpeg4, engine::kAudioCodecAac), false, "no encoding graph takes"},
      {u"a.wmv", rate(wmv, 101), false, "a WMV quality of 101 cannot be encoded (0 to 100)"},
      {u"a.wmv", rate(codecs(wmv, engine::kVideoCodecH263, engine::kAudioCodecWma), 101), false, "WMV quality of 101"},
      {u"a.wmv", rate(with(wmv, 15, 146, 178), 0), true, ""},
      {u"a.wmv", with(wmv, 15, 144, 175), false, "a width of 175 cannot be encoded by the WMV encoder (an even number "
                                                 "of pixels)"},
      {u"a.wmv", with(wmv, 15, 145, 176), false, "a height of 145 cannot be encoded by the WMV encoder (an even number "
                                                 "of pixels)"},
      {u"a.wmv", with(wmv, 15, 146, 178), true, ""},
      {u"a.wmv", with(codecs(wmv, engine::kVideoCodecMpeg4, engine::kAudioCodecWma), 15, 144, 175), false,
       "a width of 175 cannot be encoded by the WMV encoder"},
      {u"a.wmv", with(wmv, 15, 144, 4098), false, "a width of 4098 cannot be encoded by the WMV encoder (at most 4096 "
                                                  "pixels)"},
      {u"a.wmv", with(wmv, 15, 4096, 4096), true, ""},
      {u"a.mp4", with(mp4, 15, 145, 177), false, "a width of 177 cannot be encoded by the MPEG-4 encoder (40 to 720, a "
                                                 "multiple of 4)"},
      {u"a.mp4", with(mp4, 15, 146, 176), false, "a height of 146 cannot be encoded by the MPEG-4 encoder"},
      {u"a.mp4", with(mp4, 15, 148, 180), true, ""},
      {u"a.mp4", with(mp4, 15, 40, 36), false, "a width of 36"},
      {u"a.mp4", with(mp4, 15, 40, 40), true, ""},
      {u"a.mp4", with(mp4, 15, 724, 720), false, "a height of 724"},
      {u"a.mp4", with(mp4, 31, 144, 176), false, "a frame rate of 31 a second cannot be encoded by the MPEG-4 encoder"},
      {u"a.mp4", with(mp4, 30, 144, 176), true, ""},
      {u"a.mp4", rate(mp4, 23999), false, "a video bit rate of 23999 bit/s cannot be encoded by the MPEG-4 encoder "
                                          "(24000 to 6000000)"},
      {u"a.mp4", rate(mp4, 24000), true, ""},
      {u"a.mp4", rate(mp4, 6000001), false, "a video bit rate of 6000001 bit/s"},
      {u"a.mp4", rate(mp4, 6000000), true, ""},
      {u"a.mp4", with(mp4, 30, 484, 720), false, "a picture of 720x484 at 30 a second and 128000 bit/s cannot be "
                                                 "encoded by the MPEG-4 encoder (beyond its levels)"},
      {u"a.mp4", with(mp4, 30, 480, 720), true, ""},
      {u"a.mp4", with(mp4, 25, 576, 720), true, ""},
      {u"a.3gp", with(h263, 10, 150, 200), false, "a height of 150 cannot be encoded by the H.263 encoder (96 to 720"},
      {u"a.3gp", with(h263, 10, 96, 92), false, "a width of 92"},
      {u"a.3gp", with(h263, 10, 152, 200), false, "a picture of 200x152 at 10 a second and 128000 bit/s cannot be "
                                                  "encoded by the H.263 encoder (beyond its levels)"},
      {u"a.3gp", with(h263, 10, 580, 640), false, "a picture of 640x580"},
      {u"a.3gp", with(h263, 10, 576, 640), true, ""},
      {u"a.3gp", with(h263, 10, 292, 144), false, "a picture of 144x292"},
      {u"a.3gp", with(h263, 10, 288, 144), true, ""},
      {u"a.3gp", with(h263, 10, 576, 704), false, "a picture of 704x576"},
      {u"a.3gp", with(h263, 30, 288, 352), true, ""},
      {u"a.3gp", with(h263, 10, 96, 128), true, ""},
      {u"a.3gp", rate(h263, 2048001), false, "a video bit rate of 2048001 bit/s cannot be encoded by the H.263 encoder"},
      {u"a.3gp", rate(h263, 2048000), true, ""},
      {u"a.ogg", Wav(), false, nullptr},
  };
  for (const Case& c : cases) {
    const std::string path = ov::String(c.path).ToUtf8Lossy();
    SCOPED_TRACE(testing::Message() << path << " " << c.s.videoCodec << "/" << c.s.audioCodec << " " << c.s.fps << " fps "
                                    << c.s.width << "x" << c.s.height);
    EXPECT_EQ(engine::ExportJobRenders(c.path, c.s), c.renders);
    if (!c.reason || path.ends_with(".wav")) continue;
    const bool asf = path.ends_with(".wmv") || path.ends_with(".WMV");
    const std::string why = (asf ? engine::AsfExportJob::SettingsRefused(c.s) : engine::DmoExportJob::SettingsRefused(c.s)).ToUtf8Lossy();
    if (c.renders) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    // The reason the mixer's popup gives.
    EXPECT_EQ(engine::ExportJobRefuses(c.path, c.s).ToUtf8Lossy(), why);
  }
}

}  // namespace

namespace {

// Until their graphs exist the graph jobs fail, and the result says so; the
// frame callback has no job to ask outside an export.
TEST_F(ExportJobTest, GraphJobsReportFailureAndTheCallbackNeedsAJob) {
  engine::RenderQueue reader(true, ovtest::TestRenderQueue());
  auto e = EngineWith({Cmd(0, engine::CMD_NOP, 0), Cmd(500, engine::CMD_NOP, 0)});
  for (const char* name : {"a.mp4", "a.wmv"}) {
    EXPECT_FALSE(e->Export(ov::String::FromUtf8Lossy(Out(name)), Wav()));
    const engine::RenderMessage m = reader.Receive(0);
    EXPECT_EQ(m.kind, engine::kRenderResult) << name;
    EXPECT_EQ(m.value, 0) << name;
  }
  // No job for the name: no result at all.
  EXPECT_FALSE(e->Export(ov::String::FromUtf8Lossy(Out("a.ogg")), Wav()));
  EXPECT_EQ(reader.Receive(0).kind, engine::kRenderNothing);
  unsigned char* video = nullptr;
  unsigned char* audio = nullptr;
  int bytes = 0, time = 0;
  EXPECT_EQ(engine::ExportFrameCallback(&video, &audio, &bytes, &time), 0);
  EXPECT_EQ(engine::MixEngine::RunningExportJob(), nullptr);
}

}  // namespace

namespace {

// A job whose writer writes `bytes` through the partial file's descriptor
// and says it wrote `said`.
class CountedJob : public engine::ExportJob {
 public:
  CountedJob(engine::MixEngine* e, const ov::String& out, std::string bytes, uint64_t said)
      : ExportJob(e, out), bytes_(std::move(bytes)), said_(said) {}
  int Encode() override {
    if (!Prepare()) return 0;
    ov::File file;
    uint32_t written = 0;
    EXPECT_TRUE(file.OpenDuplicate(partialDescriptor(), ov::kGenericWrite, ov::kShareRead));
    EXPECT_TRUE(file.Write(bytes_.data(), uint32_t(bytes_.size()), &written));
    SetWrittenBytes(said_);
    return 1;
  }

 private:
  std::string bytes_;
  uint64_t said_;
};

}  // namespace

// A job names its file only when the file holds exactly what its writer
// wrote: a writer whose bytes went elsewhere (the partial file short of
// them) fails the render, the partial file goes and the older file stays.
TEST_F(ExportJobTest, OnlyWhatTheWriterWroteIsNamed) {
  const ov::String out = ov::String::FromUtf8Lossy(Out("counted.wav"));
  const std::string older = "an older render", whole = "a whole render";
  auto e = EngineWith({Cmd(0, engine::CMD_NOP, 0), Cmd(500, engine::CMD_NOP, 0)});
  e->SetExportResultDelay(0);
  for (uint64_t said : {uint64_t{whole.size() + 1}, uint64_t{whole.size()}}) {
    SCOPED_TRACE(said);
    ASSERT_TRUE(ov::WriteWholeFile(out, older.data(), older.size()));
    ov::String why;
    engine::ExportOutcome outcome = engine::ExportOutcome::kRefused;
    auto job = std::make_unique<CountedJob>(e.get(), out, whole, said);
    const ov::String partial = job->filePath();
    const bool done = e->ExportWithJob(std::move(job), Wav(), &why, &outcome);
    std::vector<uint8_t> held;
    ASSERT_TRUE(ov::ReadWholeFile(out, &held));
    EXPECT_FALSE(ov::FileExists(partial));
    if (said == whole.size()) {
      EXPECT_TRUE(done) << why.ToUtf8Lossy();
      EXPECT_EQ(outcome, engine::ExportOutcome::kDone);
      EXPECT_EQ(std::string(held.begin(), held.end()), whole);
    } else {
      EXPECT_FALSE(done);
      EXPECT_EQ(outcome, engine::ExportOutcome::kFailed);
      EXPECT_EQ(why, u"cannot name the finished file " + out + u": the writer wrote 15 bytes, the file holds 14");
      EXPECT_EQ(std::string(held.begin(), held.end()), older);
    }
  }
}

namespace {

// A job that writes its partial file whole and then has this process
// stopped, as a stop signal landing after the encoding returned.
class SignalledJob : public engine::ExportJob {
 public:
  using ExportJob::ExportJob;
  int Encode() override {
    if (!Prepare()) return 0;
    const char text[] = "a whole render";
    EXPECT_TRUE(ov::WriteWholeFile(filePath(), text, sizeof text - 1));
    ::raise(SIGTERM);
    return 1;
  }
};

}  // namespace

// A stop signal that comes once the job has returned whole still stops the
// render: the partial file goes, the older file stays, and the reason says
// so. From there on the stop signals are ignored: nothing is left to take
// back.
TEST_F(ExportJobTest, AStopAfterTheEncodingEndsTakesThePartialFileBack) {
  engine::RenderQueue reader(true, ovtest::TestRenderQueue());
  const ov::String out = ov::String::FromUtf8Lossy(Out("stopped.wav"));
  const char older[] = "an older render";
  ASSERT_TRUE(ov::WriteWholeFile(out, older, sizeof older - 1));
  auto e = EngineWith({Cmd(0, engine::CMD_NOP, 0), Cmd(500, engine::CMD_NOP, 0)});
  e->SetExportResultDelay(0);
  ov::String why;
  engine::ExportOutcome outcome = engine::ExportOutcome::kDone;
  ov::String partial;
  {
    ov::StopSignals stop;
    ASSERT_TRUE(stop.IsActive());
    auto job = std::make_unique<SignalledJob>(e.get(), out);
    partial = job->filePath();
    EXPECT_FALSE(e->ExportWithJob(std::move(job), Wav(), &why, &outcome));
    EXPECT_EQ(ov::StopSignalNumber(), SIGTERM);
    // Ignored from the render's end: a second signal is not the default
    // end of the process.
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
  }
  ::signal(SIGTERM, SIG_DFL);
  EXPECT_EQ(outcome, engine::ExportOutcome::kStopped);
  EXPECT_EQ(why, u"stopped by SIGTERM; " + out + u" not written; the older file is kept");
  EXPECT_FALSE(ov::FileExists(partial));
  std::vector<uint8_t> kept;
  ASSERT_TRUE(ov::ReadWholeFile(out, &kept));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), older);
  engine::RenderMessage m;
  do m = reader.Receive(0);
  while (m.kind == engine::kRenderProgress);
  EXPECT_EQ(m.kind, engine::kRenderResult);
  EXPECT_EQ(m.value, 0);
}

// The partial name: beside the file the name leads to, with the marker, the
// process id and the extension kept whole, and the stem cut (never inside a
// character) to what the folder's name limit leaves. Process ids of four to
// seven digits put the cut at every byte of a four-byte character.
TEST_F(ExportJobTest, PartialNameFitsTheFolderAndFollowsLinks) {
  const uint32_t limit = ov::NameLengthLimit(ov::String::FromUtf8Lossy(dir_));
  std::string emoji;  // four bytes in UTF-8, a surrogate pair in UTF-16
  for (int i = 0; i < 64; ++i) emoji += "\xF0\x9F\x8E\xAC";
  for (uint32_t id : {4242u, 12345u, 123456u, 1234567u}) {
    const std::string marker = ".ovmix-partial-" + std::to_string(id), tail = marker + ".mp4";
    struct Case {
      std::string name;
      std::string partial;  // the expected partial name
    } cases[] = {
        {"movie.mp4", "movie" + tail},
        {"no-extension", "no-extension" + marker},
        {std::string(limit - 4, 'a') + ".mp4", std::string(limit - tail.size(), 'a') + tail},
        {emoji + ".mp4", emoji.substr(0, (limit - tail.size()) / 4 * 4) + tail},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.name.size()) + " bytes, id " + std::to_string(id));
      const ov::String partial = engine::PartialFilePath(ov::String::FromUtf8Lossy(Out(c.name.c_str())), id);
      std::string native;
      ASSERT_TRUE(partial.ToUtf8(&native)) << "a character cut in two";
      EXPECT_EQ(native, Out(c.partial.c_str()));
    }
  }
  // Through a link (relative, into another folder), even a dangling one.
  std::filesystem::create_directories(dir_ + "/real");
  std::filesystem::create_symlink("real/none.mp4", Out("link.mp4"));
  EXPECT_EQ(engine::PartialFilePath(ov::String::FromUtf8Lossy(Out("link.mp4")), 7).ToUtf8Lossy(),
            dir_ + "/real/none.ovmix-partial-7.mp4");
}

// The partial file's whole path fits the path limit (4095 bytes): the stem
// is cut, never inside a character, to the room the folder leaves beside
// the marker, the process id (and a count) and the extension; where not one
// character of it fits with the widest count, the output is refused. Folders that do not exist are taken at
// their word (the usual name limit), so ids of any width are tried.
TEST(PartialPath, FitsThePathLimitOrTheOutputIsRefused) {
  std::string emoji;  // 56 four-byte characters and three ASCII ones
  for (int i = 0; i < 56; ++i) emoji += "\xF0\x9F\x8E\xAC";
  const std::string stems[] = {"a", std::string(227, 'n'), emoji + "xyz"};
  // The longest prefix of whole UTF-8 characters of stem within bytes.
  auto prefix = [](const std::string& stem, size_t bytes) {
    size_t at = 0;
    while (at < stem.size()) {
      const size_t width = (stem[at] & 0x80) == 0 ? 1 : 4;
      if (at + width > bytes) break;
      at += width;
    }
    return stem.substr(0, at);
  };
  for (size_t bytes : {4076u, 4080u, 4095u}) {
    for (const std::string& stem : stems) {
      for (uint32_t id : {4242u, 1234567u, 4294967295u}) {
        const std::string name = stem + ".wav";
        // Folders of names the system takes (at most 200 bytes each).
        std::string folder = "/";
        while (folder.size() < bytes - name.size()) {
          folder += std::string(std::min<size_t>(200, bytes - name.size() - folder.size() - 1), 'd') + "/";
        }
        const std::string out = folder + name;
        ASSERT_EQ(out.size(), bytes);
        const std::string tail = ".ovmix-partial-" + std::to_string(id) + ".wav";
        SCOPED_TRACE(std::to_string(bytes) + " bytes, a stem of " + std::to_string(stem.size()) + ", id " +
                     std::to_string(id));
        // The fit is checked for the widest count a render may add after the
        // id, where the first name is in use.
        const std::string counted_tail = ".ovmix-partial-" + std::to_string(id) + "-99.wav";
        const size_t name_room = std::min<size_t>(4095 - folder.size(), 255);
        const std::string kept = name_room > tail.size() ? prefix(stem, name_room - tail.size()) : std::string();
        const bool fits = name_room > counted_tail.size() && !prefix(stem, name_room - counted_tail.size()).empty();
        const std::string refused = engine::OutputRefused(ov::String::FromUtf8Lossy(out), id).ToUtf8Lossy();
        if (!fits) {
          EXPECT_EQ(refused, "cannot render to " + out + ": the path is too long for the render's partial file");
          continue;
        }
        EXPECT_EQ(refused, "");
        std::string partial;
        ASSERT_TRUE(engine::PartialFilePath(ov::String::FromUtf8Lossy(out), id).ToUtf8(&partial)) << "a character cut in two";
        EXPECT_EQ(partial, folder + kept + tail);
        EXPECT_LE(partial.size(), 4095u);
      }
    }
  }
}
