// ScreenManager: timers 101 (options), 102 (idle count, keep-awake, help
// hints) and 104 (element ticks).
#include "shell/screen_manager.h"

#include "platform/os/thread.h"

namespace shell {
namespace {

using ui::Element;
using ui::Menu;

}  // namespace

// rate is ticks per second, so 25 gives a 40 ms tick. The tick timer is killed first so a new rate
// replaces the old period, and a rate of 0 leaves it off while the options timer (5 s) and idle
// timer (1 s) still run.
void ScreenManager::StartTimers(int rate) {
  if (!window_) return;
  window_->KillTimer(kTimerTick);
  if (rate != 0) window_->SetTimer(kTimerTick, static_cast<uint32_t>(1000 / rate));
  window_->SetTimer(kTimerOptions, 5000);
  window_->SetTimer(kTimerIdle, 1000);
}

void ScreenManager::StopTimers() {
  if (!window_) return;
  window_->KillTimer(kTimerTick);
  window_->KillTimer(kTimerOptions);
  window_->KillTimer(kTimerIdle);
}

// When tick_clock_ is set, its value is used instead of the OS tick count, so every tick in one
// pass shares that clock.
uint32_t ScreenManager::TickNow() const { return tick_clock_ ? tick_clock_() : ov::GetTickCount(); }

// Each visible child of the current menu gets the same timestamp and a rect to fill. Only a rect
// the child leaves non-empty is invalidated, so children with nothing to redraw cost no repaint.
void ScreenManager::TickElements() {
  if (!current_) return;
  const uint32_t now = TickNow();
  const auto& children = current_->children();
  for (size_t i = 0; i < children.size(); ++i) {
    Element* e = children[i].get();
    if (!e->IsVisible()) continue;
    gfx::Rect r;
    e->OnTick(&r, now);
    if (!r.IsEmpty()) InvalidateArea(r);
  }
}

void ScreenManager::OnTimer(uint32_t id) {
  switch (id) {
    case kTimerOptions:
      options_.SaveIfDue();
      RefreshMenuState();
      break;
    case kTimerIdle: {
      if (keep_awake_ && window_) window_->KeepAwake(true);
      // The first idle tick only arms the counter, so it counts from the second tick. With a
      // timeout of 5, GoBack runs once the counter reaches 6, since 5 < 6. A timeout of -1 never
      // expires.
      if (!idle_armed_) idle_armed_ = true;
      else ++idle_counter_;
      if (current_ && current_->timeout() != -1 && static_cast<uint32_t>(current_->timeout()) < idle_counter_) {
        GoBack(false);
      }
      // A message box that directly owns the focused item closes on the same counter, by its own
      // timeout.
      Element* sel = GetFocusedSelection();
      if (sel && sel->parent() && sel->parent()->IsElement()) {
        auto* owner = static_cast<Element*>(sel->parent());
        if (owner->GetType() == ui::kTypePopupMessageBox) {
          auto* box = static_cast<Menu*>(owner);
          if (box->timeout() != -1 && static_cast<uint32_t>(box->timeout()) < idle_counter_) ClosePopup(box);
        }
      }
      ShowNextHelpTip();
      break;
    }
    case kTimerTick:
      // Sequences step before elements tick, and both read the clock on their own.
      StepSequences();
      TickElements();
      break;
    default:
      break;
  }
}

void ScreenManager::TriggerSequences(int32_t code) {
  if (!current_) return;
  const uint32_t now = TickNow();
  // Every sequence of the current menu gets the same code and timestamp, whether or not it is
  // running.
  for (const auto& s : current_->sequences()) s->OnTrigger(code, now);
}

void ScreenManager::StepSequences() {
  if (!current_) return;
  const uint32_t now = TickNow();
  // Index loop: a step only moves and repaints items, but the menu may be
  // left by a handler it reaches.
  Menu* menu = current_;
  for (size_t i = 0; i < menu->sequences().size(); ++i) {
    ui::Sequence* s = menu->sequences()[i].get();
    // Only a running sequence whose step is due moves, and it acts on the menu's children.
    if (s->IsRunning() && s->IsDue(now)) s->Step(menu->children(), now);
  }
}

}  // namespace shell
