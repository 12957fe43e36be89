// The mix engine's three threads on a virtual clock: the wave-out device and
// the engine's timing advance only when the test says so.
#include "engine/mix_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_paths.h"

namespace {

using engine::EngineCommand;
using engine::MixEngine;

constexpr uint32_t kRate = 11025;

// 8 x 8 frames every 100 ms, `count` of them.
struct Frames : media::DecoderSource {
  uint32_t count, next = 0;
  explicit Frames(uint32_t n) : count(n) {}
  bool Seek(uint32_t t) override {
    next = t / 100;
    return true;
  }
  bool Rewind() override { return Seek(0); }
  bool GetFormat(media::MediaFormat* f) override {
    *f = media::MediaFormat{};
    f->width = f->height = 8;
    f->frameDurationMs = 100;
    return true;
  }
  bool ReadVideoFrame(std::unique_ptr<uint8_t[]>* b, uint32_t* bytes, uint32_t* t, uint32_t) override {
    b->reset();
    if (next >= count) return false;
    b->reset(new uint8_t[128]);
    std::fill(b->get(), b->get() + 128, uint8_t(0x10 + next));
    *bytes = 128;
    *t = next++ * 100;
    return true;
  }
  bool Open(const ov::String&, uint32_t) override { return true; }
};

struct Rig {
  engine::VirtualTiming* timing;
  std::unique_ptr<MixEngine> engine;
  std::mutex actionsMutex;
  std::vector<uint32_t> appActions;
  std::chrono::steady_clock::time_point lastActionAt;

  // `video` null: a 16 x 16 mixer at 10 fps whose clips are Frames named
  // by their frame count.
  explicit Rig(std::unique_ptr<engine::VideoMixer> video = nullptr) {
    auto t = std::make_unique<engine::VirtualTiming>();
    timing = t.get();
    if (!video) {
      video = std::make_unique<engine::VideoMixer>(16, 16, 10, 0);
      video->SetSourceOpener([](const ov::String& p, uint32_t) -> std::unique_ptr<media::DecoderSource> {
        return std::make_unique<Frames>(uint32_t(std::stoi(p.ToUtf8Lossy())));
      });
    }
    engine = std::make_unique<MixEngine>(std::make_unique<engine::AudioMixer>(16, kRate, 2), std::move(video),
                                         std::move(t));
    engine->SetDeviceFactory([] { return std::make_unique<ov::VirtualWaveOutDevice>(); });
    // The engine's tick count is the device clock, so waits measured in ticks
    // and the replay's clock times agree exactly.
    // (The engine outlives its threads: they are joined in its destructor.)
    MixEngine* raw = engine.get();
    timing->SetClock([raw] { return raw->GetPlayPosition(); });
    engine->SetActionQueue([this](uint32_t a, const ov::String&) {
      std::lock_guard<std::mutex> lock(actionsMutex);
      appActions.push_back(a);
      lastActionAt = std::chrono::steady_clock::now();
    });
  }
  ~Rig() { engine.reset(); }

  // Plays the virtual device up to `ms` of clock and moves the timing along.
  void AdvanceTo(uint32_t ms) {
    for (int spins = 0; spins < 1000000; ++spins) {
      const uint32_t now = engine->GetPlayPosition();
      timing->Poke();
      if (now >= ms) return;
      uint64_t played = 0;
      const uint64_t frames = uint64_t(ms - now) * kRate / 1000 + 1;
      const bool device = engine->WithDevice(
          [&](ov::WaveOutDevice& d) { played = static_cast<ov::VirtualWaveOutDevice&>(d).Advance(frames); });
      // No device: playback has ended (a replay reached its end), unless a
      // replay is still starting its threads.
      if (!device && !engine->IsReplaying()) return;
      if (played == 0) std::this_thread::yield();  // the feed thread is queuing its next block
    }
    ADD_FAILURE() << "clock stuck before " << ms;
  }
  // Advances the device while paused: nothing plays.
  uint64_t TryAdvance(uint32_t ms) {
    uint64_t played = 0;
    engine->WithDevice([&](ov::WaveOutDevice& d) {
      played = static_cast<ov::VirtualWaveOutDevice&>(d).Advance(uint64_t(ms) * kRate / 1000);
    });
    return played;
  }
  void Post(uint32_t type, uint32_t channel, const char* path = "", int32_t p1 = -1) {
    EngineCommand c;
    c.type = type;
    c.channel = channel;
    c.path = ov::String::FromAscii(path);
    c.param1 = p1;
    c.param4 = int32_t(engine::kWholePicture);
    engine->PostAction(c);
  }
  std::vector<uint32_t> Actions() {
    std::lock_guard<std::mutex> lock(actionsMutex);
    return appActions;
  }
};

// A poke makes the waiters look at the clock again; a sleep still lasts until
// its time has passed (else the present thread composed a frame at every poke,
// whatever the frame rate).
TEST(VirtualTiming, APokeEndsNoSleepBeforeItsTime) {
  engine::VirtualTiming timing;
  std::atomic<uint32_t> clock{0};
  // How often the sleeper has looked at the clock, each time under the
  // timing's lock: once for its target and once before it waits, then once
  // after each wake.
  std::atomic<int> reads{0};
  timing.SetClock([&] {
    ++reads;
    return clock.load();
  });
  std::atomic<bool> woke{false};
  const auto wait_for_reads = [&](int n) {
    while (reads.load() < n && !woke.load()) std::this_thread::yield();
  };
  std::thread sleeper([&] {
    timing.Sleep(100);
    woke = true;
  });
  wait_for_reads(2);  // the sleeper waits, for 100
  clock = 50;
  timing.Poke();
  // It looks at the clock again, and waits on: a second poke finds it
  // waiting (a sleeper the first poke ended never reads the clock again).
  wait_for_reads(3);
  timing.Poke();
  wait_for_reads(4);
  EXPECT_FALSE(woke);
  clock = 1000;
  timing.Poke();
  sleeper.join();
  EXPECT_TRUE(woke);
}

TEST(MixEngine, IdleStampsZeroAndDrawsBlack) {
  Rig r;
  EXPECT_TRUE(r.engine->IsAudioOnly());  // empty list
  EXPECT_EQ(r.engine->GetPlayPosition(), 0u);
  r.Post(engine::CMD_LOAD, 16, "20");
  r.Post(engine::CMD_PLAY, 16, "", 0);
  const auto list = r.engine->Actions();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].timeMs, 0u);
  EXPECT_EQ(list[1].timeMs, 0u);
  EXPECT_FALSE(r.engine->IsAudioOnly());
  EXPECT_TRUE(r.engine->IsChannelPlaying(16));
  std::vector<uint16_t> screen(32 * 32, 0xFFFF);
  engine::Picture565 dst{screen.data(), 32, 32, 32};
  r.engine->SetDisplayRect(0, 0, 16, 16);
  r.engine->DrawFrame(dst, 4, 4);
  EXPECT_EQ(screen[4 * 32 + 4], 0);
  EXPECT_EQ(screen[19 * 32 + 19], 0);
  EXPECT_EQ(screen[20 * 32 + 20], 0xFFFF);
}

TEST(MixEngine, PlayPostPauseResumeStop) {
  Rig r;
  r.engine->Play();
  EXPECT_TRUE(r.engine->IsPlaying());
  r.AdvanceTo(300);  // nothing loaded: 25 ms blocks of silence move the clock
  const uint32_t stamp = r.engine->GetPlayPosition();
  EXPECT_GE(stamp, 300u);
  r.Post(engine::CMD_LOAD, 16, "50");
  r.Post(engine::CMD_PLAY, 16, "", 0);
  EXPECT_EQ(r.engine->Actions()[1].timeMs, stamp);
  r.AdvanceTo(700);
  EXPECT_TRUE(r.engine->IsChannelPlaying(16));
  // The channel follows the clock (composed here, as the present thread does).
  r.engine->videoMixer()->ComposeFrame(r.engine->GetPlayPosition());
  EXPECT_GE(r.engine->videoMixer()->GetChannelPosition(0), 300u);
  r.engine->Pause();
  EXPECT_TRUE(r.engine->IsPaused());
  const uint32_t pausedAt = r.engine->GetPlayPosition();
  EXPECT_EQ(r.TryAdvance(200), 0u);  // a paused device plays nothing
  EXPECT_EQ(r.engine->GetPlayPosition(), pausedAt);
  r.engine->StartReplay();  // resumes a paused engine
  EXPECT_FALSE(r.engine->IsPaused());
  r.AdvanceTo(pausedAt + 200);
  r.engine->StopAllChannels();
  EXPECT_FALSE(r.engine->IsPlaying());
  EXPECT_FALSE(r.engine->IsChannelLoaded(16));
  const auto list = r.engine->Actions();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].type, engine::CMD_STOP);
  EXPECT_GE(list[2].timeMs, pausedAt + 200);
  EXPECT_EQ(r.engine->GetPlayPosition(), 0u);  // no thread, no clock
}

// A picture linked to its sound channel shows the frame of the sound the
// device is playing, not of the sound the feed has already mixed into the
// device's queue (up to three blocks ahead): composed at the clock, as the
// present thread does, the channel shows the frame of the clip time heard
// then, counted from where the clip's sound begins in what the device played.
TEST(MixEngine, LinkedPictureShowsTheFrameOfTheSoundPlayed) {
  const std::string wav = ovtest::FixturePath("engine_22k_stereo.wav");
  OV_SKIP_WITHOUT_FIXTURE(wav);
  Rig r;
  r.engine->Play();
  r.AdvanceTo(300);
  EngineCommand load;  // a sound channel's load: no picture crop, no tempo change
  load.type = engine::CMD_LOAD;
  load.path = ov::String::FromUtf8Lossy(wav);
  r.engine->PostAction(load);
  r.Post(engine::CMD_LOAD, 16, "30", 0);
  r.Post(engine::CMD_PLAY, 16, "", 0);
  for (uint32_t at = 600; at <= 1800; at += 130) {
    r.AdvanceTo(at);
    const uint32_t clock = r.engine->GetPlayPosition();
    r.engine->videoMixer()->ComposeFrame(clock);
    std::vector<uint8_t> played;
    r.engine->WithDevice([&](ov::WaveOutDevice& d) { played = static_cast<ov::VirtualWaveOutDevice&>(d).Played(); });
    size_t first = 0;
    while (first + 1 < played.size() && played[first] == 0 && played[first + 1] == 0) first += 2;
    ASSERT_LT(first + 1, played.size()) << "no sound played by " << clock << " ms";
    const double heard = clock - double(first / 4) * 1000 / kRate;
    const double shown = r.engine->videoMixer()->GetChannelPosition(0);
    SCOPED_TRACE(testing::Message() << "clock " << clock << " ms, clip heard at " << heard << " ms");
    // The 100 ms frame that holds the time heard (a millisecond either side).
    EXPECT_LE(shown, heard + 1);
    EXPECT_GT(shown + 100, heard - 1);
  }
}

// A clip flashing and beeping at each whole second (MPEG-4 25 fps + AAC),
// linked to its sound and started before the device plays, the device
// stepped one mix frame at a time: the first frame composed with each
// flash is composed within a mix frame after the beep's onset in what the
// device played. (The same on SDL's disk driver in real time is
// bench/engine_bench's LinkedFlashOnTheDiskDriver.)
TEST(MixEngine, LinkedFlashAgainstItsBeep) {
  const std::string clip = ovtest::FixturePath("engine_flash_beep_25.mp4");
  OV_SKIP_WITHOUT_FIXTURE(clip);
  constexpr uint32_t kFps = 25, kStepMs = 1000 / kFps, kW = 176, kH = 144;
  Rig r(std::make_unique<engine::VideoMixer>(int32_t(kW), int32_t(kH), kFps, 0));
  EngineCommand c;
  c.type = engine::CMD_LOAD;
  c.path = ov::String::FromUtf8Lossy(clip);
  c.param1 = -1;
  r.engine->PostAction(c);
  c.channel = 16;
  c.param1 = 0;
  c.param4 = int32_t(engine::kWholePicture);
  r.engine->PostAction(c);
  r.Post(engine::CMD_PLAY, 16, "", 0);
  r.engine->Play();
  engine::VideoMixer& video = *r.engine->videoMixer();
  std::vector<uint32_t> flashes;  // clocks of the first frames showing a flash
  bool before = false;
  for (uint32_t at = 0; at <= 3500; at += kStepMs) {
    r.AdvanceTo(at);
    const uint32_t clock = r.engine->GetPlayPosition();
    std::lock_guard<std::recursive_mutex> lock(video.mutex());
    video.ComposeFrame(clock);
    const bool flash = video.frame().Row(kH / 2)[kW / 2] > 0x8000;
    if (flash && !before) flashes.push_back(clock);
    before = flash;
  }
  std::vector<uint8_t> played;
  r.engine->WithDevice([&](ov::WaveOutDevice& d) { played = static_cast<ov::VirtualWaveOutDevice&>(d).Played(); });
  std::vector<double> beeps;  // onsets in ms of the device's time, each side
  size_t quiet = 0;
  for (size_t i = 0; i + 3 < played.size(); i += 4) {
    const auto left = int16_t(uint16_t(played[i] | played[i + 1] << 8));
    const auto right = int16_t(uint16_t(played[i + 2] | played[i + 3] << 8));
    if (std::abs(int32_t(left)) > 3000 || std::abs(int32_t(right)) > 3000) {
      ASSERT_GT(std::abs(int32_t(left)), 1000) << "the beep on one side only, at byte " << i;
      ASSERT_GT(std::abs(int32_t(right)), 1000) << "the beep on one side only, at byte " << i;
      if (quiet > kRate / 2 || beeps.empty()) beeps.push_back(double(i / 4) * 1000 / kRate);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  ASSERT_GE(beeps.size(), 4u);
  ASSERT_GE(flashes.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(testing::Message() << "second " << k << ": beep at " << beeps[k] << " ms, flash composed at "
                                    << flashes[k] << " ms");
    EXPECT_GE(flashes[k] + 1.0, beeps[k]);
    EXPECT_LE(flashes[k], beeps[k] + kStepMs + 1.0);
  }
}

// Records LOAD and PLAY at about 0 and STOP at about 500, then replays them.
void Record(Rig& r, uint32_t stopAt) {
  r.engine->Play();
  r.Post(engine::CMD_LOAD, 16, "100");
  r.Post(engine::CMD_PLAY, 16, "", 0);
  r.AdvanceTo(stopAt);
  r.Post(engine::CMD_STOP, 16);
  r.engine->Stop();
  EXPECT_EQ(r.engine->GetMixDuration(), r.engine->Actions()[2].timeMs);
}

TEST(MixEngine, ReplayAppliesCommandsAtTheirClockTimes) {
  Rig r;
  Record(r, 500);
  const uint32_t stopStamp = r.engine->Actions()[2].timeMs;
  r.engine->StartReplay();
  EXPECT_TRUE(r.engine->IsReplaying());
  r.AdvanceTo(stopStamp - 50);
  EXPECT_TRUE(r.engine->IsChannelPlaying(16));
  r.AdvanceTo(stopStamp + 50);
  r.engine->StopReplay();  // waits for the end of the list
  EXPECT_FALSE(r.engine->IsReplaying());
  EXPECT_FALSE(r.engine->IsChannelLoaded(16));
  EXPECT_EQ(r.Actions(), (std::vector<uint32_t>{engine::kActionReplayEnded}));
  EXPECT_EQ(r.engine->Actions().size(), 3u);  // replaying records nothing
}

TEST(MixEngine, PauseDuringReplayKeepsTheRemainingWait) {
  Rig r;
  Record(r, 1000);
  const uint32_t stopStamp = r.engine->Actions()[2].timeMs;
  r.engine->StartReplay();
  r.AdvanceTo(400);
  r.engine->Pause();
  EXPECT_EQ(r.TryAdvance(300), 0u);
  EXPECT_TRUE(r.engine->IsChannelLoaded(16));
  r.engine->StartReplay();
  r.AdvanceTo(stopStamp - 30);
  EXPECT_TRUE(r.engine->IsChannelLoaded(16));
  r.AdvanceTo(stopStamp + 30);
  r.engine->StopReplay();
  EXPECT_FALSE(r.engine->IsChannelLoaded(16));
}

// An empty recording ends its replay at once, and StartReplay returns with
// that end instead of waiting out its one-second guard for a first wait. The
// return is timed from the end's message, not from the call, so a slow start
// of the replay thread on a loaded machine does not count against it.
TEST(MixEngine, ReplayOfAnEmptyRecordingEndsAtOnce) {
  Rig r;
  r.engine->StartReplay();
  const auto returned = std::chrono::steady_clock::now();
  ASSERT_EQ(r.Actions(), (std::vector<uint32_t>{engine::kActionReplayEnded}));
  EXPECT_LT(returned - r.lastActionAt, std::chrono::milliseconds(500));
  r.engine->StopReplay();
  EXPECT_FALSE(r.engine->IsReplaying());
  EXPECT_EQ(r.Actions(), (std::vector<uint32_t>{engine::kActionReplayEnded}));
}

TEST(MixEngine, StopReplayDuringALongWait) {
  Rig r;
  Record(r, 3000);
  r.engine->StartReplay();
  r.AdvanceTo(200);
  EXPECT_TRUE(r.engine->IsChannelLoaded(16));
  r.engine->StopReplay();
  EXPECT_FALSE(r.engine->IsReplaying());
  EXPECT_FALSE(r.engine->IsChannelLoaded(16));  // the end still stops every channel
  EXPECT_EQ(r.Actions(), (std::vector<uint32_t>{engine::kActionReplayEnded}));
}

}  // namespace

namespace {

// Per side, the runs of a played stereo block at or below `level` longer
// than 1 ms between its first and last sound, and that span's length.
struct Heard {
  std::vector<std::string> gaps;
  double ms = 0;
};
Heard SilencesOf(const std::vector<uint8_t>& played, uint32_t rate, int level = 100) {
  Heard heard;
  const size_t frames = played.size() / 4;
  auto sample = [&](size_t f, int side) {
    return int(int16_t(uint16_t(played[4 * f + 2 * side] | played[4 * f + 2 * side + 1] << 8)));
  };
  for (int side = 0; side < 2; ++side) {
    size_t first = 0, last = frames;
    while (first < frames && std::abs(sample(first, side)) <= level) ++first;
    while (last > first && std::abs(sample(last - 1, side)) <= level) --last;
    heard.ms = std::max(heard.ms, double(last - first) * 1000 / rate);
    size_t run = 0;
    for (size_t f = first; f <= last; ++f) {
      if (f < last && std::abs(sample(f, side)) <= level) {
        ++run;
        continue;
      }
      if (run * 1000 > rate) {
        heard.gaps.push_back((side ? "right " : "left ") + std::to_string(run * 1000.0 / rate) + " ms at " +
                             std::to_string(double(f - run) * 1000 / rate) + " ms");
      }
      run = 0;
    }
  }
  return heard;
}

// The slider's rates through live playback: the feed pulls 100 ms blocks
// from the mixer and queues them on the device. A steady WAV tone and an AAC
// clip (its decoder handing out 1024-sample blocks), 2 s each, at 1.25 and
// 1.5 are played through the feed to a device stepped by the test and to
// one playing in real time, as sound hardware does on a loaded machine:
// what the device played holds no silence over 1 ms (each side) from the
// clip's first sound to its last, and lasts the clip's length over the rate.
TEST(MixEngine, LivePlaybackAtTheSlidersRatesRunsNeverDry) {
  const std::string wav = ovtest::FixturePath("engine_22k_stereo.wav"), aac = ovtest::FixturePath("aac_stereo.m4a");
  OV_SKIP_WITHOUT_FIXTURE(wav);
  OV_SKIP_WITHOUT_FIXTURE(aac);
  constexpr double kClipMs = 2000;
  for (const std::string& clip : {wav, aac}) {
    for (const int32_t rate : {1250, 1500}) {
      for (const bool realTime : {false, true}) {
        SCOPED_TRACE(testing::Message() << clip << " at rate " << rate << (realTime ? ", real time" : ", stepped"));
        Rig r;
        if (realTime) r.engine->SetDeviceFactory([] { return std::make_unique<ov::RealTimeWaveOutDevice>(0, true); });
        EngineCommand load;  // a sound channel's load: no cut, no tempo change
        load.type = engine::CMD_LOAD;
        load.path = ov::String::FromUtf8Lossy(clip);
        load.param1 = -1;
        r.engine->PostAction(load);
        r.engine->PostAction(engine::MakeCommand(engine::CMD_SET_RATE, 0, rate));
        r.engine->PostAction(engine::MakeCommand(engine::CMD_PLAY, 0));
        r.engine->Play();
        // The clip at the rate, then 300 ms of the silence after it.
        const auto end = uint32_t(kClipMs * 1000 / rate + 300);
        if (!realTime) {
          for (uint32_t at = 100; at <= end; at += 100) r.AdvanceTo(at);
        } else {
          while (r.engine->GetPlayPosition() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<uint8_t> played;
        uint64_t underrun = 0;
        r.engine->WithDevice([&](ov::WaveOutDevice& d) {
          if (!realTime) {
            played = static_cast<ov::VirtualWaveOutDevice&>(d).Played();
            return;
          }
          auto& device = static_cast<ov::RealTimeWaveOutDevice&>(d);
          played = device.Played();
          underrun = device.UnderrunFrames();
        });
        const Heard heard = SilencesOf(played, kRate);
        std::string gaps;
        for (const std::string& g : heard.gaps) gaps += g + "; ";
        EXPECT_TRUE(heard.gaps.empty()) << heard.gaps.size() << " silences: " << gaps << underrun
                                        << " frames of underrun";
        EXPECT_NEAR(heard.ms, kClipMs * 1000 / rate, 25.0);
        std::cout << clip.substr(clip.rfind('/') + 1) << " at " << rate << (realTime ? " real time" : " stepped")
                  << ": " << heard.gaps.size() << " silences over 1 ms, " << heard.ms << " ms of sound for "
                  << kClipMs * 1000 / rate << ", " << underrun << " frames of underrun\n";
      }
    }
  }
}

}  // namespace
