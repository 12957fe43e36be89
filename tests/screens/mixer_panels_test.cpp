// The mixer screen's channel panels and effect marks on the default skin,
// headless: the number keys hand the focus to a channel's panel, which then
// switches and steers its channel; an effect menu offers the controls its
// effect type takes; each channel's effect mark opens the effect group of its
// kind beside it; and the preview's play key hands the focus on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/mix_engine.h"
#include "platform/gfx/bitmap.h"
#include "platform/os/thread.h"
#include "screens/editors/editor_decompression.h"
#include "screens/mixer/mixer.h"
#include "screens/mixer/mixer_selection.h"
#include "screens/mixer/preview_mixer.h"
#include "screens/project/channel_selection.h"
#include "screens/project/mix_inputs.h"
#include "tests/screens/screens_host.h"
#include "tests/support/headless_driver.h"
#include "shell/screen_manager.h"
#include "tests/support/test_paths.h"
#include "ui/drop_down_menu.h"
#include "ui/item_group.h"
#include "ui/menu.h"
#include "ui/slider_control.h"
#include "ui/softkey_bar.h"
#include "ui/text_box.h"

namespace {

using screens::ChannelSelection;
using screens::Mixer;
using screens::MixerSelection;

ov::String U(const std::string& s) { return ov::String::FromUtf8Lossy(s); }

wnd::Key Digit(int n) { return static_cast<wnd::Key>(static_cast<int>(wnd::Key::kDigit0) + n); }

// A photo (channel 1), a video (2) and a sound (3) whose caches are all
// present, so that entering the mixer decodes nothing; on the screen size of
// the parameter.
class MixerPanels : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    dir_ = ovtest::ScratchDir();
    setenv("OVMIX_SCREEN", GetParam(), 1);
    driver_ = std::make_unique<ovtest::HeadlessDriver>(dir_ + "/data");
    unsetenv("OVMIX_SCREEN");
    ASSERT_TRUE(d().ok());
    ASSERT_TRUE(d().UseVirtualWaveOut());
    ASSERT_TRUE(ovtest::AddCachedClips(dir_, {channel(0), channel(1), channel(2)}, {"one.jpg", "holiday.mp4", "song.wav"}));
    ASSERT_TRUE(d().TapElement(u"main_0"));
    ASSERT_EQ(d().Menu(), u"mixing_menu");
    ASSERT_FALSE(mixer()->decoding());
  }
  void TearDown() override { driver_.reset(); }

  ovtest::HeadlessDriver& d() { return *driver_; }
  ui::Element* Find(const std::u16string& name) {
    return d().sm().FindElementByName(d().sm().menu_container(), ov::String(std::u16string_view(name)), true);
  }
  Mixer* mixer() { return dynamic_cast<Mixer*>(d().sm().menu_container()->FindByType(ui::kTypeMixer, true)); }
  ChannelSelection* channel(int i) {
    return dynamic_cast<ChannelSelection*>(Find(u"channel_sel" + std::u16string(1, char16_t(u'0' + i))));
  }
  // The channel number of the focused panel; -1 when the focus is elsewhere.
  int FocusedPanel() {
    auto* panel = dynamic_cast<MixerSelection*>(d().sm().focused());
    return panel ? panel->channel_number() : -1;
  }
  MixerSelection* Panel(int n) {
    for (const auto& c : d().sm().current_menu()->children()) {
      auto* p = dynamic_cast<MixerSelection*>(c.get());
      if (p && p->channel_number() == n) return p;
    }
    return nullptr;
  }

  std::string dir_;
  std::unique_ptr<ovtest::HeadlessDriver> driver_;
};

// A digit focuses the panel of that channel from anywhere on the screen; a
// digit whose channel is empty, or that names no panel, leaves the focus.
TEST_P(MixerPanels, NumberKeysHandTheFocusToTheirChannelsPanel) {
  d().sm().SetFocus(Find(u"StartMix"));
  const struct {
    int digit, focused;
  } cases[] = {{2, 2}, {1, 1}, {0, 0}, {5, 0}, {3, 3}, {9, 3}, {6, 3}, {2, 2}};
  for (const auto& c : cases) {
    d().Key(Digit(c.digit));
    EXPECT_EQ(FocusedPanel(), c.focused) << "digit " << c.digit;
  }
  // The focused panel shows its ring; the video cell drawn over it leaves
  // only the edge.
  d().SavePng(dir_ + "/panel_focus.png");  // for review
  EXPECT_EQ(d().sm().focused(), Panel(2));
  // An open popup keeps the digits from the panels.
  ui::Element* popup = Find(u"DECOMPRESSION_FAILURE");
  d().sm().OpenPopup(popup);
  d().Key(Digit(1));
  EXPECT_EQ(d().sm().focused(), popup);
}

// Enter switches the focused panel's channel (the whole mix's panel mutes),
// and the arrows along the volume slider steer it.
TEST_P(MixerPanels, TheFocusedPanelSwitchesAndSteersItsChannel) {
  Mixer* m = mixer();
  d().Key(Digit(3));  // the sound
  ASSERT_EQ(FocusedPanel(), 3);
  d().Key(wnd::Key::kEnter);
  EXPECT_EQ(m->entry(2).active, 1);
  d().Key(wnd::Key::kEnter);
  EXPECT_EQ(m->entry(2).active, 0);
  const auto* vol = dynamic_cast<ui::SliderControl*>(Find(u"MX_VOL_2"));
  ASSERT_NE(vol, nullptr);
  const int32_t level = vol->value();
  d().Key(wnd::Key::kLeft);
  EXPECT_EQ(vol->value(), level + 10);
  EXPECT_EQ(m->entry(2).volume, 100 - vol->value());
  d().Key(wnd::Key::kRight);
  EXPECT_EQ(vol->value(), level);
  EXPECT_EQ(m->entry(2).volume, 100 - level);
  d().Key(Digit(0));
  d().Key(wnd::Key::kEnter);
  EXPECT_TRUE(m->muted());
  d().Key(wnd::Key::kEnter);
  EXPECT_FALSE(m->muted());
  EXPECT_EQ(FocusedPanel(), 0);
}

// MX_ADDEFFECT on a panel opens its kind's effect menu on the channel's
// effect, whose speed and direction controls follow the effect type.
TEST_P(MixerPanels, TheEffectMenuOffersTheControlsOfTheChannelsEffect) {
  auto menu = std::make_unique<ui::Menu>();
  menu->LoadAttribute(u"title", u"effect_choice");
  menu->LoadAttribute(u"bi", u"bg.png");
  ui::Element* control[2];
  for (int k = 0; k < 2; ++k) {
    auto item = std::make_unique<ui::Control>();
    item->LoadAttribute(u"att", k ? u"EffectDir" : u"EffectSpeed");
    control[k] = menu->AddChild(std::move(item));
  }
  d().sm().menu_container()->AddChild(std::move(menu));
  for (int n : {1, 3}) {
    Panel(n)->LoadAttribute(u"videoEffectMenu", u"effect_choice");
    Panel(n)->LoadAttribute(u"audioEffectMenu", u"effect_choice");
  }
  const struct {
    int panel;
    int32_t type;
    bool speed, direction;
  } cases[] = {{1, 0, false, false}, {1, 201, true, true}, {1, 203, true, false},
               {3, 100, true, false}, {1, 204, true, true}, {1, 210, false, false}};
  for (const auto& c : cases) {
    mixer()->SetChannelEffect(c.panel - 1, c.type, 500, 2, ov::String());
    d().Key(Digit(c.panel));
    ASSERT_EQ(FocusedPanel(), c.panel);
    d().sm().DoAction(ui::kActionAddEffect, ov::String(), 1);
    d().Settle();
    ASSERT_EQ(d().Menu(), u"effect_choice") << c.type;
    EXPECT_EQ(control[0]->IsEnabled(), c.speed) << c.type;
    EXPECT_EQ(control[1]->IsEnabled(), c.direction) << c.type;
    d().Back();
    ASSERT_EQ(d().Menu(), u"mixing_menu");
  }
}

// Each channel's effect mark: the one of its kind is enabled, grey until an
// effect is chosen. Pressing it opens the effect group of that kind beside
// it, items and all; choosing an effect closes the group, lights the mark
// and leaves the focus on the channel's panel.
TEST_P(MixerPanels, TheEffectMarkOpensItsKindsGroupBesideIt) {
  const struct {
    int channel;
    const char16_t* enabled;  // of fx_vid, fx_vid_grey, fx_aud, fx_aud_grey; null: none
  } marks[] = {{0, u"fx_vid_grey"}, {1, u"fx_vid_grey"}, {2, u"fx_aud_grey"}, {3, nullptr}};
  for (const auto& m : marks) {
    for (const std::u16string kind : {u"fx_vid", u"fx_vid_grey", u"fx_aud", u"fx_aud_grey"}) {
      ui::Element* mark = Find(kind + std::u16string(1, char16_t(u'0' + m.channel)));
      ASSERT_NE(mark, nullptr);
      EXPECT_EQ(mark->IsEnabled(), m.enabled && kind == m.enabled)
          << ov::String(std::u16string_view(kind)).ToUtf8Lossy() << m.channel;
    }
  }
  const struct {
    int channel;
    const char16_t *mark, *group, *lit;
    uint32_t type;
  } opens[] = {{1, u"fx_vid_grey1", u"video_effects", u"fx_vid1", 203},
               {2, u"fx_aud_grey2", u"audio_effects", u"fx_aud2", 100}};
  for (const auto& o : opens) {
    ui::Element* mark = Find(o.mark);
    auto* group = dynamic_cast<ui::ItemGroup*>(Find(o.group));
    ASSERT_NE(group, nullptr);
    ASSERT_FALSE(group->IsVisible());
    d().TapElement(o.mark);
    ASSERT_TRUE(group->IsVisible()) << o.channel;
    // Beside the mark, inside the screen, with its items.
    const gfx::Size screen = d().sm().ScreenSize();
    EXPECT_EQ(group->y(), mark->y() + 4);
    EXPECT_GE(group->x(), 0);
    EXPECT_LE(group->x() + group->GetXSize(), screen.cx);
    EXPECT_LE(group->x(), mark->x() + 4);
    EXPECT_GE(group->x() + group->GetXSize(), mark->x() + mark->GetXSize());
    ui::Element* first = group->items().front().get();
    EXPECT_EQ(first->x() - group->x(), 3);
    EXPECT_EQ(first->y() - group->y(), 3);
    d().Tap(first->x() + first->GetXSize() / 2, first->y() + first->GetYSize() / 2);
    EXPECT_FALSE(group->IsVisible());
    EXPECT_EQ(FocusedPanel(), o.channel + 1);
    EXPECT_EQ(channel(o.channel)->channel_effect().type, o.type);
    EXPECT_EQ(channel(o.channel)->effect_on(), 1);
    EXPECT_TRUE(Find(o.lit)->IsEnabled());
    EXPECT_FALSE(mark->IsEnabled());
  }
  d().SavePng(dir_ + "/effect_marks.png");  // for review
}

// Down from a filled channel's panel focuses its cell, which shows its own
// focused face while the panel's ring goes; Up gives the focus back to the
// panel, whose Left and Right stay the volume's.
TEST_P(MixerPanels, DownLeadsFromAPanelToItsCellAndUpBack) {
  const gfx::Size size = d().sm().ScreenSize();
  auto shown = [&](const ui::Element* e) {
    d().sm().Paint({0, 0, size.cx, size.cy + shell::ScreenManager::kBarHeight});
    const gfx::Bitmap& s = *d().window().surface();
    std::vector<uint16_t> pixels;
    for (int32_t y = e->y(); y < e->y() + e->GetYSize(); ++y) {
      pixels.insert(pixels.end(), s.row(y) + e->x(), s.row(y) + e->x() + e->GetXSize());
    }
    return pixels;
  };
  for (const int n : {1, 2, 3}) {
    SCOPED_TRACE(n);
    ChannelSelection* cell = channel(n - 1);
    MixerSelection* panel = Panel(n);
    d().sm().SetFocus(nullptr);
    const std::vector<uint16_t> idle_panel = shown(panel), idle_cell = shown(cell);
    d().Key(Digit(n));
    ASSERT_EQ(FocusedPanel(), n);
    d().Key(wnd::Key::kDown);
    ASSERT_EQ(d().sm().focused(), cell);
    // The panel's box less the cell's: as with nothing focused (no ring);
    // the cell: its focused face, all round.
    const std::vector<uint16_t> focused_panel = shown(panel), focused_cell = shown(cell);
    int ring = 0;
    for (int32_t y = 0; y < panel->GetYSize(); ++y) {
      for (int32_t x = 0; x < panel->GetXSize(); ++x) {
        const int32_t sx = panel->x() + x, sy = panel->y() + y;
        const bool in_cell = sx >= cell->x() && sx < cell->x() + cell->GetXSize() && sy >= cell->y() &&
                             sy < cell->y() + cell->GetYSize();
        const size_t i = size_t(y) * size_t(panel->GetXSize()) + size_t(x);
        ring += !in_cell && idle_panel[i] != focused_panel[i];
      }
    }
    EXPECT_EQ(ring, 0) << "pixels of the panel's ring shown round the focused cell";
    int face = 0;
    for (size_t i = 0; i < idle_cell.size(); ++i) face += idle_cell[i] != focused_cell[i];
    EXPECT_GE(face, 100) << "no focused face on the cell";
    d().Key(wnd::Key::kUp);
    EXPECT_EQ(FocusedPanel(), n);
    // The panel's own arrows stay the volume's.
    const auto* vol =
        dynamic_cast<ui::SliderControl*>(Find(u"MX_VOL_" + std::u16string(1, char16_t(u'0' + n - 1))));
    ASSERT_NE(vol, nullptr);
    const int32_t level = vol->value();
    d().Key(wnd::Key::kLeft);
    d().Key(wnd::Key::kRight);
    EXPECT_EQ(FocusedPanel(), n);
    EXPECT_EQ(vol->value(), level);
  }
}

// An effect group opened by keys (the channel's effect mark, then Enter)
// holds the focus: Down walks its items and Enter picks one, which the
// channel takes; Back closes another; a tap outside a third. However it
// closes, the focus is back on the channel's panel, and the mixer stays.
TEST_P(MixerPanels, AnEffectGroupOpenedByKeysHoldsTheFocusUntilItCloses) {
  auto open = [&](int panel, const char16_t* mark, const char16_t* group_name) -> ui::ItemGroup* {
    auto* group = dynamic_cast<ui::ItemGroup*>(Find(group_name));
    if (!group) return nullptr;
    d().Key(Digit(panel));
    d().sm().SetFocus(Find(mark));
    d().Key(wnd::Key::kEnter);
    return group->IsVisible() && d().sm().focused() == group ? group : nullptr;
  };
  const size_t history = d().sm().history().size();
  // The video's: its second effect, "Quick fade".
  ui::ItemGroup* video = open(2, u"fx_vid_grey1", u"video_effects");
  ASSERT_NE(video, nullptr);
  d().Key(wnd::Key::kDown);
  d().Key(wnd::Key::kDown);
  d().Key(wnd::Key::kEnter);
  EXPECT_FALSE(video->IsVisible());
  EXPECT_EQ(FocusedPanel(), 2);
  EXPECT_EQ(channel(1)->channel_effect().type, 203u);
  EXPECT_EQ(channel(1)->channel_effect().param1, 500);
  EXPECT_EQ(channel(1)->effect_on(), 1);
  EXPECT_EQ(d().sm().history().size(), history);
  // The sound's, closed by Back and by a tap outside: no effect chosen.
  for (bool back : {true, false}) {
    SCOPED_TRACE(back ? "Back" : "tap");
    ui::ItemGroup* sound = open(3, u"fx_aud_grey2", u"audio_effects");
    ASSERT_NE(sound, nullptr);
    d().Key(wnd::Key::kDown);
    ov::SetTickCountForTesting(ov::GetTickCount() + 1000);
    if (back) d().Back();
    else d().Tap(2, 2);
    EXPECT_EQ(d().Menu(), u"mixing_menu");
    EXPECT_FALSE(sound->IsVisible());
    EXPECT_EQ(FocusedPanel(), 3);
    EXPECT_EQ(d().sm().stylus_capture(), nullptr);
    EXPECT_EQ(channel(2)->channel_effect().type, 0u);
    EXPECT_EQ(d().sm().history().size(), history);
  }
  // Opened by a tap, it closes onto the channel's panel as well.
  ASSERT_TRUE(d().TapElement(u"fx_aud_grey2"));
  ASSERT_EQ(d().sm().focused(), Find(u"audio_effects"));
  d().Back();
  EXPECT_EQ(FocusedPanel(), 3);
  EXPECT_FALSE(Find(u"audio_effects")->IsVisible());
}

// MX_PLAYBACK hands the focus to the pause key, or without one to the stop key.
TEST_P(MixerPanels, PlayingThePreviewFocusesPauseElseStop) {
  d().sm().JumpToMenu(u"preview_menu");
  d().Settle();
  ASSERT_EQ(d().Menu(), u"preview_menu");
  ui::Element* play = Find(u"Preview");
  ui::Element* stop = Find(u"StopPreview");
  ASSERT_NE(play, nullptr);
  // A recording of one command far ahead keeps the replay waiting.
  auto command = std::make_unique<engine::EngineCommand>(engine::MakeCommand(engine::CMD_ACK, 0));
  engine::EngineCommand* kept = command.get();
  d().sm().GetMixEngine()->PostAction(std::move(command));
  kept->timeMs = 60000;
  d().sm().SetFocus(play);
  d().Key(wnd::Key::kEnter);
  ASSERT_TRUE(d().sm().GetMixEngine()->IsReplaying());
  EXPECT_EQ(d().sm().focused(), stop);
  EXPECT_TRUE(stop->IsEnabled());
  auto pause = std::make_unique<ui::Control>();
  pause->LoadAttribute(u"action", u"MX_PLAYPAUSE");
  ui::Element* pause_item = d().sm().current_menu()->AddChild(std::move(pause));
  // Paused, then played again (the play key is greyed while it plays).
  d().sm().DoAction(ui::kActionPlayPause, ov::String(), 1);
  ASSERT_TRUE(d().sm().GetMixEngine()->IsPaused());
  d().sm().DoAction(ui::kActionPlayback, ov::String(), 1);
  EXPECT_FALSE(d().sm().GetMixEngine()->IsPaused());
  EXPECT_EQ(d().sm().focused(), pause_item);
}

// The first text box of a popup: its message.
ui::TextBox* Message(ui::Element* popup) {
  auto* box = dynamic_cast<ui::DropDownMenu*>(popup);
  if (!box) return nullptr;
  for (const auto& item : box->items()) {
    if (item->GetType() == ui::kTypeTextBox) return dynamic_cast<ui::TextBox*>(item.get());
  }
  return nullptr;
}

// A message longer than its box scrolls down by the arrow to its last line,
// an arrow beside the box showing which way more lines stand; then Down
// reaches the button. The longest texts: a clip of a 255-byte name refused
// for the longest reason; two files of 200-byte paths that a render would
// replace, named by their names.
TEST_P(MixerPanels, EveryBoxScrollsToTheEndOfItsText) {
  const std::string name = std::string(251, 'n') + ".mp4";
  // A path of 200 bytes ending in a name of 100.
  auto path200 = [](char c) {
    const std::string file = std::string(96, c) + ".3gp", home = "/home/user/";
    return U(home + std::string(200 - home.size() - 1 - file.size(), 'f') + "/" + file);
  };
  struct Box {
    const char16_t* popup;
    std::function<void(ui::Element*)> fill;
    std::u16string last_words;
  } boxes[] = {
      {u"DECOMPRESSION_FAILURE",
       [&](ui::Element* popup) {
         screens::NameFailedClip(popup, U("/videos/" + name),
                                 u"MPEG-4 with B-frames (Advanced Simple Profile) cannot be played");
       },
       u"cannot be played."},
      {u"RENDER_CHOICE",
       [&](ui::Element* popup) {
         Message(popup)->OnAction(
             ui::kActionSetText,
             screens::ReplacedInputNames(path200('o'), {path200('c'), u"a clip of the mix"}) +
                 u". Choose another name.",
             0);
       },
       u"another name."},
  };
  for (const Box& b : boxes) {
    SCOPED_TRACE(ov::String(b.popup).ToUtf8Lossy());
    ui::Element* popup = Find(b.popup);
    ASSERT_NE(popup, nullptr);
    ui::TextBox* text = Message(popup);
    ASSERT_NE(text, nullptr);
    d().sm().OpenPopup(popup);
    b.fill(popup);
    d().Settle();
    const std::u16string whole(text->text().View());
    ASSERT_EQ(whole.substr(whole.size() - b.last_words.size()), b.last_words);
    ui::Element* up = Find(std::u16string(b.popup) + u"_more_up");
    ui::Element* down = Find(std::u16string(b.popup) + u"_more_down");
    ASSERT_NE(up, nullptr);
    ASSERT_NE(down, nullptr);
    const int32_t count = static_cast<int32_t>(text->lines().size());
    ASSERT_GT(count, 0);
    const int32_t shown = text->GetYSize() / text->lines()[0].height;
    EXPECT_GT(count, shown) << "the text fits: nothing to scroll";
    EXPECT_FALSE(up->IsVisible());
    EXPECT_TRUE(down->IsVisible());
    int presses = 0;
    while (text->more_below() && presses <= count) {
      d().Key(wnd::Key::kDown);
      d().Settle();
      ++presses;
    }
    EXPECT_EQ(presses, count - shown);
    // The last line is drawn: the last words are on the screen.
    EXPECT_EQ(text->first_visible_line() + shown, count);
    EXPECT_TRUE(up->IsVisible());
    EXPECT_FALSE(down->IsVisible());
    EXPECT_EQ(d().sm().focused(), popup);
    d().Key(wnd::Key::kDown);
    d().Key(wnd::Key::kEnter);
    d().Settle();
    EXPECT_FALSE(popup->IsVisible()) << "Down did not reach the button";
  }
}

// A cell names its clip on one line inside the cell: the counter of a
// channel's clips whole; of a name, its end and its extension, the cut in
// the middle, so that two names apart only near their end read apart.
TEST_P(MixerPanels, CellsKeepTheEndsOfTheirClipNames) {
  Mixer* m = mixer();
  auto add = [this](ChannelSelection* ch, const char* file) {
    ch->AddClip(screens::kKindImage, screens::kFileTypeJpeg, U(dir_ + "/" + file), ov::String(), ov::String(),
                0x00FF00FF, 0x00FF00FF, 500, 2000, 0, 0, 0, 0, 0, nullptr);
  };
  channel(0)->Clear();
  add(channel(0), "holiday_at_the_beach_001.jpg");
  add(channel(0), "x.jpg");
  add(channel(3), "holiday_at_the_beach_002.jpg");
  add(channel(4), "holiday_at_the_beach_001.jpg");
  for (int i : {0, 3, 4}) m->ShowClipName(i);
  d().sm().InvalidateAll();
  d().Settle();
  const struct {
    int cell;
    std::u16string head, tail;
  } cases[] = {{0, u"(1/2) ", u""}, {3, u"", u"2.jpg"}, {4, u"", u"1.jpg"}};
  for (const auto& c : cases) {
    auto* name = dynamic_cast<ui::TextBox*>(Find(u"name" + std::u16string(1, char16_t(u'0' + c.cell))));
    ASSERT_NE(name, nullptr);
    ASSERT_EQ(name->lines().size(), 1u) << c.cell;
    EXPECT_LT(name->lines()[0].width, name->GetXSize()) << c.cell;
    const std::u16string shown = name->LaidOutText();
    EXPECT_EQ(shown.substr(0, c.head.size()), c.head) << c.cell;
    EXPECT_EQ(shown.substr(shown.size() - c.tail.size()), c.tail) << c.cell;
    EXPECT_NE(shown.find(u"..."), std::u16string::npos) << c.cell;
  }
}

INSTANTIATE_TEST_SUITE_P(BothOrientations, MixerPanels, ::testing::Values("240x320", "320x240"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

}  // namespace
