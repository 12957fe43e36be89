// The video editor's preview in real time: the 25 s clip of the screens
// fixtures played on a device that plays in real time and the system's
// clock, for three seconds of wall time, alone and beside one busy loop a
// processor. Headless on SDL's offscreen driver, default skin, the editor
// opened as a user opens it (the mixer's channel, its video icon).
//
// Counters, the mean over the iterations:
//   clock/wall   the engine's clock over the wall clock read around it: 1.0
//                keeps up, below falls behind (above 1.0 never: the screen
//                tests hold that it never runs ahead)
//   pictures_ms  how far the picture shown is from the clock (200 ms apart)
//   sound_ms     how far the sound read is from the clock (read in blocks)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/mix_engine.h"
#include "platform/audio/wave_out_device.h"
#include "platform/os/thread.h"
#include "screens/editors/preview_engine.h"
#include "screens/editors/video_editor.h"
#include "screens/mixer/mixer.h"
#include "screens/project/channel_selection.h"
#include "tests/support/headless_driver.h"
#include "tests/support/test_paths.h"

namespace {

struct Rig {
  std::string dir = (std::filesystem::temp_directory_path() / "ovmix-preview-bench").string();
  std::unique_ptr<ovtest::HeadlessDriver> driver;
  screens::VideoEditor* editor = nullptr;
  std::string error;

  Rig() {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    setenv("TMPDIR", dir.c_str(), 1);
    setenv("OVMIX_IPC_SCOPE", ("preview-bench" + std::to_string(ov::GetCurrentProcessId())).c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/xdg").c_str(), 1);
    setenv("OVMIX_DOCUMENTS", dir.c_str(), 1);
    setenv("OVMIX_CARDS", "", 1);
    screens::SetPreviewEngineMaker([](int32_t width, int32_t height, uint32_t fps) {
      auto mix = std::make_shared<engine::MixEngine>(std::make_unique<engine::AudioMixer>(16, 22050, 2),
                                                     std::make_unique<engine::VideoMixer>(width, height, fps, 0));
      mix->SetDeviceFactory([] { return std::make_unique<ov::RealTimeWaveOutDevice>(); });
      return mix;
    });
    driver = std::make_unique<ovtest::HeadlessDriver>(dir);
    error = Open();
  }
  ~Rig() {
    driver.reset();
    std::filesystem::remove_all(dir);
  }

  // The clip on "channel_sel0", the mixer's decoding waited for, then the
  // channel's video icon: the editor on it with its preview cache written.
  std::string Open() {
    ovtest::HeadlessDriver& d = *driver;
    if (!d.ok()) return "the shell did not start";
    auto* channel = dynamic_cast<screens::ChannelSelection*>(
        d.sm().FindElementByName(d.sm().menu_container(), u"channel_sel0", true));
    if (!channel) return "no channel_sel0";
    const std::string clip = ovtest::FixturePath("screens_video_25s.mp4");
    channel->AddClip(screens::kKindVideo, screens::kFileTypeNone, ov::String::FromUtf8Lossy(clip), ov::String(),
                     ov::String(), screens::kWholePicture, screens::kWholePicture, 500, 0, 0, 0, 0,
                     screens::kWholePicture, 0, nullptr);
    if (!d.TapElement(u"main_0") || d.Menu() != u"mixing_menu") return "the mixer did not open";
    channel->Refresh();
    auto* mixer = dynamic_cast<screens::Mixer*>(d.sm().FindElementByType(nullptr, ui::kTypeMixer, 1));
    if (!mixer || !d.SettleUntil([&] { return !mixer->decoding(); })) return "the mixer did not decode " + clip;
    d.Settle();
    if (!d.TapElement(u"vid0") || d.Menu() != u"video_editor") return "the video editor did not open";
    editor = dynamic_cast<screens::VideoEditor*>(d.sm().FindElementByType(nullptr, ui::kTypeVideoEditor, 1));
    if (!editor || !d.SettleUntil([&] { return !editor->decompression().started(); })) {
      return "the editor did not decode its preview";
    }
    d.Settle();
    return "";
  }
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

// Arg: 0 alone, 1 beside one busy loop a processor.
void BM_PreviewInRealTime(benchmark::State& state) {
  Rig& r = TheRig();
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  ovtest::HeadlessDriver& d = *r.driver;
  std::atomic<bool> busy{true};
  std::vector<std::thread> load;
  const unsigned loops = state.range(0) ? std::max(2u, std::thread::hardware_concurrency()) : 0;
  for (unsigned i = 0; i < loops; ++i) {
    load.emplace_back([&busy] {
      volatile uint64_t x = 0;
      while (busy.load(std::memory_order_relaxed)) x = x + 1;
    });
  }
  double clock_per_wall = 0, pictures_ms = 0, sound_ms = 0;
  for (auto _ : state) {
    d.sm().DoAction(ui::kActionEditorPlay, ov::String(), 1);
    engine::MixEngine* mix = r.editor->preview_engine();
    if (!mix || !d.SettleUntil([&] { return r.editor->Position() > 0; })) {
      state.SkipWithError("the preview did not play");
      break;
    }
    d.Settle();
    const auto start = std::chrono::steady_clock::now();
    const uint32_t clock_from = mix->GetPlayPosition();
    const uint32_t from = r.editor->Position();
    const int64_t sound_from = mix->audioMixer()->GetVoicePosition(0);
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
      d.Settle();
      ov::Sleep(10);
    }
    d.Settle();
    const double pictures = r.editor->Position() - from;
    const double sound = double(mix->audioMixer()->GetVoicePosition(0) - sound_from);
    const double clock = mix->GetPlayPosition() - clock_from;
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(wall / 1000);
    clock_per_wall += clock / wall;
    pictures_ms += std::abs(pictures - clock);
    sound_ms += std::abs(sound - clock);
    d.sm().DoAction(ui::kActionEditorStop, ov::String(), 1);
    d.Settle();
  }
  busy = false;
  for (std::thread& t : load) t.join();
  state.counters["clock/wall"] = benchmark::Counter(clock_per_wall, benchmark::Counter::kAvgIterations);
  state.counters["pictures_ms"] = benchmark::Counter(pictures_ms, benchmark::Counter::kAvgIterations);
  state.counters["sound_ms"] = benchmark::Counter(sound_ms, benchmark::Counter::kAvgIterations);
  state.counters["busy_loops"] = loops;
}
BENCHMARK(BM_PreviewInRealTime)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
