/*
 * Turns a mixer panel's actions and keys into actions sent to the owning Mixer, keyed by the
 * panel's channel number. On the initialise action the panel looks inside its parent menu for its
 * volume and tempo sliders, using names loaded from attributes, and for the Mixer by type; most
 * later methods do nothing without that mixer. Effect settings travel through the host's named
 * options: LoadEffectOptions fills them from the mixer before an effect menu opens, and
 * ApplyEffectOptions reads them back into the mixer on accept. After a handled action or key,
 * UpdateActions refreshes the check and enable state of the host's action items.
 */
#include "screens/mixer/mixer_selection.h"

#include "screens/mixer/mixer.h"
#include "screens/project/channel_selection.h"
#include "ui/menu.h"
#include "ui/slider_control.h"
#include "ui/ui_host.h"

namespace screens {
namespace {


// Number keys and their alternates: the panel they select.
int PanelOfKey(int32_t key) {
  // Keys 5 to 11 give panels 0 to 6 in order, so key 7 gives panel 2; -1 means the key selects no
  // panel.
  if (key >= 5 && key <= 11) return key - 5;
  switch (key) {
    // Two keys, 41 and 30, both select panel 0.
    case 41:
    case 30: return 0;
    case 31: return 1;
    case 37: return 2;
    case 19: return 3;
    case 32: return 4;
    case 34: return 5;
    case 39: return 6;
    default: return -1;
  }
}

// Reads the named host option and converts its text to an integer; an option that cannot be read
// yields 0. The numeric flag is filled but not consulted.
int32_t ReadNumber(ui::UiHost* host, const char16_t* key) {
  ov::String text;
  bool numeric = false;
  return host->ReadOption(key, &text, &numeric) ? text.ToInt() : 0;
}

}  // namespace

MixerSelection::MixerSelection() { type_ = ui::kTypeMixerSelection; }

// Any attribute name not matched here falls through to Control.
void MixerSelection::LoadAttribute(const ov::String& name, const ov::String& value) {
  if (ui::NameIs(name, u"channelNumber")) {
    channel_number_ = ui::ParseDecimal(value);
    return;
  }
  // Maps each text attribute to the member it fills through a pointer-to-member, so a new text
  // attribute needs only a new row.
  struct Text {
    const char16_t* name;
    ov::String MixerSelection::*field;
  };
  static const Text kTexts[] = {{u"audioEffectMenu", &MixerSelection::audio_effect_menu_},
                                {u"videoEffectMenu", &MixerSelection::video_effect_menu_},
                                {u"volumeControl", &MixerSelection::volume_control_},
                                {u"tempoControl", &MixerSelection::tempo_control_}};
  for (const Text& t : kTexts) {
    if (ui::NameIs(name, t.name)) {
      this->*t.field = value;
      return;
    }
  }
  Control::LoadAttribute(name, value);
}

// With no host the panel never counts as focused.
bool MixerSelection::HasFocus() const {
  ui::UiHost* host = ui::Host();
  return host && host->FocusedElement() == this;
}

void MixerSelection::SendToMixer(int32_t code) {
  // Actions reach the mixer with an empty argument and flag 0; without a mixer the code is
  // dropped.
  if (mixer_) mixer_->OnAction(code, ov::String(), 0);
}

void MixerSelection::ToggleEffect() {
  // Only clip channels have a cell whose effect state can be read, so the whole-mix panel (Entry()
  // of -1) and entries from kClipChannels up are rejected.
  if (channel_number_ <= 0 || !mixer_ || Entry() >= kClipChannels) return;
  const ChannelSelection* ch = mixer_->entry(Entry()).channel;
  // Effect codes are per-entry offsets from a base: channel 3 (entry 2) with its effect on sends
  // kActionEffectOff0 + 2. A missing cell counts as effect off, so the on action is sent.
  SendToMixer((ch && ch->effect_on() ? ui::kActionEffectOff0 : ui::kActionEffectOn0) + Entry());
}

void MixerSelection::UpdateActions() {
  ui::UiHost* host = ui::Host();
  if (!host) return;
  const bool focused = HasFocus();
  // Without a mixer or a valid entry there is no channel to describe, so the focused panel
  // unchecks and disables the effect toggle item.
  if (!mixer_ || channel_number_ < 1 || Entry() >= kMaxEntries) {
    if (focused) {
      host->CheckActionItems(false, nullptr, ui::kActionEffectToggle, 1);
      host->EnableActionItems(false, nullptr, ui::kActionEffectToggle, 1);
    }
    return;
  }
  // The panel is enabled only while its channel holds something, and this runs whether or not it
  // has focus.
  SetEnableBit(mixer_->GetChannelKind(Entry()) != kKindEmpty, 31);
  // The action items belong to the host, so only the focused panel sets them.
  if (!focused) return;
  const MixChannelEntry& e = mixer_->entry(Entry());
  const bool effect_on = e.channel && e.channel->effect_on();
  // An effect type of 0 counts as no effect and disables the toggle.
  const bool has_effect = e.channel && e.channel->channel_effect().type != 0;
  host->CheckActionItems(effect_on, nullptr, ui::kActionEffectToggle, 1);
  host->EnableActionItems(has_effect, nullptr, ui::kActionEffectToggle, 1);
  // Exactly one of the channel on and off items is enabled, matching the entry's active flag.
  host->EnableActionItems(e.active != 0, nullptr, ui::kActionSelChannelOff, 1);
  host->EnableActionItems(e.active == 0, nullptr, ui::kActionSelChannelOn, 1);
}

void MixerSelection::LoadEffectOptions() {
  ui::UiHost* host = ui::Host();
  // The four values go into host options under fixed names that ApplyEffectOptions reads back, so
  // the effect menu edits them in between.
  if (!host || !mixer_ || channel_number_ == 0) return;
  int32_t type = 0, speed = 0, direction = 0;
  ov::String file;
  mixer_->GetChannelEffect(Entry(), &type, &speed, &direction, &file);
  host->StoreOption(u"EffectType", ov::String::Format(u"%d", type));
  host->StoreOption(u"EffectSpeed", ov::String::Format(u"%d", speed));
  host->StoreOption(u"EffectDir", ov::String::Format(u"%d", direction));
  host->StoreOption(u"EffectFilename", file);
}

void MixerSelection::OpenEffectMenu() {
  ui::UiHost* host = ui::Host();
  if (!host || channel_number_ <= 0 || !mixer_) return;
  // Options are loaded before the jump so the menu opens showing the channel's current effect.
  LoadEffectOptions();
  const int32_t kind = mixer_->GetChannelKind(Entry());
  // Audio channels get the audio effect menu, image and video channels the video one; any other
  // kind jumps nowhere.
  if (kind == kKindAudio) host->JumpToMenu(audio_effect_menu_);
  else if (kind == kKindImage || kind == kKindVideo) host->JumpToMenu(video_effect_menu_);
  // The menu now shown offers speed and direction as the channel's effect
  // type takes them.
  host->UpdateEffectControls();
}

void MixerSelection::ApplyEffectOptions() {
  ui::UiHost* host = ui::Host();
  if (!host || !mixer_ || channel_number_ <= 0) return;
  ov::String file;
  bool numeric = false;
  host->ReadOption(u"EffectFilename", &file, &numeric);
  // A missing option becomes 0 through ReadNumber.
  mixer_->SetChannelEffect(Entry(), ReadNumber(host, u"EffectType"), ReadNumber(host, u"EffectSpeed"),
                           ReadNumber(host, u"EffectDir"), file);
}

// Returns 1 for actions handled here and passes the rest to Control. Cases that break end at
// UpdateActions, while cases that return early skip it.
int MixerSelection::OnAction(int32_t code, const ov::String& argument, int32_t flag) {
  ui::UiHost* host = ui::Host();
  const bool focused = HasFocus();
  const int n = Entry();
  bool handled = true;
  switch (code) {
    case ui::kActionMenuShown:
    case ui::kActionFocusGained:
    case ui::kActionFocusLost:
      if (host) {
        // Menu and focus changes disable the channel on and off items; if this panel still has a
        // valid channel and focus, the UpdateActions at the end re-enables the right one.
        host->EnableActionItems(false, nullptr, ui::kActionSelChannelOff, 1);
        host->EnableActionItems(false, nullptr, ui::kActionSelChannelOn, 1);
      }
      break;
    case ui::kActionInitialise: {
      // With a parent that is not a Menu, the sliders and mixer keep their previous values.
      auto* menu = dynamic_cast<ui::Menu*>(parent_);
      if (menu) {
        // An empty name leaves the slider null rather than searching.
        volume_slider_ = volume_control_.IsEmpty() ? nullptr : menu->FindDescendant(volume_control_, false);
        tempo_slider_ = tempo_control_.IsEmpty() ? nullptr : menu->FindDescendant(tempo_control_, false);
        mixer_ = dynamic_cast<Mixer*>(menu->FindByType(ui::kTypeMixer, false));
      }
      // The tempo slider is set to 50 on each initialise.
      if (tempo_slider_) tempo_slider_->OnAction(ui::kActionSliderSet, u"50", 0);
      return Control::OnAction(code, argument, flag);
    }
    case ui::kActionChannelStateChanged:
      // Only the focused panel handles a channel state change and refreshes the items; other
      // panels pass it to Control.
      handled = focused;
      break;
    case ui::kActionSelChannelOn:
    case ui::kActionSelChannelOff:
      if (!focused) return Control::OnAction(code, argument, flag);
      if (channel_number_ > 0 && n < kMaxEntries) {
        // Turning channel 2 on sends kActionChannelOn0 + 1 to the mixer.
        SendToMixer((code == ui::kActionSelChannelOn ? ui::kActionChannelOn0 : ui::kActionChannelOff0) + n);
      }
      break;
    case ui::kActionEffectToggle:
      if (!focused) return Control::OnAction(code, argument, flag);
      ToggleEffect();
      break;
    case ui::kActionAddEffect:
      if (!focused) return Control::OnAction(code, argument, flag);
      OpenEffectMenu();
      break;
    case ui::kActionAcceptEffectFor:
      // The argument carries a 1-based channel number, and only the panel with that number applies
      // it, so a broadcast of this action reaches just the right panel.
      if (argument.ToInt() != channel_number_ || channel_number_ <= 0) return Control::OnAction(code, argument, flag);
      ApplyEffectOptions();
      // The effect is switched on only for clip channels.
      if (n < kClipChannels) SendToMixer(ui::kActionEffectOn0 + n);
      break;
    case ui::kActionAcceptEffect:
      if (!focused || channel_number_ <= 0) return Control::OnAction(code, argument, flag);
      ApplyEffectOptions();
      if (n < kClipChannels) SendToMixer(ui::kActionEffectOn0 + n);
      break;
    case ui::kActionAllChannelsAcceptEffect:
      // Every clip channel of this panel's kind, whichever entries are used
      // (with channels 1 and 4 used, channel 4 takes the effect too).
      if (focused && mixer_ && host && channel_number_ > 0) {
        // Each matching channel i gets the accept action with argument i + 1, which the panel
        // numbered i + 1 answers in the case above; this case then returns through Control without
        // UpdateActions.
        const int32_t kind = mixer_->GetChannelKind(n);
        for (int i = 0; i < kClipChannels; ++i) {
          if (mixer_->GetChannelKind(i) == kind) {
            host->DoAction(ui::kActionAcceptEffectFor, ov::String::Format(u"%d", i + 1), 1);
          }
        }
      }
      return Control::OnAction(code, argument, flag);
    default:
      // Tempo and volume values arrive as per-entry codes, and only the code for this panel's
      // entry moves its slider: kActionVolumeValue0 + 2 reaches channel 3. The code passes on to
      // Control either way.
      if (code >= ui::kActionTempoValue0 && code < ui::kActionTempoValue0 + kClipChannels) {
        if (code - ui::kActionTempoValue0 == n && tempo_slider_) {
          tempo_slider_->OnAction(ui::kActionSliderSet, argument, 0);
        }
        return Control::OnAction(code, argument, flag);
      }
      if (code >= ui::kActionVolumeValue0 && code < ui::kActionVolumeValue0 + kMaxEntries) {
        if (code - ui::kActionVolumeValue0 == n && volume_slider_) {
          volume_slider_->OnAction(ui::kActionSliderSet, argument, 0);
        }
        return Control::OnAction(code, argument, flag);
      }
      return Control::OnAction(code, argument, flag);
  }
  if (!handled) return Control::OnAction(code, argument, flag);
  UpdateActions();
  return 1;
}

// Keys 0 to 3 step the volume slider while it is visible, otherwise the tempo slider. Returns
// false when no slider takes the key, so the caller can try other handling.
bool MixerSelection::StepSlider(int32_t key) {
  auto horizontal = [](ui::Element* s) {
    auto* slider = dynamic_cast<ui::SliderControl*>(s);
    // A slider counts as horizontal when its width is at least its height; an element that is not
    // a slider counts as vertical.
    return slider && slider->GetXSize() >= slider->GetYSize();
  };
  int32_t action = 0;
  ui::Element* target = nullptr;
  if (volume_slider_ && volume_slider_->IsVisible()) {
    target = volume_slider_;
    const bool h = horizontal(target);
    // On a horizontal volume slider key 0 steps up and key 1 down; on a vertical one key 2 steps
    // down and key 3 up.
    if (key == 0 && h) action = ui::kActionSliderStepUp;
    if (key == 1 && h) action = ui::kActionSliderStepDown;
    if (key == 2 && !h) action = ui::kActionSliderStepDown;
    if (key == 3 && !h) action = ui::kActionSliderStepUp;
  } else if (tempo_slider_ && tempo_slider_->IsVisible()) {
    target = tempo_slider_;
    const bool h = horizontal(target);
    // Key 1 steps a vertical tempo slider down; keys 2 and 3 step it whatever its shape.
    if (key == 1 && !h) action = ui::kActionSliderStepDown;
    if (key == 2) action = ui::kActionSliderStepDown;
    if (key == 3) action = ui::kActionSliderStepUp;
  }
  if (!action) return false;
  target->OnAction(action, ov::String(), 0);
  return true;
}

bool MixerSelection::FocusCell() {
  // The panel encloses its channel's cell, so no arrow would ever find the
  // cell beyond the panel's edge: Down leads there.
  ui::UiHost* host = ui::Host();
  // Only clip channels own a cell.
  if (!host || !mixer_ || channel_number_ < 1 || Entry() >= kClipChannels) return false;
  ChannelSelection* cell = mixer_->entry(Entry()).channel;
  if (!cell || !cell->CanTakeFocus()) return false;
  // Focus moves as if by key 3, and success is judged by where the focus actually lands.
  host->FocusByKey(cell, 3);
  return host->FocusedElement() == cell;
}

bool MixerSelection::OnDirectionKey(int32_t code) {
  // Panel keys are taken even when this panel is hidden or unfocused, so a panel can be picked by
  // its key; every other key needs a visible, focused panel.
  static constexpr int32_t kAlwaysTaken[] = {19, 30, 31, 32, 34, 37, 39, 41};
  bool always = code >= 5 && code <= 11;
  for (int32_t k : kAlwaysTaken) always |= code == k;
  if (!always && (!IsVisible() || !HasFocus())) return false;
  if (!IsEnabled()) return false;
  ui::UiHost* host = ui::Host();
  bool done = false;
  if (const int panel = PanelOfKey(code); panel >= 0) {
    // Every panel sees the key, but only the one whose channel number equals the key's panel
    // claims it, so key 7 is claimed by channel 2.
    if (panel != channel_number_) return false;
    if (host && !HasFocus()) host->SetFocus(this);
    done = true;
  } else if (code == 4) {
    if (channel_number_ > 0 && mixer_ && Entry() < kMaxEntries) {
      SendToMixer((mixer_->entry(Entry()).active ? ui::kActionChannelOff0 : ui::kActionChannelOn0) + Entry());
    } else if (mixer_) {
      SendToMixer(mixer_->muted() ? ui::kActionMuteOff : ui::kActionMuteOn);
    }
    done = true;
  } else if (code == 42) {
    ToggleEffect();
    // Counts as handled on any channel panel, even when ToggleEffect sent nothing.
    done = channel_number_ > 0;
  } else if (code >= 0 && code <= 3) {
    // Key 3 falls back to moving focus to the cell when no slider takes it.
    done = StepSlider(code) || (code == 3 && FocusCell());
  }
  if (!done) return false;
  UpdateActions();
  if (host) host->InvalidateAll();
  return true;
}

void MixerSelection::SaveState(ov::Archive* archive) {
  // The channel number is written before the base state and read back in the same order in
  // LoadState, so the two orders must stay matched.
  archive->WriteI32(channel_number_);
  Control::SaveState(archive);
}

void MixerSelection::LoadState(ov::Archive* archive) {
  archive->ReadI32(&channel_number_);
  Control::LoadState(archive);
}

}  // namespace screens
