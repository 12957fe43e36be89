// Rendering from the mixer, headless with the default skin: the render
// actions pressed in "save_menu" start the program's render mode, the
// render thread follows the queue, and 336 or 337 ends the render.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/action_processor.h"
#include "engine/export_job.h"
#include "engine/mix_engine.h"
#include "engine/render_queue.h"
#include "media/wav_file.h"
#include "platform/os/file.h"
#include "platform/os/process.h"
#include "platform/os/process_info.h"
#include "platform/os/registry.h"
#include "platform/os/thread.h"
#include "platform/ui/dialogs.h"
#include "screens/mixer/mixer.h"
#include "screens/project/text_clip.h"
#include "shell/packages.h"
#include "tests/screens/render_process.h"
#include "tests/screens/screens_host.h"
#include "tests/support/headless_driver.h"
#include "tests/support/test_paths.h"
#include "ui/option_slots.h"

namespace {

namespace fs = std::filesystem;
using ovtest::MixCommand;
using screens::Mixer;

ov::String U(const std::string& s) { return ov::String::FromUtf8Lossy(s); }

// The ids of this process's children that have ended and were not reaped.
std::vector<int> ZombieChildren() {
  std::vector<int> zombies;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces and brackets.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    if (state == 'Z' && parent == static_cast<int>(::getpid())) zombies.push_back(std::stoi(name));
  }
  return zombies;
}

class MixerRender : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ovtest::ScratchDir();
    for (const char* sub : {"tmp", "docs", "xdg", "data"}) fs::create_directories(dir_ + "/" + sub);
    old_tmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("OVMIX_IPC_SCOPE", ("mr" + std::to_string(ov::GetCurrentProcessId())).c_str(), 1);
    setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
    setenv("OVMIX_DOCUMENTS", (dir_ + "/docs").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ + "/xdg").c_str(), 1);
    setenv("OVMIX_CARDS", "", 1);
    // The messaging program: a stub that records its last argument.
    const std::string stub = dir_ + "/send.sh";
    std::ofstream(stub) << "#!/bin/sh\nfor a; do last=$a; done\necho \"$last\" >> '" << dir_ << "/sent.txt'\n";
    fs::permissions(stub, fs::perms::owner_all);
    setenv("OVMIX_MESSAGING", stub.c_str(), 1);
    clip_ = ovtest::FixturePath("engine_22k_stereo.wav");
  }
  // A messaging program that records its last argument and runs until the
  // file "release" appears in the test's folder.
  void UseWaitingMessenger() {
    const std::string stub = dir_ + "/send-and-wait.sh";
    std::ofstream(stub) << "#!/bin/sh\nfor a; do last=$a; done\necho \"$last\" >> '" << dir_
                        << "/sent.txt'\nwhile [ ! -e '" << dir_ << "/release' ]; do sleep 0.05; done\n";
    fs::permissions(stub, fs::perms::owner_all);
    setenv("OVMIX_MESSAGING", stub.c_str(), 1);
  }
  void TearDown() override {
    // A messaging program that waits for it ends.
    std::ofstream(dir_ + "/release");
    driver_.reset();
    for (const char* v : {"OVMIX_DOCUMENTS", "OVMIX_MESSAGING", "OVMIX_CARDS"}) unsetenv(v);
    if (old_tmp_.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", old_tmp_.c_str(), 1);
  }

  // The mixer screen with `commands` as the recorded mix and sound-only WAV
  // output (`rate` with bit 0 for mono), then "save_menu".
  Mixer* Start(const std::vector<engine::EngineCommand>& commands, const char* rate = "22050",
               const std::string& app_folder = "") {
    driver_ = std::make_unique<ovtest::HeadlessDriver>(dir_ + "/data", false, app_folder);
    if (!d().ok() || !d().TapElement(u"main_0")) return nullptr;
    d().AnswerBoxes(wnd::kAnswerYes);  // an earlier file is replaced
    auto* mixer = dynamic_cast<Mixer*>(d().sm().menu_container()->FindByType(ui::kTypeMixer, true));
    if (!mixer || !mixer->mix_engine()) return nullptr;
    engine::ActionProcessor list;
    for (const engine::EngineCommand& c : commands) list.Append(std::make_unique<engine::EngineCommand>(c));
    std::vector<uint8_t> record;
    list.Serialize(&record);
    size_t consumed = 0;
    if (!mixer->mix_engine()->LoadActions(record, &consumed)) return nullptr;
    UseWavOutput(mixer, rate);
    return mixer;
  }
  // Sound-only WAV output at `rate`, then "save_menu".
  void UseWavOutput(Mixer* mixer, const char* rate = "22050") {
    d().sm().StoreOption(u"WizardMediaType", u"2");
    d().sm().StoreOption(u"WizardMediaCodec", u"511");
    d().sm().StoreOption(u"WizardMediaAudioRate", U(rate));
    mixer->OnAction(ui::kActionMixerAcceptWizard, ov::String(), 0);
    d().sm().JumpToMenu(u"save_menu");
    d().Settle();
  }
  // The mixer rendering the longest mix of silence to WAV (8000 Hz mono):
  // a render that runs until it is stopped. Null when it did not start.
  Mixer* StartLongRender() {
    Mixer* mixer = Start({MixCommand(0, engine::CMD_MASTER_VOLUME, 0),
                          MixCommand(engine::ActionProcessor::kMaxMixMs, engine::CMD_MASTER_VOLUME, 0)},
                         "8001");
    if (!mixer) return nullptr;
    d().sm().DoAction(ui::kActionRenderDevice, ov::String(), 1);
    return mixer->render_active() ? mixer : nullptr;
  }
  std::vector<engine::EngineCommand> HalfSecondOfClip() const {
    return {MixCommand(0, engine::CMD_LOAD, 0, clip_), MixCommand(0, engine::CMD_PLAY, 0),
            MixCommand(500, engine::CMD_STOP, 0)};
  }
  bool PopupShown(const char16_t* name) {
    ui::Element* e = d().sm().FindElementByName(nullptr, name, true);
    return e && d().sm().FocusedElement() == e && e->IsVisible();
  }
  // "Keep on device" refused before a render process starts: no render, and
  // the choice box with `reason`.
  void ExpectTheRenderRefused(Mixer* mixer, const std::string& reason) {
    d().sm().DoAction(ui::kActionRenderDevice, ov::String(), 1);
    EXPECT_FALSE(mixer->render_active());
    EXPECT_EQ(mixer->render_process(), 0);
    EXPECT_TRUE(PopupShown(u"RENDER_CHOICE"));
    ui::Element* text = d().sm().FindElementByName(nullptr, u"render_choice_text", true);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text().ToUtf8Lossy(), reason);
    d().Settle();
  }
  size_t PcmBytes(const ov::String& path) {
    media::WavFile f(path, ov::kGenericRead, ov::CreateMode::kOpenExisting, {});
    return f.status == 0 ? f.dataSize : 0;
  }
  ovtest::HeadlessDriver& d() { return *driver_; }
  void FollowsItsOwnRenderAloneBeside(const ov::String& other_queue);
  // The render queue a command line names (-q), empty when none.
  static std::string QueueOf(const std::string& line) {
    const size_t at = line.find("-q\"");
    if (at == std::string::npos) return std::string();
    const size_t end = line.find('"', at + 3);
    return end == std::string::npos ? std::string() : line.substr(at + 3, end - at - 3);
  }
  // The render queue named on the render process's command line.
  static std::string QueueOnCommandLine(uint32_t process) {
    std::vector<std::string> args;
    if (!ov::ProcessArguments(process, &args)) return std::string();
    for (const std::string& a : args) {
      if (std::string queue = QueueOf(a); !queue.empty()) return queue;
    }
    return std::string();
  }
  // A program folder dir_/name/ whose "ovmix" is the shell script `script`,
  // every other file linked to the build's.
  std::string ScriptedApp(const std::string& name, const std::string& script) {
    const std::string app = dir_ + "/" + name + "/";
    fs::create_directories(app);
    for (const auto& entry : fs::directory_iterator(OVMIX_BIN_DIR)) {
      if (entry.path().filename() != "ovmix") fs::create_symlink(entry.path(), app + entry.path().filename().string());
    }
    std::ofstream(app + "ovmix") << "#!/bin/sh\n" << script;
    fs::permissions(app + "ovmix", fs::perms::owner_all);
    return app;
  }

  std::string dir_, old_tmp_, clip_;
  std::unique_ptr<ovtest::HeadlessDriver> driver_;
};

// Keep on device: the save dialog's file ("Default.wav" in the documents'
// "Zentyr" folder) is rendered; 336 closes the progress popup.
TEST_F(MixerRender, KeepOnDeviceRendersTheChosenFile) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  Mixer* mixer = Start(HalfSecondOfClip());
  ASSERT_NE(mixer, nullptr);
  d().sm().DoAction(ui::kActionRenderDevice, ov::String(), 1);
  EXPECT_TRUE(mixer->render_active());
  EXPECT_TRUE(PopupShown(u"RENDER_PROGRESS"));
  ASSERT_TRUE(d().SettleUntil([&] { return !mixer->render_active(); }));
  const ov::String out = U(dir_ + "/docs/Zentyr/Default.wav");
  EXPECT_EQ(mixer->output_file(), out);
  EXPECT_EQ(PcmBytes(out), 44100u);
  EXPECT_FALSE(PopupShown(u"RENDER_PROGRESS"));
  EXPECT_FALSE(PopupShown(u"RENDER_ERROR"));
  EXPECT_EQ(*d().sm().NumericOption(ui::kOptionRenderPercentage), 100u);
  EXPECT_FALSE(mixer->mix_engine()->IsRenderRunning());
  EXPECT_EQ(d().Menu(), u"save_menu");
}

// A mix with credits: their text clip on the picture channel of the start
// credits, the mixer's picture size and rate passed to the render process
// even for sound alone. The sound renders whole.
TEST_F(MixerRender, CreditsRenderToWav) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  screens::TextClip credits;
  credits.textString = u"The end";
  const std::string descriptor = screens::FormatTextClip(credits).ToUtf8Lossy();
  std::vector<engine::EngineCommand> commands = HalfSecondOfClip();
  const uint32_t picture = engine::kFirstVideoChannel + screens::kStartCreditsEntry;
  engine::EngineCommand load = MixCommand(0, engine::CMD_LOAD, picture, descriptor);
  load.altPath = load.path;
  commands.insert(commands.begin(), {load, MixCommand(0, engine::CMD_PLAY, picture)});
  commands.push_back(MixCommand(400, engine::CMD_STOP, picture));
  Mixer* mixer = Start(commands);
  ASSERT_NE(mixer, nullptr);
  d().sm().DoAction(ui::kActionRenderDevice, ov::String(), 1);
  ASSERT_TRUE(d().SettleUntil([&] { return !mixer->render_active(); }));
  EXPECT_FALSE(PopupShown(u"RENDER_ERROR"));
  EXPECT_EQ(PcmBytes(mixer->output_file()), 44100u);
}

// MMS: numbered names in the temporary folder, each handed to the
// messaging program and deleted once that program has ended. The programs
// wait for the test's word, so that the first file is still there when the
// second is named.
TEST_F(MixerRender, MmsNumbersItsFilesAndSendsThem) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  UseWaitingMessenger();
  Mixer* mixer = Start(HalfSecondOfClip());
  ASSERT_NE(mixer, nullptr);
  for (int n = 1; n <= 2; ++n) {
    d().sm().DoAction(ui::kActionRenderMms, ov::String(), 1);
    ASSERT_TRUE(d().SettleUntil([&] { return !mixer->render_active(); }));
    EXPECT_EQ(mixer->output_file(), U(dir_ + "/tmp/Zentyr" + std::to_string(n) + ".wav"));
  }
  ASSERT_TRUE(d().SettleUntil([&] {
    std::ifstream in(dir_ + "/sent.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str() == dir_ + "/tmp/Zentyr1.wav\n" + dir_ + "/tmp/Zentyr2.wav\n";
  }, 120000));
  std::ofstream(dir_ + "/release");
  // The messaging programs have ended; none stays behind as a zombie.
  EXPECT_TRUE(d().SettleUntil([] { return ZombieChildren().empty(); }))
      << ::testing::PrintToString(ZombieChildren());
  const ov::String first = U(dir_ + "/tmp/Zentyr1.wav"), second = U(dir_ + "/tmp/Zentyr2.wav");
  EXPECT_TRUE(d().SettleUntil([&] { return !ov::FileExists(first) && !ov::FileExists(second); }));
  EXPECT_TRUE(d().sm().GetPendingTempFile().IsEmpty());
}

// A messaging program that keeps running: every file handed to it stays
// while it runs, across a turn of the screen, until the next activation
// deletes them all; a file sent after that is deleted when the program is
// quit (which ends through std::exit).
TEST_F(MixerRender, SentFilesGoAtActivationAndAtQuit) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  UseWaitingMessenger();
  Mixer* mixer = Start(HalfSecondOfClip());
  ASSERT_NE(mixer, nullptr);
  auto render_and_send = [&](int n) {
    d().sm().DoAction(ui::kActionRenderMms, ov::String(), 1);
    ASSERT_TRUE(d().SettleUntil([&] { return !mixer->render_active(); }));
    ASSERT_TRUE(d().SettleUntil([&] {
      std::ifstream in(dir_ + "/sent.txt");
      int lines = 0;
      for (std::string line; std::getline(in, line);) ++lines;
      return lines == n;
    }, 120000));
  };
  render_and_send(1);
  render_and_send(2);
  const ov::String first = U(dir_ + "/tmp/Zentyr1.wav"), second = U(dir_ + "/tmp/Zentyr2.wav");
  EXPECT_TRUE(ov::FileExists(first));
  EXPECT_TRUE(ov::FileExists(second));
  EXPECT_EQ(d().sm().GetPendingTempFile(), second);
  // A turn replaces the screen manager; the files stay for the program
  // that reads them.
  d().window().Rotate();
  d().Settle();
  EXPECT_TRUE(ov::FileExists(first));
  EXPECT_TRUE(ov::FileExists(second));
  d().app().MainWndProc(wnd::Event(wnd::Message::kActivate, 1));
  EXPECT_FALSE(ov::FileExists(first));
  EXPECT_FALSE(ov::FileExists(second));
  EXPECT_TRUE(d().sm().GetPendingTempFile().IsEmpty());

  // The mixer of the turned screen renders again (the first free name).
  mixer = dynamic_cast<Mixer*>(d().sm().menu_container()->FindByType(ui::kTypeMixer, true));
  ASSERT_NE(mixer, nullptr);
  d().sm().JumpToMenu(u"save_menu");
  render_and_send(3);
  ASSERT_TRUE(ov::FileExists(first));
  EXPECT_EXIT(
      {
        shell::SetEndProcessHook(nullptr);
        d().sm().DoAction(ui::kActionQuit, ov::String(), 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(ov::FileExists(first));
  std::ofstream(dir_ + "/release");
}

// A killed render process: 337, "RENDER_ERROR", and no file.
TEST_F(MixerRender, KilledRenderFailsAndLeavesNoFile) {
  Mixer* mixer = StartLongRender();
  ASSERT_NE(mixer, nullptr);
  const ov::String out = mixer->output_file();
  // Killed once it has begun writing, under its temporary name: the asked
  // name never holds the cut file, and the mixer deletes the partial one.
  const ov::String partial = engine::PartialFilePath(out, static_cast<uint32_t>(mixer->render_process()));
  ASSERT_TRUE(d().SettleUntil([&] { return ov::FileExists(partial); }, 120000));
  EXPECT_FALSE(ov::FileExists(out));
  ASSERT_EQ(::kill(static_cast<pid_t>(mixer->render_process()), SIGKILL), 0);
  ASSERT_TRUE(d().SettleUntil([&] { return !mixer->render_active(); }));
  EXPECT_TRUE(PopupShown(u"RENDER_ERROR"));
  EXPECT_FALSE(ov::FileExists(out));
  EXPECT_FALSE(ov::FileExists(partial));
}

// Each render of one mixer reports to a queue of its own: the command lines
// of two renders in a row name two queues (the program the mixer starts
// records its line, then runs the render).
TEST_F(MixerRender, EachRenderNamesAQueueOfItsOwn) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  const std::string lines = dir_ + "/lines.txt";
  const std::string app =
      ScriptedApp("recording", "printf '%s\\n' \"$*\" >> '" + lines + "'\nexec '" + OVMIX_BIN_DIR + "ovmix' \"$@\"\n");
  Mixer* mixer = Start(HalfSecondOfClip(), "22050", app);
  ASSERT_NE(mixer, nullptr);
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    d().sm().DoAction(ui::kActionRenderDevice, ov::String(), 1);
    ASSERT_TRUE(d().SettleUntil([&] { return !mixer->render_active(); }));
    EXPECT_FALSE(PopupShown(u"RENDER_ERROR"));
    EXPECT_EQ(PcmBytes(mixer->output_file()), 44100u);
  }
  std::ifstream in(lines);
  std::vector<std::string> queues;
  for (std::string line; std::getline(in, line);) queues.push_back(QueueOf(line));
  ASSERT_EQ(queues.size(), 2u);
  EXPECT_FALSE(queues[0].empty());
  EXPECT_FALSE(queues[1].empty());
  EXPECT_NE(queues[0], queues[1]);
}

// Beside a command-line render in the same name space, the mixer follows
// its own render alone: the other runs to 100 % and its result while the
// mixer's child, held paused after its first percent, stays under 50 and
// the popup shows only its own child's rising percent, and goes on with it
// once restarted; killed, its child is a failed render whatever the other
// reported: "RENDER_ERROR", no partial file, and the older file of the
// chosen name (the overwrite was confirmed) stays as it was. The other
// render reports to a queue of its own or, as a render process whose mixer
// was killed would, to the queue the mixer would name next, which then
// exists before the mixer's render starts: the mixer takes another.
void MixerRender::FollowsItsOwnRenderAloneBeside(const ov::String& other_queue) {
  const std::string chosen = dir_ + "/docs/Zentyr/Default.wav";
  fs::create_directories(dir_ + "/docs/Zentyr");
  std::ofstream(chosen) << "an older render";
  const std::vector<uint8_t> older = ovtest::ReadFileBytes(chosen);
  engine::RenderQueue reader(true, other_queue);
  ASSERT_TRUE(reader.IsOpen());
  Mixer* mixer = StartLongRender();
  ASSERT_NE(mixer, nullptr);
  ASSERT_EQ(mixer->output_file(), U(chosen));
  const uint32_t child = static_cast<uint32_t>(mixer->render_process());
  // Until the child has started the program, its command line is still
  // this process's.
  std::string own_queue;
  ASSERT_TRUE(d().SettleUntil([&] {
    own_queue = QueueOnCommandLine(child);
    return !own_queue.empty();
  }));
  EXPECT_NE(own_queue, other_queue.ToUtf8Lossy());
  // A silent mix renders fast: the child is held once it has sent a percent,
  // so that it is surely under 50 while the other runs.
  const uint32_t* percent = d().sm().NumericOption(ui::kOptionRenderPercentage);
  ASSERT_NE(percent, nullptr);
  ASSERT_TRUE(d().SettleUntil([&] { return *percent > 0; }, 120000));
  d().sm().GetMixEngine()->PauseEncoding(child);

  // Three seconds of the clip from the command line.
  const std::string project = dir_ + "/other.mix", other_out = dir_ + "/other.wav";
  std::ofstream(dir_ + "/other.txt") << "0 load 0 " << clip_ << "\n0 loop 0\n0 play 0\n3000 stop 0\n";
  ASSERT_EQ(std::system((std::string(OVMIX_BIN_DIR) + "ovtool project '" + project + "' '0=" + clip_ + "' 'script=" +
                         dir_ + "/other.txt' >/dev/null")
                            .c_str()),
            0);
  ov::Process other;
  ASSERT_TRUE(other.Create(U(std::string(OVMIX_BIN_DIR) + "ovmix"),
                           U("-q\"" + other_queue.ToUtf8Lossy() + "\" -p\"" + project + "\" -o\"" + other_out +
                             "\" -e\"" + rendertest::kWav22k + "\""),
                           ov::ArgumentStyle::kWhole));
  // The other render's messages, and each percent the popup shows.
  int other_last = -1, other_result = -1;
  std::vector<uint32_t> shown;
  auto follow = [&] {
    for (engine::RenderMessage m = reader.Receive(0); m.kind != engine::kRenderNothing; m = reader.Receive(0)) {
      if (m.kind == engine::kRenderProgress) other_last = m.value;
      if (m.kind == engine::kRenderResult) other_result = m.value;
    }
    if (shown.empty() || shown.back() != *percent) shown.push_back(*percent);
  };
  ASSERT_TRUE(d().SettleUntil([&] {
    follow();
    return other_result >= 0;
  }, 300000));
  ASSERT_EQ(other.Wait(300000), ov::kWaitObject0);
  uint32_t code = 0;
  ASSERT_TRUE(ov::GetExitCodeOfProcess(other.Id(), &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(other_last, 100);
  EXPECT_EQ(other_result, 1);
  EXPECT_EQ(rendertest::Pcm(other_out).size(), 3u * 88200u);
  // The popup never showed the other's percent, and goes on with its own
  // child's next once restarted.
  const uint32_t then = shown.back();
  EXPECT_LT(then, 50u) << ::testing::PrintToString(shown);
  d().sm().GetMixEngine()->RestartEncoding(child);
  ASSERT_TRUE(d().SettleUntil([&] {
    follow();
    return shown.back() > then;
  }, 300000));
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ::testing::PrintToString(shown);
  EXPECT_TRUE(mixer->render_active());

  ASSERT_EQ(::kill(static_cast<pid_t>(child), SIGKILL), 0);
  ASSERT_TRUE(d().SettleUntil([&] { return !mixer->render_active(); }));
  EXPECT_TRUE(PopupShown(u"RENDER_ERROR"));
  EXPECT_EQ(ovtest::ReadFileBytes(chosen), older);
  EXPECT_FALSE(ov::FileExists(engine::PartialFilePath(U(chosen), child)));
}

TEST_F(MixerRender, ItFollowsItsOwnRenderAloneBesideACommandLineRender) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  FollowsItsOwnRenderAloneBeside(ovtest::TestRenderQueue());
}

TEST_F(MixerRender, ItNeverTakesAQueueAnotherRenderWritesTo) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  FollowsItsOwnRenderAloneBeside(Mixer::NextRenderQueueName());
}

// A clip of the mix chosen as the output (the dialog's default name, the
// overwrite confirmed) is refused before any render starts: the popup
// names it, and the clip stays byte for byte.
TEST_F(MixerRender, AClipOfTheMixAsTheOutputIsRefused) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  const std::string chosen = dir_ + "/docs/Zentyr/Default.wav";
  fs::create_directories(dir_ + "/docs/Zentyr");
  fs::copy_file(clip_, chosen);
  const std::vector<uint8_t> before = ovtest::ReadFileBytes(chosen);
  // An earlier render used as the clip of channel 0, by a symbolic link.
  const std::string link = dir_ + "/earlier.wav", project = dir_ + "/earlier.mix";
  fs::create_symlink(chosen, link);
  std::ofstream(dir_ + "/earlier.txt") << "0 load 0 " << link << "\n0 play 0\n500 stop 0\n";
  ASSERT_EQ(std::system((std::string(OVMIX_BIN_DIR) + "ovtool project '" + project + "' '0=" + link + "' 'script=" +
                         dir_ + "/earlier.txt' >/dev/null")
                            .c_str()),
            0);
  Mixer* mixer = Start({});
  ASSERT_NE(mixer, nullptr);
  ASSERT_TRUE(mixer->OpenProject(U(project)));
  UseWavOutput(mixer);
  // The box names the two files by their names: whole paths need not fit it.
  ExpectTheRenderRefused(
      mixer, "Default.wav is earlier.wav, a sound of the mix: rendering to it would replace it. Choose another name.");
  EXPECT_EQ(ovtest::ReadFileBytes(chosen), before);
  EXPECT_FALSE(ov::FileExists(U(dir_ + "/tmp/Quelvarin/temp.mix")));
}

// Saved onto a symbolic link to a FIFO (the dialog's default name, the
// overwrite confirmed), the render is refused before its process starts:
// the popup gives the reason, and the FIFO stays a FIFO.
TEST_F(MixerRender, ALinkToAFifoAsTheOutputIsRefused) {
  const std::string chosen = dir_ + "/docs/Zentyr/Default.wav", fifo = dir_ + "/fifo";
  fs::create_directories(dir_ + "/docs/Zentyr");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, chosen);
  Mixer* mixer = Start({MixCommand(0, engine::CMD_NOP, 0)});
  ASSERT_NE(mixer, nullptr);
  ExpectTheRenderRefused(mixer, "cannot render to " + chosen + ": not a regular file. Choose another name.");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(fs::read_symlink(chosen).string(), fifo);
  EXPECT_FALSE(ov::FileExists(U(dir_ + "/tmp/Quelvarin/temp.mix")));
}

// Output settings the WMV encoder object would refuse (an odd width, from a
// hand-edited options file) are refused when taken, and the popup says which
// setting and why.
TEST_F(MixerRender, AnOddWmvSizeIsRefusedWithItsReason) {
  Mixer* mixer = Start({MixCommand(0, engine::CMD_NOP, 16)});
  ASSERT_NE(mixer, nullptr);
  ui::Element* choice = d().sm().FindElementByName(nullptr, u"RENDER_CHOICE", true);
  ASSERT_TRUE(choice);
  ui::Element* text = d().sm().FindElementByName(nullptr, u"render_choice_text", true);
  ASSERT_TRUE(text);
  struct Case {
    uint32_t width, height;
    const char* reason;  // null: taken
  } cases[] = {
      {175, 144, "a width of 175 cannot be encoded by the WMV encoder (an even number of pixels)"},
      {176, 145, "a height of 145 cannot be encoded by the WMV encoder (an even number of pixels)"},
      {178, 146, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    d().sm().StoreOption(u"WizardMediaType", u"0");
    d().sm().StoreOption(u"WizardMediaCodec", u"257");  // WMV pictures, WMA sound
    d().sm().StoreOption(u"WizardMediaDimension", ov::String::Format(u"%u", c.width << 16 | c.height));
    mixer->OnAction(ui::kActionMixerAcceptWizard, ov::String(), 0);
    EXPECT_EQ(choice->IsVisible(), c.reason != nullptr);
    if (!c.reason) continue;
    EXPECT_NE(text->text().ToUtf8Lossy().find(std::string("WMV with WMA sound cannot be rendered: ") + c.reason + ". "),
              std::string::npos)
        << text->text().ToUtf8Lossy();
    d().sm().ClosePopup(choice);
  }
}

// The mixer's cancel reaches the render it started and no other: a
// command-line render of the same user in the same name space goes on
// after it, and its own process id still steers it.
TEST_F(MixerRender, CancelReachesTheMixersRenderAlone) {
  const std::string project = dir_ + "/long.mix", other_out = dir_ + "/other.3gp";
  std::ofstream(dir_ + "/long.txt") << "0 master 65535\n3600000 master 65535\n";
  ASSERT_EQ(std::system((std::string(OVMIX_BIN_DIR) + "ovtool project '" + project + "' 'script=" + dir_ +
                         "/long.txt' >/dev/null")
                            .c_str()),
            0);
  engine::RenderQueue reader(true, ovtest::TestRenderQueue());
  ov::Process other;
  ASSERT_TRUE(other.Create(U(std::string(OVMIX_BIN_DIR) + "ovmix"),
                           U(ovtest::TestRenderQueueOption() + " -p\"" + project + "\" -o\"" + other_out + "\" -e\"12200,8000,16,1,0,2,3,128000,15,144,176\""),
                           ov::ArgumentStyle::kWhole));
  struct Ender {
    ov::Process& process;
    ~Ender() {
      if (process.IsRunning()) process.Terminate(1);
    }
  } ender{other};
  // The other render's messages.
  rendertest::QueueFollower queue{reader};
  int &last = queue.last, &result = queue.result;
  auto read_until = [&](const std::function<bool()>& done) { return queue.ReadUntil(done); };
  auto quiet_for_a_second = [&] {
    const auto from = std::chrono::steady_clock::now();
    return read_until([&] { return std::chrono::steady_clock::now() - from > std::chrono::seconds(1); }) == 0;
  };
  // Its first percent: its events are made. Then paused, until it is quiet.
  read_until([&] { return last >= 1; });
  ASSERT_GE(last, 1);
  engine::SetEncodingEvent(engine::kPauseEncodingEvent, other.Id());
  bool quiet = false;
  for (int i = 0; i < 60 && !quiet && result < 0; ++i) quiet = quiet_for_a_second();
  ASSERT_TRUE(quiet) << "the other render never paused";
  const int paused_at = last;

  // The mixer's own render of a long mix, cancelled once it reports a
  // percent (its events are made by then).
  Mixer* mixer = StartLongRender();
  ASSERT_NE(mixer, nullptr);
  const ov::String out = mixer->output_file();
  ASSERT_TRUE(d().SettleUntil([&] { return *d().sm().NumericOption(ui::kOptionRenderPercentage) >= 1; }, 120000));
  d().sm().DoAction(ui::kActionCancelRender, ov::String(), 1);
  ASSERT_TRUE(d().SettleUntil([&] { return !mixer->render_active(); }));
  EXPECT_FALSE(ov::FileExists(out));
  driver_.reset();

  // The other render was neither cancelled nor restarted: it goes on once
  // restarted by its id, and ends when cancelled by its id.
  EXPECT_TRUE(other.IsRunning());
  EXPECT_LT(result, 0);
  engine::SetEncodingEvent(engine::kRestartEncodingEvent, other.Id());
  read_until([&] { return last > paused_at; });
  EXPECT_GT(last, paused_at) << "no progress after restart";
  EXPECT_LT(result, 0);
  engine::SetEncodingEvent(engine::kCancelEncodingEvent, other.Id());
  ASSERT_EQ(other.Wait(300000), ov::kWaitObject0);
  read_until([] { return false; });
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(fs::exists(other_out));
}

// A cancel given before the render holds its events still stops it: here
// the program the mixer starts waits for the test before the render
// program begins (the same process, by exec), and the cancel comes while it
// waits. The render ends cancelled: no file, no error popup.
TEST_F(MixerRender, CancelBeforeTheRenderHoldsItsEventsStopsIt) {
  const std::string app = ScriptedApp("held", "while [ ! -e '" + dir_ + "/go' ]; do sleep 0.01; done\nexec '" +
                                                   OVMIX_BIN_DIR + "ovmix' \"$@\"\n");
  // Ten minutes of silence: rendered whole, it would leave a file.
  Mixer* mixer = Start({MixCommand(0, engine::CMD_MASTER_VOLUME, 0), MixCommand(600000, engine::CMD_MASTER_VOLUME, 0)},
                       "8001", app);
  ASSERT_NE(mixer, nullptr);
  d().sm().DoAction(ui::kActionRenderDevice, ov::String(), 1);
  ASSERT_TRUE(mixer->render_active());
  const ov::String out = mixer->output_file();
  const ov::String partial = engine::PartialFilePath(out, static_cast<uint32_t>(mixer->render_process()));
  d().sm().DoAction(ui::kActionCancelRender, ov::String(), 1);
  std::ofstream(dir_ + "/go");
  ASSERT_TRUE(d().SettleUntil([&] { return !mixer->render_active(); }, 120000));
  EXPECT_FALSE(PopupShown(u"RENDER_ERROR"));
  EXPECT_FALSE(ov::FileExists(out));
  EXPECT_FALSE(ov::FileExists(partial));
}

// No program to start, or a path the command line cannot quote: 337 at once.
TEST_F(MixerRender, FailedSpawnFails) {
  for (const char* name : {"no_program", "quote\"d"}) {
    SCOPED_TRACE(name);
    const std::string app = dir_ + "/" + name + "/";
    fs::create_directories(app);
    for (const auto& entry : fs::directory_iterator(OVMIX_BIN_DIR)) {
      const std::string file = entry.path().filename().string();
      if (file == "ovmix" && std::string(name) == "no_program") continue;
      fs::create_symlink(entry.path(), app + file);
    }
    Mixer* mixer = Start(HalfSecondOfClip(), "22050", app);
    ASSERT_NE(mixer, nullptr);
    d().sm().DoAction(ui::kActionRenderDevice, ov::String(), 1);
    ASSERT_TRUE(d().SettleUntil([&] { return !mixer->render_active(); }));
    EXPECT_TRUE(PopupShown(u"RENDER_ERROR"));
    EXPECT_EQ(mixer->render_process(), 0);
    driver_.reset();
  }
}

// Action 9 after a rotation runs ResumeRender: a render still running is
// followed again (and restarted); one that ended meanwhile, before the
// mixer read its result, still succeeds.
TEST_F(MixerRender, ResumeAfterRotationFollowsOrReports) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  for (const bool wait_for_end : {false, true}) {
    SCOPED_TRACE(wait_for_end);
    Mixer* mixer = Start(HalfSecondOfClip());
    ASSERT_NE(mixer, nullptr);
    d().sm().DoAction(ui::kActionRenderDevice, ov::String(), 1);
    ASSERT_TRUE(mixer->render_active());
    mixer->SuspendRender();
    const uint32_t process = static_cast<uint32_t>(mixer->render_process());
    auto running = [process] {
      uint32_t code = 0;
      return ov::GetExitCodeOfProcess(process, &code) && code == 259;
    };
    if (wait_for_end) {
      ASSERT_TRUE(d().SettleUntil([&] { return !running(); }));
    } else {
      ASSERT_TRUE(running());
    }
    mixer->OnAction(ui::kActionAfterRotation, ov::String(), 0);
    ASSERT_TRUE(d().SettleUntil([&] { return !mixer->render_active(); }));
    EXPECT_FALSE(PopupShown(u"RENDER_ERROR"));
    EXPECT_EQ(PcmBytes(mixer->output_file()), 44100u);
    driver_.reset();
  }
}

// A rotation between the render's result and its process's end loses
// nothing: here the program the mixer starts runs the render, then waits
// for the test before it ends, and the mixer's screen turns after the
// result was read and before that end. The new screen's mixer reports the
// render done.
TEST_F(MixerRender, ATurnBetweenTheResultAndTheEndKeepsTheResult) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  const std::string app = ScriptedApp("lingering", "'" + std::string(OVMIX_BIN_DIR) +
                                                        "ovmix' \"$@\"\nrc=$?\nwhile [ ! -e '" + dir_ +
                                                        "/go' ]; do sleep 0.01; done\nexit $rc\n");
  Mixer* mixer = Start(HalfSecondOfClip(), "22050", app);
  ASSERT_NE(mixer, nullptr);
  d().sm().DoAction(ui::kActionRenderDevice, ov::String(), 1);
  ASSERT_TRUE(mixer->render_active());
  ASSERT_TRUE(d().SettleUntil([] { return Mixer::RenderResultRead(); }, 120000));
  mixer->SuspendRender();
  const uint32_t process = static_cast<uint32_t>(mixer->render_process());
  std::ofstream(dir_ + "/go");
  ASSERT_TRUE(d().SettleUntil([process] {
    uint32_t code = 0;
    return ov::GetExitCodeOfProcess(process, &code) && code != 259;
  }));
  mixer->OnAction(ui::kActionAfterRotation, ov::String(), 0);
  ASSERT_TRUE(d().SettleUntil([&] { return !mixer->render_active(); }));
  EXPECT_FALSE(PopupShown(u"RENDER_ERROR"));
  EXPECT_EQ(PcmBytes(mixer->output_file()), 44100u);
}

// The extension follows the codecs of the settings (a mix with a picture
// command keeps its video); sound-only AAC kept on a device without the
// ".aac" key is WAV.
TEST_F(MixerRender, OutputExtensionByCodecsAndTheAacKey) {
  Mixer* mixer = Start({MixCommand(0, engine::CMD_NOP, 16)});
  ASSERT_NE(mixer, nullptr);
  const ov::String key = u"Software\\Microsoft\\Shell\\Extensions\\EventSounds\\aac";
  ov::RegistryDeleteKey(ov::RegistryRoot::kLocalMachine, key);
  // The save screen, where the render is asked for, says why a choice is
  // refused.
  ui::Element* choice = d().sm().FindElementByName(nullptr, u"RENDER_CHOICE", true);
  ASSERT_TRUE(choice);
  // A refused choice ("" names no kind of file) opens the popup and keeps the
  // choice before it.
  struct Case {
    const char16_t* type;
    const char16_t* codec;
    bool device, key;
    const char16_t* ext;
    bool refused;
  } cases[] = {
      {u"0", u"514", false, false, u".3gp", false},
      {u"0", u"516", false, false, u".mp4", false},
      {u"0", u"515", false, false, u".mp4", false},  // the outside video encoder object
      {u"0", u"513", false, false, u".wmv", false},
      {u"0", u"517", false, false, u"", true},
      {u"2", u"511", false, false, u".wav", false},
      {u"2", u"1023", false, false, u".amr", false},
      {u"2", u"1279", false, false, u".amr", false},  // AMR-NB's second id
      {u"2", u"767", false, false, u".aac", false},
      {u"2", u"767", true, false, u".wav", false},
      {u"2", u"767", true, true, u".aac", false},
      {u"2", u"1535", false, false, u"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ov::String(c.codec).ToUtf8Lossy() + (c.device ? " device" : "") + (c.key ? " key" : ""));
    if (c.key) {
      ASSERT_TRUE(ov::RegistryCreateKey(ov::RegistryRoot::kLocalMachine, key));
    }
    const ov::String kept = mixer->OutputExtension(c.device);
    d().sm().StoreOption(u"WizardMediaType", c.type);
    d().sm().StoreOption(u"WizardMediaCodec", c.codec);
    mixer->OnAction(ui::kActionMixerAcceptWizard, ov::String(), 0);
    EXPECT_EQ(choice->IsVisible(), c.refused);
    EXPECT_EQ(mixer->OutputExtension(c.device).ToUtf8Lossy(), (c.refused ? kept : ov::String(c.ext)).ToUtf8Lossy());
    if (c.refused) d().sm().ClosePopup(choice);
  }
}

}  // namespace
