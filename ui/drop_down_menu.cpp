/*
 * Implements a popup list that owns its items, keeps the selected one as an index into them, and
 * stays hidden until it gains focus. Keys, taps, ticks and unhandled actions are passed on to the
 * items. The items are drawn only when the popup itself is drawn focused. Enabling walks the items
 * behind a guard against popups that lead back to themselves, and saved state stores the selection
 * plus each titled item's state under its title, so it can be matched against a rebuilt item list.
 */
#include "ui/drop_down_menu.h"

#include <algorithm>
#include <vector>

#include "platform/os/archive.h"
#include "ui/ui_host.h"

namespace ui {

DropDownMenu::DropDownMenu() {
  type_ = kTypeDropDownMenu;
  // The popup starts hidden; focus gain shows it.
  visible_ = false;
}

DropDownMenu::~DropDownMenu() { items_.clear(); }

Element* DropDownMenu::AddItem(std::unique_ptr<Element> item) {
  // The parent is set before storing, so an item can reach the popup's menu through its parent, as
  // Control::EnableAction does.
  item->set_parent(this);
  items_.push_back(std::move(item));
  return items_.back().get();
}

SkinItem* DropDownMenu::CreateChild(const ov::String& keyword) {
  std::unique_ptr<Element> e = CreateElement(keyword);
  if (!e) return nullptr;
  return AddItem(std::move(e));
}

void DropDownMenu::LoadAttribute(const ov::String& name, const ov::String& value) {
  if (NameIs(name, u"persistant")) {
    // A true value keeps the popup open when an item is activated or when codes 17 or 19 arrive.
    if (IsTrueValue(value)) persistent_ = true;
  } else {
    Menu::LoadAttribute(name, value);
  }
}

void DropDownMenu::ResetChildren(int32_t group) {
  (void)group;
  // The group is ignored, and every item is reset.
  for (auto& i : items_) i->SetState(0);
}

Element* DropDownMenu::GetSelectedChild() {
  // An index of -1, or one beyond the item list, gives null.
  return (current_ >= 0 && current_ < static_cast<int>(items_.size())) ? items_[current_].get() : nullptr;
}

bool DropDownMenu::IsEnabled() const {
  // The popup's enabled state follows its selected item and is false when nothing is selected.
  return (current_ >= 0 && current_ < static_cast<int>(items_.size())) ? items_[current_]->IsEnabled() : false;
}

bool DropDownMenu::SetVisible(bool visible) {
  // Returns whether visibility changed, unlike Control::SetVisible, which returns the old value.
  const bool changed = visible_ != visible;
  visible_ = visible;
  return changed;
}

int DropDownMenu::EnableAction(bool on, int32_t code, int32_t depth) {
  (void)depth;
  // An item whose show-popup action names this popup again, directly or
  // through other popups (a damaged skin), would recurse without end: a
  // popup already being walked is left as it stands.
  if (enabling_) return 0;
  enabling_ = true;
  int sum = 0;
  // Each item gets depth -1, and the sum counts the items that report a change.
  for (auto& i : items_) sum += i->EnableAction(on, code, -1);
  enabling_ = false;
  return sum;
}

int DropDownMenu::ShowIfTitle(bool on, const ov::String& name, int32_t depth) {
  int sum = 0;
  // Every matching item is updated and counted, not just the first.
  for (auto& i : items_) sum += i->ShowIfTitle(on, name, depth);
  return sum;
}

Element* DropDownMenu::FindByAttribute(const ov::String& name) {
  for (auto& i : items_) {
    // Only the first item with that attribute is returned.
    if (i->attribute() == name) return i.get();
  }
  return nullptr;
}

Element* DropDownMenu::FindByTitle(const ov::String& name) {
  for (auto& i : items_) {
    if (i->title() == name) return i.get();
  }
  return nullptr;
}

Element* DropDownMenu::FindByType(int32_t type, bool recurse) {
  (void)recurse;
  for (auto& i : items_) {
    if (i->GetType() == type) return i.get();
  }
  return nullptr;
}

// The items are this container's child list for the action search.
Element* DropDownMenu::FindByAction(int32_t code) {
  for (auto& i : items_) {
    const int32_t t = i->GetType();
    // Only menu items and slider controls are checked for bindings, through Control.
    if ((t == kTypeMenuItem || t == kTypeSliderControl) && static_cast<Control*>(i.get())->HasAction(code)) {
      return i.get();
    }
  }
  return nullptr;
}

int DropDownMenu::CountSelectableItems() const {
  int n = 0;
  for (auto& i : items_) {
    // Menu items holding an ignore binding are skipped, as are unfocusable or disabled items.
    if (!i->IsFocusable() || !i->IsEnabled()) continue;
    if (i->GetType() == kTypeMenuItem && !static_cast<const Control*>(i.get())->IsActionable()) continue;
    ++n;
  }
  return n;
}

int DropDownMenu::CountVisibleItems() const {
  int n = 0;
  for (auto& i : items_) {
    // Visibility here uses the raw enabled flag together with focusability and visibility.
    if (i->GetEnabledFlag() && i->IsFocusable() && i->IsVisible()) ++n;
  }
  return n;
}

bool DropDownMenu::Select(bool forward, bool no_wrap) {
  const int count = static_cast<int>(items_.size());
  const int before = current_;
  auto scan = [&](int from) {
    // Items after (or before) `from`, not wrapping.
    if (forward) {
      for (int i = from + 1; i < count; ++i) {
        if (Qualifies(items_[i].get())) return i;
      }
    } else {
      for (int i = (from < 0 ? count : from) - 1; i >= 0; --i) {
        if (Qualifies(items_[i].get())) return i;
      }
    }
    return -1;
  };
  // With a selection, the search first looks past it without wrapping.
  if (current_ >= 0) {
    const int found = scan(current_);
    if (found >= 0) {
      current_ = found;
      return true;
    }
  }
  // Wrapping restarts at the first or last item. With 4 items, current_ 3 and forward, the head is
  // 0; if item 0 does not qualify, the scan from 0 returns 1.
  if (!no_wrap && count > 0) {
    const int head = forward ? 0 : count - 1;
    current_ = head;
    if (Qualifies(items_[head].get())) return true;
    const int found = scan(head);
    if (found >= 0) {
      current_ = found;
      return true;
    }
  }
  // On failure the earlier selection is restored, and -1 stays -1 when no_wrap is set.
  current_ = before;
  return false;
}

bool DropDownMenu::SelectNext(bool no_wrap) { return Select(true, no_wrap); }
bool DropDownMenu::SelectPrevious(bool no_wrap) { return Select(false, no_wrap); }

bool DropDownMenu::OnDirectionKey(int32_t code) {
  // A hidden popup ignores keys.
  if (!visible_) return false;
  // The selected child gets the key first, then every item in order; only when none takes it does
  // the popup move its own selection.
  if (Element* cur = GetSelectedChild()) {
    if (cur->OnDirectionKey(code)) return true;
  }
  for (auto& i : items_) {
    if (i->OnDirectionKey(code)) return true;
  }
  // Codes 0 and 2 move back, 1 and 3 move forward, and 4 activates the selection, all with
  // wrapping.
  if (code == 0 || code == 2) {
    SelectPrevious(false);
  } else if (code == 1 || code == 3) {
    SelectNext(false);
  } else if (code == 4) {
    if (Element* cur = GetSelectedChild()) cur->OnAction(kActionActivate, ov::String(), 0);
  } else {
    return false;
  }
  if (Host()) Host()->InvalidateAll();
  return true;
}

int DropDownMenu::OnAction(int32_t code, const ov::String& argument, int32_t flag) {
  switch (code) {
    case kActionActivate: {
      // The popup closes before the item runs, unless it is persistent.
      if (visible_ && !persistent_ && Host()) Host()->ClosePopup(this);
      Element* cur = GetSelectedChild();
      // Without a selection nothing runs and 0 is returned, though the popup has already closed.
      if (!cur) return 0;
      cur->OnAction(kActionActivate, ov::String(), 0);
      if (Host()) Host()->InvalidateAll();
      return 1;
    }
    case 17:
    case 19:
      if (!persistent_ && Host()) Host()->ClosePopup(this);
      if (Host()) Host()->InvalidateAll();
      return 1;
    case kActionFocusGained:
      // Clearing the selection makes the first move wrap to the first qualifying item from
      // whichever end it goes.
      current_ = -1;
      SetVisible(true);
      if (Host()) {
        Host()->DoAction(kActionDropDownOpened, ov::String(), 1);
        Host()->InvalidateAll();
      }
      return 1;
    case kActionFocusLost:
      SetVisible(false);
      if (Host()) {
        Host()->DoAction(kActionDropDownClosed, ov::String(), 1);
        Host()->InvalidateAll();
      }
      return 1;
    default:
      // Other codes go to every item, and 0 tells the caller they were not handled here.
      for (size_t i = 0; i < items_.size(); ++i) items_[i]->OnAction(code, argument, flag);
      return 0;
  }
}

void DropDownMenu::Draw(gfx::HDC dc, int state) {
  // The popup's own box and text are drawn first, whatever the state.
  Control::Draw(dc, state);
  if (state != kDrawFocused) return;
  for (size_t i = 0; i < items_.size(); ++i) {
    Element* e = items_[i].get();
    if (!e->IsVisible()) continue;
    // Disabled items draw disabled even when selected.
    const int s = !e->IsEnabled() ? kDrawDisabled : (static_cast<int>(i) == current_ ? kDrawFocused : kDrawNormal);
    e->Draw(dc, s);
  }
}

void DropDownMenu::OnTick(gfx::Rect* area, uint32_t now) {
  // The area is the union of the visible items' areas. With no visible item it stays a default
  // rectangle.
  bool any = false;
  gfx::Rect total;
  for (auto& i : items_) {
    if (!i->IsVisible()) continue;
    gfx::Rect r;
    i->OnTick(&r, now);
    if (!any) {
      total = r;
      any = true;
    } else {
      total.left = std::min(total.left, r.left);
      total.top = std::min(total.top, r.top);
      total.right = std::max(total.right, r.right);
      total.bottom = std::max(total.bottom, r.bottom);
    }
  }
  *area = total;
}

bool DropDownMenu::OnStylusDown(int32_t x, int32_t y) {
  // Items are tried last to first, so the one drawn on top gets the tap. The tap is always
  // consumed, even when it hits no item.
  for (size_t i = items_.size(); i-- > 0;) {
    Element* e = items_[i].get();
    if (e->CanTakeFocus() && e->ContainsPoint(x, y)) {
      e->OnStylusDown(x, y);
      if (Host()) Host()->InvalidateAll();
      break;
    }
  }
  return true;
}

// Only the popup's origin moves; its items keep their positions.
void DropDownMenu::MoveX(int32_t delta) { x_ += delta; }
void DropDownMenu::MoveY(int32_t delta) { y_ += delta; }

// The current item is kept as its position in the item list (-1 none), which
// survives the rebuild of the elements.
// The named items follow, each as its name and its state's byte length
// before the state (a message the code set, as a failure's cause, comes
// back with its box); an item the new skin lacks is skipped whole.
void DropDownMenu::SaveState(ov::Archive* archive) {
  archive->WriteI32(current_);
  archive->WriteI32(second_state_);
  Menu::SaveState(archive);
  std::vector<Element*> named;
  for (const auto& i : items_) {
    if (!i->title().IsEmpty() && i->backup()) named.push_back(i.get());
  }
  archive->WriteU32(static_cast<uint32_t>(named.size()));
  for (Element* i : named) {
    // Each item writes into its own archive, so its byte length can be written first and a loader
    // can skip records.
    ov::Archive body;
    i->SaveState(&body);
    // An item's failure is passed on to the outer archive through Refuse.
    if (!body.ok()) archive->Refuse(body.error());
    archive->WriteString(i->title().View());
    archive->WriteU32(static_cast<uint32_t>(body.Bytes().size()));
    archive->WriteBytes(body.Bytes().data(), body.Bytes().size());
  }
}

void DropDownMenu::LoadState(ov::Archive* archive) {
  int32_t current = -1;
  archive->ReadI32(&current);
  archive->ReadI32(&second_state_);
  // A saved index outside the current item list becomes -1.
  current_ = (current >= 0 && current < static_cast<int32_t>(items_.size())) ? current : -1;
  Menu::LoadState(archive);
  uint32_t count = 0;
  if (!archive->ReadU32(&count)) return;
  // The count comes from a file: the records end where it does.
  for (uint32_t n = 0; n < count; ++n) {
    ov::String title;
    uint32_t length = 0;
    // A length larger than what remains ends the load instead of reading past the data.
    if (!archive->ReadString(&title) || !archive->ReadU32(&length) || length > archive->Remaining()) return;
    std::vector<uint8_t> body(length);
    // The body is read in full even when no item matches, which keeps the next record aligned.
    // With duplicate titles, only the first matching item receives the state.
    if (!archive->ReadBytes(body.data(), length)) return;
    for (const auto& i : items_) {
      if (i->title() != title) continue;
      ov::Archive reader(std::move(body));
      i->LoadState(&reader);
      break;
    }
  }
}

}  // namespace ui
