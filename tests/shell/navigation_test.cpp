// The shell driven headless: navigation, popups, soft keys, the action
// queue and painting, on the packed default skin.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/gfx/dc.h"
#include "platform/os/file.h"
#include "platform/os/thread.h"
#include "tests/shell/sdl_events.h"
#include "tests/support/headless_driver.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_paths.h"
#include "ui/drop_down_menu.h"
#include "ui/item_group.h"
#include "ui/placeholder_control.h"
#include "ui/option_slots.h"
#include "ui/screen_links.h"
#include "ui/softkey_bar.h"

namespace {

using ovtest::HeadlessDriver;

// Of two pictures of the same w x h box (rows top-down), how many pixels of
// its outline (the first and last rows and columns) are the same in both.
int OutlinePixelsAlike(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int32_t w, int32_t h) {
  if (a.size() != size_t(w) * size_t(h) || b.size() != a.size()) return -1;
  int alike = 0;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
      const size_t at = size_t(y) * size_t(w) + size_t(x);
      alike += edge && a[at] == b[at];
    }
  }
  return alike;
}

class NavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_ = std::make_unique<HeadlessDriver>(ovtest::ScratchDir());
    ASSERT_TRUE(driver_->ok());
  }
  void TearDown() override { driver_.reset(); }
  HeadlessDriver& d() { return *driver_; }
  std::unique_ptr<HeadlessDriver> driver_;
};

TEST(NavigationSplash, SplashTimesOutToMainMenu) {
  HeadlessDriver d(ovtest::ScratchDir(), true);
  ASSERT_TRUE(d.ok());
  // The idle timer is driven by hand: the real one would add ticks of its
  // own on a slow machine.
  d.sm().StopTimers();
  EXPECT_EQ(d.Menu(), u"splash_screen");
  // "timeout" 2: left when the idle count exceeds it, at the third tick.
  d.sm().OnTimer(shell::kTimerIdle);
  d.sm().OnTimer(shell::kTimerIdle);
  EXPECT_EQ(d.Menu(), u"splash_screen");
  d.sm().OnTimer(shell::kTimerIdle);
  EXPECT_EQ(d.Menu(), u"main_menu");
  EXPECT_TRUE(d.sm().history().empty());
}

TEST_F(NavigationTest, JumpAndBackFollowTheHistory) {
  EXPECT_EQ(d().Menu(), u"main_menu");
  ASSERT_TRUE(d().TapElement(u"main_0"));
  EXPECT_EQ(d().Menu(), u"mixing_menu");
  d().sm().DoAction(ui::kActionJumpTo, u"save_menu", 1);
  EXPECT_EQ(d().Menu(), u"save_menu");
  EXPECT_EQ(d().sm().history().size(), 2u);
  d().Back();
  EXPECT_EQ(d().Menu(), u"mixing_menu");
  d().Back();
  EXPECT_EQ(d().Menu(), u"main_menu");
  d().Back();  // empty history: nothing happens
  EXPECT_EQ(d().Menu(), u"main_menu");
  // Jumping to the menu container clears the history.
  ASSERT_TRUE(d().TapElement(u"main_2"));
  d().sm().DoAction(ui::kActionJumpTo, u"main_menu", 1);
  EXPECT_EQ(d().Menu(), u"main_menu");
  EXPECT_TRUE(d().sm().history().empty());
}

TEST_F(NavigationTest, KeyboardMovesFocusAndActivates) {
  d().Key(wnd::Key::kDown);
  ASSERT_NE(d().sm().focused(), nullptr);
  EXPECT_EQ(d().sm().focused()->title(), ov::String(u"main_0"));
  d().Key(wnd::Key::kDown);
  d().Key(wnd::Key::kDown);
  EXPECT_EQ(d().sm().focused()->title(), ov::String(u"main_2"));
  d().Key(wnd::Key::kUp);
  EXPECT_EQ(d().sm().focused()->title(), ov::String(u"main_1"));
  d().Key(wnd::Key::kEnter);
  EXPECT_EQ(d().Menu(), u"media_browser");
  d().Back();
  EXPECT_EQ(d().Menu(), u"main_menu");
}

TEST_F(NavigationTest, PopupOpensTakesFocusAndClosesBackToItsMenu) {
  d().Command(ui::kCommandLeftSoftkey);  // "About": SHOW_POPUP about_popup
  ui::Element* popup = d().sm().focused();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->GetType(), ui::kTypePopupMessageBox);
  EXPECT_TRUE(popup->IsVisible());
  EXPECT_EQ(d().sm().history().size(), 1u);
  d().Back();  // Back does nothing while a popup holds the focus
  EXPECT_EQ(d().sm().focused(), popup);
  // The popup's items take the keys: down selects OK, Enter closes.
  d().Key(wnd::Key::kDown);
  d().Key(wnd::Key::kEnter);
  EXPECT_FALSE(popup->IsVisible());
  EXPECT_EQ(d().sm().focused(), nullptr);
  EXPECT_EQ(d().Menu(), u"main_menu");
  EXPECT_TRUE(d().sm().history().empty());
  // SHOW_POPUP naming an element that is no popup opens nothing.
  EXPECT_EQ(d().sm().DoAction(ui::kActionShowPopup, u"main_0", 1), 0);
  EXPECT_EQ(d().sm().focused(), nullptr);
}

// The About box takes Return and keypad Enter as a tap on its OK, as the
// keyboard sends them (SDL key events), in both orientations; a held
// Enter's repeat leaves it open, so the press that opened it from the help
// screen's button does not close it at once.
TEST(NavigationKeys, TheAboutBoxClosesOnReturnButNotOnARepeat) {
  for (const char* screen : {"240x320", "320x240"}) {
    SCOPED_TRACE(screen);
    setenv("OVMIX_SCREEN", screen, 1);
    HeadlessDriver d(ovtest::ScratchDir());
    unsetenv("OVMIX_SCREEN");
    ASSERT_TRUE(d.ok());
    auto press = [&](SDL_Keycode key, bool repeat) {
      SDL_Event e = ovtest::KeyEvent(key, repeat);
      ASSERT_EQ(SDL_PushEvent(&e), 1);
      d.Settle();
    };
    auto about = [&]() -> ui::Element* {
      ui::Element* e = d.sm().focused();
      return e && e->GetType() == ui::kTypePopupMessageBox && e->IsVisible() ? e : nullptr;
    };
    for (SDL_Keycode key : {SDLK_RETURN, SDLK_KP_ENTER}) {
      d.Command(ui::kCommandLeftSoftkey);  // "About"
      ASSERT_NE(about(), nullptr);
      EXPECT_EQ(about()->title(), ov::String(u"about_popup"));
      press(key, true);
      ASSERT_NE(about(), nullptr);
      press(key, false);
      EXPECT_EQ(about(), nullptr);
      EXPECT_EQ(d.Menu(), u"main_menu");
      EXPECT_TRUE(d.sm().history().empty());
    }
    // From the help screen's "About" button, opened by Return and held.
    d.sm().DoAction(ui::kActionJumpTo, u"help_menu", 1);
    d.Settle();
    ASSERT_EQ(d.Menu(), u"help_menu");
    ui::Element* button = d.sm().FindElementByName(d.sm().menu_container(), u"help_about", true);
    ASSERT_NE(button, nullptr);
    d.sm().SetFocus(button);
    press(SDLK_RETURN, false);
    ASSERT_NE(about(), nullptr);
    EXPECT_EQ(about()->title(), ov::String(u"about_help"));
    press(SDLK_RETURN, true);
    press(SDLK_RETURN, true);
    ASSERT_NE(about(), nullptr);
    press(SDLK_RETURN, false);
    EXPECT_EQ(about(), nullptr);
    EXPECT_EQ(d.Menu(), u"help_menu");
  }
}

TEST_F(NavigationTest, SecondPopupReplacesTheFirstWithoutHistory) {
  ASSERT_TRUE(d().TapElement(u"main_0"));
  ASSERT_EQ(d().Menu(), u"mixing_menu");
  const size_t depth = d().sm().history().size();
  d().sm().DoAction(ui::kActionShowPopup, u"DECOMPRESSION_PROGRESS", 1);
  d().sm().DoAction(ui::kActionShowPopup, u"DECOMPRESSION_FAILURE", 1);
  EXPECT_EQ(d().sm().focused()->title(), ov::String(u"DECOMPRESSION_FAILURE"));
  EXPECT_EQ(d().sm().history().size(), depth + 1);
  // PREVIOUS_MENU with no item chosen in the popup leaves it open; a second
  // open closes it.
  d().sm().DoAction(ui::kActionPreviousMenu, ov::String(), 1);
  EXPECT_EQ(d().sm().focused()->title(), ov::String(u"DECOMPRESSION_FAILURE"));
  d().sm().OpenPopup(d().sm().focused());
  EXPECT_EQ(d().sm().focused(), nullptr);
  EXPECT_EQ(d().Menu(), u"mixing_menu");
  EXPECT_EQ(d().sm().history().size(), depth);
}

TEST_F(NavigationTest, RightSoftkeyListsItemsInReverseAndRunsThem) {
  d().Command(ui::kCommandRightSoftkey);
  ASSERT_TRUE(d().sm().popup_menu_open());
  const auto& popup = d().sm().GetMenuBar()->right.popup;
  ASSERT_EQ(popup.size(), 5u);
  EXPECT_EQ(popup[0].text, ov::String(u"Quit"));
  EXPECT_TRUE(popup[1].separator);
  EXPECT_EQ(popup[2].text, ov::String(u"Settings"));
  EXPECT_EQ(popup[4].text, ov::String(u"New mix"));
  EXPECT_EQ(popup[4].id, 40006u);
  EXPECT_EQ(popup[0].id, 40009u);
  // Up from the bottom row skips the separator's neighbour order: New mix
  // (bottom) -> Open mix -> Settings.
  d().Key(wnd::Key::kUp);
  d().Key(wnd::Key::kUp);
  d().Key(wnd::Key::kEnter);
  EXPECT_FALSE(d().sm().popup_menu_open());
  EXPECT_EQ(d().Menu(), u"settings");
  EXPECT_EQ(d().sm().GetMenuBar()->left.text, ov::String(u"Back"));
  d().Command(ui::kCommandLeftSoftkey);
  EXPECT_EQ(d().Menu(), u"main_menu");
}

TEST_F(NavigationTest, OptionBindingThroughSetAttribute) {
  ASSERT_TRUE(d().TapElement(u"main_2"));
  ASSERT_EQ(d().Menu(), u"settings");
  d().sm().DoAction(ui::kActionSetAttribute, u" HelpOn=0", 1);
  d().Settle();
  EXPECT_EQ(*d().sm().options().GetOption(ui::kOptionHelpOn), 0u);
  ui::Element* label = d().sm().FindElementByName(nullptr, u"help_state", false);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), ov::String(u"Help hints (1 on, 0 off): 0"));
  // Malformed parameters change nothing.
  EXPECT_EQ(d().sm().DoAction(ui::kActionSetAttribute, u"=5", 1), 0);
  EXPECT_EQ(d().sm().DoAction(ui::kActionSetAttribute, u"HelpOn", 1), 0);
  EXPECT_EQ(*d().sm().options().GetOption(ui::kOptionHelpOn), 0u);
}

// An element that notes the thread it is called on.
class Recorder : public ui::PlaceholderControl {
 public:
  Recorder() : ui::PlaceholderControl(ui::kTypeMenuItem) {}
  int OnAction(int32_t code, const ov::String& argument, int32_t flag) override {
    if (code == 500) {
      thread = std::this_thread::get_id();
      ++calls;
      return 1;
    }
    return ui::PlaceholderControl::OnAction(code, argument, flag);
  }
  std::thread::id thread;
  int calls = 0;
};

TEST_F(NavigationTest, HelpHintOpensInTheMenuThatRequestsIt) {
  ASSERT_EQ(*d().sm().options().GetOption(ui::kOptionHelpOn), 1u);  // help on after a first start
  // The idle timer is driven by hand: the real one could show a hint before
  // the focus moves on a slow machine.
  d().sm().StopTimers();
  d().sm().DoAction(ui::kActionJumpTo, u"save_menu", 1);
  ASSERT_EQ(d().Menu(), u"save_menu");
  d().Key(wnd::Key::kDown);  // focus on "Save", bound to MX_SAVE: hint 12
  EXPECT_EQ(d().sm().focused()->title(), ov::String(u"save_save"));
  d().sm().OnTimer(shell::kTimerIdle);
  ASSERT_NE(d().sm().focused(), nullptr);
  EXPECT_EQ(d().sm().focused()->title(), ov::String(u"help12"));
  // HW_DISMISSHELP closes the hint and gives the focus back; it is shown
  // once only.
  d().sm().DoAction(ui::kActionHelpDismiss, ov::String(), 1);
  EXPECT_EQ(d().sm().focused()->title(), ov::String(u"save_save"));
  d().Key(wnd::Key::kDown);
  d().sm().OnTimer(shell::kTimerIdle);
  EXPECT_NE(d().sm().focused()->GetType(), ui::kTypePopupMessageBox);
}

TEST_F(NavigationTest, QueuedActionsRunOnTheUiThreadInOrder) {
  auto* recorder = static_cast<Recorder*>(d().sm().menu_container()->AddChild(std::make_unique<Recorder>()));
  std::thread worker([&] {
    d().sm().QueueAction(recorder, 500, ov::String(), 0);
    d().sm().QueueAction(nullptr, ui::kActionJumpTo, u"help_menu", 1);
  });
  worker.join();
  d().Settle();
  EXPECT_EQ(recorder->calls, 1);
  EXPECT_EQ(recorder->thread, std::this_thread::get_id());
  EXPECT_EQ(d().Menu(), u"help_menu");
  EXPECT_EQ(d().sm().ProcessQueuedActions(), 0);
}

TEST_F(NavigationTest, PartialRepaintMatchesFullRepaintAndCopiesOnlyTheArea) {
  const gfx::Rect full{0, 0, 240, 320};
  d().sm().Paint(full);
  const std::string whole = d().BackBufferHash();
  d().window().TakePresented();
  const gfx::Rect part{30, 70, 150, 130};
  d().sm().Paint(part);
  EXPECT_EQ(d().BackBufferHash(), whole);
  const std::vector<gfx::Rect> presented = d().window().TakePresented();
  ASSERT_EQ(presented.size(), 1u);
  EXPECT_EQ(presented[0], part);
  EXPECT_EQ(d().sm().background_loads(), 1);
}

TEST_F(NavigationTest, DropDownOpensTakesFocusAndClosesOnChoice) {
  auto dd = std::make_unique<ui::DropDownMenu>();
  for (int i = 0; i < 3; ++i) {
    auto item = std::make_unique<ui::Control>();
    item->LoadAttribute(u"xP", ov::String::Format(u"%d", 20));
    item->LoadAttribute(u"yP", ov::String::Format(u"%d", 100 + 30 * i));
    item->LoadAttribute(u"xS", u"100");
    item->LoadAttribute(u"yS", u"25");
    item->LoadAttribute(u"ti", ov::String::Format(u"dd%d", i));
    item->LoadAttribute(u"action", u"SETATTRIBUTE MediaBrowserSort=7");
    dd->AddItem(std::move(item));
  }
  auto* drop = static_cast<ui::DropDownMenu*>(d().sm().menu_container()->AddChild(std::move(dd)));
  EXPECT_FALSE(drop->IsVisible());
  d().sm().OpenPopup(drop);
  EXPECT_EQ(d().sm().focused(), drop);
  EXPECT_TRUE(drop->IsVisible());
  EXPECT_EQ(d().sm().GetMenuBar()->right.state, ui::kButtonGreyed);
  d().Back();  // not while the drop-down holds the focus
  EXPECT_EQ(d().sm().focused(), drop);
  d().Key(wnd::Key::kUp);  // backwards from nothing: the last item
  EXPECT_EQ(drop->current(), 2);
  d().Key(wnd::Key::kDown);  // wraps to the first
  EXPECT_EQ(drop->current(), 0);
  d().Key(wnd::Key::kEnter);
  EXPECT_FALSE(drop->IsVisible());
  EXPECT_EQ(d().sm().focused(), nullptr);
  EXPECT_EQ(*d().sm().options().GetOption(ui::kOptionMediaBrowserSort), 7u);
  EXPECT_EQ(d().sm().GetMenuBar()->right.state, ui::kButtonEnabled);
}

// A drop-down item that fills its box with one colour.
class Swatch : public ui::Control {
 public:
  void Draw(gfx::HDC dc, int) override {
    gfx::FillRect(dc, {x(), y(), x() + GetXSize(), y() + GetYSize()}, gfx::CreateSolidBrush(gfx::Rgb(200, 0, 0)));
  }
};

// A drop-down whose item lies outside the drop-down's own box: a repaint of
// the item's area alone draws the item, as a repaint of the whole screen
// does.
TEST_F(NavigationTest, PartialRepaintOfADropDownItemOutsideItsBoxDrawsIt) {
  auto place = [](ui::Element* e, const char16_t* x, const char16_t* y, const char16_t* w, const char16_t* h) {
    e->LoadAttribute(u"xP", x);
    e->LoadAttribute(u"yP", y);
    e->LoadAttribute(u"xS", w);
    e->LoadAttribute(u"yS", h);
  };
  auto dd = std::make_unique<ui::DropDownMenu>();
  place(dd.get(), u"0", u"0", u"20", u"20");
  auto item = std::make_unique<Swatch>();
  place(item.get(), u"60", u"200", u"100", u"30");
  dd->AddItem(std::move(item));
  auto* drop = static_cast<ui::DropDownMenu*>(d().sm().menu_container()->AddChild(std::move(dd)));
  const gfx::Rect full{0, 0, 240, 320};
  d().sm().Paint(full);
  const std::string closed = d().BackBufferHash();
  d().sm().OpenPopup(drop);
  d().sm().Paint(full);
  const std::string open = d().BackBufferHash();
  ASSERT_NE(open, closed);  // the item shows
  d().sm().Paint({60, 200, 160, 230});
  EXPECT_EQ(d().BackBufferHash(), open);
}

TEST_F(NavigationTest, ItemGroupOpensAtTheStylusAndClosesOnATouchOutside) {
  auto group = std::make_unique<ui::ItemGroup>();
  group->LoadAttribute(u"xP", u"0");
  group->LoadAttribute(u"yP", u"0");
  group->LoadAttribute(u"xS", u"80");
  group->LoadAttribute(u"yS", u"40");
  auto item = std::make_unique<ui::Control>();
  item->LoadAttribute(u"xP", u"0");
  item->LoadAttribute(u"yP", u"0");
  item->LoadAttribute(u"xS", u"80");
  item->LoadAttribute(u"yS", u"40");
  item->LoadAttribute(u"action", u"SETATTRIBUTE MediaBrowserSort=9");
  group->AddItem(std::move(item));
  auto* g = static_cast<ui::ItemGroup*>(d().sm().menu_container()->AddChild(std::move(group)));
  g->SetVisible(false);
  ov::SetTickCountForTesting(500000);
  g->ShowAtPoint(30, 200);
  g->SetVisible(true);
  g->OnAction(ui::kActionItemGroupOpen, ov::String(), 0);
  EXPECT_EQ(g->x(), 34);
  EXPECT_EQ(g->y(), 204);
  // A tap on its item runs it; the group takes the stylus while open.
  d().Tap(g->x() + 40, g->y() + 20);
  EXPECT_EQ(*d().sm().options().GetOption(ui::kOptionMediaBrowserSort), 9u);
  EXPECT_TRUE(g->IsVisible());
  ov::SetTickCountForTesting(501000);
  d().Tap(200, 40);
  EXPECT_FALSE(g->IsVisible());
  EXPECT_EQ(d().Menu(), u"main_menu");
}

TEST_F(NavigationTest, ScreensReachableByStylusAndKeyboardAndLeftWithBack) {
  const char16_t* buttons[] = {u"main_0", u"main_1", u"main_2", u"main_3"};
  const char16_t* screens[] = {u"mixing_menu", u"media_browser", u"settings", u"help_menu"};
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(d().TapElement(buttons[i]));
    EXPECT_EQ(d().Menu(), screens[i]);
    d().Back();
    EXPECT_EQ(d().Menu(), u"main_menu");
  }
  // Every screen's left soft key leaves it.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(d().TapElement(buttons[i]));
    d().Command(ui::kCommandLeftSoftkey);
    EXPECT_EQ(d().Menu(), u"main_menu") << i;
  }
}

}  // namespace

namespace {

// Screens of the default skin as PNGs in the scratch folder, for review and
// for the pictures in docs/.
TEST_F(NavigationTest, OkButtonFollowsShowOkAndItsClickStepsBack) {
  wnd::Window& w = d().window();
  EXPECT_FALSE(w.ok_button_shown());
  EXPECT_EQ(w.style() & wnd::kStyleOkButton, 0u);
  ui::Menu* settings = d().sm().menu_container()->FindMenu(u"settings");
  ASSERT_NE(settings, nullptr);
  settings->LoadAttribute(u"showOk", u"y");
  ASSERT_TRUE(d().TapElement(u"main_2"));
  ASSERT_EQ(d().Menu(), u"settings");
  EXPECT_TRUE(w.ok_button_shown());
  EXPECT_NE(w.style() & wnd::kStyleOkButton, 0u);

  // The click reaches the window procedure as the OK command, which goes
  // back as the Back key does: to a menu without "showOk", the button hidden.
  const gfx::Rect ok = w.ok_button_rect();
  ASSERT_FALSE(ok.IsEmpty());
  d().Tap((ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2);
  EXPECT_EQ(d().Menu(), u"main_menu");
  EXPECT_TRUE(d().sm().history().empty());
  EXPECT_FALSE(w.ok_button_shown());
  EXPECT_EQ(w.style() & wnd::kStyleOkButton, 0u);
  // Only the exact OK word steps back: another command with low word 1 does not.
  ASSERT_TRUE(d().TapElement(u"main_1"));
  d().Command(1);
  EXPECT_EQ(d().Menu(), u"media_browser");
}

TEST(Screenshots, MainMenuAndPopup) {
  const std::string dir = ovtest::ScratchDir();
  HeadlessDriver d(dir);
  ASSERT_TRUE(d.ok());
  const gfx::Rect all{0, 0, 240, 320 + shell::ScreenManager::kBarHeight};
  const gfx::Bitmap& screen = *d.window().surface();
  auto at = [&](int32_t x, int32_t y) { return screen.row(y)[x]; };
  d.sm().Paint(all);
  // Unfocused, the first two buttons wear the same face.
  EXPECT_EQ(at(24, 91), at(24, 133));
  const uint16_t face = at(24, 91);
  d.Key(wnd::Key::kDown);
  d.sm().Paint(all);
  EXPECT_TRUE(d.SavePng(dir + "/main_menu.png"));
  // The focused face differs, the next one is unchanged; the bar carries
  // its labels.
  EXPECT_NE(at(24, 91), face);
  EXPECT_EQ(at(24, 133), face);
  int bar_ink[2] = {0, 0};  // left and right half
  for (int32_t y = 320; y < 320 + shell::ScreenManager::kBarHeight; ++y) {
    for (int32_t x = 0; x < 240; ++x) bar_ink[x / 120] += at(x, y) == gfx::ColorRefTo565(gfx::Rgb(0xF2, 0xF4, 0xF7));
  }
  EXPECT_GT(bar_ink[0], 10);  // "About"
  EXPECT_GT(bar_ink[1], 10);  // "Menu"
  const uint16_t behind_popup = at(120, 150);
  d.Command(ui::kCommandLeftSoftkey);
  d.sm().Paint(all);
  EXPECT_TRUE(d.SavePng(dir + "/popup.png"));
  EXPECT_NE(at(120, 150), behind_popup);  // the popup's panel covers the menu
  d.Key(wnd::Key::kDown);
  d.Key(wnd::Key::kEnter);
  EXPECT_EQ(at(120, 150), behind_popup);  // closed: the menu again
  d.Command(ui::kCommandRightSoftkey);
  d.sm().Paint(all);
  EXPECT_TRUE(d.SavePng(dir + "/softkey_menu.png"));
  // The soft-key menu rises from the bar at the right, its bottom row chosen.
  EXPECT_EQ(at(235, 315), gfx::ColorRefTo565(gfx::Rgb(0x2F, 0x80, 0xED)));
  EXPECT_EQ(at(230, 280), gfx::ColorRefTo565(gfx::Rgb(0xFA, 0xFB, 0xFC)));
  d.Command(ui::kCommandRightSoftkey);
  ASSERT_TRUE(d.TapElement(u"main_2"));
  d.sm().Paint(all);
  EXPECT_TRUE(d.SavePng(dir + "/settings.png"));
}

}  // namespace

namespace {

// A second start finds the lock, signals the running instance and exits 0;
// the first comes to the front, also when the signal came before it listened.
TEST(SingleInstance, SecondStartExitsAndRaisesTheFirst) {
  const std::string data_home = ovtest::ScratchDir();
  HeadlessDriver d(data_home);
  ASSERT_TRUE(d.ok());
  const ov::String lock_path = ov::String::FromUtf8Lossy(data_home + "/ovmix/ovmix.lock");
  ASSERT_TRUE(ov::CreateFolderTree(ov::String::FromUtf8Lossy(data_home + "/ovmix")) ||
              ov::FolderExists(ov::String::FromUtf8Lossy(data_home + "/ovmix")));
  wnd::InstanceLock lock;
  ASSERT_TRUE(lock.Acquire(lock_path));
  wnd::InstanceLock other;
  EXPECT_FALSE(other.Acquire(lock_path));
  // The second start comes while the first is still starting, before it
  // listens: the signal is kept for it.
  const std::string command = "OVMIX_HEADLESS=1 XDG_DATA_HOME='" + data_home + "' '" OVMIX_BIN_DIR "ovmix'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  lock.ListenForOthers();
  // The signal waits in the fifo until the listener reads it, however late
  // its thread runs: the test waits for the raise (a minute at most).
  const auto signalled = std::chrono::steady_clock::now();
  while (d.window().raise_count() == 0 && std::chrono::steady_clock::now() - signalled < std::chrono::minutes(1)) {
    d.window().Pump(10);
  }
  EXPECT_EQ(d.window().raise_count(), 1);
  EXPECT_EQ(d.Menu(), u"main_menu");  // the first keeps running
}

// With no display to open and no headless run asked for, the start fails
// and says why, rather than running unseen with the instance lock held.
// The time limit only ends a program that ran on.
TEST(SingleInstance, AStartWithoutADisplayFailsAndSaysWhy) {
  const std::string data_home = ovtest::ScratchDir();
  const std::string log = data_home + "/start.log";
  const std::string command =
      "env -u OVMIX_HEADLESS -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY DISPLAY=:7777 XDG_DATA_HOME='" + data_home +
      "' timeout 120 '" OVMIX_BIN_DIR "ovmix' 2>'" + log + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::vector<uint8_t> said = ovtest::ReadFileBytes(log);
  EXPECT_NE(std::string(said.begin(), said.end()).find("cannot start the display: no display could be opened"),
            std::string::npos);
}

}  // namespace

namespace {

TEST(Screenshots, LandscapeSkinLoadsAndPaints) {
  const std::string dir = ovtest::ScratchDir();
  setenv("OVMIX_SCREEN", "320x240", 1);
  {
    HeadlessDriver d(dir);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d.window().screen_width(), 320);
    EXPECT_EQ(d.Menu(), u"main_menu");
    d.Key(wnd::Key::kDown);
    d.sm().Paint({0, 0, 320, 240 + shell::ScreenManager::kBarHeight});
    EXPECT_TRUE(d.SavePng(dir + "/landscape_main.png"));
    ASSERT_TRUE(d.TapElement(u"main_2"));
    d.sm().Paint({0, 0, 320, 240 + shell::ScreenManager::kBarHeight});
    EXPECT_TRUE(d.SavePng(dir + "/landscape_settings.png"));
  }
  unsetenv("OVMIX_SCREEN");
}

}  // namespace

namespace {

// The media browser of the default skin, entered by its menu name, with one
// row in the list, selected: a video, a photo, a mix or a sound, in each
// orientation. The channel cells take the focus and the keys with any row;
// "Play" only with a sound.
class MediaBrowserKeys : public testing::TestWithParam<std::tuple<const char*, const char*>> {
 protected:
  void SetUp() override {
    env_.Set("OVMIX_SCREEN", screen());
    const std::string dir = ovtest::ScratchDir();
    const std::string docs = dir + "/documents";
    std::filesystem::create_directories(docs);
    const std::string row = std::get<1>(GetParam());
    const std::string sound = ovtest::FixturePath("aac_lc_11025_mono.aac.faad.wav");
    if (row == "party.mix") {
      // The mix's own sound lies outside the listed folder.
      std::filesystem::copy_file(sound, dir + "/song.wav");
      const std::string command =
          std::string(OVMIX_BIN_DIR) + "ovtool project '" + docs + "/party.mix' '2=" + dir + "/song.wav' >/dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0);
    } else {
      const std::string from = row == "clip.3gp"    ? ovtest::FixturePath("media_h263_10fps.3gp")
                               : row == "photo.jpg" ? ovtest::FixturePath("gfx_photo.jpg")
                                                    : sound;
      std::filesystem::copy_file(from, docs + "/" + row);
    }
    env_.Set("OVMIX_DOCUMENTS", docs);
    driver_ = std::make_unique<HeadlessDriver>(dir);
    ASSERT_TRUE(driver_->ok());
    ASSERT_TRUE(d().sm().JumpToMenu(u"media_browser"));
    d().Settle();
    ASSERT_EQ(d().Menu(), u"media_browser");
  }
  void TearDown() override { driver_.reset(); }
  HeadlessDriver& d() { return *driver_; }
  const char* screen() const { return std::get<0>(GetParam()); }
  bool portrait() const { return std::string(screen()) == "240x320"; }
  bool sound() const { return std::string(std::get<1>(GetParam())) == "song.wav"; }
  ui::Element* Named(const char16_t* name) { return d().sm().FindElementByName(nullptr, name, false); }
  // The focus on e (none for null) and the screen drawn as it then stands,
  // the menu states following the focus.
  void FocusSettled(ui::Element* e) {
    d().sm().SetFocus(e);
    d().sm().InvalidateAll();
    d().Settle();
    ASSERT_EQ(d().sm().focused(), e);
  }
  std::u16string FocusedName() {
    ui::Element* f = d().sm().focused();
    return f ? std::u16string(f->title().View()) : u"(none)";
  }
  // The pixels of e's box as the window shows it.
  std::vector<uint16_t> Box(const ui::Element* e) {
    const gfx::Bitmap& surface = *d().window().surface();
    std::vector<uint16_t> pixels;
    for (int32_t y = e->y(); y < e->y() + e->GetYSize(); ++y) {
      for (int32_t x = e->x(); x < e->x() + e->GetXSize(); ++x) pixels.push_back(surface.row(y)[x]);
    }
    return pixels;
  }

  ovtest::ScopedEnv env_;
  std::unique_ptr<HeadlessDriver> driver_;
};

// The filter chips and "Play" draw no face of their own: focused, the skin's
// focused background fills them. Their label must stand out from that fill:
// inside the filled span, enough pixels far from the fill's colour.
TEST_P(MediaBrowserKeys, FocusedChipsShowTheirLabels) {
  const gfx::Bitmap& surface = *d().window().surface();
  for (const char16_t* name : {u"show_all_kinds", u"show_audio", u"show_images", u"show_videos", u"show_mixes",
                               u"show_today", u"show_7days", u"show_month", u"show_any_date", u"show_dates",
                               u"PreviewMenu"}) {
    SCOPED_TRACE(std::string(ov::String(name).ToUtf8Lossy()));
    if (!sound() && std::u16string_view(name) == u"PreviewMenu") continue;
    ui::Element* chip = Named(name);
    ASSERT_NE(chip, nullptr);
    d().sm().SetFocus(chip);
    d().sm().InvalidateAll();
    d().Settle();
    ASSERT_EQ(d().sm().focused(), chip);
    // The fill: the commonest blue of the chip (the skin's focused
    // background), and the span it covers.
    auto blue = [](uint16_t p) { return (p & 31) > 20 && (p >> 11) < 12; };
    std::map<uint16_t, int> counts;
    gfx::Rect span{chip->x() + chip->GetXSize(), chip->y() + chip->GetYSize(), chip->x(), chip->y()};
    for (int32_t y = chip->y(); y < chip->y() + chip->GetYSize(); ++y) {
      for (int32_t x = chip->x(); x < chip->x() + chip->GetXSize(); ++x) {
        const uint16_t p = surface.row(y)[x];
        if (!blue(p)) continue;
        ++counts[p];
        span = {std::min(span.left, x), std::min(span.top, y), std::max(span.right, x + 1),
                std::max(span.bottom, y + 1)};
      }
    }
    ASSERT_FALSE(counts.empty()) << "no focused fill";
    const uint16_t fill =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    // Pixels of the filled span clearly apart from the fill (each 5- or
    // 6-bit channel's difference, on a 5-bit scale, summed): the label.
    auto far = [fill](uint16_t p) {
      const int dr = std::abs((p >> 11) - (fill >> 11)), dg = std::abs(((p >> 5) & 63) - ((fill >> 5) & 63)) / 2,
                db = std::abs((p & 31) - (fill & 31));
      return dr + dg + db > 24;
    };
    int label = 0;
    for (int32_t y = span.top; y < span.bottom; ++y) {
      for (int32_t x = span.left; x < span.right; ++x) label += far(surface.row(y)[x]);
    }
    EXPECT_GE(label, 20);
  }
}

// The arrows move by position: to the nearest element lying beyond the
// focused one in that direction, and nowhere at the screen's edge. The list
// keeps Up and Down for its rows, and leaves them at its ends (one row
// here: at once): Down from it reaches the channel cell below its middle.
// Right from the list goes to the first channel cell, and Left from that
// cell back to the list: the cells lie below the list, which spans the
// screen. "Play", greyed but for a sound, is passed by. The scroll bar is
// passed by.
TEST_P(MediaBrowserKeys, ArrowsMoveToTheNearestElementThatWay) {
  const bool portrait = this->portrait();
  const char16_t* play = sound() ? u"PreviewMenu" : nullptr;
  struct Move {
    const char16_t* from;
    wnd::Key key;
    const char16_t* to;  // the same as from: the focus stays
  };
  std::vector<Move> moves = {
      {u"media_browser_list", wnd::Key::kDown, portrait ? u"drop_sel2" : u"drop_sel3"},
      {u"media_browser_list", wnd::Key::kUp, u"show_month"},
      {u"media_browser_list", wnd::Key::kRight, u"drop_sel0"},
      {u"media_browser_list", wnd::Key::kLeft, u"media_browser_list"},
      {u"show_all_kinds", wnd::Key::kUp, u"show_all_kinds"},
      {u"show_all_kinds", wnd::Key::kLeft, u"show_all_kinds"},
      {u"show_all_kinds", wnd::Key::kRight, u"show_audio"},
      {u"show_all_kinds", wnd::Key::kDown, u"show_today"},
      {u"show_month", wnd::Key::kUp, u"show_images"},
      {u"show_month", wnd::Key::kDown, u"media_browser_list"},
      {u"show_dates", wnd::Key::kDown, u"media_browser_list"},
      {u"show_dates", wnd::Key::kRight, u"show_dates"},
      {u"show_dates", wnd::Key::kLeft, u"show_any_date"},
      {u"drop_sel0", wnd::Key::kLeft, u"media_browser_list"},
      {u"drop_sel0", wnd::Key::kRight, u"drop_sel1"},
      {u"drop_sel0", wnd::Key::kUp, u"media_browser_list"},
      {u"drop_sel0", wnd::Key::kDown, portrait && play ? play : u"drop_sel0"},
      {u"drop_sel5", wnd::Key::kLeft, u"drop_sel4"},
      {u"drop_sel5", wnd::Key::kRight, !portrait && play ? play : u"drop_sel5"},
      {u"drop_sel5", wnd::Key::kUp, u"media_browser_list"},
  };
  if (play) {
    moves.push_back({play, wnd::Key::kDown, play});
    moves.push_back({play, wnd::Key::kUp, portrait ? u"drop_sel0" : u"media_browser_list"});
    moves.push_back({play, wnd::Key::kLeft, portrait ? play : u"drop_sel5"});
  }
  for (const Move& m : moves) {
    SCOPED_TRACE(std::string(ov::String(m.from).ToUtf8Lossy()) + " key " + std::to_string(int(m.key)));
    ui::Element* from = Named(m.from);
    ASSERT_NE(from, nullptr);
    FocusSettled(from);
    d().Key(m.key);
    EXPECT_EQ(FocusedName(), std::u16string(m.to));
  }
  // From every element and in every direction the focus never goes back the
  // other way: a box ahead of the focused one, or no move.
  std::vector<ui::Element*> focusable;
  for (const auto& child : d().sm().current_menu()->children()) {
    if (child->CanTakeFocus() && child->GetType() != ui::kTypePopupMessageBox) focusable.push_back(child.get());
  }
  ASSERT_GE(focusable.size(), sound() ? 18u : 17u);
  for (ui::Element* from : focusable) {
    for (wnd::Key key : {wnd::Key::kLeft, wnd::Key::kRight, wnd::Key::kUp, wnd::Key::kDown}) {
      SCOPED_TRACE(std::string(from->title().ToUtf8Lossy()) + " key " + std::to_string(int(key)));
      d().sm().SetFocus(from);
      d().Key(key);
      const ui::Element* to = d().sm().focused();
      ASSERT_NE(to, nullptr);
      if (to == from) continue;
      // The walk between the list and the first cell, checked above.
      const std::u16string_view from_name = from->title().View(), to_name = to->title().View();
      if ((from_name == u"media_browser_list" && key == wnd::Key::kRight && to_name == u"drop_sel0") ||
          (from_name == u"drop_sel0" && key == wnd::Key::kLeft && to_name == u"media_browser_list")) {
        continue;
      }
      switch (key) {
        case wnd::Key::kLeft: EXPECT_LE(to->x() + to->GetXSize(), from->x()); break;
        case wnd::Key::kRight: EXPECT_GE(to->x(), from->x() + from->GetXSize()); break;
        case wnd::Key::kUp: EXPECT_LE(to->y() + to->GetYSize(), from->y()); break;
        default: EXPECT_GE(to->y(), from->y() + from->GetYSize()); break;
      }
    }
  }
}

// Walked by the arrows alone from the list, the screen offers every filter
// chip, the list, the six channel cells and, for a sound, "Play", each
// showing that it holds the focus, and leads from each of them to every
// other. "Play" reached so plays the sound; the scroll bar, which no arrow
// reaches, still answers the pen.
TEST_P(MediaBrowserKeys, TheArrowsReachEveryElementAndEachShowsItsFocus) {
  ASSERT_TRUE(d().UseVirtualWaveOut());
  auto name = [](const ui::Element* e) { return std::string(e->title().ToUtf8Lossy()); };
  // Where each arrow leads from each element reached.
  std::map<ui::Element*, std::vector<ui::Element*>> leads;
  std::vector<ui::Element*> todo{Named(u"media_browser_list")};
  while (!todo.empty()) {
    ui::Element* from = todo.back();
    todo.pop_back();
    if (leads.count(from)) continue;
    std::vector<ui::Element*>& to = leads[from];
    for (wnd::Key key : {wnd::Key::kLeft, wnd::Key::kRight, wnd::Key::kUp, wnd::Key::kDown}) {
      FocusSettled(from);
      d().Key(key);
      ASSERT_NE(d().sm().focused(), nullptr) << name(from) << " key " << int(key);
      to.push_back(d().sm().focused());
      todo.push_back(d().sm().focused());
    }
  }
  std::set<std::string> reached;
  for (const auto& [e, to] : leads) reached.insert(name(e));
  std::set<std::string> all = {"show_all_kinds", "show_audio", "show_images", "show_videos", "show_mixes",
                               "show_today", "show_7days", "show_month", "show_any_date", "show_dates",
                               "media_browser_list", "drop_sel0", "drop_sel1", "drop_sel2", "drop_sel3",
                               "drop_sel4", "drop_sel5"};
  if (sound()) all.insert("PreviewMenu");
  EXPECT_EQ(reached, all);
  for (const auto& [start, to] : leads) {
    SCOPED_TRACE(name(start));
    // Its box focused differs from the same box with nothing focused.
    FocusSettled(nullptr);
    const std::vector<uint16_t> idle = Box(start);
    FocusSettled(start);
    EXPECT_TRUE(Box(start) != idle) << "no focused look";
    // A drop cell shows its focus all round: every pixel of its outline.
    if (name(start).rfind("drop_sel", 0) == 0) {
      EXPECT_EQ(OutlinePixelsAlike(idle, Box(start), start->GetXSize(), start->GetYSize()), 0);
    }
    std::set<ui::Element*> seen{start};
    std::vector<ui::Element*> walk{start};
    while (!walk.empty()) {
      ui::Element* e = walk.back();
      walk.pop_back();
      for (ui::Element* next : leads[e]) {
        if (seen.insert(next).second) walk.push_back(next);
      }
    }
    EXPECT_EQ(seen.size(), leads.size()) << "does not lead to every other element";
  }
  // Enter on "Play" plays the sound.
  if (sound()) {
    ui::Element* preview = Named(u"AUDIO_PREVIEW");
    ASSERT_NE(preview, nullptr);
    FocusSettled(Named(u"PreviewMenu"));
    d().Key(wnd::Key::kEnter);
    EXPECT_TRUE(preview->IsVisible());
    EXPECT_TRUE(d().AdvanceDevice(551));
    d().sm().DoAction(ui::kActionEditorStop, ov::String(), 1);
    d().Settle();
    EXPECT_FALSE(preview->IsVisible());
  }
  ui::Element* bar = Named(u"browser_bar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(d().sm().ElementAtPoint(bar->x() + bar->GetXSize() / 2, bar->y() + bar->GetYSize() / 2), bar);
}

// What takes the keys follows the selection and the focus: the channel
// cells with any row selected, "Play" with a sound alone, and the soft-key
// menu's "Assign" only while a cell holds the focus. With the row hidden by
// a filter nothing is selected: the cells and "Play" are greyed, and look
// it, the arrows pass them by and the digits put nothing anywhere.
TEST_P(MediaBrowserKeys, WhatTakesTheKeysFollowsTheSelection) {
  auto assign = [&]() -> const ui::MenuBarItem* {
    for (const ui::MenuBarItem& i : d().sm().GetMenuBar()->right.popup) {
      if (i.text == ov::String(u"Assign")) return &i;
    }
    return nullptr;
  };
  ui::Element* list = Named(u"media_browser_list");
  ui::Element* play = Named(u"PreviewMenu");
  ASSERT_NE(list, nullptr);
  ASSERT_NE(play, nullptr);
  FocusSettled(list);
  ASSERT_NE(assign(), nullptr);
  EXPECT_EQ(play->IsEnabled(), sound());
  EXPECT_FALSE(assign()->enabled);
  for (int i = 0; i < 6; ++i) {
    const std::u16string name = u"drop_sel" + std::u16string(1, char16_t(u'0' + i));
    SCOPED_TRACE(ov::String(name).ToUtf8Lossy());
    ui::Element* cell = d().sm().FindElementByName(nullptr, ov::String(name), false);
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->IsEnabled());
    FocusSettled(cell);
    EXPECT_TRUE(assign()->enabled);
  }
  FocusSettled(list);
  const std::vector<uint16_t> play_with_row = Box(play);
  // A filter of another kind hides the row.
  const bool photo = std::string(std::get<1>(GetParam())) == "photo.jpg";
  d().sm().DoAction(photo ? ui::kActionFilterAudio : ui::kActionFilterImage, ov::String(), 1);
  FocusSettled(list);
  EXPECT_FALSE(play->IsEnabled());
  EXPECT_FALSE(assign()->enabled);
  // Greyed, "Play" looks as it does greyed beside a picture, not as it does
  // ready to play a sound.
  if (sound()) EXPECT_TRUE(Box(play) != play_with_row) << "Play looks enabled with nothing selected";
  else EXPECT_TRUE(Box(play) == play_with_row);
  for (int i = 0; i < 6; ++i) {
    const std::u16string name = u"drop_sel" + std::u16string(1, char16_t(u'0' + i));
    EXPECT_FALSE(d().sm().FindElementByName(nullptr, ov::String(name), false)->IsEnabled())
        << ov::String(name).ToUtf8Lossy();
  }
  d().Key(wnd::Key::kDown);
  EXPECT_EQ(FocusedName(), u"media_browser_list");
  d().Key(static_cast<wnd::Key>(static_cast<int>(wnd::Key::kDigit0) + 1));
  ui::Element* channel = d().sm().FindElementByName(d().sm().menu_container(), ov::String(u"channel_sel0"), true);
  ASSERT_NE(channel, nullptr);
  ASSERT_NE(channel->AsChannel(), nullptr);
  EXPECT_EQ(channel->AsChannel()->ClipCount(), 0);
  EXPECT_EQ(FocusedName(), u"media_browser_list");
}

INSTANTIATE_TEST_SUITE_P(Skin, MediaBrowserKeys,
                         testing::Combine(testing::Values("240x320", "320x240"),
                                          testing::Values("clip.3gp", "photo.jpg", "party.mix", "song.wav")),
                         [](const testing::TestParamInfo<MediaBrowserKeys::ParamType>& instance) {
                           std::string name =
                               std::string(std::get<0>(instance.param)) + "_" + std::get<1>(instance.param);
                           std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

// The mixer's six cells and its two credit cells, each focused by its own,
// show the focus all round: every pixel of the outline of the cell as shown
// (above the sliders that cover a clip cell's foot) differs from the same
// cell with nothing focused, in both orientations.
class MixerCellFocus : public testing::TestWithParam<const char*> {};

TEST_P(MixerCellFocus, EveryPixelOfTheOutlineChanges) {
  ovtest::ScopedEnv env;
  env.Set("OVMIX_SCREEN", GetParam());
  HeadlessDriver d(ovtest::ScratchDir());
  ASSERT_TRUE(d.ok());
  ASSERT_TRUE(d.TapElement(u"main_0"));
  ASSERT_EQ(d.Menu(), u"mixing_menu");
  const gfx::Bitmap& surface = *d.window().surface();
  auto settled = [&](ui::Element* e, const ui::Element* cell, int32_t shown_h) {
    d.sm().SetFocus(e);
    d.sm().InvalidateAll();
    d.Settle();
    std::vector<uint16_t> pixels;
    for (int32_t y = cell->y(); y < cell->y() + shown_h; ++y) {
      pixels.insert(pixels.end(), surface.row(y) + cell->x(), surface.row(y) + cell->x() + cell->GetXSize());
    }
    return pixels;
  };
  for (int i = 0; i < 8; ++i) {
    const ov::String name = i < 6 ? ov::String::Format(u"channel_sel%d", i)
                                  : ov::String(i == 6 ? u"channel_sel_start_credit" : u"channel_sel_end_credit");
    SCOPED_TRACE(name.ToUtf8Lossy());
    ui::Element* cell = d.sm().FindElementByName(nullptr, name, false);
    ASSERT_NE(cell, nullptr);
    int32_t shown_h = cell->GetYSize();
    if (i < 6) {
      ui::Element* slider = d.sm().FindElementByName(nullptr, ov::String::Format(u"MX_VOL_%d", i), false);
      ASSERT_NE(slider, nullptr);
      shown_h = std::min(shown_h, slider->y() - cell->y());
      ASSERT_GT(shown_h, cell->GetYSize() / 2);
    }
    const std::vector<uint16_t> idle = settled(nullptr, cell, shown_h);
    const std::vector<uint16_t> focused = settled(cell, cell, shown_h);
    ASSERT_EQ(d.sm().focused(), cell);
    EXPECT_EQ(OutlinePixelsAlike(idle, focused, cell->GetXSize(), shown_h), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Skin, MixerCellFocus, testing::Values("240x320", "320x240"));

}  // namespace
