// Element attributes, control bindings, the factory, the searches and the
// broadcasts of menus, drop-down menus and item groups.
#include <gtest/gtest.h>

#include "platform/os/thread.h"
#include "tests/ui/fake_host.h"
#include "ui/drop_down_menu.h"
#include "ui/item_group.h"
#include "ui/menu.h"
#include "ui/popup_message_box.h"
#include "ui/scroll_bar.h"
#include "ui/softkey_menu.h"

namespace ui {
namespace {

TEST(ElementAttributes, LongShortNamesCaseAndTrueValues) {
  ovtest::FakeHost host;
  Control c;
  EXPECT_EQ(c.x(), 0);  // a text box starts at 0,0; a bare element at -1,-1
  // "XP" matches the xP attribute whatever its case, and the value's leading space and minus sign
  // are accepted, giving -12.
  c.LoadAttribute(u"XP", u" -12");
  // A number is read up to its first non-digit, so "7abc" gives 7.
  c.LoadAttribute(u"yPos", u"7abc");
  c.LoadAttribute(u"xs", u"30");
  // An empty value reads as 0.
  c.LoadAttribute(u"yS", u"");
  EXPECT_EQ(c.x(), -12);
  EXPECT_EQ(c.y(), 7);
  EXPECT_EQ(c.GetXSize(), 30);
  EXPECT_EQ(c.GetYSize(), 0);
  // Geometry from a damaged skin is limited, so that position + size fits.
  c.LoadAttribute(u"yPos", u"2147483647");
  // A value beyond the 32-bit range is clamped to -kMaxSkinCoordinate rather than wrapping.
  c.LoadAttribute(u"xs", u"-99999999999");
  EXPECT_EQ(c.y(), ui::kMaxSkinCoordinate);
  EXPECT_EQ(c.GetXSize(), -ui::kMaxSkinCoordinate);
  c.LoadAttribute(u"yPos", u"7");
  c.LoadAttribute(u"xs", u"30");
  // The long name "hidden" with "yes" leaves the element visible; only the short "hd" with "Y"
  // below hides it.
  c.LoadAttribute(u"hidden", u"yes");
  EXPECT_TRUE(c.IsVisible());
  c.LoadAttribute(u"hd", u"Y");
  EXPECT_FALSE(c.IsVisible());
  // "false" still leaves backup set, while "No" clears it.
  c.LoadAttribute(u"backup", u"false");
  EXPECT_TRUE(c.backup());
  c.LoadAttribute(u"backup", u"No");
  EXPECT_FALSE(c.backup());
  c.LoadAttribute(u"attribute", u"EffectType");
  EXPECT_EQ(c.title(), ov::String(u"EffectType"));
  // "ti" sets the title to "a", and the following "att" leaves it at "a".
  c.LoadAttribute(u"ti", u"a");
  c.LoadAttribute(u"att", u"b");
  EXPECT_EQ(c.title(), ov::String(u"a"));
  // disabled: mask bit 0 and the flag; the bit alone brings it back.
  c.LoadAttribute(u"disabled", u"y");
  EXPECT_FALSE(c.IsEnabled());
  EXPECT_FALSE(c.GetEnabledFlag());
  // Bit 0 alone decides IsEnabled here: setting it enables the control while the flag cleared by
  // "disabled" stays cleared.
  c.SetEnableBit(true, 0);
  EXPECT_TRUE(c.IsEnabled());
  EXPECT_FALSE(c.GetEnabledFlag());
  const uint32_t mask = c.enable_mask();
  // Bit 40 lies beyond the 32-bit mask, and the call leaves the mask exactly as it was.
  c.SetEnableBit(false, 40);
  EXPECT_EQ(c.enable_mask(), mask);
}

TEST(ElementAttributes, ContainsPointExcludesEdgesAndColoursParse) {
  ovtest::FakeHost host;
  // Palette entry 3 is what "color3" resolves to below.
  host.palette[3] = 0x123456;
  Control c;
  c.LoadAttribute(u"xP", u"10");
  c.LoadAttribute(u"yP", u"20");
  c.LoadAttribute(u"xS", u"5");
  c.LoadAttribute(u"yS", u"5");
  // The element spans x 10 to 15; both edge columns 10 and 15 are outside, so only 11 to 14 count.
  EXPECT_FALSE(c.ContainsPoint(10, 21));
  EXPECT_TRUE(c.ContainsPoint(11, 21));
  EXPECT_FALSE(c.ContainsPoint(15, 21));
  // "colorN" names a palette entry, matched without regard to case.
  EXPECT_EQ(ParseColour(u"color3"), 0x123456u);
  EXPECT_EQ(ParseColour(u"COLOR3"), 0x123456u);
  // Six hex digits are taken as they stand, in mixed case.
  EXPECT_EQ(ParseColour(u"ff00FF"), 0xFF00FFu);
  EXPECT_EQ(ParseColour(u"zz"), 0u);
}

TEST(ControlBindings, SlotsArgumentsAndActivation) {
  ovtest::FakeHost host;
  Control c;
  // A fresh control's slots are empty, so activating it dispatches nothing.
  EXPECT_TRUE(c.HasAction(kActionEmpty));
  c.OnAction(kActionActivate, ov::String(), 0);
  EXPECT_TRUE(host.actions.empty());
  c.LoadAttribute(u"action", u"SAVE_SETTINGS");
  // "action" and "action0" both address slot 0.
  c.LoadAttribute(u"action0", u"PREVIOUS_MENU");  // same slot, later wins
  c.LoadAttribute(u"actionB", u"SHOW_POPUP first");
  // Slot letters ignore case, so "actionB" and "actionb" both mean slot 11 (A is 10).
  c.LoadAttribute(u"actionb", u"SHOW_POPUP");  // empty argument keeps the old one
  // The run of spaces between keyword and argument is skipped.
  c.LoadAttribute(u"action5", u"JUMP_TO   next_menu");
  // Only the last character picks the slot, so CH_CLEAR (code 81) replaces PREVIOUS_MENU in slot
  // 0.
  c.LoadAttribute(u"action10", u"CH_CLEAR");  // last character 0: slot 0
  // Z would be slot 35, past the last slot 29.
  c.LoadAttribute(u"actionZ", u"SAVE_SETTINGS");  // slot 35: ignored
  // An unknown keyword leaves its slot empty.
  c.LoadAttribute(u"action7", u"NO_SUCH_KEYWORD");
  EXPECT_EQ(c.action_code(0), 81);
  EXPECT_EQ(c.action_code(11), kActionShowPopup);
  EXPECT_EQ(c.action_argument(11), ov::String(u"first"));
  EXPECT_EQ(c.action_code(5), kActionJumpTo);
  EXPECT_EQ(c.action_argument(5), ov::String(u"next_menu"));
  EXPECT_EQ(c.action_code(7), kActionEmpty);
  // The highest filled slot is 11; the refused Z did not raise it.
  EXPECT_EQ(c.last_action_index(), 11);
  // Activation runs the slots in order: 0 (code 81), 5 (the jump), then 11 (the popup).
  c.OnAction(kActionActivate, ov::String(), 0);
  // JUMP_TO is taken by the control itself; the others reach the dispatcher.
  ASSERT_EQ(host.jumps.size(), 1u);
  EXPECT_EQ(host.jumps[0], u"next_menu");
  ASSERT_EQ(host.actions.size(), 2u);
  EXPECT_EQ(host.actions[0].code, 81);
  EXPECT_EQ(host.actions[0].depth, 1);
  EXPECT_EQ(host.actions[1].code, kActionShowPopup);
  EXPECT_EQ(host.actions[1].parameter, u"first");
}

TEST(ControlBindings, SecondImageSizeAndEnableAction) {
  ovtest::FakeHost host;
  Control c;
  // The test never writes x.png, yet the second picture's size reads as 240 x 320.
  c.LoadAttribute(u"il2", u"x.png");
  EXPECT_EQ(c.second_width(), 240);
  EXPECT_EQ(c.second_height(), 320);
  c.LoadAttribute(u"action", u"HW_HELPRESET");
  c.LoadAttribute(u"action1", u"SAVE_SETTINGS");
  // Disabling code 20 returns 1, clears mask bit 1 alone and leaves the control disabled; enabling
  // it sets the bit back.
  EXPECT_EQ(c.EnableAction(false, 20, 1), 1);
  EXPECT_FALSE(c.IsEnabled());
  EXPECT_EQ(c.enable_mask(), ~(1u << 1));
  EXPECT_EQ(c.EnableAction(true, 20, 1), 1);
  EXPECT_TRUE(c.IsEnabled());
}

// Keywords match in long or short form and in any case; FileBrowser and PlaylistOrder both give
// type 24.
TEST(Factory, KeywordsAndTypes) {
  ovtest::FakeHost host;
  struct Case {
    const char16_t* keyword;
    int32_t type;
  };
  const Case cases[] = {{u"mi", 1},          {u"Mi", 1},          {u"MENUITEM", 1},     {u"mn", 2},
                        {u"DM", 3},          {u"itemgroup", 4},   {u"PM", 12},          {u"TB", 11},
                        {u"SCROLLBAR", 15},  {u"SoftkeyMenu", 21}, {u"FileBrowser", 24}, {u"PlaylistOrder", 24},
                        {u"MIXER", 16},      {u"sc", 13},         {u"CALENDAR", 27},    {u"PANZOOMEDITOR", 29}};
  for (const Case& c : cases) {
    std::unique_ptr<Element> e = CreateElement(c.keyword);
    ASSERT_TRUE(e) << std::string(c.keyword, c.keyword + std::u16string_view(c.keyword).size());
    EXPECT_EQ(e->GetType(), c.type);
  }
  // A keyword with a trailing extra letter is refused, as is the empty keyword.
  EXPECT_FALSE(CreateElement(u"MENUITEMS"));
  EXPECT_FALSE(CreateElement(u""));
  Menu m;
  // "MQ" returns an item but does not add it to the menu's children, while "fs" below is added.
  SkinItem* mq = m.CreateChild(u"MQ");
  ASSERT_NE(mq, nullptr);
  EXPECT_TRUE(m.children().empty());
  SkinItem* fs = m.CreateChild(u"fs");
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(m.children().size(), 1u);
  EXPECT_EQ(m.CreateChild(u"BOGUS"), nullptr);
}

TEST(MenuAttributes, ManualNavShowOkInhibitBack) {
  ovtest::FakeHost host;
  Menu m;
  m.LoadAttribute(u"manualNav", u"vh");
  // The letters "vh" give 6.
  EXPECT_EQ(m.manual_nav(), 6);
  // The value "x" leaves the setting at 6.
  m.LoadAttribute(u"mv", u"x");
  EXPECT_EQ(m.manual_nav(), 6);
  m.LoadAttribute(u"showOk", u"yes");
  // A later value replaces an earlier one, so "no" after "yes" clears showOk.
  m.LoadAttribute(u"showOk", u"no");
  EXPECT_FALSE(m.show_ok());
  m.LoadAttribute(u"inhibitBack", u"no");
  EXPECT_FALSE(m.inhibit_back());
  // "1" counts as true.
  m.LoadAttribute(u"ib", u"1");
  EXPECT_TRUE(m.inhibit_back());
}

// A control that counts the actions it receives.
class Counter : public Control {
 public:
  // Counts code 600, then passes every code to Control so its normal handling still runs.
  int OnAction(int32_t code, const ov::String& a, int32_t f) override {
    if (code == 600) ++received;
    return Control::OnAction(code, a, f);
  }
  int received = 0;
};

TEST(MenuSearches, ContainersAreSearchedThroughSubMenusWhereStated) {
  ovtest::FakeHost host;
  Menu root;
  auto* dd = static_cast<DropDownMenu*>(root.CreateChild(u"DM"));
  auto* slider = static_cast<Control*>(dd->CreateChild(u"SC"));
  slider->LoadAttribute(u"action", u"MX_MUTE_ON");
  auto* child_menu = static_cast<Menu*>(root.CreateChild(u"MENU"));
  auto* inner = static_cast<Control*>(child_menu->CreateChild(u"MI"));
  inner->LoadAttribute(u"action", u"MX_MUTE_OFF");
  Menu* sub = root.CreateSubMenu();
  auto* sub_item = static_cast<Control*>(sub->CreateChild(u"MI"));
  sub_item->LoadAttribute(u"action", u"MX_START");
  sub->LoadAttribute(u"ti", u"sub");
  // Code 94 (MX_MUTE_ON) is found on the slider inside the drop-down child.
  EXPECT_EQ(root.FindByAction(94), slider);
  EXPECT_EQ(root.FindByAction(96), nullptr);  // sub-menus are not searched
  // FindMenu finds a sub-menu by its title.
  EXPECT_EQ(root.FindMenu(u"sub"), sub);
  dd->LoadAttribute(u"ti", u"dd");
  slider->LoadAttribute(u"ti", u"Slider");
  // The title search reaches into the drop-down.
  EXPECT_EQ(root.FindDescendant(u"Slider", false), slider);
  EXPECT_EQ(dd->FindByTitle(u"slider"), nullptr);  // case-sensitive
  // A match inside a container comes before the container itself.
  EXPECT_EQ(root.FindByType(kTypeSliderControl, false), slider);
  EXPECT_EQ(root.FindByType(kTypeDropDownMenu, false), dd);
  // Sub-menus themselves match; their children only with recursion.
  Menu* other = root.CreateSubMenu();
  auto* deep = other->CreateChild(u"PM");
  // The popup lives inside a sub-menu, so it is found only with the recursive flag set.
  EXPECT_EQ(root.FindByType(kTypePopupMessageBox, false), nullptr);
  EXPECT_EQ(root.FindByType(kTypePopupMessageBox, true), deep);
  // The child made with "MENU" is found, not either sub-menu made by CreateSubMenu.
  EXPECT_EQ(root.FindByType(kTypeMenu, false), child_menu);
}

TEST(MenuBroadcasts, DepthLimitsTheLevelsReached) {
  ovtest::FakeHost host;
  Menu root;
  // The raw pointer is kept for the checks; root owns the Counter once it is added.
  auto* direct = new Counter();
  root.AddChild(std::unique_ptr<Element>(direct));
  auto* child_menu = static_cast<Menu*>(root.CreateChild(u"MENU"));
  auto* grandchild = new Counter();
  child_menu->AddChild(std::unique_ptr<Element>(grandchild));
  // Depth 1 reaches root's direct children but not the child menu's children.
  root.OnAction(600, ov::String(), 1);
  EXPECT_EQ(direct->received, 1);
  EXPECT_EQ(grandchild->received, 0);
  // Depth -1 reaches every level.
  root.OnAction(600, ov::String(), -1);
  EXPECT_EQ(grandchild->received, 1);
  // EnableAction with depth 1: an item in a drop-down child (same depth) is
  // reached, one inside a child menu (depth 0) is not.
  auto* dd = static_cast<DropDownMenu*>(root.CreateChild(u"DM"));
  auto* dd_item = static_cast<Control*>(dd->CreateChild(u"MI"));
  dd_item->LoadAttribute(u"action", u"CH_CLEAR");
  auto* deep = static_cast<Control*>(child_menu->CreateChild(u"MI"));
  deep->LoadAttribute(u"action", u"CH_CLEAR");
  // 81 is the CH_CLEAR code both items carry.
  root.EnableAction(false, 81, 1);
  EXPECT_FALSE(dd_item->IsEnabled());
  EXPECT_TRUE(deep->IsEnabled());
}

TEST(MenuState, RecordOfAMissingElementIsSkippedWhole) {
  ovtest::FakeHost host;
  Menu before;
  for (const char16_t* name : {u"a", u"gone", u"c"}) {
    auto* t = static_cast<TextBox*>(before.CreateChild(u"TB"));
    t->LoadAttribute(u"ti", name);
    t->OnAction(kActionSetText, ov::String(u"text of ") + name, 0);
  }
  ov::Archive out;
  // The archive holds a record for each of the three text boxes, "gone" included.
  before.SaveState(&out);
  Menu after;
  for (const char16_t* name : {u"a", u"c"}) static_cast<TextBox*>(after.CreateChild(u"TB"))->LoadAttribute(u"ti", name);
  ov::Archive in(out.Bytes());
  // "after" has no box titled "gone"; its record is skipped whole, so "c" still gets its own text.
  after.LoadState(&in);
  EXPECT_EQ(after.children()[0]->text(), ov::String(u"text of a"));
  EXPECT_EQ(after.children()[1]->text(), ov::String(u"text of c"));
}

TEST(DropDown, SelectionWrapsAndSkipsDisabled) {
  ovtest::FakeHost host;
  DropDownMenu dd;
  for (int i = 0; i < 4; ++i) dd.CreateChild(u"MI");
  // Item 1 is disabled, so selection passes over it.
  dd.items()[1]->LoadAttribute(u"ds", u"y");
  dd.SetVisible(true);
  // From no selection the first move lands on item 0, then on 2, skipping 1.
  EXPECT_TRUE(dd.SelectNext(false));
  EXPECT_EQ(dd.current(), 0);
  EXPECT_TRUE(dd.SelectNext(false));
  EXPECT_EQ(dd.current(), 2);
  EXPECT_TRUE(dd.SelectNext(false));
  // At item 3, SelectNext(true) returns false and the selection stays at 3; SelectNext(false)
  // wraps to 0.
  EXPECT_TRUE(dd.SelectNext(true) == false);
  EXPECT_EQ(dd.current(), 3);
  EXPECT_TRUE(dd.SelectNext(false));
  EXPECT_EQ(dd.current(), 0);
  // Both counts come to 3 of the four items.
  EXPECT_EQ(dd.CountSelectableItems(), 3);
  EXPECT_EQ(dd.CountVisibleItems(), 3);
  // All items disabled: no current item, keys still answer 1.
  DropDownMenu empty;
  empty.CreateChild(u"MI")->LoadAttribute(u"ds", u"y");
  empty.SetVisible(true);
  // The key is still answered with true, and current stays -1.
  EXPECT_TRUE(empty.OnDirectionKey(3));
  EXPECT_EQ(empty.current(), -1);
}

TEST(ItemGroupPlacement, StaysInsideTheScreen) {
  ovtest::FakeHost host;
  ItemGroup g;
  g.LoadAttribute(u"xP", u"0");
  g.LoadAttribute(u"yP", u"0");
  g.LoadAttribute(u"xS", u"100");
  g.LoadAttribute(u"yS", u"60");
  auto* item = static_cast<Control*>(g.CreateChild(u"MI"));
  item->LoadAttribute(u"xP", u"10");
  item->LoadAttribute(u"yP", u"10");
  // Left half: the group goes 4 right of and below the point, (24, 34), and its item moves with it
  // to 10 + 24 = 34.
  g.ShowAtPoint(20, 30);  // left half: 4 right of and below the point
  EXPECT_EQ(g.x(), 24);
  EXPECT_EQ(g.y(), 34);
  EXPECT_EQ(item->x(), 34);
  // Near the edges, x becomes 240 - 100 - 4 = 136 and y 320 - 60 = 260, so the 100 x 60 group
  // stays on the 240 x 320 screen.
  g.ShowAtPoint(230, 300);  // near the right edge and the bottom
  EXPECT_EQ(g.x(), 240 - 100 - 4);
  EXPECT_EQ(g.y(), 320 - 60);
}

TEST(ItemGroupPlacement, TouchOutsideClosesOnlyAfter100Ms) {
  ovtest::FakeHost host;
  ItemGroup g;
  g.LoadAttribute(u"xP", u"0");
  g.LoadAttribute(u"yP", u"0");
  g.LoadAttribute(u"xS", u"50");
  g.LoadAttribute(u"yS", u"50");
  g.SetVisible(true);
  // The group opens at tick 10000; a touch at that same tick does not close it.
  ov::SetTickCountForTesting(10000);
  g.OnAction(kActionItemGroupOpen, ov::String(), 0);
  g.OnStylusDown(200, 200);  // the touch that opened it
  EXPECT_TRUE(g.IsVisible());
  // 200 ms later, past the 100 ms wait, a touch outside the group closes it.
  ov::SetTickCountForTesting(10200);
  g.OnStylusDown(200, 200);
  EXPECT_FALSE(g.IsVisible());
}

TEST(SoftkeyMenus, ItemsIndicesAndOrder) {
  ovtest::FakeHost host;
  SoftkeyMenu right;
  right.LoadAttribute(u"menuType", u"right");
  right.LoadAttribute(u"menuItemTitle0", u"A");
  // "---" becomes a separator and the letter index C is ignored; the popup lists the items in
  // reverse index order.
  right.LoadAttribute(u"menuItemTitle1", u"---");
  right.LoadAttribute(u"menuItemTitle2", u"B");
  right.LoadAttribute(u"menuItemTitle5", u"Sub");
  right.LoadAttribute(u"menuItemTitle5a", u"S1");
  right.LoadAttribute(u"menuItemTitle5b", u"S2");
  right.LoadAttribute(u"menuItemTitleC", u"ignored");
  right.LoadAttribute(u"menuItemAction5b", u"JUMP_TO there");
  right.OnAction(kActionMenuShown, ov::String(), 1);
  const auto& popup = host.bar.right.popup;
  ASSERT_EQ(popup.size(), 4u);
  EXPECT_EQ(popup[0].text, ov::String(u"Sub"));
  EXPECT_EQ(popup[1].text, ov::String(u"B"));
  EXPECT_TRUE(popup[2].separator);
  EXPECT_EQ(popup[3].text, ov::String(u"A"));
  EXPECT_EQ(popup[3].id, 40006u);
  EXPECT_EQ(popup[1].id, 40007u);
  ASSERT_EQ(popup[0].sub.size(), 2u);
  EXPECT_EQ(popup[0].sub[0].text, ov::String(u"S2"));
  EXPECT_EQ(popup[0].sub[0].id, 40009u);
  // A choice arrives as its id less 39960: 40009 gives 49, picking S2, whose JUMP_TO reaches the
  // host's action list, not host.jumps as a control's does.
  EXPECT_TRUE(right.OnDirectionKey(40009 - 39960));
  ASSERT_FALSE(host.actions.empty());
  EXPECT_EQ(host.actions.back().code, kActionJumpTo);
  EXPECT_EQ(host.actions.back().parameter, u"there");
  // An item's action followed by more after ";": all run, in order, once
  // per choice; an unknown one among them is left out, as are empty ones.
  right.LoadAttribute(u"menuItemAction2", u"JUMP_TO media_browser;MB_FILTER_PROJECT open;NO_SUCH;;MB_FILTER_NONE");
  right.OnAction(kActionMenuShown, ov::String(), 1);
  const size_t before = host.actions.size();
  EXPECT_TRUE(right.OnDirectionKey(40007 - 39960));
  ASSERT_EQ(host.actions.size(), before + 3);
  EXPECT_EQ(host.actions[before].code, kActionJumpTo);
  EXPECT_EQ(host.actions[before].parameter, u"media_browser");
  EXPECT_EQ(host.actions[before + 1].code, kActionFilterProject);
  EXPECT_EQ(host.actions[before + 1].parameter, u"open");
  EXPECT_EQ(host.actions[before + 2].code, kActionFilterNone);
  EXPECT_EQ(host.actions[before + 2].parameter, u"");
  SoftkeyMenu left;
  left.LoadAttribute(u"menuTitle", u"Back");
  left.LoadAttribute(u"menuAction", u"PREVIOUS_MENU");
  left.OnAction(kActionMenuShown, ov::String(), 1);
  // Disabling PREVIOUS_MENU greys the left soft key; enabling it restores the key.
  left.EnableAction(false, kActionPreviousMenu, 1);
  EXPECT_EQ(host.bar.left.state, kButtonGreyed);
  left.EnableAction(true, kActionPreviousMenu, 1);
  EXPECT_EQ(host.bar.left.state, kButtonEnabled);
}

TEST(ScrollBarThumb, RangePageAndDrag) {
  ovtest::FakeHost host;
  ScrollBar bar;
  bar.LoadAttribute(u"xP", u"0");
  bar.LoadAttribute(u"yP", u"0");
  bar.LoadAttribute(u"xS", u"10");
  bar.LoadAttribute(u"yS", u"252");  // track 200 between two 26-pixel buttons
  // With no range set, the thumb fills the whole track, 26 to 226.
  EXPECT_EQ(bar.GetThumbRect().top, 26);
  EXPECT_EQ(bar.GetThumbRect().bottom, 226);
  Counter owner;
  // With 999 and 0 the thumb would be tiny; it is held at one button height, 26.
  bar.SetScrollRange(&owner, 999, 0, 10);
  EXPECT_EQ(bar.GetThumbRect().Height(), 26);  // at least one button high
  // 17 + 13 = 30 = 29 + 1, so the thumb sits at the end of the track.
  bar.SetScrollRange(&owner, 29, 17, 13);  // last page ends at the track's end
  EXPECT_EQ(bar.GetThumbRect().bottom, 226);
  // Dragging the thumb up by 2.5 lines sends two "line up" codes; back to
  // the start sends two "line down".
  class Lines : public Control {
   public:
    // Counts line-up and line-down codes, then passes every code to Control.
    int OnAction(int32_t code, const ov::String& a, int32_t f) override {
      if (code == kActionScrollUp) ++up;
      if (code == kActionScrollDown) ++down;
      return Control::OnAction(code, a, f);
    }
    int up = 0, down = 0;
  } list;
  // Here 19 is the last of 20 lines and 10 lines are shown: the thumb is 200 / 20 x 10 = 100
  // pixels, leaving 100 pixels over 10 positions, 10 a line.
  bar.SetScrollRange(&list, 19, 10, 10);
  const gfx::Rect thumb = bar.GetThumbRect();
  const double per_line = (200.0 - 200.0 / 20 * 10) / 10;  // 10 pixels a line
  const int32_t start = thumb.top + 5;
  // The press lands 5 pixels inside the thumb, and the host records the bar as the pressed
  // element.
  bar.OnStylusDown(5, start);
  EXPECT_EQ(host.pressed, &bar);
  // 25 pixels up is 2.5 lines; only whole lines are sent, so two line-up codes arrive.
  bar.OnStylusMove(5, start - static_cast<int32_t>(2.5 * per_line));
  EXPECT_EQ(list.up, 2);
  // Moving back to the press point sends two line-down codes.
  bar.OnStylusMove(5, start);
  EXPECT_EQ(list.down, 2);
}

}  // namespace
}  // namespace ui
