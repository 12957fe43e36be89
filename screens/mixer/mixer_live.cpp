// The mixer's live mixing: its action codes, the commands each gesture
// builds for the live player, clips following one another, the credits, the
// effect menus and beat matching.
#include "engine/engine_command.h"
#include "engine/mix_calls.h"
#include "engine/mix_engine.h"
#include "platform/os/file.h"
#include "screens/clip_commands.h"
#include "screens/mixer/mixer.h"
#include "screens/project/channel_selection.h"
#include "ui/drop_down_menu.h"
#include "ui/item_group.h"
#include "ui/menu.h"
#include "ui/ui_host.h"

namespace screens {
namespace {

// Full volume becomes 100 * 655 = 65500, just under the top of the mixers' range.
constexpr int32_t kVolumeScale = 655;  // 0-100 to the mixers' 0-65535
// An effect type that MakeEffectCommand replaces with a slide, fade or sweep picked at random.
constexpr int32_t kRandomTransition = 205;
// A direction value that MakeEffectCommand replaces with a random direction from 1 to 4.
constexpr int32_t kRandomDirection = 5;
// The duration a random transition gets when its stored duration is zero.
constexpr int32_t kDefaultTransitionMs = 500;
// Video streams sit above the audio ones, so entry 3 plays sound on stream 3 and picture on stream
// 19, and each can be addressed alone.
constexpr int kVideoStreamBase = 16;

// The audio stream number is the entry index itself.
uint32_t AudioStream(int i) { return static_cast<uint32_t>(i); }
uint32_t VideoStream(int i) { return static_cast<uint32_t>(i + kVideoStreamBase); }

// One row of the transition table: type, duration and direction.
struct Transition {
  // type is an engine command code, duration is in the same units as the 2000 and 500 below, and
  // direction is one of the codes in kDirections.
  int32_t type, duration, direction;
};

// The slide, fade and sweep codes; false for any other code.
bool TransitionOf(int32_t code, Transition* t) {
  // Traced: a slide code five past kActionSlideSlowRight gives index 5 % 4 = 1, so direction 2.
  static constexpr int32_t kDirections[4] = {4, 2, 1, 3};  // right, left, up, down
  // Codes below the fast group take 2000 and the rest take 500; the sweep group below follows the
  // same pattern.
  if (code >= ui::kActionSlideSlowRight && code <= ui::kActionSlideFastDown) {
    *t = {engine::CMD_SLIDE, code < ui::kActionSlideFastRight ? 2000 : 500,
          kDirections[(code - ui::kActionSlideSlowRight) % 4]};
    return true;
  }
  // Fades always carry direction 4.
  if (code == ui::kActionFadeSlow || code == ui::kActionFadeFast) {
    *t = {engine::CMD_FADE, code == ui::kActionFadeSlow ? 2000 : 500, 4};
    return true;
  }
  if (code >= ui::kActionSweepSlowRight && code <= ui::kActionSweepFastDown) {
    *t = {engine::CMD_SWEEP, code < ui::kActionSweepFastRight ? 2000 : 500,
          kDirections[(code - ui::kActionSweepSlowRight) % 4]};
    return true;
  }
  // *t is left as it was, so callers that start from a zero-initialized Transition keep zeros.
  return false;
}

}  // namespace

// The override, while set, takes every command the builders below post; otherwise they go to the
// engine, and with neither they are dropped.
engine::MixCalls* Mixer::live() const {
  if (live_override_) return live_override_;
  return engine_;
}

// A null command, such as the one MakeEffectCommand returns for an empty entry, is dropped, as is
// any command when there is no player.
void Mixer::Post(std::unique_ptr<engine::EngineCommand> command) {
  if (command && live()) live()->PostAction(std::move(command));
}

// Returns the posted command so the caller can still mark it afterwards, as QueueClip does with
// param5; returns null when there is no player.
engine::EngineCommand* Mixer::PostNew(uint32_t type, uint32_t stream, int32_t param1) {
  if (!live()) return nullptr;
  auto c = std::make_unique<engine::EngineCommand>(engine::MakeCommand(type, stream, param1));
  engine::EngineCommand* kept = c.get();
  live()->PostAction(std::move(c));
  return kept;
}

// ---- builders ----

void Mixer::SendChannelTempo(int i) {
  if (!mixing_ || i < 0 || i >= kMaxEntries) return;
  // For example, tempoLevel 0 gives 500 and tempoLevel 50 gives 1000.
  const int32_t rate = (table_[size_t(i)].tempoLevel + 50) * 10;
  PostNew(engine::CMD_SET_RATE, AudioStream(i), rate);
  // A video channel gets the same rate on its video stream, so picture and sound keep one speed.
  if (GetChannelKind(i) == kKindVideo) PostNew(engine::CMD_SET_RATE, VideoStream(i), rate);
}

void Mixer::SendChannelVolume(int i) {
  if (!mixing_ || i < 0 || i >= kMaxEntries) return;
  // Only the audio stream carries volume; for example, volume 40 is sent as 26200.
  PostNew(engine::CMD_VOLUME, AudioStream(i), table_[size_t(i)].volume * kVolumeScale);
}

void Mixer::SendMasterVolume() {
  if (!mixing_) return;
  // Muting sends 0 but keeps master_volume_, so unmuting restores the old level.
  PostNew(engine::CMD_MASTER_VOLUME, 0, muted_ ? 0 : master_volume_ * kVolumeScale);
}

void Mixer::PlayVideoStream(int i, int32_t value) {
  if (mixing_) PostNew(engine::CMD_PLAY, VideoStream(i), value);
}

void Mixer::PlayAudioStream(int i, int32_t value) {
  if (mixing_) PostNew(engine::CMD_PLAY, AudioStream(i), value);
}

void Mixer::HaltVideoStream(int i, bool stop) {
  // stop selects CMD_STOP; otherwise the stream is only paused with CMD_PAUSE.
  if (mixing_) PostNew(stop ? engine::CMD_STOP : engine::CMD_PAUSE, VideoStream(i));
}

void Mixer::HaltAudioStream(int i, bool stop) {
  if (mixing_) PostNew(stop ? engine::CMD_STOP : engine::CMD_PAUSE, AudioStream(i));
}

std::unique_ptr<engine::EngineCommand> Mixer::MakeEffectCommand(int i) {
  // Returns null for an index outside the table or an entry without a channel; Post ignores that
  // null.
  if (i < 0 || i >= kMaxEntries || !table_[size_t(i)].channel) return nullptr;
  // A copy of the stored effect, so the random choices below never change what the channel keeps,
  // and each call draws them anew.
  auto c = std::make_unique<engine::EngineCommand>(table_[size_t(i)].channel->channel_effect());
  // The stream follows the effect's type, not the channel's kind: sound effects go to the audio
  // stream and all others to the video one.
  const bool audio = engine::IsSoundEffect(c->type);
  c->channel = audio ? AudioStream(i) : VideoStream(i);
  // A random transition gets a random kind and a default duration, and its direction is forced to
  // the random marker so that the next step draws it.
  if (c->type == kRandomTransition) {
    static constexpr uint32_t kKinds[3] = {engine::CMD_SLIDE, engine::CMD_FADE, engine::CMD_SWEEP};
    c->type = kKinds[random_() % 3];
    if (c->param1 == 0) c->param1 = kDefaultTransitionMs;
    c->param2 = kRandomDirection;
  }
  // Draws a direction of 1 to 4 for any effect stored with the random marker, not just random
  // transitions.
  if (c->param2 == kRandomDirection) c->param2 = 1 + static_cast<int32_t>(random_() % 4);
  return c;
}

// The command is posted only while mixing, but the effect is always marked on, so later clips
// queued by QueueClip or QueueAudioClip carry it.
void Mixer::EffectOn(int i) {
  ChannelSelection* ch = i >= 0 && i < kMaxEntries ? table_[size_t(i)].channel : nullptr;
  if (!ch) return;
  if (mixing_) {
    Post(MakeEffectCommand(i));
    SendChannelTempo(i);
  }
  ch->set_effect_on(1);
}

void Mixer::EffectOff(int i) {
  ChannelSelection* ch = i >= 0 && i < kMaxEntries ? table_[size_t(i)].channel : nullptr;
  if (!ch) return;
  if (mixing_) {
    auto c = MakeEffectCommand(i);
    // The off command is the channel's own effect with flag set to 1.
    c->flag = 1;
    Post(std::move(c));
  }
  ch->set_effect_on(0);
}

// Stores the effect in the channel; it reaches the player at once only if it is already on while
// mixing, otherwise at the next EffectOn.
void Mixer::SetChannelEffect(int i, int32_t type, int32_t speed, int32_t direction, const ov::String& file) {
  ChannelSelection* ch = i >= 0 && i < kMaxEntries ? table_[size_t(i)].channel : nullptr;
  if (!ch) return;
  engine::EngineCommand& e = ch->channel_effect();
  e.type = static_cast<uint32_t>(type);
  // The stream here follows the channel's kind; MakeEffectCommand chooses it again from the effect
  // type when it posts.
  e.channel = ch->GetKind() == kKindAudio ? AudioStream(i) : VideoStream(i);
  e.param1 = speed;
  e.param2 = direction;
  e.path = file;
  ch->SetEffectFile(file);
  if (ch->effect_on() && mixing_) {
    Post(MakeEffectCommand(i));
    SendChannelTempo(i);
  }
}

void Mixer::GetChannelEffect(int i, int32_t* type, int32_t* speed, int32_t* direction, ov::String* file) const {
  const ChannelSelection* ch = i >= 0 && i < kMaxEntries ? table_[size_t(i)].channel : nullptr;
  // A default command, so a missing channel reports the default effect fields.
  const engine::EngineCommand none;
  const engine::EngineCommand& e = ch ? ch->channel_effect() : none;
  *type = static_cast<int32_t>(e.type);
  *speed = e.param1;
  *direction = e.param2;
  *file = e.path;
}

void Mixer::QueueAudioClip(int i, bool linked) {
  // Nothing is queued while not mixing, for a media type with bit 1 set, or without a player.
  if (!mixing_ || (settings_[kWizardMediaType] & 1) || i < 0 || i >= kMaxEntries || !live()) return;
  MixChannelEntry& e = table_[size_t(i)];
  ChannelSelection* ch = e.channel;
  // A stream that already has a clip loaded gets nothing more, so no clip is loaded twice.
  if (!ch || live()->IsChannelLoaded(AudioStream(i))) return;
  const int c = e.playIndex;
  auto open = std::make_unique<engine::EngineCommand>(engine::MakeCommand(engine::CMD_LOAD, AudioStream(i)));
  open->path = ch->GetClipFile(c);
  open->altPath = ch->GetClipCache(c, kKindAudio);
  // The clip's cut points go into param2 and param3.
  ch->GetClipCutPoints(c, &open->param2, &open->param3);
  // The per-mille speed that brings this clip to the common tempo; the
  // entry's own tempo word is the divisor, so a cleared word means none.
  const uint32_t tempo = live()->TempoWord(i);
  open->param4 = tempo != 0 ? static_cast<int32_t>(uint64_t(live()->AverageTempo()) * 1000u / tempo) : 0;
  // The load is posted only with a file or a cache path; the effect, loop, volume and tempo that
  // follow are posted either way.
  if (!open->path.IsEmpty() || !open->altPath.IsEmpty()) Post(std::move(open));
  if (ch->effect_on()) Post(MakeEffectCommand(i));
  // Audio queued together with its video takes no loop of its own; QueueClip sets the loop on the
  // video stream.
  if (!linked && ch->loop_on()) PostNew(engine::CMD_SET_LOOP, AudioStream(i));
  SendChannelVolume(i);
  SendChannelTempo(i);
}

void Mixer::QueueClip(int i, bool linked) {
  // Bit 2 of the media type blocks video clips, as bit 1 blocks audio ones in QueueAudioClip.
  if (!mixing_ || (settings_[kWizardMediaType] & 2) || i < 0 || i >= kMaxEntries || !live()) return;
  MixChannelEntry& e = table_[size_t(i)];
  ChannelSelection* ch = e.channel;
  if (!ch) return;
  const int c = e.playIndex;
  const uint32_t stream = VideoStream(i);
  // Steps a to h run only for a stream with nothing loaded; the effect, the hold and the tempo are
  // posted on every call.
  if (!live()->IsChannelLoaded(stream)) {
    // a: the clip itself.
    std::unique_ptr<engine::EngineCommand> open = MakeClipOpen(*ch, c, stream, linked ? i : -1);
    const bool has_source = open && !open->path.IsEmpty();
    engine::EngineCommand* marked = nullptr;
    if (open && (has_source || !open->altPath.IsEmpty())) {
      marked = open.get();
      Post(std::move(open));
    }
    // b: its text, over the clip or alone.
    if (TextClip* text = ch->GetClipText(c); text && !text->textString.IsEmpty()) {
      auto t = std::make_unique<engine::EngineCommand>(
          engine::MakeCommand(has_source ? engine::CMD_LOAD_IMAGE : engine::CMD_LOAD, stream, -1));
      t->path = t->altPath = FormatTextClip(*text);
      Post(std::move(t));
    }
    // c: loop.
    if (ch->loop_on()) marked = PostNew(engine::CMD_SET_LOOP, stream);
    // d: a clip that pans marks its loop (else its open) command; the
    // recorded record keeps the mark.
    uint32_t pan_start = 0, pan_end = 0;
    int32_t pan_speed = 0;
    ch->GetClipPanZoom(c, &pan_start, &pan_end, &pan_speed);
    // A pan is a start different from its end; with nothing posted there is no command to mark.
    if (pan_start != pan_end && marked) marked->param5 = 1;
    // e-h: overlay, effect file, pan and zoom, photo effect.
    PostClipLayers(*ch, c, stream,
                   [this](std::unique_ptr<engine::EngineCommand> command) { Post(std::move(command)); });
  }
  if (ch->effect_on()) Post(MakeEffectCommand(i));
  // For example, with three clips, indexes 0 and 1 post a hold and index 2 does not.
  if (e.playIndex + 1 < ch->ClipCount()) PostNew(engine::CMD_SET_HOLD, stream);
  SendChannelTempo(i);
}

// ---- channels on and off, clips following one another ----

void Mixer::SetActiveVisualChannel(int i) {
  const int32_t kind = GetChannelKind(i);
  // Only image and video channels matter; each other image or video entry is made inactive, and
  // entry i itself is left as it is.
  if (kind != kKindImage && kind != kKindVideo) return;
  for (int j = 0; j < kMaxEntries; ++j) {
    const int32_t k = GetChannelKind(j);
    if (j != i && (k == kKindImage || k == kKindVideo)) table_[size_t(j)].active = 0;
  }
}

void Mixer::ChannelOn(int i) {
  MixChannelEntry& e = table_[size_t(i)];
  ChannelSelection* ch = e.channel;
  // A play index that names no clip (clips were removed) starts over.
  if (ch && e.playIndex >= ch->ClipCount()) e.playIndex = 0;
  const int32_t kind = GetChannelKind(i);
  // During credits, only text entries from kStartCreditsEntry on are started; others are just
  // marked active, so ResendActiveChannels can start them afterwards.
  const bool credits = start_credits_playing_ || end_credits_playing_;
  if (!credits) {
    if (kind == kKindAudio) {
      QueueAudioClip(i, false);
      PlayAudioStream(i, 0);
    } else if (kind == kKindImage || kind == kKindVideo) {
      selected_visual_channel_ = i;
      const bool sound = kind == kKindVideo && ch->ClipHasAudio(e.playIndex);
      // Video with sound plays linked audio and video unless the media type is 2, which plays its
      // sound alone.
      if (sound && settings_[kWizardMediaType] != 2) {
        QueueAudioClip(i, true);
        QueueClip(i, true);
        PlayVideoStream(i, 1);
      } else if (sound) {
        QueueAudioClip(i, false);
        PlayAudioStream(i, 0);
      } else {
        QueueClip(i, false);
        PlayVideoStream(i, 1);
      }
    }
  }
  if (kind == kKindText && i >= kStartCreditsEntry) {
    QueueClip(i, false);
    PlayVideoStream(i, 1);
  }
  // SetActiveVisualChannel runs only while not mixing.
  if (!mixing_) SetActiveVisualChannel(i);
  e.active = 1;
}

void Mixer::ChannelOff(int i) {
  MixChannelEntry& e = table_[size_t(i)];
  // During either credits, clip channels cannot be switched off.
  if (i < kClipChannels && (start_credits_playing_ || end_credits_playing_)) return;
  const int32_t kind = GetChannelKind(i);
  if (kind == kKindImage && e.channel->ClipCount() > 1) {
    // An image channel with several clips steps to its next clip only while mixing; for example,
    // index 2 of 3 becomes 0.
    if (mixing_) e.playIndex = (e.playIndex + 1) % e.channel->ClipCount();
    e.active = 0;
    ShowClipName(i);
    HaltVideoStream(i, true);
  }
  if (kind == kKindAudio) HaltAudioStream(i, true);
  // Image and video streams are paused here, after the stop above for an image channel with
  // several clips.
  if (kind == kKindImage || kind == kKindVideo) HaltVideoStream(i, false);
  if (kind == kKindText && i >= kStartCreditsEntry) HaltVideoStream(i, false);
  e.active = 0;
}

bool Mixer::AdvanceChannel(int n) {
  if (n < 0 || n >= kMaxEntries) return false;
  MixChannelEntry& e = table_[size_t(n)];
  ChannelSelection* ch = e.channel;
  // Passing the last clip, or an inactive or empty entry, resets to index 0, stops the video
  // stream and returns true.
  ++e.playIndex;
  bool stopped = false;
  if (!e.active || !ch || e.playIndex >= ch->ClipCount()) {
    e.playIndex = 0;
    if (mixing_) PostNew(engine::CMD_STOP, VideoStream(n));
    stopped = true;
  } else {
    switch (ch->GetKind()) {
      case kKindAudio:
        QueueAudioClip(n, false);
        PlayAudioStream(n, 0);
        break;
      case kKindImage:
        // Images advance only on the selected visual channel; on any other channel the image entry
        // goes inactive and counts as stopped.
        if (n == selected_visual_channel_) {
          QueueClip(n, false);
          PlayVideoStream(n, 0);
        } else {
          e.active = 0;
          stopped = true;
        }
        break;
      case kKindVideo:
        if (ch->ClipHasAudio(e.playIndex)) {
          QueueAudioClip(n, true);
          QueueClip(n, true);
        } else {
          QueueClip(n, false);
        }
        PlayVideoStream(n, 0);
        break;
      default:
        break;
    }
  }
  ShowClipName(n);
  return stopped;
}

void Mixer::AdvanceChannelsOnTick() {
  // Nothing advances during the start credits.
  if (!mixing_ || start_credits_playing_ || !live()) return;
  bool advanced = false;
  // Entries without a channel have kind 0 and no stream.
  for (int i = 0; i < kMaxEntries; ++i) {
    MixChannelEntry& e = table_[size_t(i)];
    const int32_t kind = GetChannelKind(i);
    // -1 means no stream, since real stream numbers are unsigned.
    int64_t stream = -1;
    if (kind == kKindAudio) stream = AudioStream(i);
    if (kind == kKindImage || kind == kKindVideo) stream = VideoStream(i);
    if (stream < 0 || !e.active || live()->IsChannelPlaying(uint32_t(stream))) continue;
    const int count = e.channel->ClipCount();
    const bool loaded = live()->IsChannelLoaded(uint32_t(stream));
    // The next clip is on its way (action 227): look again later.
    if (e.playIndex + 1 < count && !loaded) continue;
    // The last image wraps to 0 and is stopped.
    if (kind == kKindImage && e.playIndex == count - 1) {
      e.playIndex = 0;
      HaltVideoStream(i, true);
    } else if (count >= 2 && loaded) {
      e.playIndex = (e.playIndex + 1) % count;
      HaltVideoStream(i, true);
    }
    // Any entry that reaches here ends inactive, whichever branch above ran.
    e.active = 0;
    ShowClipName(i);
    advanced = true;
  }
  // The host is told, and the controls updated, once per tick at most.
  if (!advanced) return;
  if (ui::UiHost* host = ui::Host()) host->DoAction(ui::kActionChannelStateChanged, ov::String(), 1);
  UpdateControls();
}

void Mixer::ResendActiveChannels() {
  for (int i = 0; i < kMaxEntries; ++i) {
    MixChannelEntry& e = table_[size_t(i)];
    if (!e.channel) continue;
    // Every channel restarts from its first clip; active ones are started again through the
    // channel-on action.
    e.playIndex = 0;
    if (e.active) OnAction(ui::kActionChannelOn0 + i, ov::String(), 0);
  }
}

bool Mixer::PlayStartCredits() {
  ChannelSelection* ch = table_[kStartCreditsEntry].channel;
  const ChannelClip* c = ch ? ch->clip(0) : nullptr;
  // Start credits play only when the first clip has text; false lets the caller resend the
  // channels instead.
  if (!c || c->clipText.textString.IsEmpty()) return false;
  OnAction(ui::kActionChannelOn0 + kStartCreditsEntry, ov::String(), 0);
  start_credits_playing_ = true;
  end_credits_playing_ = false;
  return true;
}

bool Mixer::PlayEndCredits() {
  if (!HasEndCreditsText()) return false;
  OnAction(ui::kActionChannelOn0 + kEndCreditsEntry, ov::String(), 0);
  start_credits_playing_ = false;
  end_credits_playing_ = true;
  return true;
}

// ---- effect menus ----

void Mixer::OpenEffectMenu(int i, bool video) {
  ui::UiHost* host = ui::Host();
  ui::Element* menu = video ? video_effect_menu_ : audio_effect_menu_;
  const int32_t code = (video ? ui::kActionShowVideoEffect0 : ui::kActionShowAudioEffect0) + i;
  ui::Element* at = host ? host->FindElementByAction(host->CurrentMenu(), code) : nullptr;
  auto* group = dynamic_cast<ui::ItemGroup*>(menu);
  // Both the effect item and an item group are needed to open the menu; otherwise the menu is only
  // made visible below.
  if (at && group) {
    // One group open at a time, each with its own step back.
    CloseEffectMenu();
    // The group and its items open beside the channel's effect item, the
    // video group shifted left by the skin's offset, inside the screen.
    if (video) menu->SetAuxValue(effect_offset_x_);
    group->ShowAtPoint(at->x(), at->y());
    // The group takes the focus, so that the arrows, Enter and Back reach
    // it; however it closes, the focus goes back to the channel's panel
    // (whatever held it before: the effect item, or nothing after a tap).
    ui::Element* held = host->FocusedElement();
    if (ui::Element* panel = PanelOf(table_[size_t(i)].channel); panel && panel != held) {
      if (held) held->OnAction(ui::kActionFocusLost, ov::String(), 0);
      host->SetFocus(panel);
    }
    menu->SetVisible(true);
    host->OpenPopup(menu);
    menu->OnAction(ui::kActionItemGroupOpen, ov::String(), 0);
    // The open group is kept for CloseEffectMenu, and the channel is kept for SetTransition and
    // the sound-effect actions.
    open_effect_menu_ = menu;
    selected_channel_ = i;
  }
  if (menu) menu->SetVisible(true);
}

void Mixer::CloseEffectMenu() {
  if (!open_effect_menu_) return;
  ui::Element* menu = open_effect_menu_;
  // Cleared before the group is told to close, so a second call during that action finds nothing
  // open.
  open_effect_menu_ = nullptr;
  menu->OnAction(ui::kActionItemGroupClose, ov::String(), 0);
  menu->SetVisible(false);
}

void Mixer::SetTransition(int32_t code) {
  // An unknown code leaves t at zero type, duration and direction.
  Transition t{};
  TransitionOf(code, &t);
  const int i = selected_channel_;
  ChannelSelection* ch = i >= 0 && i < kMaxEntries ? table_[size_t(i)].channel : nullptr;
  if (ch) {
    engine::EngineCommand& e = ch->channel_effect();
    e.type = static_cast<uint32_t>(t.type);
    // Transitions always go to the video stream.
    e.channel = VideoStream(i);
    e.param1 = t.duration;
    e.param2 = t.direction;
    // An effect already on is re-applied at once with its new settings.
    if (ch->effect_on() && mixing_) {
      Post(MakeEffectCommand(i));
      SendChannelTempo(i);
    }
    if (mixing_) {
      Post(MakeEffectCommand(i));
      SendChannelTempo(i);
    }
    ch->set_effect_on(1);
  }
  CloseEffectMenu();
}

// ---- the action table ----

bool Mixer::OnLiveAction(int32_t code, const ov::String& argument, bool* update) {
  ui::UiHost* host = ui::Host();
  // The argument as a number, used for volume, tempo levels and the next-clip entry.
  const int32_t value = argument.ToInt();
  Transition transition{};
  // On and off cover every entry; the effect, volume and tempo ranges cover clip channels only.
  if (code >= ui::kActionChannelOn0 && code < ui::kActionChannelOn0 + kMaxEntries) {
    ChannelOn(code - ui::kActionChannelOn0);
  } else if (code >= ui::kActionChannelOff0 && code < ui::kActionChannelOff0 + kMaxEntries) {
    ChannelOff(code - ui::kActionChannelOff0);
  } else if (code >= ui::kActionEffectOn0 && code < ui::kActionEffectOn0 + kClipChannels) {
    const int i = code - ui::kActionEffectOn0;
    // A channel whose effect is CMD_NOP is not switched on.
    if (table_[size_t(i)].channel && table_[size_t(i)].channel->channel_effect().type != engine::CMD_NOP) EffectOn(i);
  } else if (code >= ui::kActionEffectOff0 && code < ui::kActionEffectOff0 + kClipChannels) {
    EffectOff(code - ui::kActionEffectOff0);
  } else if (code >= ui::kActionVolume0 && code < ui::kActionVolume0 + kClipChannels) {
    table_[size_t(code - ui::kActionVolume0)].volume = value;
    SendChannelVolume(code - ui::kActionVolume0);
  } else if (code == ui::kActionMasterVolume) {
    master_volume_ = value;
    SendMasterVolume();
  } else if (code >= ui::kActionTempoLevel0 && code < ui::kActionTempoLevel0 + kClipChannels) {
    table_[size_t(code - ui::kActionTempoLevel0)].tempoLevel = value;
    SendChannelTempo(code - ui::kActionTempoLevel0);
  } else if (code >= ui::kActionTempo0 && code < ui::kActionTempo0 + kClipChannels) {
    const int n = code - ui::kActionTempo0;
    // Tempo mode enables the channel's tempo item and disables its volume item; speaker mode below
    // does the reverse.
    table_[size_t(n)].speakerMode = 0;
    if (host) {
      host->EnableActionItems(true, nullptr, ui::kActionTempoLevel0 + n, 1);
      host->EnableActionItems(false, nullptr, ui::kActionVolume0 + n, 1);
    }
  } else if (code >= ui::kActionSpeaker0 && code < ui::kActionSpeaker0 + kClipChannels) {
    const int n = code - ui::kActionSpeaker0;
    table_[size_t(n)].speakerMode = 1;
    if (host) {
      host->EnableActionItems(false, nullptr, ui::kActionTempoLevel0 + n, 1);
      host->EnableActionItems(true, nullptr, ui::kActionVolume0 + n, 1);
    }
  } else if (TransitionOf(code, &transition)) {
    SetTransition(code);
  } else if (IsSoundEffectAction(code)) {
    // The selected channel comes from the effect menu (or a rotation's
    // archive): one outside the table selects nothing.
    const bool valid = selected_channel_ >= 0 && selected_channel_ < kMaxEntries;
    if (ChannelSelection* ch = valid ? table_[size_t(selected_channel_)].channel : nullptr) {
      ch->SetAudioEffectFromAction(code);
      EffectOn(selected_channel_);
    }
    CloseEffectMenu();
  } else if (code >= ui::kActionShowVideoEffect0 && code < ui::kActionShowVideoEffect0 + kClipChannels) {
    OpenEffectMenu(code - ui::kActionShowVideoEffect0, true);
  } else if (code >= ui::kActionShowVideoEffectGrey0 && code < ui::kActionShowVideoEffectGrey0 + kClipChannels) {
    OpenEffectMenu(code - ui::kActionShowVideoEffectGrey0, true);
  } else if (code >= ui::kActionShowAudioEffect0 && code < ui::kActionShowAudioEffect0 + kClipChannels) {
    OpenEffectMenu(code - ui::kActionShowAudioEffect0, false);
  } else if (code >= ui::kActionShowAudioEffectGrey0 && code < ui::kActionShowAudioEffectGrey0 + kClipChannels) {
    OpenEffectMenu(code - ui::kActionShowAudioEffectGrey0, false);
  } else {
    switch (code) {
      case ui::kActionMuteOn:
      case ui::kActionMuteOff:
        muted_ = code == ui::kActionMuteOn;
        SendMasterVolume();
        break;
      case ui::kActionMixStart:
        // Clips without their caches cannot play: no start while decoding.
        if (decoding() || !live()) break;
        // A new take replaces the recorded list: one not saved goes only
        // after a yes.
        if (!ConfirmTakeLoss(u"Start", u"Start a new take")) break;
        // The master volume is sent before any channel starts, and the player starts only after
        // the credits or channels are queued.
        mixing_ = true;
        take_unsaved_ = true;
        live()->ClearActions();
        UpdateEndTime();
        start_credits_playing_ = end_credits_playing_ = false;
        table_[kStartCreditsEntry].active = table_[kEndCreditsEntry].active = 0;
        SendMasterVolume();
        if (!PlayStartCredits()) ResendActiveChannels();
        live()->Play();
        break;
      case ui::kActionStartCreditsFinish:
        // Finishing the start credits switches off their entry and resends the channels, unless
        // the end credits have taken over.
        if (start_credits_playing_ && !end_credits_playing_) {
          OnAction(ui::kActionChannelOff0 + kStartCreditsEntry, ov::String(), 0);
          start_credits_playing_ = false;
          ResendActiveChannels();
        }
        break;
      case ui::kActionEndCreditsStart:
        PlayEndCredits();
        break;
      case ui::kActionAddEffect:
        break;
      case engine::kActionNextClip:
        if (mixing_) {
          // true means the channel stopped, so the host hears of it; otherwise *update is set
          // false.
          if (AdvanceChannel(value)) {
            if (host) {
              host->DoAction(ui::kActionChannelStateChanged, ov::String(), 1);
              host->InvalidateAll();
            }
          } else {
            *update = false;
          }
        }
        break;
      case ui::kActionCancelDecompress:
      case ui::kActionDecompressDone:
      case ui::kActionDecompressFailed:
      case ui::kActionDecompressFailureOk:
        decompression_.OnAction(host, code, argument);
        break;
      default:
        // false for a code not handled here, so the caller can try it elsewhere.
        return false;
    }
  }
  return true;
}

// ---- beat matching ----

void Mixer::PrepareBeatMatching() {
  engine::MixCalls* player = live();
  if (!player) return;
  // Every word is cleared first, so that a channel that no longer takes part
  // plays at its own speed.
  for (int i = 0; i < kMaxEntries; ++i) player->SetTempoWord(i, 0);
  // For example, audio tempos of 100 and 140 give an average of 120.
  uint32_t sum = 0, k = 0;
  for (int i = 0; i < kMaxEntries; ++i) {
    ChannelSelection* ch = table_[size_t(i)].channel;
    if (!ch || ch->GetKind() != kKindAudio || !ch->beat_match()) continue;
    const int32_t t = ch->ReadTempo();
    // Channels reporting no positive tempo keep a cleared word and play at their own speed.
    if (t <= 0) continue;
    player->SetTempoWord(i, uint32_t(t));
    sum += uint32_t(t);
    ++k;
  }
  // With no channel taking part, the average is 0.
  player->SetBeatMatch(table_.data(), k > 0 ? sum / k : 0);
}

}  // namespace screens
