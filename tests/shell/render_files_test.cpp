// What the built program's render leaves on disk, and what it says: it
// writes through symbolic links and leaves them links; it takes every name
// the file system takes, and every path whose partial file a path can
// name; it refuses an output that leads to no regular file, leaving that
// one as it was; a stop signal it was started with ignored stays
// ignored, and one that comes after its file has its name changes nothing;
// a stop during start-up is seen before the encoding graph is built; and the
// partial file of a render killed outright is removed by the next render of
// that name, unless another render still holds it.
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/export_job.h"
#include "engine/export_settings.h"
#include "engine/render_queue.h"
#include "platform/os/event.h"
#include "platform/os/file.h"
#include "platform/os/file_lock.h"
#include "platform/os/native_path.h"
#include "screens/project/render_project.h"
#include "shell/render_mode.h"
#include "tests/shell/render_driver.h"
#include "tests/support/test_paths.h"
#include "tests/support/test_render_queue.h"

namespace {

namespace fs = std::filesystem;
using ovtest::ReadText;
using ovtest::U;
using ovtest::kMp4;
using ovtest::kWav;

const std::string kOlder = "an older render";

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// How a render ended, as the mixer and a script see it.
struct Ended {
  int status = -1;
  int result = -1;  // the result on the queue (-1 none)
  int progress = 0; // progress messages below 100
};

class RenderFiles : public ::testing::Test, protected ovtest::RenderDriver {
 protected:
  void SetUp() override { SetUpDriver("rf"); }

  // The command line as the mixer writes it, byte for byte.
  std::string Line(const engine::ExportSettings& s, const std::string& project, const std::string& out) {
    std::string line;
    EXPECT_TRUE(ov::ToNativePath(screens::RenderCommandLine(U(project), U(out), s, ovtest::TestRenderQueue()), &line));
    return line;
  }

  // Reads the queue as the mixer's render thread does until the process
  // has ended and the queue is dry; on_progress sees each progress below
  // 100 with its value.
  Ended Follow(pid_t pid, engine::RenderQueue& reader, const std::function<void(int)>& on_progress = nullptr) {
    Ended e;
    bool ended = false;
    int raw = 0;
    for (;;) {
      const engine::RenderMessage m = reader.Receive(50);
      if (m.kind == engine::kRenderProgress && m.value < 100) {
        ++e.progress;
        if (on_progress) on_progress(m.value);
      } else if (m.kind == engine::kRenderResult) {
        e.result = m.value;
      } else if (m.kind == engine::kRenderNothing && ended) {
        break;
      }
      if (!ended && ::waitpid(pid, &raw, WNOHANG) == pid) ended = true;
    }
    e.status = StatusOf(raw);
    return e;
  }

  Ended Render(const engine::ExportSettings& s, const std::string& project, const std::string& out,
               const ovtest::StartOptions& options = {}, const std::function<void(pid_t, int)>& on_progress = nullptr) {
    engine::RenderQueue reader(true, ovtest::TestRenderQueue());
    EXPECT_TRUE(reader.IsOpen());
    const pid_t pid = Start({Line(s, project, out)}, options);
    EXPECT_GT(pid, 0);
    last_pid_ = pid;
    return Follow(pid, reader, on_progress ? std::function<void(int)>([&](int v) { on_progress(pid, v); }) : nullptr);
  }

  // Whether the short mix (2 s) is whole in path, for its extension.
  ::testing::AssertionResult WholeShortRender(const std::string& path) {
    const double seconds = EndsWith(path, ".wav") ? WavSeconds(path) : MovieSeconds(path);
    if (seconds > 1.85 && seconds < 2.15) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " holds " << seconds << " s, not 2";
  }

  // The partial files in folder.
  static std::vector<std::string> Partials(const std::string& folder) {
    return ovtest::NamesIn(folder, ".ovmix-partial-");
  }

  pid_t last_pid_ = -1;
};

// The asked name as a symbolic link: the render writes where the link
// leads, as a shell's '>' does, and the link stays as it was.
TEST_F(RenderFiles, WritesThroughLinksAndKeepsThem) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  const std::string project = Project("short");
  struct Case {
    const char* name;
    const char* out;            // the asked name, under dir_
    std::vector<std::pair<std::string, std::string>> links;  // link, what it holds
    const char* target;         // where the render must land, under dir_
    bool older;                 // the target holds an older file
    const engine::ExportSettings* settings;
  } cases[] = {
      {"to a file", "link.wav", {{"link.wav", "real/target.wav"}}, "real/target.wav", true, &kWav},
      {"dangling", "dangling.wav", {{"dangling.wav", "real/made.wav"}}, "real/made.wav", false, &kWav},
      {"dangling movie", "dangling.mp4", {{"dangling.mp4", "real/made.mp4"}}, "real/made.mp4", false, &kMp4},
      {"chain", "first.wav", {{"first.wav", "second.wav"}, {"second.wav", "real/chained.wav"}}, "real/chained.wav",
       true, &kWav},
      {"linked folder", "linked/out.wav", {{"linked", "real"}}, "real/out.wav", true, &kWav},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ + "/real");
    fs::create_directories(dir_ + "/real");
    for (const auto& [link, to] : c.links) {
      fs::remove(dir_ + "/" + link);
      fs::create_symlink(to, dir_ + "/" + link);
    }
    const std::string target = dir_ + "/" + c.target;
    if (c.older) std::ofstream(target) << kOlder;
    const Ended e = Render(*c.settings, project, dir_ + "/" + c.out);
    EXPECT_EQ(e.status, shell::kRenderExitDone) << ReadText(dir_ + "/stderr");
    EXPECT_EQ(e.result, 1);
    for (const auto& [link, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(dir_ + "/" + link)) << link;
      EXPECT_EQ(fs::read_symlink(dir_ + "/" + link).string(), to) << link;
    }
    EXPECT_TRUE(WholeShortRender(target));
    EXPECT_TRUE(Partials(dir_).empty());
    EXPECT_TRUE(Partials(dir_ + "/real").empty());
  }
}

// Every name the file system takes renders (the partial name beside it is
// cut to fit, never the asked one); a longer one, and an existing folder as
// the output, are refused before anything is rendered.
TEST_F(RenderFiles, EveryNameTheFolderTakesRenders) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  const std::string project = Project("short");
  // A name of `bytes` bytes in UTF-8: "é" (two bytes) or "a" up to the
  // extension, an "x" where an odd byte is left.
  auto name_of = [](size_t bytes, bool two_byte, const std::string& ext) {
    std::string stem;
    const size_t stem_bytes = bytes - ext.size();
    const std::string unit = two_byte ? "\xC3\xA9" : "a";
    while (stem.size() + unit.size() <= stem_bytes) stem += unit;
    while (stem.size() < stem_bytes) stem += "x";
    return stem + ext;
  };
  struct Case {
    size_t bytes;
    bool two_byte;
    const char* ext;
  } cases[] = {{200, false, ".wav"}, {240, false, ".wav"}, {254, false, ".wav"}, {255, false, ".mp4"},
               {200, true, ".wav"},  {240, true, ".wav"},  {254, true, ".wav"},  {255, true, ".mp4"}};
  for (const Case& c : cases) {
    const std::string name = name_of(c.bytes, c.two_byte, c.ext);
    ASSERT_EQ(name.size(), c.bytes);
    SCOPED_TRACE(std::to_string(c.bytes) + (c.two_byte ? " bytes of é" : " bytes of ASCII"));
    const std::string out = dir_ + "/" + name;
    const Ended e = Render(std::string(c.ext) == ".wav" ? kWav : kMp4, project, out);
    EXPECT_EQ(e.status, shell::kRenderExitDone) << ReadText(dir_ + "/stderr");
    EXPECT_EQ(e.result, 1);
    EXPECT_TRUE(WholeShortRender(out));
    EXPECT_TRUE(Partials(dir_).empty());
    fs::remove(out);
  }
  // Refused before the render: no progress, no file, the reason. A folder
  // is refused with the command line, before the render begins.
  fs::create_directories(dir_ + "/folder.wav");
  struct Refused {
    std::string out;
    std::string line;
    int status;
    int result;
  } refused[] = {
      {dir_ + "/" + name_of(256, true, ".wav"), "the name is too long", shell::kRenderExitRefused, -1},
      {dir_ + "/folder.wav", "cannot render to " + dir_ + "/folder.wav: not a regular file",
       shell::kRenderExitRefused, -1},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.line);
    const Ended e = Render(kWav, project, r.out);
    EXPECT_EQ(e.status, r.status);
    EXPECT_EQ(e.result, r.result);
    EXPECT_EQ(e.progress, 0);
    const std::string said = ReadText(dir_ + "/stderr");
    EXPECT_NE(said.find(r.line), std::string::npos) << said;
    EXPECT_TRUE(Partials(dir_).empty());
  }
  EXPECT_TRUE(fs::is_directory(dir_ + "/folder.wav"));
  EXPECT_TRUE(fs::is_empty(dir_ + "/folder.wav"));
}

// A name that is no UTF-8 (a Latin-1 "é", the byte 0xE9) is a name of its
// own, byte for byte: the render reads a project so named, whose clip lies
// in a folder so named and whose script names it, and writes exactly the
// asked name there. The file of the U+FFFD spelling beside it, and the one
// whose name differs in that byte only, stay as they were. Such a byte
// counts one byte of the name: 255 of them render, 256 are refused.
TEST_F(RenderFiles, NamesThatAreNoUtf8KeepTheirBytes) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  const std::string folder = dir_ + "/dos\xE9";
  fs::create_directories(folder);
  fs::copy_file(clip_, folder + "/son\xE9.wav");
  clip_ = folder + "/son\xE9.wav";
  const std::string project = Project("m\xE9l");
  ASSERT_TRUE(fs::exists(project));
  const std::string other = "another name's file";
  for (const char* ext : {".wav", ".mp4"}) {
    SCOPED_TRACE(ext);
    const std::string out = folder + "/caf\xE9" + ext, shown = folder + "/caf\xEF\xBF\xBD" + ext,
                      near = folder + "/caf\xE8" + ext;
    std::ofstream(shown) << kOlder;
    std::ofstream(near) << other;
    const Ended e = Render(std::string(ext) == ".wav" ? kWav : kMp4, project, out);
    EXPECT_EQ(e.status, shell::kRenderExitDone) << ReadText(dir_ + "/stderr");
    EXPECT_EQ(e.result, 1);
    EXPECT_TRUE(WholeShortRender(out));
    EXPECT_EQ(ReadText(shown), kOlder);
    EXPECT_EQ(ReadText(near), other);
    EXPECT_TRUE(Partials(folder).empty());
  }

  const std::string longest = folder + "/" + std::string(251, '\xE9') + ".wav";
  Ended e = Render(kWav, project, longest);
  EXPECT_EQ(e.status, shell::kRenderExitDone) << ReadText(dir_ + "/stderr");
  EXPECT_TRUE(WholeShortRender(longest));
  EXPECT_TRUE(Partials(folder).empty());
  e = Render(kWav, project, folder + "/" + std::string(252, '\xE9') + ".wav");
  EXPECT_EQ(e.status, shell::kRenderExitRefused);
  const std::string said = ReadText(dir_ + "/stderr");
  EXPECT_NE(said.find("the name is too long"), std::string::npos) << said;
  // Nothing else anywhere is named with U+FFFD.
  std::vector<std::string> replaced;
  for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
    if (entry.path().string().find("\xEF\xBF\xBD") != std::string::npos) replaced.push_back(entry.path().string());
  }
  std::sort(replaced.begin(), replaced.end());
  EXPECT_EQ(replaced, (std::vector<std::string>{folder + "/caf\xEF\xBF\xBD.mp4", folder + "/caf\xEF\xBF\xBD.wav"}));
}

// An output whose links end at no regular file is refused before anything
// is written, named directly or through a link: a FIFO, a socket, a device
// node, a folder, and links that loop (the name's own or a folder's). The
// special file stays as it was (the same inode, kind and device numbers).
TEST_F(RenderFiles, AnOutputThatIsNoRegularFileIsRefused) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  const std::string project = Project("short");
  ASSERT_EQ(::mkfifo((dir_ + "/fifo.wav").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir_ + "/fifo.mp4").c_str(), 0600), 0);
  fs::create_symlink("fifo.mp4", dir_ + "/to-fifo.mp4");
  fs::create_directories(dir_ + "/folder.wav");
  fs::create_symlink("loop.wav", dir_ + "/loop.wav");
  fs::create_symlink("loopdir", dir_ + "/loopdir");
  // A bound socket, named through a descriptor of the folder: the folder's
  // own path may be longer than a socket address holds.
  const int folder = ::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/sock.mp4", folder);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  // A device node of a number no driver takes (char 60, for local
  // experiments), in this folder; never a device of the machine.
  const bool device = ::mknod((dir_ + "/device.wav").c_str(), S_IFCHR | 0600, makedev(60, 0)) == 0;
  if (device) {
    fs::create_symlink("device.wav", dir_ + "/to-device.mp4");
  } else {
    std::printf("note: no device node can be made here (%s): its rows are left out\n", std::strerror(errno));
  }
  struct Case {
    const char* out;      // the asked name
    const char* special;  // what must stay as it was
    const engine::ExportSettings* settings;
    const char* words;
  } cases[] = {
      {"loop.wav", "loop.wav", &kWav, "a link that loops"},
      {"fifo.wav", "fifo.wav", &kWav, "not a regular file"},
      {"fifo.mp4", "fifo.mp4", &kMp4, "not a regular file"},
      {"to-fifo.mp4", "fifo.mp4", &kMp4, "not a regular file"},
      {"sock.mp4", "sock.mp4", &kMp4, "not a regular file"},
      {"folder.wav", "folder.wav", &kWav, "not a regular file"},
      {"loopdir/x.wav", "loopdir", &kWav, "a link that loops"},
      {"device.wav", "device.wav", &kWav, "not a regular file"},
      {"to-device.mp4", "device.wav", &kMp4, "not a regular file"},
  };
  for (const Case& c : cases) {
    if (!device && std::string(c.special) == "device.wav") continue;
    SCOPED_TRACE(c.out);
    const std::string out = dir_ + "/" + c.out, special = dir_ + "/" + c.special;
    struct stat before{}, after{};
    ASSERT_EQ(::lstat(special.c_str(), &before), 0);
    const Ended e = Render(*c.settings, project, out);
    EXPECT_EQ(e.status, shell::kRenderExitRefused);
    EXPECT_EQ(e.result, -1);
    EXPECT_EQ(e.progress, 0);
    EXPECT_EQ(ReadText(dir_ + "/stderr"), "ovmix: cannot render to " + out + ": " + c.words + "\n");
    ASSERT_EQ(::lstat(special.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_TRUE(Partials(dir_).empty());
  }
  EXPECT_TRUE(fs::is_empty(dir_ + "/folder.wav"));
  ::close(sock);
  ::close(folder);
}

// A FIFO that takes the asked name while the render runs is never
// replaced: the render, paused at its first progress and restarted with
// "ovtool render restart" once the FIFO is made, fails at the end with the
// line, and the FIFO stays as it was. The pause is set through the render's
// event as the mixer sets it, at once: the render has most of its mix
// still to go.
TEST_F(RenderFiles, AFifoThatTakesTheNameMidRenderIsLeftAlone) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  const std::string project = Project("medium");
  const std::string restart = std::string(OVMIX_BIN_DIR) + "ovtool render restart ";
  for (const auto& [name, settings] : {std::pair{"out.wav", &kWav}, std::pair{"out.mp4", &kMp4}}) {
    SCOPED_TRACE(name);
    const std::string out = dir_ + "/" + name;
    struct stat made{};
    bool steered = false;
    ov::Event pause;
    const Ended e = Render(*settings, project, out, {}, [&](pid_t pid, int) {
      if (steered) return;
      steered = true;
      ASSERT_TRUE(pause.Create(true, false, engine::EncodingEventName(engine::kPauseEncodingEvent, uint32_t(pid))));
      ASSERT_TRUE(pause.Set());
      EXPECT_EQ(::mkfifo(out.c_str(), 0600), 0);
      EXPECT_EQ(::lstat(out.c_str(), &made), 0);
      EXPECT_EQ(std::system((restart + std::to_string(pid) + " >/dev/null").c_str()), 0);
    });
    EXPECT_TRUE(steered) << "no progress came";
    EXPECT_EQ(e.status, shell::kRenderExitFailed);
    EXPECT_EQ(e.result, 0);
    EXPECT_EQ(ReadText(dir_ + "/stderr"), "ovmix: cannot name the finished file " + out + ": not a regular file\n");
    struct stat after{};
    ASSERT_EQ(::lstat(out.c_str(), &after), 0);
    EXPECT_TRUE(S_ISFIFO(after.st_mode));
    EXPECT_EQ(after.st_ino, made.st_ino);
    EXPECT_TRUE(Partials(dir_).empty());
    ::unlink(out.c_str());
  }
}

// The partial file's whole path fits the system's path limit: its stem is
// cut for it, and where not even one character of the stem is left room,
// the render is refused before it begins. Paths of 4060 to 4095 bytes, a
// long name (cut) and a short one (refused once the path leaves less than
// the marker, the process id and the extension need), with process ids as
// wide as the system gives (seven digits where the test may aim the next
// id there).
TEST_F(RenderFiles, PathsAtTheLimitRenderOrAreRefusedUpFront) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  const std::string project = Project("short");
  // The next process id, aimed at seven digits where the system has room
  // for them and lets this process set it; else at the widest it has.
  auto aim_next_id = [] {
    long most = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> most;
    const long last = most > 1000100 ? 1000000 + std::rand() % 50 : most - 100;
    std::ofstream("/proc/sys/kernel/ns_last_pid") << last;
  };
  // A folder of `bytes` bytes under dir_, made of names the file system
  // takes.
  auto folder_of = [&](size_t bytes) {
    std::string folder = dir_ + "/deep";
    while (folder.size() < bytes) {
      const size_t left = bytes - folder.size();
      folder += "/" + std::string(left <= 251 ? left - 1 : left - 251 >= 2 ? 250 : 200, 'd');
    }
    fs::create_directories(folder);
    return folder;
  };
  const std::string long_stem(227, 'n');
  struct Case {
    size_t bytes;      // the output path's
    std::string name;  // its last part
    const engine::ExportSettings* settings;
  } cases[] = {
      {4060, "a.wav", &kWav},  {4076, "a.wav", &kWav},  {4080, "a.wav", &kWav},  {4095, "a.wav", &kWav},
      {4060, long_stem + ".wav", &kWav}, {4076, long_stem + ".wav", &kWav}, {4080, long_stem + ".wav", &kWav},
      {4095, long_stem + ".wav", &kWav}, {4095, long_stem + ".mp4", &kMp4},
  };
  bool seven = false;
  for (const Case& c : cases) {
    const std::string folder = folder_of(c.bytes - 1 - c.name.size());
    const std::string out = folder + "/" + c.name;
    ASSERT_EQ(out.size(), c.bytes);
    aim_next_id();
    const Ended e = Render(*c.settings, project, out);
    const size_t digits = std::to_string(last_pid_).size();
    seven = seven || digits == 7;
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes, a name of " + std::to_string(c.name.size()) + ", process id " +
                 std::to_string(last_pid_));
    // The folder, the stem's first character, ".ovmix-partial-", the id,
    // the widest count ("-99") and the extension.
    const bool fits = folder.size() + 1 + 1 + 15 + digits + 3 + 4 <= 4095;
    const std::string said = ReadText(dir_ + "/stderr");
    if (fits) {
      EXPECT_EQ(e.status, shell::kRenderExitDone) << said;
      EXPECT_EQ(e.result, 1);
      EXPECT_TRUE(WholeShortRender(out));
    } else {
      EXPECT_EQ(e.status, shell::kRenderExitRefused);
      EXPECT_EQ(e.result, -1);
      EXPECT_EQ(said, "ovmix: cannot render to " + out + ": the path is too long for the render's partial file\n");
      EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_TRUE(Partials(folder).empty());
    fs::remove(out);
  }
  if (!seven) std::printf("note: no seven-digit process id could be had here; the widest were used\n");
}

// A stop signal the render was started with ignored (nohup, a background
// job of a script) stays ignored: the render ends whole. Not ignored, each
// stops it with 128 + its number and a line that says what the asked name
// holds.
TEST_F(RenderFiles, AnIgnoredStopSignalStaysIgnored) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  const std::string project = Project("long");
  struct Case {
    int signal;
    const char* name;
    bool ignored;
    bool older;  // an older file of the name is there
  } cases[] = {{SIGTERM, "SIGTERM", true, true},   {SIGINT, "SIGINT", true, false},  {SIGHUP, "SIGHUP", true, true},
               {SIGTERM, "SIGTERM", false, true},  {SIGINT, "SIGINT", false, false}, {SIGHUP, "SIGHUP", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.ignored ? " ignored" : " handled"));
    const std::string out = dir_ + "/out.wav";
    fs::remove(out);
    if (c.older) std::ofstream(out) << kOlder;
    bool sent = false;
    const Ended e = Render(kWav, project, out, {.ignored_signal = c.ignored ? c.signal : 0}, [&](pid_t pid, int) {
      if (!sent) ::kill(pid, c.signal);
      sent = true;
    });
    ASSERT_TRUE(sent) << "no progress came";
    const std::string said = ReadText(dir_ + "/stderr");
    if (c.ignored) {
      EXPECT_EQ(e.status, shell::kRenderExitDone) << said;
      EXPECT_EQ(e.result, 1);
      EXPECT_NEAR(WavSeconds(out), 60.0, 0.01);
    } else {
      EXPECT_EQ(e.status, 128 + c.signal);
      EXPECT_EQ(e.result, 0);
      EXPECT_EQ(said, "ovmix: stopped by " + std::string(c.name) + "; " +
                          (c.older ? out + " not written; the older file is kept" : std::string("nothing written")) +
                          "\n");
      EXPECT_EQ(fs::exists(out), c.older);
      if (c.older) {
        EXPECT_EQ(ReadText(out), kOlder);
      }
    }
    EXPECT_TRUE(Partials(dir_).empty());
  }
}

// Once the asked name holds the new file, a stop signal takes nothing
// back: sent at any time up to the process's end it gives 0 and the whole
// file, or 143 with the older file still there, never 143 with the new file.
TEST_F(RenderFiles, AStopOnceTheFileHasItsNameChangesNothing) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  const std::string project = Project("short");
  const std::string out = dir_ + "/out.mp4";
  for (int delay_ms : {0, 2, 10, 50, 200, 600, 1000, 1300, 1800}) {
    SCOPED_TRACE(std::to_string(delay_ms) + " ms after the file got its name");
    std::ofstream(out) << kOlder;
    // The rename onto the asked name is the event waited for.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir_.c_str(), IN_MOVED_TO), 0);
    engine::RenderQueue reader(true, ovtest::TestRenderQueue());
    const pid_t pid = Start({Line(kMp4, project, out)});
    ASSERT_GT(pid, 0);
    bool named = false;
    while (!named) {
      pollfd p{watch, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) {
        int raw = 0;
        ASSERT_NE(::waitpid(pid, &raw, WNOHANG), pid) << "ended before its file had its name: " << ReadText(dir_ + "/stderr");
        continue;
      }
      alignas(inotify_event) char buffer[4096];
      const ssize_t n = ::read(watch, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && std::string(event->name) == "out.mp4") named = true;
        at += ssize_t(sizeof(inotify_event) + event->len);
      }
    }
    ::close(watch);
    ::usleep(useconds_t(delay_ms) * 1000);
    ::kill(pid, SIGTERM);  // a process that has ended but is not reaped takes it harmlessly
    const Ended e = Follow(pid, reader);
    if (e.status == shell::kRenderExitDone) {
      EXPECT_EQ(e.result, 1);
      EXPECT_TRUE(WholeShortRender(out));
    } else {
      EXPECT_EQ(e.status, 128 + SIGTERM);
      EXPECT_EQ(ReadText(out), kOlder) << "stopped, with the new file under the name";
    }
    EXPECT_TRUE(Partials(dir_).empty());
  }
}

// A stop that comes while the render starts up is seen before its encoding
// graph is built: the graph never writes the partial file. The render is
// held inside its start-up by a plug-in folder whose framesource is a FIFO
// (the loader's open waits for a writer), and the stop sent while it waits
// there; the loader then falls back to the plug-ins beside the program.
TEST_F(RenderFiles, AStopDuringStartUpEndsTheRenderBeforeItsGraph) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  const std::string project = Project("long");
  const fs::path app = LinkedApp("framesource.so");
  for (const auto& entry : fs::directory_iterator(fs::path(OVMIX_BIN_DIR) / ".." / "lib")) {
    fs::create_symlink(entry.path(), app / "bin" / entry.path().filename());
  }
  const std::string fifo = (app / "lib" / "framesource.so").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string out = dir_ + "/out.mp4";
  std::ofstream(out) << kOlder;
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir_.c_str(), IN_OPEN | IN_MODIFY), 0);
  engine::RenderQueue reader(true, ovtest::TestRenderQueue());
  const pid_t pid = Start({Line(kMp4, project, out)}, {.folder = (app / "bin").string() + "/"});
  ASSERT_GT(pid, 0);
  // The write end opens once the render's loader has opened the read end.
  int writer = -1;
  while (writer < 0) {
    writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) break;
    ASSERT_EQ(errno, ENXIO);
    int raw = 0;
    ASSERT_NE(::waitpid(pid, &raw, WNOHANG), pid) << "ended before it loaded its plug-ins: " << ReadText(dir_ + "/stderr");
    ::usleep(1000);
  }
  // The render's main thread waits in the loader's read: the signal is
  // taken there, before the render goes on.
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ::close(writer);
  const Ended e = Follow(pid, reader);
  EXPECT_EQ(e.status, 128 + SIGTERM);
  EXPECT_EQ(e.result, 0);
  EXPECT_EQ(e.progress, 0);
  EXPECT_EQ(ReadText(dir_ + "/stderr"), "ovmix: stopped by SIGTERM; " + out + " not written; the older file is kept\n");
  EXPECT_EQ(ReadText(out), kOlder);
  // The partial file was opened once, by the render that made it, and
  // never written.
  const std::string partial = ov::FileNameOf(engine::PartialFilePath(U(out), uint32_t(pid))).ToUtf8Lossy();
  int opens = 0, writes = 0;
  alignas(inotify_event) char buffer[8192];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && std::string(event->name) == partial) {
        opens += (event->mask & IN_OPEN) != 0;
        writes += (event->mask & IN_MODIFY) != 0;
      }
      at += ssize_t(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(writes, 0);
  EXPECT_TRUE(Partials(dir_).empty());
}

// A render killed outright leaves its partial file beside the file the
// name leads to, where the mixer's clean-up looks for it. The next render
// of the same name removes it, but not a partial file another render holds
// locked, nor the partial files of other names.
TEST_F(RenderFiles, TheNextRenderRemovesWhatAKilledOneLeft) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  fs::create_directories(dir_ + "/real");
  fs::create_symlink("real/target.wav", dir_ + "/link.wav");
  const std::string out = dir_ + "/link.wav";
  bool killed = false;
  const Ended e = Render(kWav, Project("hours"), out, {}, [&](pid_t pid, int) {
    if (!killed) ::kill(pid, SIGKILL);
    killed = true;
  });
  EXPECT_EQ(e.status, 128 + SIGKILL);
  const std::string left = engine::PartialFilePath(U(out), uint32_t(last_pid_)).ToUtf8Lossy();
  EXPECT_EQ(left.rfind(dir_ + "/real/target.ovmix-partial-", 0), 0u) << left;
  ASSERT_TRUE(fs::exists(left));
  // Another render's partial file of the same name, held, and the partial
  // files of other names.
  const ov::String held = engine::PartialFilePath(U(out), 1);
  ov::HeldFolder real;
  ASSERT_TRUE(real.Open(U(dir_ + "/real")));
  ov::FileLock lock;
  ASSERT_TRUE(lock.Create(real, ov::FileNameOf(held)));
  const std::vector<std::string> others = {dir_ + "/real/target.ovmix-partial-77.mp4",
                                           dir_ + "/real/other.ovmix-partial-77.wav",
                                           dir_ + "/real/target.ovmix-partial-77x.wav"};
  for (const std::string& other : others) std::ofstream(other) << "another";
  const Ended next = Render(kWav, Project("short"), out);
  EXPECT_EQ(next.status, shell::kRenderExitDone) << ReadText(dir_ + "/stderr");
  EXPECT_TRUE(WholeShortRender(dir_ + "/real/target.wav"));
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(ov::FileExists(held));
  for (const std::string& other : others) EXPECT_TRUE(fs::exists(other)) << other;
  // Released, it is abandoned too.
  lock.Release();
  EXPECT_EQ(Render(kWav, Project("short"), out).status, shell::kRenderExitDone);
  EXPECT_FALSE(ov::FileExists(held));
  // A render that runs holds its own partial file: another render of the
  // same name, run to its end meanwhile, leaves it.
  bool ran = false;
  std::string running;
  const std::string short_project = Project("short");
  const Ended stopped = Render(kWav, Project("hours"), out, {}, [&](pid_t pid, int) {
    if (ran) return;
    ran = true;
    running = engine::PartialFilePath(U(out), uint32_t(pid)).ToUtf8Lossy();
    const pid_t other = Start({Line(kWav, short_project, out)});
    int raw = 0;
    ASSERT_EQ(::waitpid(other, &raw, 0), other);
    EXPECT_EQ(StatusOf(raw), shell::kRenderExitDone) << ReadText(dir_ + "/stderr");
    EXPECT_TRUE(fs::exists(running)) << "the running render's partial file was taken for abandoned";
    ::kill(pid, SIGTERM);
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(stopped.status, 128 + SIGTERM);
  EXPECT_FALSE(fs::exists(running));
}

// The settings of each graph output, and how long one of its frames lasts
// (a picture frame at 10 frames a second, else a sound frame).
struct GraphOutput {
  const char* extension;
  engine::ExportSettings settings;
  double frame_seconds;
};

constexpr GraphOutput kGraphOutputs[] = {
    {".mp4", kMp4, 0.1},
    {".3gp", {12200, 8000, 16, 1, 0, engine::kVideoCodecH263, engine::kAudioCodecAmr, 128000, 10, 144, 176}, 0.1},
    // An ADTS stream has no place to say that its encoder's first frame is
    // priming: its length counts that frame, and one sound frame more is
    // allowed.
    {".aac", {96000, 22050, 16, 2, 0, engine::kCodecNone, engine::kAudioCodecAac, 128000, 10, 144, 176},
     2 * 1024.0 / 22050},
    {".amr", {12200, 8000, 16, 1, 0, engine::kCodecNone, engine::kAudioCodecAmr, 128000, 10, 144, 176}, 0.02},
    {".wmv", {96000, 22050, 16, 2, 0, engine::kVideoCodecWmv, engine::kAudioCodecWma, 100, 10, 144, 176}, 0.1},
};

class AddressLikeNames : public RenderFiles, public ::testing::WithParamInterface<GraphOutput> {};

// The seconds ffprobe decodes in path: from the first packet's start to the
// last one's end, over all streams; -1 when it reads none. The path is
// handed to ffprobe with "file:", so that its own reading of the name as an
// address does not meet the name under test.
double DecodedSeconds(const std::string& path, const std::string& scratch) {
  const std::string probe = "ffprobe -v error -show_entries packet=pts_time,duration_time -of csv=p=0 'file:" + path +
                            "' >" + scratch + " 2>&1";
  if (std::system(probe.c_str()) != 0) return -1;
  std::ifstream in(scratch);
  double first = 1e9, last = -1;
  for (std::string line; std::getline(in, line);) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const double pts = std::atof(line.c_str()), duration = std::atof(line.c_str() + comma + 1);
    first = std::min(first, pts);
    last = std::max(last, pts + duration);
  }
  return last < 0 ? -1 : last - first;
}

// Names a media library reads as addresses ("file:", "pipe:", a time, a
// "data:" address) and one a program reads as an option are file names of
// the working folder like any other: each graph output renders to exactly
// the asked name, whole, with nothing on stdout or stderr, and nothing else
// is left in the folder.
TEST_P(AddressLikeNames, AreFileNamesOfTheWorkingFolder) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffprobe here";
  const GraphOutput& format = GetParam();
  const std::string project = Project("short");
  const std::string work = dir_ + "/work";
  fs::create_directories(work);
  fs::create_directories(dir_ + "/logs");
  const std::vector<std::string> names = {"file:a", "pipe:1", "12:30", "data:x", "-d"};
  const engine::ExportSettings& s = format.settings;
  const std::string words = std::to_string(s.audioBitrate) + "," + std::to_string(s.sampleRate) + "," +
                            std::to_string(s.bitsPerSample) + "," + std::to_string(s.channels) + ",0," +
                            std::to_string(s.videoCodec) + "," + std::to_string(s.audioCodec) + "," +
                            std::to_string(s.videoBitrate) + "," + std::to_string(s.fps) + "," +
                            std::to_string(s.height) + "," + std::to_string(s.width);
  // The renders run side by side, each started in the working folder with
  // the bare name, as a script in that folder starts them.
  char* before = ::getcwd(nullptr, 0);
  ASSERT_NE(before, nullptr);
  ASSERT_EQ(::chdir(work.c_str()), 0);
  std::vector<pid_t> pids;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string line =
        "-p\"" + project + "\" -o\"" + names[i] + format.extension + "\" -e\"" + words + "\"";
    pids.push_back(Start({line}, {.streams = "logs/" + std::to_string(i) + "-"}));
  }
  EXPECT_EQ(::chdir(before), 0);
  std::free(before);
  std::vector<std::string> asked;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string name = names[i] + format.extension;
    SCOPED_TRACE(name);
    asked.push_back(name);
    int raw = 0;
    ASSERT_EQ(::waitpid(pids[i], &raw, 0), pids[i]);
    const std::string log = dir_ + "/logs/" + std::to_string(i) + "-";
    EXPECT_EQ(StatusOf(raw), shell::kRenderExitDone);
    EXPECT_EQ(ReadText(log + "stdout"), "");
    EXPECT_EQ(ReadText(log + "stderr"), "");
    EXPECT_TRUE(fs::is_regular_file(work + "/" + name));
    EXPECT_NEAR(DecodedSeconds(work + "/" + name, dir_ + "/probe"), 2.0, format.frame_seconds + 0.001);
  }
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(ovtest::NamesIn(work), asked);
}

INSTANTIATE_TEST_SUITE_P(EachGraphOutput, AddressLikeNames, ::testing::ValuesIn(kGraphOutputs),
                         [](const ::testing::TestParamInfo<GraphOutput>& row) {
                           return std::string(row.param.extension + 1);
                         });

// The process id the renders below name their partial file with, so that
// a test can plant an entry at that name before the render begins.
class PlantedPartial : public RenderFiles {
 protected:
  void SetUp() override {
    RenderFiles::SetUp();
    setenv("OVMIX_TEST_PARTIAL_ID", "4242", 1);
  }
  void TearDown() override { unsetenv("OVMIX_TEST_PARTIAL_ID"); }
};

// A link planted at the name the render's partial file will take (to a
// file nobody asked to render to) and a FIFO planted there are never
// opened or followed: the render takes its counted name, ends whole under
// the asked name as a regular file, and leaves the link, the file it leads
// to and the FIFO as they were.
TEST_F(PlantedPartial, EntriesAtThePartialNameAreLeftAlone) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  const std::string project = Project("short");
  const std::string victim = dir_ + "/victim", bytes = "nobody's render";
  std::ofstream(victim) << bytes;
  struct Case {
    const char* planted;
    const char* extension;
    const engine::ExportSettings* settings;
  } cases[] = {{"link", ".wav", &kWav}, {"FIFO", ".wav", &kWav}, {"link", ".mp4", &kMp4}, {"FIFO", ".mp4", &kMp4}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.planted) + " " + c.extension);
    const std::string folder = dir_ + "/" + std::to_string(++n);
    fs::create_directories(folder);
    const std::string out = folder + "/o" + c.extension;
    const std::string partial = engine::PartialFilePath(U(out), 4242).ToUtf8Lossy();
    if (std::string(c.planted) == "link") fs::create_symlink(victim, partial);
    else ASSERT_EQ(::mkfifo(partial.c_str(), 0600), 0);
    struct stat planted{}, after{};
    ASSERT_EQ(::lstat(partial.c_str(), &planted), 0);
    const Ended e = Render(*c.settings, project, out);
    EXPECT_EQ(e.status, shell::kRenderExitDone) << ReadText(dir_ + "/stderr");
    EXPECT_EQ(e.result, 1);
    EXPECT_FALSE(fs::is_symlink(out));
    EXPECT_TRUE(fs::is_regular_file(out));
    EXPECT_TRUE(WholeShortRender(out));
    EXPECT_EQ(ReadText(victim), bytes);
    ASSERT_EQ(::lstat(partial.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, planted.st_ino);
    EXPECT_EQ(after.st_mode, planted.st_mode);
    if (std::string(c.planted) == "link") {
      EXPECT_EQ(fs::read_symlink(partial).string(), victim);
    }
    // Nothing but the planted entry is left of the render.
    EXPECT_EQ(Partials(folder), std::vector<std::string>{ov::FileNameOf(U(partial)).ToUtf8Lossy()});
  }
}

// A render killed outright that had taken its counted name leaves that
// partial file; the next render of the name (by another process) removes
// it, and leaves the planted link.
TEST_F(PlantedPartial, AKilledRendersCountedPartialIsRemovedByTheNext) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  const std::string out = dir_ + "/o.wav";
  const std::string planted = engine::PartialFilePath(U(out), 4242).ToUtf8Lossy();
  const std::string counted = engine::PartialFilePath(U(out), 4242, 1).ToUtf8Lossy();
  EXPECT_EQ(counted, dir_ + "/o.ovmix-partial-4242-1.wav");
  fs::create_symlink(dir_ + "/victim", planted);
  bool killed = false;
  const Ended e = Render(kWav, Project("hours"), out, {}, [&](pid_t pid, int) {
    if (!killed) ::kill(pid, SIGKILL);
    killed = true;
  });
  EXPECT_EQ(e.status, 128 + SIGKILL);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(counted)));
  setenv("OVMIX_TEST_PARTIAL_ID", "4243", 1);
  const Ended next = Render(kWav, Project("short"), out);
  EXPECT_EQ(next.status, shell::kRenderExitDone) << ReadText(dir_ + "/stderr");
  EXPECT_TRUE(WholeShortRender(out));
  EXPECT_FALSE(fs::exists(fs::symlink_status(counted)));
  EXPECT_TRUE(fs::is_symlink(planted));
  EXPECT_FALSE(fs::exists(dir_ + "/victim"));
}

// Paths the system would refuse when the finished file is named are
// refused with the command line, before the render: a path of 4096 bytes
// or more, a last name longer than the folder takes, and a partial name
// that cannot fit. Nothing is rendered, no partial file is made, no result
// is sent. (The folder's bytes count its final '/'.)
TEST_F(PlantedPartial, PathsTheSystemRefusesAreRefusedBeforeTheRender) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  const std::string project = Project("short");
  // A folder of `bytes` bytes with its final '/', made of names the file
  // system takes.
  auto folder_of = [&](size_t bytes) {
    std::string folder = dir_ + "/deep";
    while (folder.size() + 1 < bytes) {
      const size_t left = bytes - 1 - folder.size();
      folder += "/" + std::string(left <= 251 ? left - 1 : left - 251 >= 2 ? 250 : 200, 'd');
    }
    fs::create_directories(folder);
    return folder + "/";
  };
  const std::string too_long = ": the path is too long\n", name_too_long = ": the name is too long\n",
                    no_partial = ": the path is too long for the render's partial file\n";
  struct Case {
    size_t folder, name;
    const char* id;    // the process id the partial file is named with
    std::string said;  // empty: rendered
  } cases[] = {
      {3865, 231, "4242", too_long}, {3864, 231, "4242", ""}, {3840, 255, "4242", ""},
      {3000, 256, "4242", name_too_long},
      // "n.ovmix-partial-7-99.wav" fits in the 25 bytes left; with five
      // digits of process id only the name without its count would, and
      // with ten digits not even that.
      {4070, 5, "7", ""}, {4070, 5, "12345", no_partial}, {4070, 5, "4294967295", no_partial},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.folder) + " + " + std::to_string(c.name) + " bytes, id " + c.id);
    setenv("OVMIX_TEST_PARTIAL_ID", c.id, 1);
    const std::string folder = folder_of(c.folder);
    ASSERT_EQ(folder.size(), c.folder);
    const std::string out = folder + std::string(c.name - 4, 'n') + ".wav";
    const Ended e = Render(kWav, project, out);
    const std::string said = ReadText(dir_ + "/stderr");
    if (c.said.empty()) {
      EXPECT_EQ(e.status, shell::kRenderExitDone) << said;
      EXPECT_EQ(e.result, 1);
      EXPECT_TRUE(WholeShortRender(out));
    } else {
      EXPECT_EQ(e.status, shell::kRenderExitRefused);
      EXPECT_EQ(e.result, -1);
      EXPECT_EQ(e.progress, 0);
      EXPECT_EQ(said, "ovmix: cannot render to " + out + c.said);
      // Looked for in its folder: a path of 4096 bytes is not one to ask.
      const std::vector<std::string> held = ovtest::NamesIn(folder);
      EXPECT_EQ(std::count(held.begin(), held.end(), out.substr(folder.size())), 0);
    }
    EXPECT_TRUE(Partials(folder).empty());
    std::error_code ignored;
    fs::remove(out, ignored);
  }
  // A link (relative, from this folder) whose end is a path of 4096 bytes
  // is refused the same way.
  const std::string far = folder_of(3865) + std::string(231, 'n');
  fs::create_symlink(far.substr(dir_.size() + 1), dir_ + "/far.wav");
  const Ended e = Render(kWav, project, dir_ + "/far.wav");
  EXPECT_EQ(e.status, shell::kRenderExitRefused);
  EXPECT_EQ(ReadText(dir_ + "/stderr"), "ovmix: cannot render to " + dir_ + "/far.wav" + too_long);
  EXPECT_TRUE(Partials(dir_).empty());
}

// The render's folder renamed while the render is paused: the render goes
// on in the folder it began in, wherever it now is. Restarted, it ends whole
// under the asked name in the moved folder; cancelled, it leaves nothing
// there. Either way nothing is left anywhere else.
TEST_F(RenderFiles, AFolderRenamedDuringTheRenderKeepsItsFile) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  const std::string project = Project("minutes");
  // Ten minutes of 8-bit mono sound at 8000 Hz.
  const engine::ExportSettings small{96000, 8000, 8, 1, 0, engine::kCodecNone, engine::kAudioCodecWma, 128000, 10,
                                     144, 176};
  const std::string ovtool = std::string(OVMIX_BIN_DIR) + "ovtool render ";
  for (const char* then : {"restart", "cancel"}) {
    SCOPED_TRACE(then);
    const std::string folder = dir_ + "/out", moved = dir_ + "/moved";
    fs::remove_all(moved);
    fs::create_directories(folder);
    bool renamed = false;
    const Ended e = Render(small, project, folder + "/o.wav", {}, [&](pid_t pid, int) {
      if (renamed) return;
      renamed = true;
      EXPECT_EQ(std::system((ovtool + "pause " + std::to_string(pid)).c_str()), 0);
      fs::rename(folder, moved);
      // Renamed in the middle of the render: its partial file is there,
      // the finished file is not.
      EXPECT_EQ(Partials(moved).size(), 1u);
      EXPECT_FALSE(fs::exists(moved + "/o.wav"));
      EXPECT_EQ(std::system((ovtool + then + " " + std::to_string(pid)).c_str()), 0);
    });
    ASSERT_TRUE(renamed) << "no progress came";
    const std::string said = ReadText(dir_ + "/stderr");
    if (std::string(then) == "restart") {
      EXPECT_EQ(e.status, shell::kRenderExitDone) << said;
      EXPECT_EQ(e.result, 1);
      media::WavFile f(U(moved + "/o.wav"), ov::kGenericRead, ov::CreateMode::kOpenExisting, {});
      EXPECT_EQ(f.status, 0u);
      EXPECT_EQ(f.dataSize, 600u * 8000);
      EXPECT_EQ(ovtest::NamesIn(moved), std::vector<std::string>{"o.wav"});
    } else {
      EXPECT_EQ(e.status, shell::kRenderExitCancelled) << said;
      EXPECT_TRUE(fs::is_empty(moved));
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(Partials(dir_).empty());
  }
}

}  // namespace
