// The media browser screen of the default skin, headless, over a documents
// folder dated with touch -d (UTC, the clock of the date filters set by the
// test): "Open mix" listing the projects and loading the one dropped on a
// channel cell, the filters and their indicators, scrolling, the audio
// preview popup and the sound it plays, a drag onto a channel cell, a broken record that cannot be
// pressed, the calendar's marks and range, and a folder picked in
// "set_location" becoming the root; a damaged project reported by the
// mixer's load; clips put on channels by the keys alone, and the render of
// a take made on them by the keys.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/mix_engine.h"
#include "platform/os/file.h"
#include "platform/os/system_time.h"
#include "platform/ui/dialogs.h"
#include "screens/browsers/media_browser.h"
#include "screens/editors/video_editor.h"
#include "screens/mixer/mixer.h"
#include "screens/project/channel_selection.h"
#include "tests/screens/dated_files.h"
#include "tests/screens/screens_host.h"
#include "tests/screens/mixer_cells.h"
#include "tests/shell/sdl_events.h"
#include "tests/support/headless_driver.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_paths.h"
#include "ui/calendar.h"
#include "ui/folder_browser.h"
#include "ui/menu.h"
#include "ui/option_slots.h"
#include "ui/softkey_bar.h"

namespace {

using screens::ChannelSelection;
using screens::MediaBrowser;
using screens::MediaCatalogue;

ov::String U(const std::string& s) { return ov::String::FromUtf8Lossy(s); }

using ovtest::DateFile;
using ovtest::Utc;

// A 32 x 24 BMP of one colour (24-bit, bottom-up).
void WriteBmp(const std::string& path, uint8_t r, uint8_t g, uint8_t b) {
  const int w = 32, h = 24, row = w * 3;
  std::vector<uint8_t> f(54 + row * h, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, static_cast<uint32_t>(f.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  f[26] = 1;
  f[28] = 24;
  put32(34, static_cast<uint32_t>(row * h));
  for (int i = 0; i < w * h; ++i) {
    f[54 + i * 3] = b;
    f[54 + i * 3 + 1] = g;
    f[54 + i * 3 + 2] = r;
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
}

// What a command prints on its standard output.
std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* f = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    ::pclose(f);
  }
  return out;
}

// tests/support/rendered-take, the check of a movie rendered from a take
// (shared with the program's run under X).
std::string RenderedTakeCheck() {
  const std::string data = ovtest::TestDataPath("");
  return data.substr(0, data.rfind("/tests/")) + "/tests/support/rendered-take";
}

class BrowserScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ovtest::ScratchDir();
    docs_ = dir_ + "/docs";
    dated_ = std::make_unique<ovtest::DatedDocuments>(docs_, Utc(2026, 3, 5, 12));
    for (const char* f : {"Pictures", "Movies", "Music", "Mixes"}) {
      ASSERT_EQ(std::system(("mkdir -p '" + docs_ + "/" + f + "'").c_str()), 0);
    }
    WriteBmp(docs_ + "/Pictures/beach.bmp", 255, 0, 0);
    DateFile(docs_ + "/Pictures/beach.bmp", "2026-03-05 10:00:00");
    std::ofstream(docs_ + "/Pictures/broken.jpg") << "not a picture";
    DateFile(docs_ + "/Pictures/broken.jpg", "2026-03-01 10:00:00");
    std::ofstream(docs_ + "/Movies/bad.mp4") << "not a movie";
    DateFile(docs_ + "/Movies/bad.mp4", "2026-02-20 10:00:00");
    for (auto [name, date] : {std::pair{"song.wav", "2026-03-04 10:00:00"}, {"tune.wav", "2026-03-03 10:00:00"},
                              {"extra1.wav", "2026-02-01 10:00:00"}, {"extra2.wav", "2026-03-04 23:59:59"}}) {
      ovtest::WriteLongWav(docs_ + "/Music/" + name, 1);
      DateFile(docs_ + "/Music/" + name, date);
    }
    // Two projects; their clips lie outside the documents folder.
    ChannelSelection ch[8];
    ch[0].AddClip(screens::kKindImage, screens::kFileTypeJpeg, U(ovtest::TouchFile(dir_, "one.jpg")), ov::String(),
                  ov::String(), screens::kWholePicture, screens::kWholePicture, 500, 0, 0, 0, 0, 0, 0, nullptr);
    ch[2].AddClip(screens::kKindAudio, screens::kFileTypeWav, U(ovtest::TouchFile(dir_, "voice.wav")),
                  ov::String(), ov::String(), screens::kWholePicture, screens::kWholePicture, 500, 0, 0, 0, 0, 0,
                  0, nullptr);
    ch[6].AddEmptyTextClip();
    ch[7].AddEmptyTextClip();
    ASSERT_TRUE(ovtest::WriteProjectFile(docs_ + "/Mixes/party.mix", ch));
    DateFile(docs_ + "/Mixes/party.mix", "2026-02-10 10:00:00");
    ChannelSelection empty[8];
    empty[6].AddEmptyTextClip();
    empty[7].AddEmptyTextClip();
    ASSERT_TRUE(ovtest::WriteProjectFile(docs_ + "/Mixes/holiday.mix", empty));
    DateFile(docs_ + "/Mixes/holiday.mix", "2026-03-02 10:00:00");
    driver_ = std::make_unique<ovtest::HeadlessDriver>(dir_ + "/data");
  }
  void TearDown() override {
    driver_.reset();
    dated_.reset();
  }
  ovtest::HeadlessDriver& d() { return *driver_; }
  // The program started again on a screen of `screen` ("240x320"), with
  // the media browser open.
  void OpenBrowserIn(const char* screen) {
    driver_.reset();
    setenv("OVMIX_SCREEN", screen, 1);
    driver_ = std::make_unique<ovtest::HeadlessDriver>(dir_ + "/data");
    unsetenv("OVMIX_SCREEN");
    ASSERT_TRUE(d().ok());
    ASSERT_TRUE(d().TapElement(u"main_1"));
    ASSERT_EQ(d().Menu(), u"media_browser");
  }
  ui::Element* Find(const char16_t* name) { return d().sm().FindElementByName(d().sm().menu_container(), name, true); }
  // Whether the window as drawn so far is what a full repaint of the same
  // moment draws, soft-key bar included.
  bool DrawnAsRepainted() {
    const std::string drawn = d().SurfaceHash();
    const gfx::Size size = d().sm().ScreenSize();
    d().sm().Paint({0, 0, size.cx, size.cy + shell::ScreenManager::kBarHeight});
    return drawn == d().SurfaceHash();
  }
  MediaBrowser* Browser() {
    return dynamic_cast<MediaBrowser*>(d().sm().menu_container()->FindByType(ui::kTypeMediaBrowser, true));
  }
  ChannelSelection* Channel(const char16_t* name) { return dynamic_cast<ChannelSelection*>(Find(name)); }
  std::vector<std::string> Names() { return ovtest::VisibleNames(Browser()->catalogue()); }
  std::string Name(MediaCatalogue::Position p) {
    return p == Browser()->catalogue().None() ? std::string("(none)") : p->name.ToUtf8Lossy();
  }
  // The row of the visible record named name, counted from the top.
  int RowOf(const char16_t* name) {
    MediaCatalogue& c = Browser()->catalogue();
    MediaCatalogue::Position found = c.FindByName(nullptr, name);
    EXPECT_NE(found, c.None()) << ov::String(name).ToUtf8Lossy();
    return c.IndexOfVisible(found) - c.IndexOfVisible(c.top);
  }
  // The middle of the list's row `row`.
  std::pair<int32_t, int32_t> Row(int row) {
    MediaBrowser* b = Browser();
    return {b->x() + 20, b->y() + row * b->row_pitch() + b->row_pitch() / 2};
  }
  std::pair<int32_t, int32_t> Middle(const char16_t* name) {
    ui::Element* e = Find(name);
    return {e->x() + e->GetXSize() / 2, e->y() + e->GetYSize() / 2};
  }
  void OpenBrowser() {
    d().sm().DoAction(ui::kActionJumpTo, u"media_browser", 1);
    d().Settle();
    ASSERT_EQ(d().Menu(), u"media_browser");
  }
  // On the mixer, whose channels 1 to 3 hold `movie`, `photo` and a sound,
  // by the keys alone: a panel's digit and Enter switch its
  // channel; the arrows reach Start, Stop, Save and "Keep on device". The
  // take: the video and the sound from its start, then both off and the
  // photo on. The movie rendered from it shows the video where it played
  // and the photo (fitted, black bands round it) where it did, in every
  // plane as ffmpeg decodes them, and has the sound on every channel while
  // it played, silence after.
  void RenderATakeByKeys(const std::string& movie, const std::string& photo) {
    auto* mixer = dynamic_cast<screens::Mixer*>(d().sm().menu_container()->FindByType(ui::kTypeMixer, true));
    ASSERT_NE(mixer, nullptr);
    mixer->JoinDecompression();
    d().Settle();
    engine::MixEngine* e = d().sm().GetMixEngine();
    ASSERT_NE(e, nullptr);
    auto focused = [&] {
      ui::Element* f = d().sm().focused();
      return f ? f->title().ToUtf8Lossy() : std::string("(none)");
    };
    auto digit = [&](SDL_Keycode key) {
      SDL_Event k = ovtest::KeyEvent(key);
      ASSERT_EQ(SDL_PushEvent(&k), 1);
      d().Settle();
    };
    auto walk_to = [&](const std::string& name, wnd::Key way) {
      for (int i = 0; i < 8 && focused() != name; ++i) d().Key(way);
      ASSERT_EQ(focused(), name);
    };
    auto toggle = [&](SDL_Keycode panel) {
      ASSERT_NO_FATAL_FAILURE(digit(panel));
      d().Key(wnd::Key::kEnter);
    };
    // The engine's clock runs as its device plays, in real time.
    auto play = [&](uint32_t ms) {
      const uint32_t until = e->GetPlayPosition() + ms;
      ASSERT_TRUE(d().SettleUntil([&] { return e->GetPlayPosition() >= until; }));
    };
    ASSERT_NO_FATAL_FAILURE(toggle(SDLK_1));
    ASSERT_NO_FATAL_FAILURE(toggle(SDLK_3));
    ASSERT_NO_FATAL_FAILURE(digit(SDLK_0));
    ASSERT_NO_FATAL_FAILURE(walk_to("StartMix", wnd::Key::kRight));
    d().Key(wnd::Key::kEnter);
    ASSERT_TRUE(mixer->mixing());
    ASSERT_NO_FATAL_FAILURE(play(1000));
    const uint32_t switched_from = e->GetPlayPosition();
    ASSERT_NO_FATAL_FAILURE(toggle(SDLK_1));
    ASSERT_NO_FATAL_FAILURE(toggle(SDLK_3));
    ASSERT_NO_FATAL_FAILURE(toggle(SDLK_2));
    const uint32_t switched_to = e->GetPlayPosition();
    ASSERT_NO_FATAL_FAILURE(play(1000));
    // (Start is greyed while the take runs: Right passes it by.)
    ASSERT_NO_FATAL_FAILURE(digit(SDLK_0));
    ASSERT_NO_FATAL_FAILURE(walk_to("StopMix", wnd::Key::kRight));
    d().Key(wnd::Key::kEnter);
    ASSERT_FALSE(mixer->mixing());
    const uint32_t end = e->Actions().back().timeMs;
    ASSERT_NO_FATAL_FAILURE(walk_to("save_button", wnd::Key::kDown));
    d().Key(wnd::Key::kEnter);
    ASSERT_EQ(d().Menu(), u"save_menu");
    ASSERT_NO_FATAL_FAILURE(walk_to("save_device", wnd::Key::kDown));
    d().Key(wnd::Key::kEnter);
    ASSERT_TRUE(mixer->render_active());
    ASSERT_TRUE(d().SettleUntil([&] { return !mixer->render_active(); }, 600000));
    const std::string out = mixer->output_file().ToUtf8Lossy();
    ASSERT_FALSE(out.empty());
    const std::string verdict =
        CommandOutput("'" + RenderedTakeCheck() + "' '" + out + "' '" + movie + "' '" + photo + "' " +
                      std::to_string(switched_from) + " " + std::to_string(switched_to) + " " +
                      std::to_string(end) + " 2>&1; echo \"exit $?\"");
    EXPECT_NE(verdict.find("held the take\nexit 0\n"), std::string::npos) << verdict;
    ov::DeleteFile(mixer->output_file());
  }

  std::string dir_, docs_;
  std::unique_ptr<ovtest::DatedDocuments> dated_;
  std::unique_ptr<ovtest::HeadlessDriver> driver_;
};

TEST_F(BrowserScreen, OpenMixListsTheProjectsAndTheOneDroppedOnAChannelLoads) {
  ASSERT_TRUE(d().ok());
  std::ofstream(docs_ + "/Mixes/damaged.mix") << "not a mix";
  DateFile(docs_ + "/Mixes/damaged.mix", "2026-01-01 10:00:00");
  ASSERT_TRUE(d().TapElement(u"main_1"));
  ASSERT_EQ(d().Menu(), u"media_browser");
  // A fresh options file sorts by date, oldest first.
  EXPECT_EQ(Names(), (std::vector<std::string>{"damaged.mix", "party.mix", "holiday.mix"}));
  EXPECT_TRUE(Find(u"filter_project")->IsVisible());
  EXPECT_FALSE(Find(u"filter_audio")->IsVisible());
  EXPECT_EQ(Browser()->GetSelectedKind(), screens::kKindProject);
  // The list has the focus, on its first row.
  EXPECT_EQ(d().sm().GetFocusedSelection(), Browser());
  EXPECT_EQ(Name(Browser()->catalogue().selected), "damaged.mix");
  // A damaged one says so through the mixer's load, and the user stays on
  // the browser.
  const auto damaged = Row(RowOf(u"damaged.mix"));
  d().Drag(damaged, {{damaged.first + 5, damaged.second + 30}, Middle(u"drop_sel1")});
  ASSERT_EQ(d().boxes().size(), 1u);
  EXPECT_NE(d().boxes()[0].text.find(u"damaged.mix"), std::u16string::npos);
  EXPECT_NE(d().boxes()[0].text.find(u"cannot be read"), std::u16string::npos);
  EXPECT_EQ(d().Menu(), u"media_browser");
  // Choosing: the project's row dropped on a channel cell loads it, and the
  // mixer shows it.
  auto open_party = [&] {
    const auto party = Row(RowOf(u"party.mix"));
    d().Drag(party, {{party.first + 5, party.second + 30}, Middle(u"drop_sel0")});
    d().Settle();
    ASSERT_EQ(d().Menu(), u"mixing_menu");
    if (auto* m = dynamic_cast<screens::Mixer*>(d().sm().menu_container()->FindByType(ui::kTypeMixer, true))) {
      m->JoinDecompression();
      d().Settle();
      m->OnAction(ui::kActionDecompressFailureOk, ov::String(), 0);
      d().Settle();
    }
  };
  open_party();
  ChannelSelection* first = Channel(u"channel_sel0");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetKind(), screens::kKindImage);
  EXPECT_EQ(first->GetClipFile(0).ToUtf8Lossy(), dir_ + "/one.jpg");
  EXPECT_EQ(Channel(u"channel_sel2")->GetKind(), screens::kKindAudio);
  EXPECT_EQ(Channel(u"drop_sel0")->GetKind(), screens::kKindEmpty);
  // The mixer shows them, and the loaded sound's channel answers the arrows
  // and Enter (its panel) and a tap (its cell's kind).
  EXPECT_EQ(std::u16string(Find(u"name0")->text().View()), u"one.jpg");
  EXPECT_TRUE(Find(u"pic0")->IsVisible());
  EXPECT_TRUE(Find(u"aud2")->IsVisible());
  EXPECT_TRUE(ovtest::ChannelAnswersKeysAndTaps(d(), 2, u"voice.wav", ovtest::kToThirdPanel, u"aud2", u"audio_editor"));
  // So does the program started again in landscape.
  OpenBrowserIn("320x240");
  open_party();
  EXPECT_TRUE(ovtest::ChannelAnswersKeysAndTaps(d(), 2, u"voice.wav", ovtest::kToThirdPanel, u"aud2", u"audio_editor"));
}

// A mix opened on the browser (Enter on its row, its digit, Enter on a
// drop cell) is shown on the mixer once loaded; a mix the user would lose
// asks first, and No, like a failed load, leaves the user on the browser.
TEST_F(BrowserScreen, AMixOpenedOnTheBrowserLandsOnTheMixer) {
  ASSERT_TRUE(d().ok());
  ASSERT_TRUE(d().TapElement(u"main_1"));
  ASSERT_EQ(d().sm().GetFocusedSelection(), Browser());
  MediaCatalogue& c = Browser()->catalogue();
  auto select = [&](const char16_t* name) {
    c.selected = c.FindByName(nullptr, name);
    ASSERT_NE(c.selected, c.None());
  };
  auto* mixer = dynamic_cast<screens::Mixer*>(d().sm().menu_container()->FindByType(ui::kTypeMixer, true));
  ASSERT_NE(mixer, nullptr);
  ChannelSelection* first = Channel(u"channel_sel0");
  ASSERT_NE(first, nullptr);
  const std::string photo = ovtest::TouchFile(dir_, "mine.jpg");
  const struct {
    const char* way;
    std::function<void()> open;
  } ways[] = {
      {"Enter on the row", [&] { d().Key(wnd::Key::kEnter); }},
      {"the digit", [&] { d().Key(static_cast<wnd::Key>(static_cast<int>(wnd::Key::kDigit0) + 2)); }},
      {"Enter on a drop cell",
       [&] {
         d().sm().SetFocus(Find(u"drop_sel1"));
         d().Key(wnd::Key::kEnter);
       }},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    // Over a mix never saved: No keeps it, and the browser.
    if (d().Menu() != u"media_browser") {
      d().Back();
      d().Settle();
    }
    ASSERT_EQ(d().Menu(), u"media_browser");
    mixer->ClearMix();
    first->AddClip(screens::kKindImage, screens::kFileTypeJpeg, U(photo), ov::String(), ov::String(),
                   screens::kWholePicture, screens::kWholePicture, 500, 0, 0, 0, 0, 0, 0, nullptr);
    d().sm().SetFocus(Browser());
    select(u"party.mix");
    const size_t seen = d().boxes().size();
    d().AnswerBoxes(wnd::kAnswerNo);
    w.open();
    d().Settle();
    EXPECT_EQ(d().boxes().size(), seen + 1);
    EXPECT_EQ(d().Menu(), u"media_browser");
    EXPECT_EQ(first->GetClipFile(0).ToUtf8Lossy(), photo);
    // Yes: the mixer, with the mix's clips named.
    d().sm().SetFocus(Browser());
    select(u"party.mix");
    d().AnswerBoxes(wnd::kAnswerYes);
    w.open();
    d().Settle();
    EXPECT_EQ(d().boxes().size(), seen + 2);
    EXPECT_EQ(d().Menu(), u"mixing_menu");
    EXPECT_EQ(first->GetClipFile(0).ToUtf8Lossy(), dir_ + "/one.jpg");
    EXPECT_EQ(std::u16string(Find(u"name0")->text().View()), u"one.jpg");
    mixer->JoinDecompression();
    d().Settle();
    mixer->OnAction(ui::kActionDecompressFailureOk, ov::String(), 0);
    d().Settle();
  }
}

// The kind filter lasts for one visit: "Open mix", the main menu's button
// and its soft-key item alike, opens the browser on the mixes with the list
// focused on its first row; the mixer's "Media" opens it on all kinds,
// whatever the last visit left. A turn keeps the filter in force.
TEST_F(BrowserScreen, EachWayInOpensOnItsOwnKinds) {
  ASSERT_TRUE(d().ok());
  // KEYS rows up from the soft-key menu's lowest, and Enter.
  auto menu_item = [&](int ups) {
    d().Command(ui::kCommandRightSoftkey);
    for (int i = 0; i < ups; ++i) d().Key(wnd::Key::kUp);
    d().Key(wnd::Key::kEnter);
    d().Settle();
  };
  auto on_mixes = [&](const char* how) {
    SCOPED_TRACE(how);
    ASSERT_EQ(d().Menu(), u"media_browser");
    EXPECT_EQ(Browser()->catalogue().kind_filter(), screens::kKindProject);
    EXPECT_TRUE(Find(u"filter_project")->IsVisible());
    EXPECT_EQ(Names(), (std::vector<std::string>{"party.mix", "holiday.mix"}));
    EXPECT_EQ(d().sm().GetFocusedSelection(), Browser());
    EXPECT_EQ(Name(Browser()->catalogue().selected), "party.mix");
  };
  auto on_all = [&](const char* how) {
    SCOPED_TRACE(how);
    ASSERT_EQ(d().Menu(), u"media_browser");
    EXPECT_EQ(Browser()->catalogue().kind_filter(), 0);
    EXPECT_FALSE(Find(u"filter_project")->IsVisible());
    EXPECT_GT(Names().size(), 2u);
  };
  ASSERT_TRUE(d().TapElement(u"main_1"));
  on_mixes("the button");
  // The browser's "Mixer", then the mixer's "Media" (its menu's lowest row).
  Browser()->OnAction(ui::kActionJumpToMix, ov::String(), 0);
  d().Settle();
  ASSERT_EQ(d().Menu(), u"mixing_menu");
  menu_item(0);
  on_all("the mixer's Media after Open mix");
  d().sm().DoAction(ui::kActionJumpTo, u"main_menu", 1);
  d().Settle();
  menu_item(1);
  on_mixes("the soft-key item");
  d().Key(wnd::Key::kRotate);
  d().Settle();
  // Turned, still the mixes alone.
  EXPECT_EQ(Browser()->catalogue().kind_filter(), screens::kKindProject);
  EXPECT_TRUE(Find(u"filter_project")->IsVisible());
  EXPECT_EQ(Names(), (std::vector<std::string>{"party.mix", "holiday.mix"}));
}

TEST_F(BrowserScreen, FiltersScrollingPreviewAndDrops) {
  ASSERT_TRUE(d().ok());
  OpenBrowser();
  MediaBrowser* b = Browser();
  b->OnAction(ui::kActionBrowserSortName, ov::String(), 0);
  d().Settle();
  EXPECT_EQ(*d().sm().NumericOption(ui::kOptionMediaBrowserSort), 1u);
  d().SavePng(dir_ + "/media_browser.png");  // for review
  const std::vector<std::string> all{"bad.mp4",   "beach.bmp", "broken.jpg", "extra1.wav", "extra2.wav",
                                     "holiday.mix", "party.mix", "song.wav",   "tune.wav"};
  EXPECT_EQ(Names(), all);
  // Every thumbnail has been built, one per paint; the two that cannot be
  // read are broken, the picture is fitted to the box in its own colour.
  EXPECT_TRUE(b->complete_draw());
  MediaCatalogue& c = b->catalogue();
  for (const screens::MediaFileRecord& r : c.records()) {
    const bool broken = r.name == ov::String(u"bad.mp4") || r.name == ov::String(u"broken.jpg");
    EXPECT_EQ(r.broken != 0, broken) << r.name.ToUtf8Lossy();
  }
  const screens::MediaFileRecord& beach = *c.FindByName(nullptr, u"beach.bmp");
  ASSERT_TRUE(beach.thumbnail);
  EXPECT_EQ(beach.thumbnail->width(), 48);
  EXPECT_EQ(beach.thumbnail->height(), 36);
  for (int32_t y = 0; y < 36; ++y) {
    for (int32_t x = 0; x < 48; ++x) ASSERT_EQ(beach.thumbnail->row(y)[x], 0xF800) << x << "," << y;
  }
  // Kind and date filters, each undone by its second tap; their indicators.
  struct Step {
    const char16_t* tap;
    std::vector<std::string> names;
    const char16_t* indicator;  // shown; null: none of the kind indicators
  } steps[] = {
      {u"show_audio", {"extra1.wav", "extra2.wav", "song.wav", "tune.wav"}, u"filter_audio"},
      {u"show_audio", all, u"filter_showall"},
      {u"show_today", {"beach.bmp"}, u"filter_today"},
      {u"show_today", all, u"filter_showall"},
      {u"show_7days", {"beach.bmp", "broken.jpg", "extra2.wav", "holiday.mix", "song.wav", "tune.wav"},
       u"filter_last7days"},
      {u"show_videos", {}, u"filter_video"},
      {u"show_any_date", {"bad.mp4"}, u"filter_showall"},
      {u"show_all_kinds", all, u"filter_showall"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(ov::String(s.tap).ToUtf8Lossy());
    ASSERT_TRUE(d().TapElement(s.tap));
    EXPECT_EQ(Names(), s.names);
    EXPECT_TRUE(Find(s.indicator)->IsVisible());
    EXPECT_EQ(Name(c.selected), s.names.empty() ? "(none)" : s.names.front());
  }
  EXPECT_FALSE(Find(u"filter_audio")->IsVisible());
  // Scrolling: four rows fit; stepping past the last drawn row moves the list.
  const int32_t rows = b->GetYSize() / b->row_pitch();
  ASSERT_EQ(rows, 4);
  EXPECT_EQ(Name(c.bottom), "extra1.wav");
  for (int i = 0; i < rows; ++i) {
    b->OnAction(ui::kActionBrowserNext, ov::String(), 0);
    d().Settle();
  }
  EXPECT_EQ(Name(c.selected), "extra2.wav");
  EXPECT_EQ(Name(c.top), "beach.bmp");
  EXPECT_EQ(Name(c.bottom), "extra2.wav");
  EXPECT_EQ(b->step_counter(), 1);
  for (int i = 0; i < rows; ++i) EXPECT_TRUE(b->SelectPrevious());
  EXPECT_EQ(Name(c.selected), "bad.mp4");
  EXPECT_EQ(Name(c.top), "bad.mp4");
  EXPECT_FALSE(b->SelectPrevious());
  d().Settle();
  // Preview: a picture does nothing; a sound file opens the popup and plays.
  ui::Element* popup = Find(u"AUDIO_PREVIEW");
  d().Tap(Row(1).first, Row(1).second);
  EXPECT_EQ(Name(c.selected), "beach.bmp");
  b->OnAction(ui::kActionBrowserPreview, ov::String(), 0);
  EXPECT_FALSE(popup->IsVisible());
  ASSERT_TRUE(d().TapElement(u"show_audio"));
  d().Tap(Row(2).first, Row(2).second);
  EXPECT_EQ(Name(c.selected), "song.wav");
  b->OnAction(ui::kActionBrowserPreview, ov::String(), 0);
  d().Settle();
  EXPECT_TRUE(popup->IsVisible());
  EXPECT_EQ(b->preview_file().ToUtf8Lossy(), docs_ + "/Music/song.wav");
  b->OnAction(ui::kActionEditorStop, ov::String(), 0);
  d().Settle();
  EXPECT_FALSE(popup->IsVisible());
  ASSERT_TRUE(d().TapElement(u"show_audio"));
  // A picture dragged onto a channel cell is assigned to that channel.
  d().Drag(Row(1), {{Row(1).first, Row(1).second + 40}, Middle(u"drop_sel3")});
  ChannelSelection* ch3 = Channel(u"channel_sel3");
  EXPECT_EQ(ch3->GetKind(), screens::kKindImage);
  EXPECT_EQ(ch3->GetClipFile(0).ToUtf8Lossy(), docs_ + "/Pictures/beach.bmp");
  // A broken record is selected by the stylus but not pressed, and its drop
  // assigns nothing.
  const auto [bx, by] = Row(2);
  EXPECT_FALSE(b->OnStylusDown(bx, by));
  EXPECT_EQ(Name(c.selected), "broken.jpg");
  EXPECT_NE(d().sm().GetPressedElement(), b);
  EXPECT_EQ(b->IsSelectionUsable(), 0);
  d().Drag(Row(2), {Middle(u"drop_sel4")});
  EXPECT_EQ(Channel(u"channel_sel4")->GetKind(), screens::kKindEmpty);
  // Below the last record a tap changes nothing.
  ASSERT_TRUE(d().TapElement(u"show_videos"));
  EXPECT_EQ(Name(c.selected), "bad.mp4");
  EXPECT_TRUE(b->OnStylusDown(Row(3).first, Row(3).second));
  EXPECT_EQ(Name(c.selected), "bad.mp4");
}

// Named pipes called like a picture and a video that no program writes to:
// painting the list does not wait on them, and their rows are broken.
TEST_F(BrowserScreen, NamedPipesShowAsBrokenRowsWithoutHoldingThePaint) {
  ASSERT_TRUE(d().ok());
  for (const char* p : {"/Pictures/pipe.jpg", "/Movies/pipe.mp4"}) {
    ASSERT_EQ(::mkfifo((docs_ + p).c_str(), 0600), 0) << p;
  }
  OpenBrowser();
  MediaBrowser* b = Browser();
  b->OnAction(ui::kActionBrowserSortName, ov::String(), 0);
  d().Settle();
  // Each kind on its own, so that every row of it is painted.
  struct Kind {
    const char16_t* tap;
    std::vector<std::string> names;
  } kinds[] = {{u"show_images", {"beach.bmp", "broken.jpg", "pipe.jpg"}}, {u"show_videos", {"bad.mp4", "pipe.mp4"}}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(ov::String(k.tap).ToUtf8Lossy());
    ASSERT_TRUE(d().TapElement(k.tap));
    ASSERT_EQ(Names(), k.names);
    EXPECT_TRUE(b->complete_draw());
    for (const std::string& name : k.names) {
      const screens::MediaFileRecord& r = *b->catalogue().FindByName(nullptr, U(name));
      EXPECT_EQ(r.broken != 0, name != "beach.bmp") << name;
      EXPECT_TRUE(r.thumbnail) << name;  // the placeholder
    }
  }
}

// A row dragged over the list shows its icon where the stylus is and
// nowhere else: after each move the window is what a full repaint of the
// same moment draws, in both orientations.
TEST_F(BrowserScreen, TheDragIconLeavesNoTrailAsItMoves) {
  for (const char* screen : {"240x320", "320x240"}) {
    SCOPED_TRACE(screen);
    ASSERT_NO_FATAL_FAILURE(OpenBrowserIn(screen));
    const auto from = Row(RowOf(u"party.mix"));
    d().Pen(wnd::Message::kStylusDown, from);
    // Small steps and long jumps over the list, down and back up.
    const std::vector<std::pair<int32_t, int32_t>> path = {
        {from.first + 3, from.second + 2},  {from.first + 9, from.second + 14}, {from.first + 40, from.second + 60},
        {from.first + 36, from.second + 57}, {from.first + 20, from.second + 5}, {from.first, from.second}};
    for (const auto& p : path) {
      SCOPED_TRACE(::testing::Message() << p.first << "," << p.second);
      d().Pen(wnd::Message::kStylusMove, p);
      ASSERT_TRUE(DrawnAsRepainted());
    }
    d().Pen(wnd::Message::kStylusUp, from);
  }
}

// The drop picture over a channel cell is drawn focused, with a frame
// reaching past its box. Its first draw over a cell, reached from any side,
// is the picture a later full repaint shows at the same place, frame and
// outline whole; and moving on leaves nothing of it behind. Both
// orientations.
TEST_F(BrowserScreen, TheDropPictureIsWholeOnItsFirstDrawOverACell) {
  for (const char* screen : {"240x320", "320x240"}) {
    SCOPED_TRACE(screen);
    ASSERT_NO_FATAL_FAILURE(OpenBrowserIn(screen));
    const auto from = Row(RowOf(u"party.mix"));
    const ui::Element* cell = Find(u"drop_sel2");
    auto* icon = dynamic_cast<ui::DragIcon*>(Find(u"browser_drag"));
    ASSERT_NE(icon, nullptr);
    // The pen lands just inside the cell's top edge (the picture straddles
    // it), coming from above left, from the right and from below right.
    const std::pair<int32_t, int32_t> on{cell->x() + 10, cell->y() + 2};
    const std::vector<std::pair<int32_t, int32_t>> before = {
        {from.first + 5, from.second + 30}, {on.first + 40, on.second}, {on.first + 6, on.second + 30}};
    d().Pen(wnd::Message::kStylusDown, from);
    for (const auto& b : before) {
      SCOPED_TRACE(::testing::Message() << "from " << b.first << "," << b.second);
      d().Pen(wnd::Message::kStylusMove, b);
      d().Pen(wnd::Message::kStylusMove, on);
      ASSERT_EQ(icon->drag_state(), 1);
      EXPECT_TRUE(DrawnAsRepainted());
      // Away over the list: nothing of the frame is left behind.
      d().Pen(wnd::Message::kStylusMove, from);
      EXPECT_TRUE(DrawnAsRepainted());
    }
    d().Pen(wnd::Message::kStylusUp, from);
  }
}

// A row dragged from the list holding the key focus with the pen is no
// longer walked by the keys: over a cell the drag shows the drop picture,
// not the delete one, and the drop lands on that channel. Both
// orientations.
TEST_F(BrowserScreen, ARowDraggedFromTheFocusedListLandsOnTheChannel) {
  for (const char* screen : {"240x320", "320x240"}) {
    SCOPED_TRACE(screen);
    ASSERT_NO_FATAL_FAILURE(OpenBrowserIn(screen));
    ASSERT_TRUE(d().TapElement(u"show_all_kinds"));  // it opens on the mixes
    MediaBrowser* b = Browser();
    for (int i = 0; i < 3 && d().sm().focused() != b; ++i) d().Key(wnd::Key::kDown);
    ASSERT_EQ(d().sm().focused(), b);
    const ui::Element* cell = Find(u"drop_sel2");
    auto* icon = dynamic_cast<ui::DragIcon*>(Find(u"browser_drag"));
    ASSERT_NE(icon, nullptr);
    const int row = RowOf(u"extra1.wav");
    ASSERT_LT(row, b->GetYSize() / b->row_pitch());
    const auto from = Row(row);
    const auto on = Middle(u"drop_sel2");
    d().Pen(wnd::Message::kStylusDown, from);
    d().Pen(wnd::Message::kStylusMove, {from.first + 5, from.second + 30});
    d().Pen(wnd::Message::kStylusMove, on);
    EXPECT_TRUE(cell->IsEnabled());
    EXPECT_TRUE(icon->IsVisible());
    EXPECT_EQ(icon->drag_state(), 1);
    d().Pen(wnd::Message::kStylusUp, on);
    ChannelSelection* channel = Channel(u"channel_sel2");
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetKind(), screens::kKindAudio);
    EXPECT_EQ(channel->GetClipFile(0).ToUtf8Lossy(), docs_ + "/Music/extra1.wav");
  }
}

// A video the program cannot play, in both orientations: its row is
// selected by a tap but never dragged, reads "cannot be played" where a
// row shows its type, and the tap gives a box naming the file and why: the
// decoders' reason, or the reader's for a damaged file, or, for a file that
// gives none, that it cannot be read, never nothing. A Simple Profile clip
// beside them drags onto its channel, and the mixer prepares it without a
// failure.
TEST_F(BrowserScreen, ARefusedRowTappedSaysWhyAndIsNeverDragged) {
  const struct {
    const char* fixture;  // null: the file holds `not a movie`
    const char16_t* name;
    const char16_t* reason;  // null: played
  } rows[] = {
      {"engine_mpeg4_bframes.mp4", u"bframes.mp4", u"MPEG-4 with B-frames (Advanced Simple Profile) cannot be played"},
      {"engine_h264_main_bframes.mp4", u"main.mp4", u"H.264 Main Profile cannot be played (Baseline only)"},
      {"engine_h263_aiv.3gp", u"annexs.3gp", u"H.263 with alternative inter VLC (Annex S) cannot be played"},
      {nullptr, u"bad.mp4", u"no movie header (\"moov\" box) can be read"},
      {nullptr, u"bad.wmv", u"the file cannot be read"},
      {"engine_mpeg4_aac44_25.mp4", u"simple.mp4", nullptr},
  };
  for (const auto& r : rows) {
    const std::string to = docs_ + "/Movies/" + ov::String(r.name).ToUtf8Lossy();
    if (!r.fixture) {
      std::ofstream(to) << "not a movie";
      continue;
    }
    if (ovtest::LeaveOutRow(ovtest::FixturePath(r.fixture))) continue;
    ASSERT_EQ(std::system(("cp '" + ovtest::FixturePath(r.fixture) + "' '" + to + "'").c_str()), 0);
  }
  // The ink of the type line (the lower half of the text beside the
  // thumbnail) of the row at the top of the list.
  auto type_ink = [&] {
    MediaBrowser* b = Browser();
    const gfx::Bitmap& surface = *d().window().surface();
    const int32_t x0 = b->x() + 60, x1 = b->x() + b->GetXSize() - 4;
    const int32_t y0 = b->y() + b->row_pitch() / 2, y1 = b->y() + b->row_pitch() - 3;
    // Per line, the pixels far from the line's commonest colour.
    const auto channels = [](uint16_t p) { return std::array<int, 3>{p >> 11 << 3, (p >> 5 & 63) << 2, (p & 31) << 3}; };
    int ink = 0;
    for (int32_t y = y0; y < y1; ++y) {
      std::map<uint16_t, int> seen;
      for (int32_t x = x0; x < x1; ++x) ++seen[surface.row(y)[x]];
      const auto ground = channels(std::max_element(seen.begin(), seen.end(), [](const auto& l, const auto& r) {
                                     return l.second < r.second;
                                   })->first);
      for (int32_t x = x0; x < x1; ++x) {
        const auto c = channels(surface.row(y)[x]);
        ink += std::abs(c[0] - ground[0]) + std::abs(c[1] - ground[1]) + std::abs(c[2] - ground[2]) > 96;
      }
    }
    return ink;
  };
  for (const char* screen : {"240x320", "320x240"}) {
    SCOPED_TRACE(screen);
    ASSERT_NO_FATAL_FAILURE(OpenBrowserIn(screen));
    ASSERT_TRUE(d().TapElement(u"show_videos"));
    MediaBrowser* b = Browser();
    MediaCatalogue& c = b->catalogue();
    int played_ink = 0;
    for (bool refused : {false, true}) {
      for (const auto& r : rows) {
        if ((r.reason != nullptr) != refused) continue;
        SCOPED_TRACE(ov::String(r.name).ToUtf8Lossy());
        // The row at the top of the list, drawn while another row is
        // selected (no frame over it).
        const MediaCatalogue::Position row = c.FindByName(nullptr, r.name);
        ASSERT_NE(row, c.None());
        c.top = row;
        c.selected = c.FindByName(nullptr, u"simple.mp4") == row ? c.FindByName(nullptr, u"bad.mp4")
                                                                : c.FindByName(nullptr, u"simple.mp4");
        d().sm().InvalidateAll();
        d().Settle();
        EXPECT_EQ(row->broken != 0, refused);
        const int ink = type_ink();
        if (!refused) played_ink = ink;
        // "cannot be played" against "MPEG-4".
        else EXPECT_GT(ink, played_ink * 3 / 2) << "played " << played_ink;
        const size_t boxes = d().boxes().size();
        d().Tap(Row(0).first, Row(0).second);
        EXPECT_EQ(c.selected, row);
        if (refused) {
          ASSERT_EQ(d().boxes().size(), boxes + 1);
          EXPECT_EQ(d().boxes().back().caption, u"Clip cannot be played");
          EXPECT_EQ(d().boxes().back().text, std::u16string(r.name) + u": " + r.reason);
        } else {
          EXPECT_EQ(d().boxes().size(), boxes);
        }
        // Dragged onto the first cell: the played clip lands there; a
        // refused row is not taken up (the played clip stays), and nothing
        // is said of it.
        d().Drag(Row(0), {{Row(0).first, Row(0).second + 40}, Middle(u"drop_sel0")});
        EXPECT_EQ(Channel(u"channel_sel0")->GetKind(), screens::kKindVideo);
        EXPECT_EQ(Channel(u"channel_sel0")->GetClipFile(0).ToUtf8Lossy(), docs_ + "/Movies/simple.mp4");
        EXPECT_EQ(d().boxes().size(), boxes + (refused ? 1 : 0));
      }
    }
    // The mixer prepares the clip that landed.
    ASSERT_TRUE(d().sm().JumpToMenu(u"mixing_menu"));
    auto* m = dynamic_cast<screens::Mixer*>(d().sm().menu_container()->FindByType(ui::kTypeMixer, true));
    ASSERT_NE(m, nullptr);
    m->JoinDecompression();
    d().Settle();
    EXPECT_FALSE(d().sm().FindElementByName(nullptr, u"DECOMPRESSION_FAILURE", true)->IsVisible());
    EXPECT_EQ(std::u16string(Find(u"name0")->text().View()), u"simple.mp4");
  }
}

// By the keys alone, in both orientations. From "Open mix", Enter on a
// mix's row opens it. From all kinds: a video, a photo and a sound each go
// on a channel by the digit of its cell pressed while the list keeps the
// focus (the top row's digits and the keypad's alike), and again by the
// arrows and Enter on a cell; a video the decoders refuse, put by its
// digit, is refused with its reason in a box and its channel stays empty.
// The mixer, reached through the soft-key menu, then shows every one, and
// Enter on a filled cell there opens its clip's editor. A take made there
// by the keys and rendered holds the video, the photo and the sound.
TEST_F(BrowserScreen, TheKeysAloneOpenAMixAndPutEachKindOnAChannel) {
  const std::string movie = ovtest::FixturePath("media_h263_10fps.3gp");
  const std::string photo = ovtest::FixturePath("gfx_photo.jpg");
  const std::string mpeg4_b = ovtest::FixturePath("engine_mpeg4_bframes.mp4");
  const std::string h264_main = ovtest::FixturePath("engine_h264_main_bframes.mp4");
  const std::string annex_s = ovtest::FixturePath("engine_h263_aiv.3gp");
  for (const std::string& f : {movie, photo, mpeg4_b, h264_main, annex_s}) OV_SKIP_WITHOUT_FIXTURE(f);
  // A video no source can open that gives no reason of its own.
  std::ofstream(docs_ + "/Movies/bad.wmv") << "not a movie";
  DateFile(docs_ + "/Movies/bad.wmv", "2026-02-21 10:00:00");
  // The newest files: walk.3gp and photo.jpg the last rows of a list of
  // their kind sorted by date.
  const struct {
    const std::string& from;
    const char* to;
  } files[] = {{mpeg4_b, "/Movies/bframes.mp4"},
               {h264_main, "/Movies/main.mp4"},
               {annex_s, "/Movies/annexs.3gp"},
               {movie, "/Movies/walk.3gp"},
               {photo, "/Pictures/photo.jpg"}};
  int minute = 0;
  for (const auto& f : files) {
    ASSERT_EQ(std::system(("cp '" + f.from + "' '" + docs_ + f.to + "'").c_str()), 0);
    DateFile(docs_ + f.to, "2026-03-05 11:0" + std::to_string(minute++) + ":00");
  }
  auto press = [&](SDL_Keycode key) {
    SDL_Event e = ovtest::KeyEvent(key);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    d().Settle();
  };
  auto focused = [&] {
    ui::Element* f = d().sm().focused();
    return f ? f->title().ToUtf8Lossy() : std::string("(none)");
  };
  // Down onto the list, then along its rows to the one named `name`.
  auto select = [&](const char16_t* name) {
    MediaBrowser* b = Browser();
    for (int i = 0; i < 3 && d().sm().focused() != b; ++i) d().Key(wnd::Key::kDown);
    ASSERT_EQ(d().sm().focused(), b);
    MediaCatalogue& c = b->catalogue();
    const MediaCatalogue::Position target = c.FindByName(nullptr, name);
    ASSERT_NE(target, c.None());
    for (int i = 0; i < 20 && c.selected != target; ++i) {
      d().Key(c.IndexOfVisible(c.selected) < c.IndexOfVisible(target) ? wnd::Key::kDown : wnd::Key::kUp);
    }
    ASSERT_EQ(Name(c.selected), ov::String(name).ToUtf8Lossy());
    ASSERT_EQ(d().sm().focused(), b);
  };
  // The render process the mixer starts keeps its files and its queue to
  // this test.
  ovtest::ScopedEnv env;
  std::filesystem::create_directories(dir_ + "/tmp");
  env.Set("TMPDIR", dir_ + "/tmp");
  env.Set("OVMIX_IPC_SCOPE", "keys" + std::to_string(::getpid()));
  for (const char* screen : {"240x320", "320x240"}) {
    SCOPED_TRACE(screen);
    ASSERT_NO_FATAL_FAILURE(OpenBrowserIn(screen));
    // "Open mix": Enter on the mix's row loads it into the mixer.
    ASSERT_NO_FATAL_FAILURE(select(u"party.mix"));
    d().Key(wnd::Key::kEnter);
    EXPECT_EQ(Channel(u"channel_sel0")->GetKind(), screens::kKindImage);
    EXPECT_EQ(Channel(u"channel_sel0")->GetClipFile(0).ToUtf8Lossy(), dir_ + "/one.jpg");
    EXPECT_EQ(Channel(u"channel_sel2")->GetKind(), screens::kKindAudio);
    // The loaded mix shows on the mixer; back on the browser, all kinds.
    ASSERT_EQ(d().Menu(), u"mixing_menu");
    ASSERT_TRUE(d().sm().JumpToMenu(u"media_browser"));
    ASSERT_TRUE(d().TapElement(u"show_all_kinds"));
    // Each row by a digit, the list keeping the focus: top row, keypad. A
    // refused row gives the box with its reason, also a broken row whose
    // decoders give none.
    const struct {
      const char16_t* row;
      SDL_Keycode key;
      const char16_t* channel;
      int32_t kind;
      std::string file;
      const char16_t* reason;  // of a refused row
    } digits[] = {
        {u"walk.3gp", SDLK_1, u"channel_sel0", screens::kKindVideo, docs_ + "/Movies/walk.3gp", nullptr},
        {u"photo.jpg", SDLK_KP_2, u"channel_sel1", screens::kKindImage, docs_ + "/Pictures/photo.jpg", nullptr},
        {u"song.wav", SDLK_3, u"channel_sel2", screens::kKindAudio, docs_ + "/Music/song.wav", nullptr},
        {u"bframes.mp4", SDLK_KP_4, u"channel_sel3", screens::kKindEmpty, "",
         u"MPEG-4 with B-frames (Advanced Simple Profile) cannot be played"},
        {u"main.mp4", SDLK_5, u"channel_sel4", screens::kKindEmpty, "",
         u"H.264 Main Profile cannot be played (Baseline only)"},
        {u"annexs.3gp", SDLK_KP_6, u"channel_sel5", screens::kKindEmpty, "",
         u"H.263 with alternative inter VLC (Annex S) cannot be played"},
        {u"broken.jpg", SDLK_4, u"channel_sel3", screens::kKindEmpty, "", u"the picture cannot be read"},
        {u"bad.wmv", SDLK_6, u"channel_sel5", screens::kKindEmpty, "", u"the file cannot be read"},
    };
    size_t boxes = d().boxes().size();
    for (const auto& c : digits) {
      SCOPED_TRACE(ov::String(c.row).ToUtf8Lossy());
      ASSERT_NO_FATAL_FAILURE(select(c.row));
      press(c.key);
      EXPECT_EQ(d().sm().focused(), Browser());
      ChannelSelection* ch = Channel(c.channel);
      EXPECT_EQ(ch->GetKind(), c.kind);
      EXPECT_EQ(ch->GetClipFile(0).ToUtf8Lossy(), c.file);
      if (c.kind == screens::kKindEmpty) {
        ASSERT_EQ(d().boxes().size(), boxes + 1);
        EXPECT_EQ(d().boxes().back().caption, u"Clip not added");
        EXPECT_EQ(d().boxes().back().text, std::u16string(c.row) + u": " + c.reason);
        boxes = d().boxes().size();
      } else {
        EXPECT_EQ(d().boxes().size(), boxes);
      }
    }
    // Each kind again by the arrows and Enter on the cells 4 to 6, the list
    // holding that kind alone: Down from its last row reaches a cell, Left
    // and Right the others, Up the list again.
    const struct {
      const char16_t* chip;
      const char16_t* row;
      int cell;
      int32_t kind;
      std::string file;
    } arrows[] = {
        {u"show_videos", u"walk.3gp", 3, screens::kKindVideo, docs_ + "/Movies/walk.3gp"},
        {u"show_images", u"photo.jpg", 4, screens::kKindImage, docs_ + "/Pictures/photo.jpg"},
        {u"show_audio", u"extra2.wav", 5, screens::kKindAudio, docs_ + "/Music/extra2.wav"},
    };
    for (const auto& c : arrows) {
      SCOPED_TRACE(ov::String(c.row).ToUtf8Lossy());
      ASSERT_TRUE(d().TapElement(c.chip));
      ASSERT_NO_FATAL_FAILURE(select(c.row));
      d().Key(wnd::Key::kDown);
      const std::string cell = "drop_sel" + std::to_string(c.cell);
      for (int i = 0; i < 6 && focused() != cell; ++i) {
        d().Key(focused() < cell ? wnd::Key::kRight : wnd::Key::kLeft);
      }
      ASSERT_EQ(focused(), cell);
      d().Key(wnd::Key::kEnter);
      auto* ch = dynamic_cast<ChannelSelection*>(
          d().sm().FindElementByName(d().sm().menu_container(), U("channel_sel" + std::to_string(c.cell)), true));
      ASSERT_NE(ch, nullptr);
      EXPECT_EQ(ch->GetKind(), c.kind);
      EXPECT_EQ(ch->GetClipFile(0).ToUtf8Lossy(), c.file);
      d().Key(wnd::Key::kUp);
      EXPECT_EQ(d().sm().focused(), Browser());
    }
    EXPECT_EQ(d().boxes().size(), boxes);
    // "Mixer" from the soft-key menu, which opens on its lowest row,
    // "Assign" (greyed while the list has the focus): Up, then Enter.
    d().Command(ui::kCommandRightSoftkey);
    d().Key(wnd::Key::kUp);
    d().Key(wnd::Key::kEnter);
    ASSERT_EQ(d().Menu(), u"mixing_menu");
    if (auto* m = dynamic_cast<screens::Mixer*>(d().sm().menu_container()->FindByType(ui::kTypeMixer, true))) {
      m->JoinDecompression();
      d().Settle();
    }
    const struct {
      const char16_t* name;
      const char16_t* text;
      const char16_t* icon;
    } shown[] = {{u"name0", u"walk.3gp", u"vid0"}, {u"name1", u"photo.jpg", u"pic1"}, {u"name2", u"song.wav", u"aud2"},
                 {u"name3", u"walk.3gp", u"vid3"}, {u"name4", u"photo.jpg", u"pic4"}, {u"name5", u"extra2.wav", u"aud5"}};
    for (const auto& c : shown) {
      SCOPED_TRACE(ov::String(c.name).ToUtf8Lossy());
      EXPECT_EQ(std::u16string(Find(c.name)->text().View()), c.text);
      EXPECT_TRUE(Find(c.icon)->IsVisible());
    }
    // Enter on a filled cell of the mixer opens its clip's editor.
    d().sm().SetFocus(Find(u"channel_sel0"));
    d().Key(wnd::Key::kEnter);
    EXPECT_EQ(d().Menu(), u"video_editor");
    // "Done" once the editor has decoded its clip.
    auto* editor = dynamic_cast<screens::VideoEditor*>(d().sm().FindElementByType(nullptr, ui::kTypeVideoEditor, 1));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(d().SettleUntil([&] { return !editor->decompression().started(); }));
    d().Command(ui::kCommandLeftSoftkey);
    ASSERT_EQ(d().Menu(), u"mixing_menu");
    ASSERT_NO_FATAL_FAILURE(RenderATakeByKeys(movie, photo));
  }
}

// What the user may do follows the selection and the focus, in both skins:
// "Play" is enabled for a sound row alone, wherever the focus is; the
// soft-key menu's "Assign" only while a drop cell, not the list, holds the
// focus with a row selected. Right leads from any row of the list to drop
// cell 1; Left from there, and Up from any cell, back to the list on the
// same row.
TEST_F(BrowserScreen, PlayAndAssignFollowTheSelectionAndTheFocus) {
  for (const char* screen : {"240x320", "320x240"}) {
    SCOPED_TRACE(screen);
    ASSERT_NO_FATAL_FAILURE(OpenBrowserIn(screen));
    MediaBrowser* b = Browser();
    MediaCatalogue& c = b->catalogue();
    ui::Element* play = Find(u"PreviewMenu");
    ASSERT_NE(play, nullptr);
    auto assign = [&] {
      for (const ui::MenuBarItem& i : d().sm().GetMenuBar()->right.popup) {
        if (i.text == ov::String(u"Assign")) return i.enabled;
      }
      ADD_FAILURE() << "no Assign in the soft-key menu";
      return false;
    };
    auto focus_list = [&] {
      for (int i = 0; i < 4 && d().sm().focused() != b; ++i) d().Key(wnd::Key::kDown);
      ASSERT_EQ(d().sm().focused(), b);
    };
    // Nothing selected: no video of the last 7 days.
    ASSERT_TRUE(d().TapElement(u"show_7days"));
    ASSERT_TRUE(d().TapElement(u"show_videos"));
    ASSERT_NO_FATAL_FAILURE(focus_list());
    ASSERT_EQ(c.selected, c.None());
    EXPECT_FALSE(play->IsEnabled());
    EXPECT_FALSE(assign());
    d().Key(wnd::Key::kRight);
    EXPECT_EQ(d().sm().focused(), b) << "a cell took the focus with nothing to put there";
    ASSERT_TRUE(d().TapElement(u"show_any_date"));
    ASSERT_TRUE(d().TapElement(u"show_all_kinds"));
    const struct {
      const char16_t* row;
      bool play;
    } rows[] = {{u"song.wav", true}, {u"beach.bmp", false}, {u"tune.wav", true}};
    for (const auto& r : rows) {
      SCOPED_TRACE(ov::String(r.row).ToUtf8Lossy());
      ASSERT_NO_FATAL_FAILURE(focus_list());
      const MediaCatalogue::Position target = c.FindByName(nullptr, r.row);
      for (int i = 0; i < 12 && c.selected != target; ++i) {
        d().Key(c.IndexOfVisible(c.selected) < c.IndexOfVisible(target) ? wnd::Key::kDown : wnd::Key::kUp);
      }
      ASSERT_EQ(c.selected, target);
      ASSERT_EQ(d().sm().focused(), b);
      EXPECT_EQ(play->IsEnabled(), r.play);
      EXPECT_FALSE(assign()) << "on the list";
      d().Key(wnd::Key::kRight);
      EXPECT_EQ(d().sm().focused(), Find(u"drop_sel0"));
      EXPECT_EQ(c.selected, target);
      EXPECT_EQ(play->IsEnabled(), r.play);
      EXPECT_TRUE(assign()) << "on drop cell 1";
      d().Key(wnd::Key::kRight);
      EXPECT_EQ(d().sm().focused(), Find(u"drop_sel1"));
      EXPECT_TRUE(assign()) << "on drop cell 2";
      d().Key(wnd::Key::kUp);
      EXPECT_EQ(d().sm().focused(), b);
      EXPECT_EQ(c.selected, target);
      EXPECT_FALSE(assign()) << "back on the list";
      d().Key(wnd::Key::kRight);
      d().Key(wnd::Key::kLeft);
      EXPECT_EQ(d().sm().focused(), b);
      EXPECT_EQ(c.selected, target);
    }
    // The third sound by Down, Down, Right, Right and Enter lands on
    // channel 2.
    ASSERT_TRUE(d().TapElement(u"show_audio"));
    ASSERT_NO_FATAL_FAILURE(focus_list());
    ASSERT_EQ(c.IndexOfVisible(c.selected), 0);
    d().Key(wnd::Key::kDown);
    d().Key(wnd::Key::kDown);
    const std::string third = docs_ + "/Music/" + Name(c.selected);
    d().Key(wnd::Key::kRight);
    d().Key(wnd::Key::kRight);
    d().Key(wnd::Key::kEnter);
    EXPECT_EQ(Channel(u"channel_sel1")->GetClipFile(0).ToUtf8Lossy(), third);
  }
}

// "Open mix" lists a named pipe called like a project; dropping it says it
// is not a regular file, in the box of any unreadable project, and loads
// nothing, at once.
TEST_F(BrowserScreen, APipedProjectIsReportedAsNotARegularFile) {
  ASSERT_TRUE(d().ok());
  ASSERT_EQ(::mkfifo((docs_ + "/Mixes/pipe.mix").c_str(), 0600), 0);
  ASSERT_TRUE(d().TapElement(u"main_1"));
  ASSERT_EQ(d().Menu(), u"media_browser");
  const auto pipe = Row(RowOf(u"pipe.mix"));
  d().Drag(pipe, {{pipe.first + 5, pipe.second + 30}, Middle(u"drop_sel1")});
  ASSERT_EQ(d().boxes().size(), 1u);
  EXPECT_NE(d().boxes()[0].text.find(u"pipe.mix"), std::u16string::npos);
  EXPECT_NE(d().boxes()[0].text.find(u"cannot be read: it is not a regular file"), std::u16string::npos)
      << ov::String(std::u16string_view(d().boxes()[0].text)).ToUtf8Lossy();
  EXPECT_EQ(Channel(u"channel_sel1")->GetKind(), screens::kKindEmpty);
}

// The preview plays the sound file whole, both channels as written, and
// its end closes the popup; leaving the screen stops a preview at once.
TEST_F(BrowserScreen, TheAudioPreviewPlaysTheFileWholeAndItsEndClosesThePopup) {
  ASSERT_TRUE(d().ok());
  ASSERT_TRUE(d().UseVirtualWaveOut());
  OpenBrowser();
  MediaBrowser* b = Browser();
  b->OnAction(ui::kActionBrowserSortName, ov::String(), 0);
  ASSERT_TRUE(d().TapElement(u"show_audio"));
  const auto [sx, sy] = Row(RowOf(u"song.wav"));
  d().Tap(sx, sy);
  ASSERT_EQ(Name(b->catalogue().selected), "song.wav");
  ui::Element* popup = Find(u"AUDIO_PREVIEW");
  b->OnAction(ui::kActionBrowserPreview, ov::String(), 0);
  d().Settle();
  ASSERT_TRUE(popup->IsVisible());
  std::vector<uint8_t> played;
  for (int i = 0; i < 20000 && popup->IsVisible(); ++i) {
    d().AdvanceDevice(551, &played);
    d().Settle();
    ov::Sleep(1);
  }
  EXPECT_FALSE(popup->IsVisible());
  EXPECT_TRUE(b->preview_file().IsEmpty());
  // The wave stream ends a frame short of the file, as in the audio editor.
  ASSERT_EQ(played.size(), size_t{22049} * 4);
  for (uint32_t i = 0; i < 22049; ++i) {
    const uint32_t n = (i * 2) % (22050 * 2);
    const uint8_t* p = &played[size_t{i} * 4];
    ASSERT_EQ(int16_t(p[0] | p[1] << 8), int16_t((n % 200) * 10)) << "frame " << i;
    ASSERT_EQ(int16_t(p[2] | p[3] << 8), int16_t(((n + 1) % 200) * 10)) << "frame " << i;
  }
  // Played again and stopped half way (the popup's button), then played
  // again and the screen left: each time the sound stops with it.
  b->OnAction(ui::kActionBrowserPreview, ov::String(), 0);
  d().Settle();
  ASSERT_TRUE(d().AdvanceDevice(551));
  d().sm().DoAction(ui::kActionEditorStop, ov::String(), 1);
  d().Settle();
  EXPECT_FALSE(popup->IsVisible());
  EXPECT_FALSE(d().AdvanceDevice(551));
  b->OnAction(ui::kActionBrowserPreview, ov::String(), 0);
  d().Settle();
  ASSERT_TRUE(d().AdvanceDevice(551));
  d().sm().DoAction(ui::kActionJumpTo, u"main_menu", 1);
  d().Settle();
  EXPECT_FALSE(d().AdvanceDevice(551));
}

TEST_F(BrowserScreen, TheCalendarMarksDaysWithMediaAndItsRangeFiltersTheList) {
  ASSERT_TRUE(d().ok());
  OpenBrowser();
  d().sm().DoAction(ui::kActionJumpTo, u"calendar_screen", 1);
  d().Settle();
  auto* calendar = dynamic_cast<ui::Calendar*>(Find(u"calendar"));
  ASSERT_NE(calendar, nullptr);
  // 2 to 4 March chosen, in the days view of March 2026.
  calendar->SetDates(Utc(2026, 3, 1), Utc(2026, 3, 2), Utc(2026, 3, 4));
  d().sm().InvalidateAll();
  d().Settle();
  const std::vector<uint32_t>& colours = calendar->drawn_colours();
  ASSERT_EQ(colours.size(), 31u);
  const uint32_t media = colours[0];  // 1 March: broken.jpg
  EXPECT_EQ(colours[4], media);       // 5 March: beach.bmp
  EXPECT_NE(colours[5], media);       // 6 March: nothing
  EXPECT_NE(colours[1], media);       // 2 March is chosen
  EXPECT_NE(colours[1], colours[5]);
  calendar->OnAction(ui::kActionCalendarSelect, ov::String(), 0);
  d().Settle();
  ASSERT_EQ(d().Menu(), u"media_browser");
  // The range ends with the last second of 4 March, which it includes.
  EXPECT_EQ(Names(), (std::vector<std::string>{"holiday.mix", "tune.wav", "song.wav", "extra2.wav"}));
  EXPECT_TRUE(Find(u"filter_showcalender")->IsVisible());
  EXPECT_EQ(Browser()->catalogue().count(screens::kKindAudio), 3);
}

// A turn of the screen keeps the browser's root, date mode and place: the
// new screens read them back and list the same records.
TEST_F(BrowserScreen, ARotationKeepsTheRootAndTheDateMode) {
  ASSERT_TRUE(d().ok());
  OpenBrowser();
  Browser()->OnAction(ui::kActionSelectOk, u"\\Music\\", 1);
  ASSERT_TRUE(d().TapElement(u"show_7days"));
  const std::vector<std::string> before = Names();
  ASSERT_EQ(before.size(), 3u);
  d().Key(wnd::Key::kRotate);
  d().Settle();
  ASSERT_EQ(d().Menu(), u"media_browser");
  ASSERT_EQ(d().sm().ScreenSize().cx, 320);
  EXPECT_EQ(Browser()->catalogue().root().ToUtf8Lossy(), docs_ + "/Music");
  EXPECT_EQ(Browser()->catalogue().date_mode(), screens::kDateLast7Days);
  EXPECT_EQ(Names(), before);
  EXPECT_TRUE(Find(u"filter_last7days")->IsVisible());
  EXPECT_EQ(Browser()->row_pitch(), 40);
}

TEST_F(BrowserScreen, AFolderPickedInSetLocationBecomesTheRoot) {
  ASSERT_TRUE(d().ok());
  OpenBrowser();
  Browser()->OnAction(ui::kActionBrowserOpenFileBox, ov::String(), 0);
  d().Settle();
  ASSERT_EQ(d().Menu(), u"set_location");
  auto* folders = dynamic_cast<ui::FileBrowser*>(Find(u"folder_browser"));
  ASSERT_NE(folders, nullptr);
  ASSERT_EQ(folders->folders().size(), 4u);
  ASSERT_EQ(folders->folders()[2].ToUtf8Lossy(), "Music");
  const int32_t x = folders->x() + 20, y = folders->y() + 2 * folders->row_height() + folders->row_height() / 2;
  d().Tap(x, y);
  d().Tap(x, y);
  ASSERT_EQ(folders->current_folder().ToUtf8Lossy(), "\\Music\\");
  d().sm().DoAction(ui::kActionSelectOk, ov::String(), 1);
  d().Settle();
  ASSERT_EQ(d().Menu(), u"media_browser");
  EXPECT_EQ(Browser()->catalogue().root().ToUtf8Lossy(), docs_ + "/Music");
  EXPECT_EQ(Names(), (std::vector<std::string>{"extra1.wav", "tune.wav", "song.wav", "extra2.wav"}));
}

}  // namespace

namespace {

// The element alone, on the tests' host: its attributes, the row pitch it
// has only from INITIALISE on, the drag icon's states, and the place the
// list keeps across a rebuild caused by a change on disk.
class BrowserElement : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ovtest::ScratchDir();
    docs_ = dir_ + "/docs";
    dated_ = std::make_unique<ovtest::DatedDocuments>(docs_, 0);
    for (int i = 0; i < 8; ++i) {
      const std::string name = docs_ + "/clip" + std::to_string(i) + ".wav";
      std::ofstream(name) << "x";
      DateFile(name, "2026-03-0" + std::to_string(i + 1) + " 10:00:00");
    }
    host_ = std::make_unique<ovtest::ScreensHost>(dir_);
    host_->menu = &menu_;
    host_->numeric[0] = 1;  // by name
    auto b = std::make_unique<MediaBrowser>();
    for (auto [name, value] : {std::pair{u"xP", u"0"}, {u"yP", u"100"}, {u"xS", u"200"}, {u"yS", u"80"},
                               {u"xThumbnailSize", u"48"}, {u"yThumbnailSize", u"36"}, {u"borderSize", u"2"}}) {
      b->LoadAttribute(name, value);
    }
    browser_ = static_cast<MediaBrowser*>(menu_.AddChild(std::move(b)));
    auto cell = std::make_unique<ChannelSelection>();
    for (auto [name, value] : {std::pair{u"xP", u"0"}, {u"yP", u"250"}, {u"xS", u"40"}, {u"yS", u"30"}}) {
      cell->LoadAttribute(name, value);
    }
    menu_.AddChild(std::move(cell));
    auto icon = std::make_unique<ui::DragIcon>();
    for (auto [name, value] : {std::pair{u"xP", u"-12"}, {u"yP", u"-12"}, {u"xS", u"24"}, {u"yS", u"24"}}) {
      icon->LoadAttribute(name, value);
    }
    icon_ = static_cast<ui::DragIcon*>(menu_.AddChild(std::move(icon)));
  }
  void TearDown() override {
    host_.reset();
    dated_.reset();
  }
  void Paint() {
    auto dc = gfx::CreateCompatibleDC(nullptr);
    dc->SelectBitmap(gfx::CreateBitmap565(240, 320));
    browser_->Draw(dc.get(), ui::kDrawNormal);
  }
  std::string Name(MediaCatalogue::Position p) {
    return p == browser_->catalogue().None() ? std::string("(none)") : p->name.ToUtf8Lossy();
  }

  std::string dir_, docs_;
  std::unique_ptr<ovtest::DatedDocuments> dated_;
  ui::Menu menu_;
  std::unique_ptr<ovtest::ScreensHost> host_;
  MediaBrowser* browser_ = nullptr;
  ui::DragIcon* icon_ = nullptr;
};

TEST_F(BrowserElement, AttributesAsTheSkinGivesThem) {
  struct Case {
    const char16_t* name;
    const char16_t* value;
    bool reduce;
    uint32_t colour;
  } cases[] = {{u"reduceThumbnailInfo", u"true", false, 0},  {u"reduceThumbnailInfo", u"YES", true, 0},
               {u"reduceThumbnailInfo", u"y", true, 0},      {u"selectedTransparentColour", u"16711935", false, 0xFF00FF},
               {u"selectedTransparentColour", u"0xFF00FF", false, 0}, {u"selectedTransparentColour", u"magenta", false, 0}};
  for (const Case& c : cases) {
    MediaBrowser b;
    b.LoadAttribute(c.name, c.value);
    EXPECT_EQ(b.reduce_info(), c.reduce) << ov::String(c.value).ToUtf8Lossy();
    EXPECT_EQ(b.selected_transparent_colour(), c.colour) << ov::String(c.value).ToUtf8Lossy();
  }
}

// With nothing listed the queries answer nothing and the list's moves are
// disabled; once a record is selected they answer for it.
TEST_F(BrowserElement, EmptyListAndSelectionQueries) {
  ASSERT_EQ(std::system(("mkdir -p '" + docs_ + "/empty'").c_str()), 0);
  browser_->OnAction(ui::kActionInitialise, ov::String(), 0);
  browser_->OnAction(ui::kActionSelectOk, u"\\empty\\", 1);  // a device path: documents/empty
  EXPECT_EQ(browser_->catalogue().root().ToUtf8Lossy(), docs_ + "/empty");
  EXPECT_EQ(browser_->GetSelectedKind(), 0);
  EXPECT_EQ(browser_->GetSelectedFileType(), 0);
  EXPECT_EQ(browser_->GetSelectedPath().ToUtf8Lossy(), "");
  EXPECT_EQ(browser_->IsSelectionUsable(), 0);
  auto last_enable = [&](int32_t code) {
    for (auto it = host_->enables.rbegin(); it != host_->enables.rend(); ++it) {
      if (it->code == code) return it->on ? 1 : 0;
    }
    return -1;
  };
  for (int32_t code : {ui::kActionBrowserPrev, ui::kActionBrowserNext, ui::kActionBrowserSortDate,
                       ui::kActionBrowserSortName}) {
    EXPECT_EQ(last_enable(code), 0) << code;
  }
  EXPECT_EQ(browser_->OnAction(ui::kActionBrowserNext, ov::String(), 0), 1);
  EXPECT_FALSE(browser_->SelectNext());
  EXPECT_FALSE(browser_->SelectPrevious());
  browser_->OnAction(ui::kActionSelectOk, u"\\", 1);  // the device root: documents
  EXPECT_EQ(browser_->catalogue().root().ToUtf8Lossy(), docs_);
  EXPECT_EQ(last_enable(ui::kActionBrowserNext), 1);
  EXPECT_EQ(browser_->GetSelectedKind(), screens::kKindAudio);
  EXPECT_EQ(browser_->GetSelectedFileType(), screens::kFileTypeWav);
  EXPECT_EQ(browser_->GetSelectedPath().ToUtf8Lossy(), docs_ + "/clip0.wav");
  EXPECT_EQ(browser_->IsSelectionUsable(), 1);
}

TEST_F(BrowserElement, BeforeInitialiseNoRowIsHitSteppedOrDragged) {
  browser_->OnAction(ui::kActionMenuShown, ov::String(), 0);
  EXPECT_EQ(browser_->row_pitch(), 0);
  MediaCatalogue& c = browser_->catalogue();
  ASSERT_EQ(Name(c.selected), "clip0.wav");
  Paint();
  EXPECT_TRUE(browser_->OnStylusDown(10, 170));
  EXPECT_EQ(Name(c.selected), "clip0.wav");
  EXPECT_EQ(host_->GetPressedElement(), nullptr);
  EXPECT_FALSE(browser_->ScrollDown());
  EXPECT_FALSE(browser_->SelectNext());  // nothing drawn yet
  browser_->OnStylusMove(10, 260);
  EXPECT_FALSE(icon_->IsVisible() && icon_->drag_state() != 0);
}

TEST_F(BrowserElement, TheDragIconShowsWhatLiesUnderThePen) {
  browser_->OnAction(ui::kActionInitialise, ov::String(), 0);
  browser_->OnAction(ui::kActionMenuShown, ov::String(), 0);
  ASSERT_EQ(browser_->row_pitch(), 40);
  Paint();
  // The second row: selected and pressed.
  EXPECT_TRUE(browser_->OnStylusDown(10, 145));
  EXPECT_EQ(Name(browser_->catalogue().selected), "clip1.wav");
  EXPECT_EQ(host_->GetPressedElement(), browser_);
  struct Where {
    int32_t x, y, state;
  } path[] = {{10, 150, 0}, {10, 260, 1}, {220, 20, 2}};
  for (const Where& w : path) {
    browser_->OnStylusMove(w.x, w.y);
    EXPECT_TRUE(icon_->IsVisible());
    EXPECT_EQ(icon_->drag_state(), w.state) << w.x << "," << w.y;
    EXPECT_EQ(icon_->x(), -12 + w.x);
    EXPECT_EQ(icon_->y(), -12 + w.y);
  }
  EXPECT_FALSE(browser_->OnStylusUp(220, 20));
  EXPECT_FALSE(icon_->IsVisible());
}

// After a change on disk the rebuilt list keeps the selected record and the
// rows around it where the user left them.
TEST_F(BrowserElement, AChangeDrivenRebuildKeepsTheSelectionAndScrollPosition) {
  browser_->OnAction(ui::kActionInitialise, ov::String(), 0);
  browser_->OnAction(ui::kActionMenuShown, ov::String(), 0);
  MediaCatalogue& c = browser_->catalogue();
  ASSERT_GE(c.watch_count(), 1u);
  for (int i = 0; i < 4; ++i) {
    Paint();
    browser_->OnAction(ui::kActionBrowserNext, ov::String(), 0);
  }
  Paint();
  ASSERT_EQ(Name(c.selected), "clip4.wav");
  ASSERT_EQ(Name(c.top), "clip3.wav");
  std::ofstream(docs_ + "/new.wav") << "x";
  gfx::Rect area;
  ov::SetTickCountForTesting(100000);
  browser_->OnTick(&area, 100000);
  ov::SetTickCountForTesting(100000 + screens::kChangeSettleMs + 1);
  browser_->OnTick(&area, 100000 + screens::kChangeSettleMs + 1);
  EXPECT_NE(c.FindByName(nullptr, u"new.wav"), c.None());
  EXPECT_EQ(Name(c.selected), "clip4.wav");
  EXPECT_EQ(Name(c.top), "clip4.wav");
  // On the last record the last page stays full: a file listed in front of
  // it moves the top back rather than leaving the selection alone on top.
  for (int i = 0; i < 4; ++i) {
    Paint();
    browser_->OnAction(ui::kActionBrowserNext, ov::String(), 0);
  }
  ASSERT_EQ(Name(c.selected), "new.wav");
  ASSERT_EQ(Name(c.top), "clip7.wav");
  std::ofstream(docs_ + "/a.wav") << "x";
  ov::SetTickCountForTesting(200000);
  browser_->OnTick(&area, 200000);
  ov::SetTickCountForTesting(200000 + screens::kChangeSettleMs + 1);
  browser_->OnTick(&area, 200000 + screens::kChangeSettleMs + 1);
  ASSERT_NE(c.FindByName(nullptr, u"a.wav"), c.None());
  EXPECT_EQ(Name(c.selected), "new.wav");
  EXPECT_EQ(Name(c.top), "clip7.wav");
}

}  // namespace
