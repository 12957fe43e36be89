#pragma once
// The built program's render mode driven as a script drives it: a project
// made with "ovtool project", the program started with the whole command
// line as one argument, stdout and stderr into files of the scratch folder,
// and its exit status as a shell reports it. Each test has its own render
// queue and events (OVMIX_IPC_SCOPE), temporary and data folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/export_settings.h"
#include "engine/render_queue.h"
#include "media/wav_file.h"
#include "platform/os/native_path.h"
#include "platform/os/ov_string.h"
#include "platform/os/thread.h"
#include "tests/support/test_paths.h"

namespace ovtest {

// 22050 Hz 16-bit stereo sound and, for a graph, 176x144 at 10 frames a
// second.
inline constexpr engine::ExportSettings kWav{96000, 22050, 16, 2, 0, engine::kCodecNone, engine::kAudioCodecWma,
                                             128000, 10, 144, 176};
inline constexpr engine::ExportSettings kMp4{96000, 22050, 16, 2, 0, engine::kVideoCodecMpeg4, engine::kAudioCodecAac,
                                             128000, 10, 144, 176};

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A path as the program reads one from its command line, byte for byte.
inline ov::String U(const std::string& s) { return ov::FromNativePath(s); }

// The pictures of a rendered file as ffmpeg decodes them: planar 4:2:0 at
// the render's 176x144, one block per frame.
inline std::vector<std::vector<uint8_t>> DecodedFrames(const std::string& file) {
  const std::string yuv = file + ".yuv";
  const std::string command =
      "ffmpeg -v error -y -threads 1 -i '" + file + "' -f rawvideo -pix_fmt yuv420p '" + yuv + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<uint8_t> all = ReadFileBytes(yuv);
  constexpr size_t kFrame = 176 * 144 * 3 / 2;
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; at + kFrame <= all.size(); at += kFrame) frames.emplace_back(all.begin() + long(at), all.begin() + long(at + kFrame));
  return frames;
}

// Lowest PSNR over the three planes of two 176x144 4:2:0 frames.
inline double WorstPlanePsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  constexpr size_t kLuma = 176 * 144, kChroma = kLuma / 4;
  double worst = 1e9;
  for (const auto& [from, size] : {std::pair{size_t(0), kLuma}, {kLuma, kChroma}, {kLuma + kChroma, kChroma}}) {
    double sum = 0;
    for (size_t i = from; i < from + size; ++i) sum += double(a[i] - b[i]) * (a[i] - b[i]);
    const double mse = sum / double(size);
    worst = std::min(worst, mse == 0 ? 100.0 : 10 * std::log10(255.0 * 255.0 / mse));
  }
  return worst;
}

// How Start runs the program.
struct StartOptions {
  uint64_t size_limit = 0;                // the process's file-size limit, 0 none
  std::string folder = OVMIX_BIN_DIR;     // the folder of the program
  bool held = false;                      // waits before its program begins until Release()
  int ignored_signal = 0;                 // a signal the process starts with ignored (as under nohup)
  std::string streams = "";               // prefix of its stdout and stderr files' names, for renders side by side
};

class RenderDriver {
 protected:
  // The scratch folder with its "tmp" and "xdg" folders, and the
  // environment that points the render there; prefix names this test's
  // queue and events.
  void SetUpDriver(const char* prefix) {
    dir_ = ScratchDir();
    for (const char* sub : {"tmp", "xdg"}) std::filesystem::create_directories(dir_ + "/" + sub);
    setenv("OVMIX_IPC_SCOPE", (prefix + std::to_string(ov::GetCurrentProcessId())).c_str(), 1);
    setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ + "/xdg").c_str(), 1);
    clip_ = FixturePath("engine_22k_stereo.wav");
  }

  // A program folder of its own, dir_ + "/app": the program hard-linked into
  // its bin/ (the program looks for its plug-ins from its own folder), every
  // other file of the build's bin/ linked beside it, and each plug-in of the
  // build's lib/ linked into its lib/ but `left_out`, which the test puts
  // there itself.
  std::filesystem::path LinkedApp(const std::string& left_out) {
    namespace fs = std::filesystem;
    const fs::path bin(OVMIX_BIN_DIR), lib = bin / ".." / "lib", app(dir_ + "/app");
    fs::create_directories(app / "bin");
    fs::create_directories(app / "lib");
    for (const auto& entry : fs::directory_iterator(bin)) {
      const fs::path to = app / "bin" / entry.path().filename();
      if (entry.path().filename() == "ovmix") fs::create_hard_link(entry.path(), to);
      else fs::create_symlink(entry.path(), to);
    }
    for (const auto& entry : fs::directory_iterator(lib)) {
      if (entry.path().filename() != left_out) fs::create_symlink(entry.path(), app / "lib" / entry.path().filename());
    }
    return app;
  }

  // A project through "ovtool project": the clip in channel 0 (or a path
  // that does not exist, for "missing"), and a record that plays it for 2 s
  // ("short"), 20 s ("medium"), 60 s ("long"), ten minutes ("minutes") or
  // six hours ("hours").
  std::string Project(const std::string& kind) {
    uint32_t ms = kind == "long"      ? 60000
                  : kind == "medium"  ? 20000
                  : kind == "minutes" ? 600000
                  : kind == "hours"   ? 6 * 3600 * 1000
                                      : 2000;
    const std::string script = dir_ + "/" + kind + ".script";
    std::ofstream(script) << "0 load 0 " << clip_ << "\n0 loop 0\n0 play 0\n" << ms << " stop 0\n";
    const std::string mix = dir_ + "/" + kind + ".mix";
    const std::string clip = kind == "missing" ? dir_ + "/gone.wav" : clip_;
    const std::string command = std::string(OVMIX_BIN_DIR) + "ovtool project '" + mix + "' '0=" + clip + "' 'script=" +
                                script + "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return mix;
  }

  // Starts the built program as the mixer does (the whole line one
  // argument), its stdout and stderr into dir_/stdout and dir_/stderr (their
  // names after options.streams).
  pid_t Start(const std::vector<std::string>& args, const StartOptions& options = {}) {
    const std::string program = options.folder + "ovmix";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string out = dir_ + "/" + options.streams + "stdout", err = dir_ + "/" + options.streams + "stderr";
    int hold[2] = {-1, -1};
    if (options.held && ::pipe(hold) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (options.held) {
        ::close(hold[1]);
        char go = 0;
        if (::read(hold[0], &go, 1) != 1) ::_exit(127);
        ::close(hold[0]);
      }
      // A render left behind by a test that failed or timed out ends with it.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(o, 1);
      ::dup2(e, 2);
      if (options.size_limit != 0) {
        rlimit limit{static_cast<rlim_t>(options.size_limit), static_cast<rlim_t>(options.size_limit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      // An ignored signal stays ignored across exec, as nohup relies on.
      if (options.ignored_signal != 0) ::signal(options.ignored_signal, SIG_IGN);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    if (options.held) {
      ::close(hold[0]);
      release_ = hold[1];
    }
    return pid;
  }

  // Lets a held process begin its program.
  void Release() {
    if (release_ < 0) return;
    const char go = 1;
    EXPECT_EQ(::write(release_, &go, 1), 1);
    ::close(release_);
    release_ = -1;
  }

  // The exit status as a shell gives it (128 + the signal for a process
  // ended by one).
  static int StatusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

  // Reads the render's queue as the mixer's render thread reads it, until
  // the process pid has ended and the queue is dry; its exit status, and
  // the result the queue carried (-1 none) in *result.
  static int WaitForEnd(pid_t pid, engine::RenderQueue& reader, int* result = nullptr) {
    int raw = 0;
    bool ended = false;
    if (result) *result = -1;
    for (;;) {
      const engine::RenderMessage m = reader.Receive(50);
      if (m.kind == engine::kRenderResult && result) *result = m.value;
      if (m.kind == engine::kRenderNothing && ended) break;
      if (!ended && ::waitpid(pid, &raw, WNOHANG) == pid) ended = true;
    }
    return StatusOf(raw);
  }

  // The seconds of sound a WAV file of the test's settings holds, with
  // sound in both channels; -1 when it is no such file.
  static double WavSeconds(const std::string& path) {
    media::WavFile f(U(path), ov::kGenericRead, ov::CreateMode::kOpenExisting, {});
    if (f.status != 0) return -1;
    const std::vector<uint8_t> all = ovtest::ReadFileBytes(path);
    if (all.size() < f.dataOffset + f.dataSize) return -1;
    int64_t energy[2] = {0, 0};
    for (size_t i = 0; i + 3 < f.dataSize; i += 4) {
      for (int ch = 0; ch < 2; ++ch) {
        const uint8_t* p = &all[f.dataOffset + i + 2 * ch];
        energy[ch] += std::abs(int16_t(p[0] | p[1] << 8));
      }
    }
    if (energy[0] == 0 || energy[1] == 0) return -1;
    return double(f.dataSize) / (22050.0 * 4);
  }

  // A movie's duration as ffprobe reads it; 2 (what the short mix lasts)
  // when this machine has no ffprobe.
  double MovieSeconds(const std::string& path) {
    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) return 2.0;
    const std::string probe = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "' >" + dir_ +
                              "/probe 2>&1";
    if (std::system(probe.c_str()) != 0) return -1;
    return std::atof(ReadText(dir_ + "/probe").c_str());
  }

  std::string dir_, clip_;
  int release_ = -1;
};

}  // namespace ovtest
