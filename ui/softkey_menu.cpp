/*
 * Reads a soft key's title, items and actions from skin attributes and mirrors them onto the
 * host's menu bar. LoadAttribute fills the title table and each item's code, argument and
 * follow-on list. BuildMenuBar runs on kActionMenuShown and whenever the control is enabled: it
 * rebuilds the right button's popup and records in entries_ which command id stands for which item
 * and sub-item. Key codes and popup commands come back through OnDirectionKey and RunItem, which
 * look the command up in entries_ and send its actions to the host. EnableAction and CheckAction
 * find the same items through entries_ and MenuBar::FindCommand.
 */
#include "ui/softkey_menu.h"

#include "ui/drop_down_menu.h"
#include "ui/ui_host.h"

namespace ui {
namespace {

// Item index from the character after a prefix: digits 0-9, letters 10-35.
int ItemIndex(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return 10 + (c - u'a');
  if (c >= u'A' && c <= u'Z') return 10 + (c - u'A');
  return -1;
}

// Sub-item letters count from 1 because sub-item 0 is the item itself: 'a' or 'A' gives 1 and 'i'
// gives 9. Digits give -1.
int SubIndex(char16_t c) {
  if (c >= u'a' && c <= u'z') return 1 + (c - u'a');
  if (c >= u'A' && c <= u'Z') return 1 + (c - u'A');
  return -1;
}

// Splits "menuItemTitle5b" after its prefix into item and sub-item.
bool PrefixIndices(const ov::String& name, std::u16string_view prefix, int* item, int* sub) {
  // A missing index reads as 0, and characters after the second are not examined. Example:
  // "menuItemTitle5b" gives item 5, sub 2; "menuItemTitle" alone gives 0, 0; "menuItemTitle5!"
  // fails.
  const int n = static_cast<int>(prefix.size());
  if (name.Length() < n || !name.Left(n).EqualsNoCase(prefix)) return false;
  *item = 0;
  *sub = 0;
  if (name.Length() > n) {
    *item = ItemIndex(name[n]);
    if (*item < 0) return false;
  }
  if (name.Length() > n + 1) {
    *sub = SubIndex(name[n + 1]);
    if (*sub < 0) return false;
  }
  return true;
}

}  // namespace

// Searches only the right button's popup, one level deep. Separators never match at the top level,
// while sub-items match by id alone.
MenuBarItem* MenuBar::FindCommand(uint32_t id) {
  for (MenuBarItem& i : right.popup) {
    if (i.id == id && !i.separator) return &i;
    for (MenuBarItem& s : i.sub) {
      if (s.id == id) return &s;
    }
  }
  return nullptr;
}

// Every action slot starts as kActionEmpty, which is the code RunItem sends for an item that was
// never given an action. The control starts invisible.
SoftkeyMenu::SoftkeyMenu() {
  type_ = kTypeSoftkeyMenu;
  for (auto& row : item_codes_) {
    for (int32_t& c : row) c = kActionEmpty;
  }
  visible_ = false;
}

void SoftkeyMenu::LoadAttribute(const ov::String& name, const ov::String& value) {
  int item = 0, sub = 0;
  // The longer prefixes are tested first: "menuItemTitle" before "menuTitle".
  if (PrefixIndices(name, u"menuItemTitle", &item, &sub)) {
    // Titles accept items 0-11 and sub-items 0-9; other indices are dropped without notice.
    if (item < kItems && sub < kSubItems) titles_[item][sub] = value;
  } else if (PrefixIndices(name, u"menuItemAction", &item, &sub)) {
    // Actions accept items up to 29, more than there are titles. The action tables are indexed
    // [sub][item], while the title table is indexed [item][sub].
    if (item >= kActionItems || sub >= kSubItems) return;
    // The item's own action, then those that follow it after ";".
    const std::u16string_view all = value.View();
    bool first = true;
    // Using start <= size lets an empty last part be seen, for example after a trailing ";", and
    // the empty check below then skips it. Example: "JUMP_TO a;MB_FILTER_NONE" stores JUMP_TO with
    // its argument as the item's own action and MB_FILTER_NONE in item_then_.
    for (size_t start = 0; start <= all.size();) {
      size_t end = all.find(u';', start);
      if (end == std::u16string_view::npos) end = all.size();
      const std::u16string_view one = all.substr(start, end - start);
      start = end + 1;
      // (An empty text would read as the first keyword, JUMP_TO.)
      if (one.empty() && !first) continue;
      ov::String argument;
      const int32_t code = ParseAction(one, &argument);
      if (code == kActionUnknown) {
        if (first) return;  // an item whose own action is unknown has none
        // An unknown follow-on part is skipped, and the parts around it are kept.
        continue;
      }
      if (first) {
        item_codes_[sub][item] = code;
        // An empty argument leaves any argument stored earlier for this slot.
        if (!argument.IsEmpty()) item_arguments_[sub][item] = argument;
      } else {
        item_then_[sub][item].emplace_back(code, argument);
      }
      first = false;
    }
  } else if (NameIs(name, u"menuType")) {
    // Only "left" or "l", in any case, makes a left key; any other value makes a right key.
    left_ = value.EqualsNoCase(u"left") || value.EqualsNoCase(u"l");
  } else if (NameIs(name, u"menuTitle")) {
    menu_title_ = value;
  } else if (NameIs(name, u"menuAction")) {
    ov::String argument;
    const int32_t code = ParseAction(value.View(), &argument);
    // An unknown action keeps the previous code and argument.
    if (code != kActionUnknown) {
      own_code_ = code;
      if (!argument.IsEmpty()) own_argument_ = argument;
    }
  } else {
    Control::LoadAttribute(name, value);
  }
}

// Null when there is no host or no menu bar. Callers then skip the button, but BuildMenuBar still
// fills entries_.
MenuBarButton* SoftkeyMenu::Button() {
  MenuBar* bar = Host() ? Host()->GetMenuBar() : nullptr;
  if (!bar) return nullptr;
  return left_ ? &bar->left : &bar->right;
}

// The left key gets one entry and no popup. For the right key each item's title decides its shape:
// a title starting "---" is a separator, an empty title adds nothing, a title with sub-item 1 set
// opens a sub-menu of the sub-items up to the first empty one, and any other title is a plain
// item.
void SoftkeyMenu::BuildMenuBar() {
  entries_.clear();
  MenuBarButton* button = Button();
  if (left_) {
    if (button) {
      button->text = menu_title_;
      // A drop-down or popup box holding the focus greyed the bar when it
      // opened, and the key does nothing under it: the menu shown again
      // beneath it (as after a turn, which opens the popup first) leaves the
      // key grey, so that its look still says what it does.
      if (DropDownHoldsFocus()) button->state = kButtonGreyed;
      else if (!(button->state & kButtonEnabled)) button->state = kButtonEnabled;
    }
    // RunItem ignores a left key, whose own action runs through OnDirectionKey instead.
    entries_.push_back({kCommandLeftSoftkey, 0, 0});
    return;
  }
  if (button) {
    button->text = menu_title_;
    // The popup is rebuilt from scratch on each call, so its items start with MenuBarItem's
    // defaults until EnableAction or CheckAction run again.
    button->popup.clear();
  }
  // Command ids count up from kCommandFirstItem in table order; separators and sub-menu heads take
  // none. Example: "Open", "---", then "Sort" with sub-items "Name" and "Date" give Open +0, Name
  // +1, Date +2, listed as Sort, separator, Open, with Date above Name.
  uint32_t n = 0;
  // Every insertion goes to the top, so the menu lists the items in reverse.
  auto insert_top = [](std::vector<MenuBarItem>* list, MenuBarItem item) { list->insert(list->begin(), std::move(item)); };
  for (int i = 0; i < kItems; ++i) {
    const ov::String& t = titles_[i][0];
    if (t.StartsWith(u"---")) {
      MenuBarItem sep;
      sep.separator = true;
      if (button) insert_top(&button->popup, sep);
    } else if (t.IsEmpty()) {
      continue;
    } else if (!titles_[i][1].IsEmpty()) {
      MenuBarItem popup;
      popup.text = t;
      for (int j = 1; j < kSubItems && !titles_[i][j].IsEmpty(); ++j) {
        MenuBarItem s;
        s.text = titles_[i][j];
        s.id = kCommandFirstItem + n;
        insert_top(&popup.sub, s);
        entries_.push_back({kCommandFirstItem + n, i, j});
        ++n;
      }
      if (button) insert_top(&button->popup, popup);
    } else {
      MenuBarItem item;
      item.text = t;
      item.id = kCommandFirstItem + n;
      if (button) insert_top(&button->popup, item);
      entries_.push_back({kCommandFirstItem + n, i, 0});
      ++n;
    }
  }
}

// Any visible focused element of a DropDownMenu kind counts, and ItemGroup and PopupMessageBox are
// both of that kind.
bool SoftkeyMenu::DropDownHoldsFocus() {
  Element* focused = Host() ? Host()->FocusedElement() : nullptr;
  return focused && focused->IsVisible() && dynamic_cast<DropDownMenu*>(focused) != nullptr;
}

// Replaces the state outright, dropping any other bits the button had.
void SoftkeyMenu::SetGreyed(bool on) {
  if (MenuBarButton* b = Button()) b->state = on ? kButtonGreyed : kButtonEnabled;
}

// Enabling rebuilds the bar first, so the key shows this menu's title and items as soon as the
// control is enabled. Disabling leaves the bar as it was.
void SoftkeyMenu::SetEnableBit(bool on, int bit) {
  if (on) BuildMenuBar();
  Control::SetEnableBit(on, bit);
}

// kActionMenuShown rebuilds the bar and returns 1. A drop-down opening or closing greys or
// restores the key. Every other code returns 0.
int SoftkeyMenu::OnAction(int32_t code, const ov::String& argument, int32_t flag) {
  (void)argument;
  (void)flag;
  if (code == kActionMenuShown) {
    BuildMenuBar();
    return 1;
  }
  if (code == kActionDropDownOpened) SetGreyed(true);
  else if (code == kActionDropDownClosed) SetGreyed(false);
  return 0;
}

// Runs the item's own action, then each follow-on action in order, all through the host with flag
// 1. A left key, or a command that has no entry, does nothing.
void SoftkeyMenu::RunItem(uint32_t command) {
  if (left_) return;
  for (const Entry& e : entries_) {
    if (e.command == command) {
      UiHost* host = Host();
      if (!host) return;
      host->DoAction(item_codes_[e.sub][e.item], item_arguments_[e.sub][e.item], 1);
      for (const auto& [code, argument] : item_then_[e.sub][e.item]) host->DoAction(code, argument, 1);
      return;
    }
  }
}

// Codes 44 and 45 press the left and the right key, each handled only by the menu on that side.
// Codes 46-65 choose popup commands 40006-40025 on the right key. Any code handled here repaints
// the whole host and returns true.
bool SoftkeyMenu::OnDirectionKey(int32_t code) {
  if (!IsEnabled()) return false;
  if ((code == 44 && left_) || (code == 45 && !left_)) {
    if (Host()) Host()->DoAction(own_code_, own_argument_, 1);
  } else if (code >= 46 && code <= 65 && !left_) {
    RunItem(static_cast<uint32_t>(code) + 39960);
  } else {
    return false;
  }
  if (Host()) Host()->InvalidateAll();
  return true;
}

// Does nothing while this control is disabled. A left key compares the code with own_code_ and
// sets the button's state if the wanted bit is not already set. A right key changes every popup
// item whose own action is code, so two items with the same action change together.
int SoftkeyMenu::EnableAction(bool on, int32_t code, int32_t depth) {
  (void)depth;
  if (!IsEnabled()) return 0;
  MenuBarButton* button = Button();
  if (left_) {
    if (own_code_ == code && button) {
      const int wanted = on ? kButtonEnabled : kButtonGreyed;
      if (!(button->state & wanted)) button->state = wanted;
    }
    return 0;
  }
  MenuBar* bar = Host() ? Host()->GetMenuBar() : nullptr;
  for (const Entry& e : entries_) {
    if (item_codes_[e.sub][e.item] != code || !bar) continue;
    if (MenuBarItem* item = bar->FindCommand(e.command)) item->enabled = on;
  }
  return 0;
}

// Unlike EnableAction, it does not test IsEnabled; it sets checked on each popup item whose own
// action is code.
int SoftkeyMenu::CheckAction(bool on, int32_t code, int32_t depth) {
  (void)depth;
  MenuBar* bar = Host() ? Host()->GetMenuBar() : nullptr;
  for (const Entry& e : entries_) {
    if (item_codes_[e.sub][e.item] != code || !bar) continue;
    if (MenuBarItem* item = bar->FindCommand(e.command)) item->checked = on;
  }
  return 0;
}

}  // namespace ui
