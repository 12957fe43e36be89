// Mix engine benchmarks:
// - SixteenVoices: sixteen channels with echo, chorus and reverb mixed at
//   22050 Hz stereo; reports how many times faster than real time.
// - Tempo125: 60 s of input played at speed 1.25 through the audio mixer
//   (compare with bench/engine-tempo-vs-sox, which runs sox beside ovtool).
// - WaveOutClock: the wave-out position against wall time over 10 s on the
//   system output (SDL's dummy driver headless), 2205-frame blocks.
// - LinkedFlashOnTheDiskDriver: the mix engine in real time on SDL's disk
//   driver: a clip flashing and beeping at each whole second (25 fps),
//   linked to its sound. offset_s1..s3: the beep's onset in the driver's
//   file minus the clock at which the first frame showing its flash was
//   composed (+: the sound is late); they depend on the machine's load.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/audio_mixer.h"
#include "engine/mix_engine.h"
#include "engine/video_mixer.h"
#include "engine/wave_out_player.h"

namespace {

std::string Fixture(const char* name) { return std::string(OVMIX_FIXTURES_DIR) + "/" + name; }

void SixteenVoices(benchmark::State& state) {
  double audioSeconds = 0;
  for (auto _ : state) {
    engine::AudioMixer m(16, 22050, 2);
    for (uint32_t ch = 0; ch < 16; ++ch) {
      engine::EngineCommand load = engine::MakeCommand(engine::CMD_LOAD, ch);
      load.path = ov::String::FromUtf8Lossy(Fixture(ch % 2 ? "engine_22k_mono.wav" : "engine_22k_sweep.wav"));
      if (!m.ApplyAction(load, 0)) {
        state.SkipWithError("fixture missing: run scripts/make-fixtures");
        return;
      }
      m.ApplyAction(engine::MakeCommand(engine::CMD_SET_LOOP, ch), 0);
      if (ch % 3 == 0) m.ApplyAction(engine::MakeCommand(engine::CMD_ECHO, ch, 500), 0);
      if (ch % 3 == 1) m.ApplyAction(engine::MakeCommand(engine::CMD_CHORUS, ch, 5, 15), 0);
      if (ch % 3 == 2) m.ApplyAction(engine::MakeCommand(engine::CMD_REVERB, ch, 100, 4, 76, 35), 0);
      m.ApplyAction(engine::MakeCommand(engine::CMD_PLAY, ch), 0);
    }
    std::vector<uint8_t> block(m.BytesForDuration(100));
    for (int i = 0; i < 100; ++i) {  // 10 s
      uint32_t got = 0;
      m.Pull(block.data(), static_cast<uint32_t>(block.size()), &got);
      benchmark::DoNotOptimize(block.data());
    }
    audioSeconds += 10;
  }
  state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(SixteenVoices)->Unit(benchmark::kMillisecond)->UseRealTime();

void Tempo125(benchmark::State& state) {
  double audioSeconds = 0;
  for (auto _ : state) {
    engine::AudioMixer m(16, 22050, 2);
    // The 10 s sweep looped six times: 60 s of input, 48 s of output.
    engine::EngineCommand load = engine::MakeCommand(engine::CMD_LOAD, 0, -1, 0, 0, 1250);
    load.path = ov::String::FromUtf8Lossy(Fixture("engine_22k_sweep.wav"));
    if (!m.ApplyAction(load, 0)) {
      state.SkipWithError("fixture missing: run scripts/make-fixtures");
      return;
    }
    m.ApplyAction(engine::MakeCommand(engine::CMD_SET_LOOP, 0), 0);
    m.ApplyAction(engine::MakeCommand(engine::CMD_PLAY, 0), 0);
    std::vector<uint8_t> block(m.BytesForDuration(100));
    for (int i = 0; i < 480; ++i) {
      uint32_t got = 0;
      m.Pull(block.data(), static_cast<uint32_t>(block.size()), &got);
      benchmark::DoNotOptimize(block.data());
    }
    audioSeconds += 60;
  }
  state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(Tempo125)->Unit(benchmark::kMillisecond)->UseRealTime();

void WaveOutClock(benchmark::State& state) {
  for (auto _ : state) {
    engine::WaveOutPlayer player;
    if (!player.Open(16, 22050, 2)) {
      state.SkipWithError("no sound output");
      return;
    }
    std::vector<uint8_t> block(2205 * 4, 0);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) player.Write(block.data(), static_cast<uint32_t>(block.size()));
    double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    double clock = player.GetPosition();
    player.Close();
    state.counters["clock_ms"] = clock;
    state.counters["wall_ms"] = wall;
    state.counters["clock_over_wall"] = clock / wall;
  }
}
BENCHMARK(WaveOutClock)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void LinkedFlashOnTheDiskDriver(benchmark::State& state) {
  constexpr uint32_t kDiskRate = 22050, kFps = 25, kW = 176, kH = 144;
  const std::string clip = Fixture("engine_flash_beep_25.mp4");
  if (!std::ifstream(clip)) {
    state.SkipWithError("fixture missing: run scripts/make-fixtures");
    return;
  }
  const std::string out =
      "/tmp/ovmix-bench-linked-disk-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
      ".raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  for (auto _ : state) {
    std::vector<std::pair<uint32_t, bool>> shown;  // clock at a new picture, flash or not
    {
      engine::MixEngine e(std::make_unique<engine::AudioMixer>(16, kDiskRate, 2),
                          std::make_unique<engine::VideoMixer>(int32_t(kW), int32_t(kH), kFps, 0));
      e.SetDeviceFactory([] { return ov::CreateSystemWaveOutDevice(); });
      e.SetDisplayRect(0, 0, int32_t(kW), int32_t(kH));
      engine::EngineCommand c;
      c.type = engine::CMD_LOAD;
      c.path = ov::String::FromUtf8Lossy(clip);
      c.param1 = -1;
      e.PostAction(c);
      c.channel = 16;
      c.param1 = 0;
      c.param4 = int32_t(engine::kWholePicture);
      e.PostAction(c);
      e.PostAction(engine::MakeCommand(engine::CMD_PLAY, 16));
      std::vector<uint16_t> bits(kW * kH);
      const engine::Picture565 dst{bits.data(), int32_t(kW), int32_t(kH), int32_t(kW)};
      e.Play();
      const auto started = std::chrono::steady_clock::now();
      for (uint32_t clock = 0; clock < 3500; clock = e.GetPlayPosition()) {
        if (std::chrono::steady_clock::now() - started > std::chrono::minutes(2)) break;
        if (e.FrameChanged()) {
          const uint32_t at = e.GetPlayPosition();
          e.DrawFrame(dst, 0, 0);
          shown.emplace_back(at, bits[kW * kH / 2 + kW / 2] > 0x8000);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      e.Stop();
    }
    std::ifstream in(out, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(out.c_str());
    std::vector<double> beeps;  // onsets in ms of the file
    size_t quiet = 0;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
      const auto v = int16_t(uint16_t(bytes[i] | bytes[i + 1] << 8));
      if (std::abs(int32_t(v)) > 3000) {
        if (quiet > kDiskRate / 2 || beeps.empty()) beeps.push_back(double(i / 4) * 1000 / kDiskRate);
        quiet = 0;
      } else {
        ++quiet;
      }
    }
    std::vector<uint32_t> flashes;  // clocks of the first frames showing a flash
    for (size_t i = 0; i < shown.size(); ++i) {
      if (shown[i].second && (i == 0 || !shown[i - 1].second)) flashes.push_back(shown[i].first);
    }
    if (beeps.size() < 4 || flashes.size() < 4) {
      state.SkipWithError("a flash or a beep was not found");
      return;
    }
    for (size_t k = 1; k < 4; ++k) state.counters["offset_s" + std::to_string(k)] = beeps[k] - flashes[k];
  }
}
BENCHMARK(LinkedFlashOnTheDiskDriver)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
