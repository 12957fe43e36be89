// ScreenManager: menus, focus and the history; popups, the splash, help
// hints and the menu state that options drive.
#include "shell/screen_manager.h"

#include <algorithm>

namespace shell {
namespace {

using ui::Element;
using ui::Menu;

}  // namespace

// The history is a stack whose front is the latest entry; each entry keeps the menu and the index
// of its focused child, which is -1 when nothing held the focus.
void ScreenManager::PushHistory() { history_.push_front({current_, focus_position_}); }

// On an empty history this returns false and leaves *entry untouched, so callers check the result
// or test history_ first.
bool ScreenManager::PopHistory(HistoryEntry* entry) {
  if (history_.empty()) return false;
  *entry = history_.front();
  history_.pop_front();
  return true;
}

bool ScreenManager::IsMenuInHistory(Menu* menu) const {
  // The current menu counts as part of the history, so a caller can learn whether a menu is
  // already on the path back.
  if (menu == current_) return true;
  return std::any_of(history_.begin(), history_.end(), [menu](const HistoryEntry& e) { return e.menu == menu; });
}

void ScreenManager::DisableDisabledItems() {
  if (current_) current_->EnableAction(false, ui::kActionDisabled, 1);
}

// The old focus hears FocusLost before anything changes. The leave and show actions, the window
// updates and the sequences run only when the menu really changes; asking again for the current
// menu just moves the focus.
void ScreenManager::ShowMenu(Menu* menu, int focus, bool no_history, bool overlay) {
  if (focused_) focused_->OnAction(ui::kActionFocusLost, ov::String(), 0);
  const bool changed = menu && menu != current_;
  if (changed) {
    if (!overlay) {
      DoAction(ui::kActionLeavingMenu, ov::String(), 1);
      // OpenPopup on a popup that is visible and focused closes it, popping its history entry, so
      // a popup open in the menu left behind does not stay open.
      if (!IsOverlay(menu) && IsPopupType(focused_) && focused_->IsVisible()) OpenPopup(focused_);
    }
    // GoBack and closing popups pass no_history, so going back never pushes the menu it leaves.
    if (!no_history && current_) PushHistory();
    current_ = menu;
    // An open item group belongs to the menu left behind: it closes, as a
    // touch outside it would, so that it takes no touch on this one.
    if (Element* group = open_item_group_) {
      group->OnAction(ui::kActionItemGroupClose, ov::String(), 0);
      group->SetVisible(false);
    }
    capture_ = nullptr;
    open_item_group_ = nullptr;
  }
  // The root container ends any path back: showing it empties the history.
  if (menu && menu == container_.get()) history_.clear();
  focus_position_ = -1;
  focused_ = nullptr;
  // A focus outside the children's range, such as -1 or children().size(), leaves no element
  // focused.
  if (current_ && focus >= 0 && focus < static_cast<int>(current_->children().size())) {
    focus_position_ = focus;
    focused_ = current_->children()[focus].get();
  }
  if (changed) {
    DoAction(ui::kActionMenuShown, ov::String(), 1);
    if (window_ && !current_->window_title().IsEmpty()) window_->SetTitle(current_->window_title());
    if (window_) {
      // The menu's "showOk" decides the OK button and its style bit.
      const uint32_t style = window_->style();
      window_->SetStyle(current_->show_ok() ? style | wnd::kStyleOkButton : style & ~wnd::kStyleOkButton);
      window_->ShowOkButton(current_->show_ok());
    }
    DisableDisabledItems();
    inhibit_back_ = current_->inhibit_back();
    TriggerSequences(ui::kTriggerInit);
    StepSequences();
    RefreshMenuState();
  }
  if (focused_) focused_->OnAction(ui::kActionFocusGained, ov::String(), 0);
}

bool ScreenManager::JumpToMenu(const ov::String& name) {
  if (!container_) return false;
  Menu* target = container_->FindMenu(name);
  // The target is already shown, so this succeeds without showing it again or running its actions.
  if (target && target == current_) return true;
  if (!target) return false;
  bool overlay = false;
  // Leaving an overlay first goes back to the menu under it. If that menu is the target, the jump
  // is done. If the target is itself an overlay, ShowMenu skips the leave action.
  if (IsOverlay(current_) && current_ != container_.get()) {
    GoBack(false);
    overlay = IsOverlay(target);
    if (current_ == target) return true;
  }
  if (!IsOverlay(target) && IsPopupType(focused_) && focused_->IsVisible()) OpenPopup(focused_);
  ShowMenu(target, -1, false, overlay);
  InvalidateAll();
  return true;
}

bool ScreenManager::GoBack(bool force) {
  // Back closes an open item group, the focus going back where it was.
  if (focused_ && focused_->GetType() == ui::kTypeItemGroup && focused_->IsVisible()) {
    ClosePopup(focused_);
    return true;
  }
  // A focused drop-down menu or popup message box stops a plain back; only force passes it.
  if (!force && focused_ &&
      (focused_->GetType() == ui::kTypeDropDownMenu || focused_->GetType() == ui::kTypePopupMessageBox)) {
    return false;
  }
  if (history_.empty()) return false;
  DoAction(ui::kActionLeavingMenu, ov::String(), 1);
  HistoryEntry e;
  PopHistory(&e);
  // The focus index saved with the entry comes back with the menu.
  ShowMenu(e.menu, e.focus, true, false);
  InvalidateAll();
  return true;
}

// Item groups open and close here too, so that the arrows, Enter and Back
// reach them while they are open.
void ScreenManager::OpenPopup(Element* element) {
  if (!IsPopupType(element) || !current_) return;
  // A popup nested in another menu first brings that menu up, so the history entry pushed below
  // records it.
  Menu* parent = element->parent() && element->parent()->IsElement() ? static_cast<Menu*>(element->parent()) : nullptr;
  if (parent && parent != current_) ShowMenu(parent, -1, false, false);
  // Opening a popup that is already open and focused closes it instead, just as ClosePopup would.
  if (element->IsVisible() && focused_ == element) {
    if (history_.empty()) return;
    HistoryEntry e;
    PopHistory(&e);
    element->OnAction(ui::kActionPopupClosed, ov::String(), 0);
    ShowMenu(e.menu, e.focus, true, false);
    InvalidateAll();
    return;
  }
  if (focused_) focused_->OnAction(ui::kActionFocusLost, ov::String(), 0);
  // A popup opened over a focused message box pushes no entry, so closing that popup skips back
  // past the box.
  if (!(focused_ && focused_->GetType() == ui::kTypePopupMessageBox)) PushHistory();
  focused_ = element;
  focus_position_ = current_->IndexOf(element);
  element->OnAction(ui::kActionFocusGained, ov::String(), 0);
  element->OnAction(ui::kActionPopupOpened, ov::String(), 0);
  RefreshMenuState();
  InvalidateAll();
}

void ScreenManager::ClosePopup(Element* element) {
  if (!IsPopupType(element) || !current_) return;
  Menu* parent = element->parent() && element->parent()->IsElement() ? static_cast<Menu*>(element->parent()) : nullptr;
  if (parent && parent != current_) ShowMenu(parent, -1, false, false);
  // Only the focused popup closes, and only when there is an entry to return to.
  if (focused_ != element || history_.empty()) return;
  HistoryEntry e;
  PopHistory(&e);
  element->OnAction(ui::kActionPopupClosed, ov::String(), 0);
  ShowMenu(e.menu, e.focus, true, false);
  InvalidateAll();
}

void ScreenManager::ShowSubMenu(Element* element) {
  if (!element || element->GetType() != ui::kTypeMenu) return;
  ShowMenu(static_cast<Menu*>(element), -1, false, false);
  InvalidateAll();
}

// Unlike ShowMenu, this sends no FocusLost or FocusGained.
void ScreenManager::SetFocus(Element* element) {
  focused_ = element;
  focus_position_ = (current_ && element) ? current_->IndexOf(element) : -1;
}

void ScreenManager::ShowSplash(bool after_rotation) {
  ui::HelpOptions h;
  // The four help flags come from consecutive option slots starting at kOptionHelpShown.
  for (int i = 0; i < 4; ++i) h.shown[i] = options_.GetOption(ui::kOptionHelpShown + i);
  h.help_on = options_.GetOption(ui::kOptionHelpOn);
  h.context = this;
  h.save_later = [](void* self) { static_cast<ScreenManager*>(self)->options_.SaveOptionsLater(false); };
  help_.Attach(h);
  // Under whatever the first paint draws.
  if (!after_rotation) DrawSplash(texts_.start_splash);
  // The root is made current directly rather than through ShowMenu, and the history is left as it
  // is.
  current_ = container_.get();
  focused_ = nullptr;
  focus_position_ = -1;
  DoAction(ui::kActionInitialise, ov::String(), -1);
  if (window_) {
    window_->KillTimer(kTimerTick);
    window_->SetTimer(kTimerTick, 31);
    window_->SetTimer(kTimerOptions, 5000);
    window_->SetTimer(kTimerIdle, 1000);
  }
  RefreshMenuState();
  DisableDisabledItems();
  if (current_) current_->OnAction(ui::kActionMenuShown, ov::String(), 1);
  TriggerSequences(ui::kTriggerInit);
  StepSequences();
  // After a rotation the splash menu is skipped; the saved state brings back the menu that was
  // shown.
  if (!after_rotation) JumpToMenu(u"splash_screen");
  InvalidateAll();
}

void ScreenManager::ShowNextHelpTip() {
  if (focused_ && focused_->GetType() == ui::kTypePopupMessageBox) return;
  const ov::String name = help_.NextTip();
  if (name.IsEmpty() || !current_) return;
  if (Element* e = current_->FindDescendant(name, false)) {
    OpenPopup(e);
    pending_popup_ = name;
  }
}

void ScreenManager::RefreshMenuState() {
  if (!current_) return;
  // Exactly one of the nine actions is enabled: for v = 3, only kActionWizardSetting3. A value
  // above 8 enables none of them.
  const uint32_t v = *options_.GetOption(ui::kOptionWizardSetting);
  for (uint32_t i = 0; i <= 8; ++i) {
    current_->EnableAction(i == v, ui::kActionWizardSetting0 + static_cast<int32_t>(i), -1);
  }
  current_->CheckAction(*options_.GetOption(ui::kOptionHelpOn) != 0, ui::kActionHelpOn, -1);
  // Tip 12 is requested only when the focus is on the save menu's element bound to one of the five
  // codes.
  if (current_->title() == ov::String(u"save_menu") && focused_) {
    static const int32_t kCodes[] = {ui::kActionMixSave, ui::kActionRenderMms, ui::kActionRenderEmail,
                                     ui::kActionRenderDevice, ui::kActionRenderBlog};
    for (int32_t code : kCodes) {
      if (current_->FindByAction(code) == focused_) {
        help_.RequestTip(12);
        break;
      }
    }
  }
}

void ScreenManager::OnOptionChanged(bool is_string, int index) {
  // Only numeric options drive the menu state.
  if (is_string) return;
  if (index == ui::kOptionEffectType) UpdateEffectControls();
  if (index == ui::kOptionCutFlagStart || index == ui::kOptionCutFlagEnd) {
    DoAction(ui::kActionOptionCut, ov::String(), 1);
  }
}

void ScreenManager::UpdateEffectControls() {
  if (!current_) return;
  const uint32_t t = *options_.GetOption(ui::kOptionEffectType);
  bool speed = false, dir = false;
  // Types 100, 203, 205 and 208 enable speed only, 201 and 204 enable both speed and direction,
  // and any other type enables neither.
  if (t == 100 || t == 203 || t == 205 || t == 208) speed = true;
  else if (t == 201 || t == 204) speed = dir = true;
  current_->EnableIfAttribute(speed, u"EffectSpeed", -1);
  current_->EnableIfAttribute(dir, u"EffectDir", -1);
}

}  // namespace shell
