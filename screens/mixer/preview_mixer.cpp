/*
 * Specialises the Mixer screen into a preview player: it drives the mix engine's replay, shows its
 * play position and percentage through host options, and keeps the play and stop controls in step
 * with the engine. OnTick polls the engine at most about every 250 ms, publishing the position and
 * then refreshing the controls. OnAction starts, stops and pauses replay and swallows the actions
 * that would change, save or render the mix.
 */
#include "screens/mixer/preview_mixer.h"

#include <algorithm>

#include "engine/mix_engine.h"
#include "platform/os/thread.h"
#include "screens/project/channel_selection.h"
#include "ui/ui_host.h"
#include "ui/option_slots.h"

namespace screens {
namespace {

constexpr uint32_t kTickPeriodMs = 250;
constexpr int kHelpPreview = 11;

}  // namespace

PreviewMixer::PreviewMixer() { type_ = ui::kTypePreviewMixer; }

ov::String PreviewMixer::FormatPosition(uint32_t p) {
  // Minutes and seconds of a millisecond position, each at least two digits: 125000 ms gives
  // 02:05. Minutes do not wrap, so an hour shows as 60.
  return ov::String::Format(u"%.2d:%.2d", p / 60000, (p / 1000) % 60);
}

uint32_t PreviewMixer::Percentage(uint32_t p, uint32_t d) {
  // A zero duration gives 0 rather than dividing by zero; the product is taken in 64 bits so large
  // positions do not overflow, and the result is capped at 100, so 30000 of 120000 ms gives 25.
  return d == 0 ? 0 : static_cast<uint32_t>(std::min<uint64_t>(uint64_t(p) * 100 / d, 100));
}

void PreviewMixer::ShowPosition(uint32_t position_ms, uint32_t percent) {
  ui::UiHost* host = ui::Host();
  if (!host) return;
  if (uint32_t* option = host->NumericOption(ui::kOptionPreviewPlayPercentage)) *option = percent;
  if (ov::String* pos = host->StringOption(ui::kTextOptionPreviewPos)) *pos = FormatPosition(position_ms);
  // Broadcast so controls bound to the two options show the new values.
  host->DoAction(ui::kActionOptionsChanged, ov::String(), 1);
}

void PreviewMixer::UpdateControls() {
  ui::UiHost* host = ui::Host();
  engine::MixEngine* e = mix_engine();
  const bool rendering = e && e->IsRenderRunning();
  // r is true when play can start: there is no engine, or it is not replaying, or it is paused,
  // and in every case no render is running.
  const bool r = (!e || !e->IsReplaying() || e->IsPaused()) && !rendering;
  if (host) {
    if (ui::Element* stop = host->FindElementByName(nullptr, u"StopPreview", false)) {
      stop->SetVisible(!rendering);
      // Stop is hidden during a render and enabled only while a replay runs unpaused; Play is
      // enabled exactly when Stop's enable bit is off.
      stop->SetEnableBit(!r, 31);
    }
    if (ui::Element* play = host->FindElementByName(nullptr, u"Preview", false)) play->SetEnableBit(r, 31);
  }
  Mixer::UpdateControls();
}

void PreviewMixer::OnTick(gfx::Rect* area, uint32_t now) {
  (void)now;
  // Live video is drawn on every tick, outside the poll throttle.
  if (LiveVideoShown()) DrawLiveVideo();
  const uint32_t t = ov::GetTickCount();
  // The first tick always polls, and unsigned subtraction keeps the gap right when the tick count
  // wraps.
  if (!ticked_ || t - last_tick_ > kTickPeriodMs) {
    ticked_ = true;
    last_tick_ = t;
    ui::UiHost* host = ui::Host();
    engine::MixEngine* e = mix_engine();
    uint32_t* shown = host ? host->NumericOption(ui::kOptionPreviewPlayPercentage) : nullptr;
    if (e && e->IsReplaying()) {
      const uint32_t p = e->GetPlayPosition();
      // A position of 0 leaves the display unchanged.
      if (p != 0) ShowPosition(p, Percentage(p, e->GetMixDuration()));
    } else if (shown && *shown != 0) {
      ShowPosition(0, 0);
    }
    UpdateControls();
  }
  Control::OnTick(area, now);
}

int PreviewMixer::OnAction(int32_t code, const ov::String& argument, int32_t flag) {
  ui::UiHost* host = ui::Host();
  engine::MixEngine* e = mix_engine();
  switch (code) {
    case ui::kActionMenuShown:
      if (host) host->RequestHelpTip(kHelpPreview);
      return Mixer::OnAction(code, argument, flag);
    case ui::kActionLeavingMenu:
      // Stops through this same OnAction so the controls are updated as well.
      if (e && (e->IsReplaying() || e->IsPaused())) OnAction(ui::kActionPlayStop, ov::String(), 0);
      if (host) host->SetKeepAwake(false);
      return 1;
    case ui::kActionPlayback:
      ShowPosition(0, 0);
      // Replay does not start while decoding, but the display reset and control update still
      // happen.
      if (e && !decoding()) e->StartReplay();
      UpdateControls();
      // The key that pauses (or, without one, stops) is next to hand.
      if (host) {
        ui::Element* next = host->FindElementByAction(nullptr, ui::kActionPlayPause);
        if (!next) next = host->FindElementByAction(nullptr, ui::kActionPlayStop);
        if (next) host->SetFocus(next);
      }
      return 1;
    case ui::kActionPlayStop:
      if (e) e->StopReplay();
      UpdateControls();
      return 1;
    case ui::kActionPlayPause:
      if (e) e->Pause();
      return 1;
    // A preview saves, clears and renders nothing.
    case ui::kActionMixChanged:
    case ui::kActionMixLoad:
    case ui::kActionMixSave:
    case ui::kActionRenderMms:
    case ui::kActionRenderEmail:
    case ui::kActionRenderDevice:
      return 1;
    default:
      return Mixer::OnAction(code, argument, flag);
  }
}

}  // namespace screens
