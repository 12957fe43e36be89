// ScreenManager: the action dispatcher and the action queue.
#include "shell/screen_manager.h"

#include "shell/packages.h"
#include "ui/action_keywords.h"
#include "ui/screen_links.h"

namespace shell {
namespace {

using ui::Element;
using ui::Menu;

}  // namespace

// Returns 1 where it navigated or opened a popup, else 0; codes with no case go to the current
// menu.
int ScreenManager::DoAction(int32_t code, const ov::String& parameter, int32_t depth) {
  switch (code) {
    case ui::kActionPreviousMenu: {
      // Back, when the focused selection is a message box, opens that box instead of leaving the
      // menu.
      Element* sel = GetFocusedSelection();
      if (sel && sel->GetType() == ui::kTypePopupMessageBox) {
        OpenPopup(sel);
        return 1;
      }
      GoBack(false);
      return 1;
    }
    case ui::kActionJumpTo:
      JumpToMenu(parameter);
      // kActionOptionsChanged has no case here, so it reaches the menu just shown.
      DoAction(ui::kActionOptionsChanged, ov::String(), 1);
      return 1;
    case ui::kActionQuit:
      // A refused quit returns 0 without saving anything.
      if (!MayQuit()) return 0;
      options_.SaveOptionsLater(true);
      EndProcess(0);
    case ui::kActionMenuShown:
      idle_counter_ = 0;
      if (current_) current_->OnAction(code, parameter, depth);
      return 0;
    case ui::kActionSaveAndExit:
      // kActionSaveSettings has no case either: the current menu saves before it is left.
      DoAction(ui::kActionSaveSettings, ov::String(), 1);
      GoBack(false);
      return 0;
    case ui::kActionHelpDismiss:
      // Acts only while a help popup is pending, and closes the focused message box.
      if (!pending_popup_.IsEmpty()) {
        if (focused_ && focused_->GetType() == ui::kTypePopupMessageBox) ClosePopup(focused_);
        pending_popup_ = ov::String();
      }
      return 0;
    case ui::kActionHelpOn: {
      uint32_t* on = options_.GetOption(ui::kOptionHelpOn);
      *on = (*on == 0) ? 1 : 0;
      options_.SaveOptionsLater(false);
      return 0;
    }
    case ui::kActionHelpReset:
      help_.Reset();
      return 0;
    case ui::kActionHelpOnReset:
      DoAction(ui::kActionHelpReset, ov::String(), 1);
      // Since kActionHelpOn toggles, help that was on ends up off here.
      DoAction(ui::kActionHelpOn, ov::String(), 1);
      help_.RequestTip(2);
      return 0;
    case ui::kActionShowPopup: {
      if (!current_) return 0;
      // Only the current menu's direct children are searched. A named element that is no message
      // box gives 0; with no match the focused selection is opened, still returning 0.
      Element* e = current_->FindDescendant(parameter, false);
      if (e) {
        if (e->GetType() != ui::kTypePopupMessageBox) return 0;
        OpenPopup(e);
        return 1;
      }
      Element* sel = GetFocusedSelection();
      if (sel && sel->GetType() == ui::kTypePopupMessageBox) OpenPopup(sel);
      return 0;
    }
    case ui::kActionSetAttribute: {
      const int eq = parameter.Find(u'=');
      // "vol=5" gives key "vol" and value "5"; a parameter with no '=' or an empty key ("=5") is
      // dropped. Leading blanks are trimmed from the key only.
      if (eq <= 0) return 0;
      ov::String key = parameter.Left(eq);
      key.TrimLeft();
      const ov::String value = parameter.Mid(eq + 1);
      if (options_.SetOptionByName(key.View(), value)) DoAction(ui::kActionOptionsChanged, ov::String(), 1);
      // Runs even when the option name was unknown.
      RefreshMenuState();
      return 0;
    }
    case ui::kActionMixerAcceptWizard:
    case ui::kActionEditorAcceptChanges:
    case ui::kActionEditorAcceptEffect:
    case ui::kActionEditorAcceptKenBurns:
      // Going back first makes the menu returned to the one that receives the accept code.
      GoBack(false);
      if (current_) current_->OnAction(code, ov::String(), 1);
      return 0;
    case ui::kActionAcceptEffect:
    case ui::kActionAllChannelsAcceptEffect:
      GoBack(false);
      if (focused_) focused_->OnAction(code, ov::String(), 0);
      return 0;
    case ui::kActionMixClear:
    case ui::kActionMixChanged:
    case ui::kActionMixLoad:
    case ui::kActionMixSave:
    case ui::kActionRenderMms:
    case ui::kActionRenderEmail:
    case ui::kActionRenderBlog:
    case ui::kActionRenderDevice:
    case ui::kActionCancelRender:
    case ui::kActionRenderDone:
    // A failed render goes to the mixer as the finished one does: it
    // arrives while "save_menu" is current, which would keep it, and the
    // render would never end.
    case ui::kActionRenderFailed: {
      // The range relies on the codes' numeric order: saving and the renders stop playback first.
      if (code >= ui::kActionMixSave && code <= ui::kActionRenderDevice) DoAction(ui::kActionPlayStop, ov::String(), 1);
      // Searched from the whole tree, so the mixer is found whatever menu is current.
      Menu* root = container_ ? container_.get() : current_;
      if (root) {
        if (Element* mixer = root->FindByType(ui::kTypeMixer, true)) mixer->OnAction(code, parameter, 0);
      }
      DoAction(ui::kActionAfterMixerCode, ov::String(), 1);
      return 0;
    }
    default:
      if (current_) current_->OnAction(code, parameter, depth);
      return 0;
  }
}

bool ScreenManager::MayQuit() {
  Menu* root = container_ ? container_.get() : current_;
  Element* mixer = root ? root->FindByType(ui::kTypeMixer, true) : nullptr;
  ui::MixerLink* link = mixer ? mixer->AsMixer() : nullptr;
  // With no mixer, or a mixer without a link, quitting is allowed.
  return !link || link->MayQuit();
}

int ScreenManager::QueueAction(Element* target, int32_t code, const ov::String& parameter, int32_t depth) {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // The lock covers only the push; the posted action_message_ is the wake-up, and the call
    // always returns 1.
    queue_.push_back({target, code, parameter, depth});
  }
  wnd::Window::PostMessage(action_message_);
  return 1;
}

// Records are taken out under the lock and dispatched outside it, so that a
// worker queuing while it holds its own lock never waits on a dispatch that
// needs that lock. What the dispatched code queues meanwhile is drained in
// the same pass, in order.
int ScreenManager::ProcessQueuedActions() {
  std::deque<QueuedAction> batch;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // An empty queue returns 0, so the caller can tell that nothing ran.
    if (queue_.empty()) return 0;
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      if (queue_.empty()) break;
      // The swap takes the whole queue at once and leaves it empty for new records.
      batch.swap(queue_);
    }
    for (QueuedAction& a : batch) {
      if (a.target) a.target->OnAction(a.code, a.parameter, a.depth);
      else DoAction(a.code, a.parameter, a.depth);
    }
    batch.clear();
  }
  return 1;
}

int ScreenManager::SendAction(Element* element, int32_t code, const ov::String& parameter) {
  // A null element sends to the whole tree's root, with depth -1.
  Element* target = element ? element : container_.get();
  return target ? target->OnAction(code, parameter, -1) : 0;
}

}  // namespace shell
