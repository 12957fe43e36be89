// Screen rotation, driven headless on the default skin: F5 and the test turn
// swap the screen between 240x320 and 320x240, and what the user sees (the
// menu, an open popup, the history) comes back on the new skin.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gfx/dc.h"
#include "platform/os/archive.h"
#include "platform/os/file.h"
#include "platform/ui/dialogs.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/headless_driver.h"
#include "tests/support/test_paths.h"
#include "ui/drop_down_menu.h"
#include "ui/option_slots.h"
#include "ui/placeholder_control.h"

namespace {

using ovtest::HeadlessDriver;

std::u16string Str(const ov::String& s) { return std::u16string(s.View()); }

std::pair<int32_t, int32_t> Size(HeadlessDriver& d) { return {d.window().screen_width(), d.window().screen_height()}; }

// Notes the codes of the actions that stop what runs before a rotation, and
// into *cursor whether the window showed the wait cursor when the first came
// (the recorder goes with the old screens; the flag outlives it).
class StopRecorder : public ui::PlaceholderControl {
 public:
  StopRecorder(const wnd::Window* window = nullptr, bool* cursor = nullptr)
      : ui::PlaceholderControl(ui::kTypeMenuItem), window_(window), cursor_(cursor) {}
  int OnAction(int32_t code, const ov::String& argument, int32_t flag) override {
    for (int32_t c : {ui::kActionBeforeRotation, ui::kActionEditorStop, ui::kActionMixStop, ui::kActionPlayStop,
                      ui::kActionCancelDecompress}) {
      if (code == c) codes.push_back(code);
    }
    if (code == ui::kActionBeforeRotation && cursor_) *cursor_ = window_->wait_cursor_shown();
    return ui::PlaceholderControl::OnAction(code, argument, flag);
  }
  std::vector<int32_t> codes;

 private:
  const wnd::Window* window_;
  bool* cursor_;
};

class RotationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = ovtest::ScratchDir();
    driver_ = std::make_unique<HeadlessDriver>(data_);
    ASSERT_TRUE(driver_->ok());
    listener_ = wnd::Window::AddBroadcastListener([this](uint32_t id) {
      if (id == driver_->app().rotation_message()) ++broadcasts_;
    });
  }
  void TearDown() override {
    wnd::Window::RemoveBroadcastListener(listener_);
    driver_.reset();
  }
  HeadlessDriver& d() { return *driver_; }

  std::string data_;
  std::unique_ptr<HeadlessDriver> driver_;
  int listener_ = 0;
  int broadcasts_ = 0;
};

TEST_F(RotationTest, F5TurnsTheScreenAndAnOpenPopupAndTheHistoryComeBack) {
  ASSERT_TRUE(d().TapElement(u"main_0"));
  d().sm().DoAction(ui::kActionJumpTo, u"save_menu", 1);
  d().sm().DoAction(ui::kActionJumpTo, u"mixing_menu", 1);
  d().sm().DoAction(ui::kActionShowPopup, u"DECOMPRESSION_FAILURE", 1);
  ASSERT_EQ(Str(d().sm().focused()->title()), u"DECOMPRESSION_FAILURE");
  const size_t depth = d().sm().history().size();
  ASSERT_GE(depth, 3u);

  for (auto expected : {std::make_pair(320, 240), std::make_pair(240, 320)}) {
    d().Key(wnd::Key::kRotate);
    EXPECT_EQ(Size(d()), expected);
    EXPECT_EQ(d().sm().ScreenSize().cx, expected.first);
    EXPECT_EQ(d().sm().back_buffer()->surface()->width(), expected.first);
    EXPECT_EQ(d().window().surface()->height(), expected.second + shell::ScreenManager::kBarHeight);
    EXPECT_EQ(d().Menu(), u"mixing_menu");
    ASSERT_NE(d().sm().focused(), nullptr);
    EXPECT_EQ(Str(d().sm().focused()->title()), u"DECOMPRESSION_FAILURE");
    EXPECT_TRUE(d().sm().focused()->IsVisible());
    EXPECT_EQ(d().sm().history().size(), depth);
    EXPECT_FALSE(d().sm().RotationInProgress());
    EXPECT_FALSE(d().app().rotating());
  }
  EXPECT_EQ(broadcasts_, 2);
  EXPECT_TRUE(d().boxes().empty());
  EXPECT_TRUE(ov::FileExists(ov::String::FromUtf8Lossy(data_ + "/Rotation.ser")));
  // Closing the popup and going back walks the same history as before.
  d().sm().OpenPopup(d().sm().focused());
  EXPECT_EQ(d().Menu(), u"mixing_menu");
  d().Back();
  EXPECT_EQ(d().Menu(), u"save_menu");
  d().Back();
  EXPECT_EQ(d().Menu(), u"mixing_menu");
}

// The failure box's message, set by the code to name the clip and its
// cause, comes back with the box after each turn.
TEST_F(RotationTest, TheFailureBoxKeepsItsCauseAcrossTheTurns) {
  ASSERT_TRUE(d().TapElement(u"main_0"));
  auto message = [&]() -> ui::Element* {
    auto* box = dynamic_cast<ui::DropDownMenu*>(d().sm().FindElementByName(nullptr, u"DECOMPRESSION_FAILURE", true));
    if (!box) return nullptr;
    for (const auto& item : box->items()) {
      if (item->title() == ov::String(u"DECOMPRESSION_FAILURE_TEXT")) return item.get();
    }
    return nullptr;
  };
  ASSERT_NE(message(), nullptr);
  const std::u16string cause = u"A clip of this mix cannot be read.\nclip.mp4: a cause.";
  message()->OnAction(ui::kActionSetText, ov::String(cause), 0);
  d().sm().DoAction(ui::kActionShowPopup, u"DECOMPRESSION_FAILURE", 1);
  for (int turn = 0; turn < 2; ++turn) {
    d().Key(wnd::Key::kRotate);
    ASSERT_NE(message(), nullptr);
    EXPECT_EQ(Str(message()->text()), cause) << "turn " << turn;
    EXPECT_EQ(Str(d().sm().focused()->title()), u"DECOMPRESSION_FAILURE") << "turn " << turn;
  }
}

// A screen writes some values straight into their option slots (a render's
// percentage set back to 0 as it starts); the saved file still holds the
// value before. Every turn keeps what the screens held, not the file's.
TEST_F(RotationTest, AValueWrittenIntoItsSlotOutlivesTheTurns) {
  ASSERT_TRUE(d().sm().options().SetOptionByName(u"RenderPercentage", u"100"));
  ASSERT_TRUE(d().sm().options().SetOptionByName(u"TrackProgress", u"3 / 3"));
  d().sm().options().SaveIfPending();
  *d().sm().NumericOption(ui::kOptionRenderPercentage) = 0;
  *d().sm().StringOption(ui::kTextOptionTrackProgress) = ov::String(u"1 / 2");
  ASSERT_EQ(d().sm().options().save_deadline(), 0u);
  for (int turn = 0; turn < 2; ++turn) {
    d().Key(wnd::Key::kRotate);
    EXPECT_EQ(*d().sm().NumericOption(ui::kOptionRenderPercentage), 0u) << "turn " << turn;
    EXPECT_EQ(Str(*d().sm().StringOption(ui::kTextOptionTrackProgress)), u"1 / 2") << "turn " << turn;
  }
  // What the skin shows is the value kept.
  ov::String shown;
  bool numeric = false;
  ASSERT_TRUE(d().sm().ReadOption(u"RenderPercentage", &shown, &numeric));
  EXPECT_EQ(Str(shown), u"0");
}

// A popup open at the turn greys the soft-key bar, its keys doing nothing;
// open again after the turn it leaves the bar as it was: each key's look
// (grey or not) still says whether pressing it does anything, in both
// orientations. "About" opened by its soft key on the main menu, and the
// render's progress popup on the save menu.
TEST_F(RotationTest, AfterATurnWithAPopupOpenTheSoftKeysLookAsTheyAct) {
  const struct {
    const char16_t* menu;
    const char16_t* popup;
  } cases[] = {{u"main_menu", u"about_popup"}, {u"save_menu", u"RENDER_PROGRESS"}};
  auto popup_open = [&](const char16_t* name) {
    const ui::Element* f = d().sm().focused();
    return f && f->IsVisible() && Str(f->title()) == name;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ov::String(c.popup).ToUtf8Lossy());
    ASSERT_TRUE(d().sm().JumpToMenu(c.menu));
    d().Settle();
    if (std::u16string(c.popup) == u"about_popup") d().Command(ui::kCommandLeftSoftkey);
    else d().sm().DoAction(ui::kActionShowPopup, c.popup, 1);
    d().Settle();
    ASSERT_TRUE(popup_open(c.popup));
    const uint32_t left = d().sm().GetMenuBar()->left.state, right = d().sm().GetMenuBar()->right.state;
    EXPECT_FALSE(left & ui::kButtonEnabled);
    for (int turn = 0; turn < 2; ++turn) {
      SCOPED_TRACE(turn ? "turned back" : "turned");
      d().Key(wnd::Key::kRotate);
      ASSERT_TRUE(popup_open(c.popup));
      EXPECT_EQ(d().sm().GetMenuBar()->left.state, left);
      EXPECT_EQ(d().sm().GetMenuBar()->right.state, right);
      // What each key does: a grey key leaves the popup open, the menu
      // shown and the soft-key menu closed.
      for (uint32_t key : {ui::kCommandRightSoftkey, ui::kCommandLeftSoftkey}) {
        const bool enabled = (key == ui::kCommandLeftSoftkey ? left : right) & ui::kButtonEnabled;
        d().Command(key);
        const bool acted = !popup_open(c.popup) || d().sm().popup_menu_open() || d().Menu() != c.menu;
        EXPECT_EQ(acted, enabled) << (key == ui::kCommandLeftSoftkey ? "left" : "right");
        if (acted) break;
      }
    }
    d().sm().ClosePopup(d().sm().focused());
    d().Settle();
  }
}

// Whatever reaches the screens while the turn stops them (the render's
// progress, a control taking the focus under the popup) leaves the
// "Rendering" popup open after the turn, holding the focus, with both soft
// keys grey and doing nothing, in both orientations.
class TurnIntruder : public ui::PlaceholderControl {
 public:
  explicit TurnIntruder(std::function<void()> at_stop)
      : ui::PlaceholderControl(ui::kTypeMenuItem), at_stop_(std::move(at_stop)) {}
  int OnAction(int32_t code, const ov::String& argument, int32_t flag) override {
    if (code == ui::kActionBeforeRotation) at_stop_();
    return ui::PlaceholderControl::OnAction(code, argument, flag);
  }

 private:
  std::function<void()> at_stop_;
};

TEST_F(RotationTest, WhatComesAtTheStopLeavesTheRenderPopupHoldingTheKeys) {
  const struct {
    const char* what;
    std::function<void()> at_stop;
  } cases[] = {
      {"progress", [&] { d().sm().DoAction(ui::kActionSetAttribute, u"RenderPercentage=42", 1); }},
      {"focus taken", [&] { d().sm().SetFocus(d().sm().FindElementByName(nullptr, u"save_save", true)); }},
      {"both", [&] {
         d().sm().SetFocus(d().sm().FindElementByName(nullptr, u"save_device", true));
         d().sm().DoAction(ui::kActionSetAttribute, u"RenderPercentage=43", 1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(d().sm().JumpToMenu(u"save_menu"));
    d().sm().DoAction(ui::kActionShowPopup, u"RENDER_PROGRESS", 1);
    d().Settle();
    for (int turn = 0; turn < 2; ++turn) {
      SCOPED_TRACE(turn ? "turned back" : "turned");
      const int32_t width = d().window().screen_width();
      d().sm().current_menu()->AddChild(std::make_unique<TurnIntruder>(c.at_stop));
      d().Key(wnd::Key::kRotate);
      ASSERT_NE(d().window().screen_width(), width);
      ASSERT_EQ(d().Menu(), u"save_menu");
      const ui::Element* f = d().sm().focused();
      ASSERT_TRUE(f && f->IsVisible() && Str(f->title()) == u"RENDER_PROGRESS");
      EXPECT_FALSE(d().sm().GetMenuBar()->left.state & ui::kButtonEnabled);
      EXPECT_FALSE(d().sm().GetMenuBar()->right.state & ui::kButtonEnabled);
      const std::string shown = d().SurfaceHash();
      for (uint32_t key : {ui::kCommandLeftSoftkey, ui::kCommandRightSoftkey}) {
        d().Command(key);
        EXPECT_EQ(d().SurfaceHash(), shown) << (key == ui::kCommandLeftSoftkey ? "left" : "right");
        EXPECT_EQ(d().sm().focused(), f);
        EXPECT_FALSE(d().sm().popup_menu_open());
      }
    }
    d().sm().ClosePopup(d().sm().focused());
    d().Settle();
  }
}

TEST_F(RotationTest, ASettingChangeWithoutASizeChangeChangesNothing) {
  ASSERT_TRUE(d().TapElement(u"main_0"));
  const shell::ScreenManager* before = &d().sm();
  const std::string hash = d().SurfaceHash();
  d().window().Inject(wnd::Event(wnd::Message::kSettingChange));
  d().window().Inject(wnd::Event(wnd::Message::kSize, 0, 240, 320));
  d().Settle();
  EXPECT_EQ(&d().sm(), before);
  EXPECT_EQ(d().Menu(), u"mixing_menu");
  EXPECT_EQ(d().SurfaceHash(), hash);
  EXPECT_EQ(broadcasts_, 0);
  EXPECT_FALSE(ov::FileExists(ov::String::FromUtf8Lossy(data_ + "/Rotation.ser")));
}

// The paint handler takes a new size into its own record and only blackens
// the window; the size message after it must still rotate.
TEST_F(RotationTest, APaintBeforeTheSizeMessageBlackensAndTheTurnStillHappens) {
  ASSERT_TRUE(d().TapElement(u"main_0"));
  d().window().Rotate(false);
  {
    // Whatever the surface holds, the paint blackens all of it.
    auto dc = gfx::CreateWindowDC(d().window().surface());
    gfx::FillRect(dc.get(), d().window().surface()->bounds(), gfx::CreateSolidBrush(gfx::Rgb(255, 255, 255)));
  }
  d().Settle();
  const gfx::Bitmap& s = *d().window().surface();
  bool black = true;
  for (int32_t y = 0; y < s.height() && black; ++y) {
    for (int32_t x = 0; x < s.width() && black; ++x) black = s.row(y)[x] == 0;
  }
  EXPECT_TRUE(black);
  EXPECT_EQ(d().sm().ScreenSize().cx, 240);  // not turned yet
  d().window().Inject(wnd::Event(wnd::Message::kSize, 0, 320, 240));
  d().Settle();
  EXPECT_EQ(d().sm().ScreenSize().cx, 320);
  EXPECT_EQ(d().Menu(), u"mixing_menu");
  EXPECT_EQ(broadcasts_, 1);
}

// Before the state is written, live mixing, previews and playback are told
// to stop, and a decompression in progress is cancelled.
TEST_F(RotationTest, StopsWhatRunsAndCancelsAShownDecompression) {
  ASSERT_TRUE(d().TapElement(u"main_0"));
  auto* recorder = static_cast<StopRecorder*>(d().sm().current_menu()->AddChild(std::make_unique<StopRecorder>()));
  d().sm().StopForRotation();
  EXPECT_EQ(recorder->codes, (std::vector<int32_t>{10, 231, 99, 114}));
  recorder->codes.clear();
  d().sm().DoAction(ui::kActionShowPopup, u"DECOMPRESSION_PROGRESS", 1);
  d().sm().StopForRotation();
  EXPECT_EQ(recorder->codes, (std::vector<int32_t>{10, 231, 99, 114, 338}));
}

// The wait cursor shows from before the state is written until the new
// screens are up, and not after a rotation that could save nothing.
TEST_F(RotationTest, TheWaitCursorShowsWhileTheScreensAreRebuilt) {
  ASSERT_TRUE(d().TapElement(u"main_0"));
  bool cursor_at_stop = false;
  d().sm().current_menu()->AddChild(std::make_unique<StopRecorder>(&d().window(), &cursor_at_stop));
  EXPECT_FALSE(d().window().wait_cursor_shown());
  d().Key(wnd::Key::kRotate);
  ASSERT_EQ(d().sm().ScreenSize().cx, 320);
  EXPECT_TRUE(cursor_at_stop);
  EXPECT_FALSE(d().window().wait_cursor_shown());
  // A folder in the file's place: the next turn can save nothing.
  ASSERT_EQ(std::remove((data_ + "/Rotation.ser").c_str()), 0);
  ASSERT_EQ(mkdir((data_ + "/Rotation.ser").c_str(), 0700), 0);
  d().Key(wnd::Key::kRotate);
  EXPECT_EQ(d().sm().ScreenSize().cx, 320);  // nothing saved: not turned
  EXPECT_EQ(d().window().screen_width(), 320);
  EXPECT_FALSE(d().window().wait_cursor_shown());
}

TEST_F(RotationTest, HistoryFocusNamesAreFoundAgainOrReported) {
  ASSERT_TRUE(d().TapElement(u"main_0"));
  ov::Archive out;
  out.WriteU32(4);
  out.WriteString(u"main_menu");
  out.WriteString(u"main_2");
  out.WriteString(u"main_menu");
  out.WriteString(u"no_such_element");
  out.WriteString(u"no_such_menu");  // dropped
  out.WriteString(u"---");
  out.WriteString(u"save_menu");
  out.WriteString(u"---");
  ov::Archive in(out.Bytes());
  d().sm().LoadHistory(&in);
  const auto& h = d().sm().history();
  ASSERT_EQ(h.size(), 3u);
  ui::Menu* main_menu = d().sm().menu_container()->FindMenu(u"main_menu");
  EXPECT_EQ(h[0].menu, main_menu);
  EXPECT_EQ(h[0].focus, main_menu->IndexOf(d().sm().FindElementByName(main_menu, u"main_2", false)));
  EXPECT_GE(h[0].focus, 0);
  EXPECT_EQ(h[1].focus, -1);
  EXPECT_EQ(Str(h[2].menu->title()), u"save_menu");
  EXPECT_EQ(h[2].focus, -1);
  ASSERT_EQ(d().boxes().size(), 1u);
  EXPECT_EQ(d().boxes()[0].caption, u"no_such_element");
  EXPECT_EQ(d().boxes()[0].text, u"Error in history!");
  // What SaveHistory writes reads back to the same entries; a count larger
  // than the entries stops at the end of the data.
  ov::Archive again;
  d().sm().SaveHistory(&again);
  std::vector<uint8_t> bytes = again.Bytes();
  bytes[0] = 0xFF;
  ov::Archive back(bytes);
  d().sm().LoadHistory(&back);
  ASSERT_EQ(d().sm().history().size(), 3u);
  EXPECT_EQ(d().sm().history()[0].focus, h[0].focus);
  EXPECT_EQ(d().boxes().size(), 1u);
}

// A state that cannot be written keeps the orientation: the window turns
// back at once and the old screens are drawn whole in it as before (soft-key
// bar and all), and a box names "Rotation.ser" and the cause. Refused when
// the file cannot be made (nothing was stopped yet) and when the write runs
// past the file-size limit (after the stop), with nothing playing and with
// live mixing running; only the last box says that something stopped. In
// both orientations.
TEST_F(RotationTest, ARefusedStateKeepsTheOrientationAndSaysWhy) {
  ASSERT_TRUE(d().TapElement(u"main_0"));
  const std::string ser = data_ + "/Rotation.ser";
  const std::u16string reason = u"The screen was not turned: its state could not be saved to \"" +
                                Str(ov::String::FromUtf8Lossy(ser)) + u"\": ";
  const std::u16string stopped = u"\nLive mixing, a preview or playback running at the turn has stopped.";
  for (int side = 0; side < 2; ++side) {
    const auto size = Size(d());
    SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
    enum class How { kFolder, kLimit, kLimitWhileMixing };
    for (const How how : {How::kFolder, How::kLimit, How::kLimitWhileMixing}) {
      const bool folder = how == How::kFolder, mixing = how == How::kLimitWhileMixing;
      SCOPED_TRACE(folder ? "a folder in its place" : mixing ? "past the limit, mixing" : "past the limit");
      if (mixing) {
        d().AnswerBoxes(wnd::kAnswerYes);  // the take of the last pass is given up
        ASSERT_TRUE(d().TapElement(u"StartMix"));
        ASSERT_TRUE(d().sm().GetMixEngine()->IsPlaying());
      }
      d().Settle();
      const std::string hash = d().SurfaceHash();
      const shell::ScreenManager* before = &d().sm();
      const size_t boxes = d().boxes().size();
      if (folder) {
        std::remove(ser.c_str());  // the last turn's
        ASSERT_EQ(mkdir(ser.c_str(), 0700), 0);
        d().Key(wnd::Key::kRotate);
        ASSERT_EQ(rmdir(ser.c_str()), 0);
      } else {
        // Room for the mixer's "rotate.mix", not for the state.
        ov::Archive state;
        d().sm().SaveScreenState(&state);
        const uint64_t mix = ovtest::ReadFileBytes(data_ + "/rotate.mix").size();
        ASSERT_GT(state.Bytes().size(), mix + 64);
        ovtest::ScopedFileSizeLimit limited(mix + 32);
        ASSERT_TRUE(limited.ok());
        d().Key(wnd::Key::kRotate);
      }
      d().Settle();
      EXPECT_EQ(&d().sm(), before);
      EXPECT_EQ(Size(d()), size);
      EXPECT_EQ(d().sm().ScreenSize().cx, size.first);
      EXPECT_EQ(d().window().surface()->height(), size.second + shell::ScreenManager::kBarHeight);
      // The turn stopped the mixing: its controls changed with it.
      if (!mixing) {
        EXPECT_EQ(d().SurfaceHash(), hash);
      }
      EXPECT_EQ(d().Menu(), u"mixing_menu");
      EXPECT_FALSE(d().sm().RotationInProgress());
      EXPECT_FALSE(d().app().rotating());
      EXPECT_FALSE(d().window().wait_cursor_shown());
      EXPECT_FALSE(ov::FileExists(ov::String::FromUtf8Lossy(ser)));
      ASSERT_EQ(d().boxes().size(), boxes + 1);
      EXPECT_EQ(d().boxes().back().caption, u"Rotation");
      const std::u16string& text = d().boxes().back().text;
      if (folder) {
        EXPECT_EQ(text.substr(0, reason.size()), reason);
        EXPECT_EQ(text.find(stopped), std::u16string::npos) << ov::String(text).ToUtf8Lossy();
      } else if (!mixing) {
        EXPECT_EQ(text, reason + u"the file-size limit is reached.");
      } else {
        // The take makes the mix's copy the larger file: either is refused.
        const std::u16string end = u"\": the file-size limit is reached." + stopped;
        EXPECT_EQ(text.substr(0, reason.find(u"Rotation.ser")), reason.substr(0, reason.find(u"Rotation.ser")));
        ASSERT_GE(text.size(), end.size());
        EXPECT_EQ(text.substr(text.size() - end.size()), end);
      }
      EXPECT_FALSE(d().sm().GetMixEngine()->IsPlaying());
    }
    d().Key(wnd::Key::kRotate);
    ASSERT_NE(Size(d()), size);
    ASSERT_EQ(d().sm().ScreenSize().cx, size.second);
  }
}

TEST(RotationSkin, ASkinMissingForTheNewSizeEndsTheProcess) {
  // An application folder with the portrait package only.
  const std::string dir = ovtest::ScratchDir();
  const std::string app = dir + "/app/";
  ASSERT_EQ(mkdir(app.c_str(), 0700), 0);
  for (const char* name : {"Vex_240_320.pak", "vex_common.pak", "media.pak"}) {
    const std::string from = std::string(OVMIX_BIN_DIR) + name;
    if (ov::FileExists(ov::String::FromUtf8Lossy(from))) {
      const std::vector<uint8_t> bytes = ovtest::ReadFileBytes(from);
      ASSERT_TRUE(ov::WriteWholeFile(ov::String::FromUtf8Lossy(app + name), bytes.data(), bytes.size()));
    }
  }
  HeadlessDriver d(dir + "/data", false, app);
  ASSERT_TRUE(d.ok());
  EXPECT_THROW(d.Key(wnd::Key::kRotate), std::runtime_error);
  ASSERT_FALSE(d.boxes().empty());
  EXPECT_EQ(d.boxes().back().caption, u"XML Manager");
  EXPECT_EQ(d.boxes().back().text, u"Failed parsing XML");
}

}  // namespace
