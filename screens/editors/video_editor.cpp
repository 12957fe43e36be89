/*
 * Implements an editor control that previews the first clip of one named channel selection on a
 * private preview engine. It shows that clip's title, length, play position and cut points through
 * UiHost option slots, and edits the clip's cut points, loop, crop, overlay and photo effect, and
 * the channel's effect. OnAction is the hub: host codes for menus, rotation and options arrive
 * there along with the editor's play, pause, seek, cut and effect codes, and most of them end in
 * UpdateControls. Open binds channel_ by name and starts a background decompression of the caches
 * the preview loads, and StartPreview then queues load, seek, image, effect and play commands on
 * the engine. OnTick advances the decompression, repaints the box when the engine's frame changes
 * and, while playing, refreshes the position and stops once the video channel ends.
 */
#include "screens/editors/video_editor.h"

#include <algorithm>

#include "engine/engine_command.h"
#include "engine/mix_engine.h"
#include "engine/picture565.h"
#include "media/media_info.h"
#include "platform/os/archive.h"
#include "platform/os/thread.h"
#include "screens/clip_commands.h"
#include "screens/editors/audio_editor.h"
#include "screens/editors/editor_options.h"
#include "screens/editors/file_title.h"
#include "screens/editors/preview_engine.h"
#include "screens/mixer/mixer.h"
#include "screens/project/channel_selection.h"
#include "screens/project/text_clip.h"
#include "ui/menu.h"
#include "ui/slider_control.h"
#include "ui/ui_host.h"
#include "ui/option_slots.h"

namespace screens {
namespace {

// Options the editor reads and writes (UiHost slots).

constexpr int kHelpTipVideoEditor = 6;
// Position and UpdateControls subtract kFirstVideoChannel from this, so the video mixer itself is
// asked about its channel 0.
constexpr uint32_t kVideoChannel = engine::kFirstVideoChannel;  // the preview's video: engine channel 16
// Carries the clip's sound, loaded straight from the source file, plus the master volume and the
// final volume command queued by StartPreview.
constexpr uint32_t kSoundChannel = 0;
// Compared without case against the argument of kActionOptionChanged; a match means the
// play-percentage slider moved, and Seeking runs.
constexpr char16_t kPlayPercentageKey[] = u"VideoTrackPlayPercentage";

// "m:ss" of `ms`.
ov::String MinutesSeconds(uint32_t ms) { return ov::String::Format(u"%d:%.2d", ms / 60000, (ms % 60000) / 1000); }

// duration · percent / 100 without overflow.
uint32_t PercentOf(uint32_t duration, uint32_t percent) {
  // Widening to 64 bits keeps the product from overflowing: 50,000,000 ms at 100 percent is
  // 5,000,000,000, past 32 bits. With percent at most 100 the result is never above duration.
  return static_cast<uint32_t>(uint64_t{duration} * percent / 100);
}

}  // namespace

// Marks the element as a video editor and takes the engine's key colour as transparent, the same
// colour StartPreview sends with the overlay image.
VideoEditor::VideoEditor() {
  type_ = ui::kTypeVideoEditor;
  transparent_colour_ = engine::kKeyColour;
}

VideoEditor::~VideoEditor() {
  // The worker first: it must not outlive what it reads, and the channels
  // may be gone already, so it hands them nothing.
  decompression_.Cancel(false);
  // engine_ is null if the editor was never shown and never played, since MakeEngine creates it
  // lazily.
  if (engine_) engine_->Stop();
}

// Maps a skin attribute to a field through two tables. Text attributes are stored as given,
// numeric ones go through ui::ParseCoordinate, the first match returns, and unknown names fall
// through to Control::LoadAttribute.
void VideoEditor::LoadAttribute(const ov::String& name, const ov::String& value) {
  struct Text {
    const char16_t* name;
    // A pointer to a string member, so one loop can assign any listed field through this->*field.
    ov::String VideoEditor::*field;
  };
  static const Text kTexts[] = {{u"startMarker", &VideoEditor::start_marker_name_},
                                {u"endMarker", &VideoEditor::end_marker_name_},
                                {u"loopingTick", &VideoEditor::looping_tick_name_},
                                {u"imageEffectMenu", &VideoEditor::image_effect_menu_},
                                {u"imageOverlayMenu", &VideoEditor::image_overlay_menu_},
                                {u"imageTextMenu", &VideoEditor::image_text_menu_}};
  for (const Text& t : kTexts) {
    if (ui::NameIs(name, t.name)) {
      this->*t.field = value;
      return;
    }
  }
  struct Number {
    const char16_t* name;
    int32_t VideoEditor::*field;
  };
  static const Number kNumbers[] = {{u"markerOffset", &VideoEditor::marker_offset_},
                                    {u"borderX", &VideoEditor::border_x_},
                                    {u"borderY", &VideoEditor::border_y_},
                                    {u"mixSizeX", &VideoEditor::mix_size_x_},
                                    {u"mixSizeY", &VideoEditor::mix_size_y_}};
  for (const Number& n : kNumbers) {
    if (ui::NameIs(name, n.name)) {
      // mix_size_x_ and mix_size_y_ are only read when the engine is made; a zero on either axis
      // is replaced by the box size at kActionInitialise.
      this->*n.field = ui::ParseCoordinate(value);
      return;
    }
  }
  Control::LoadAttribute(name, value);
}

// Every clip operation here uses clip 0, so this check is what guards them.
bool VideoEditor::HasClip() const { return channel_ && channel_->ClipCount() > 0; }

// The host while the editor's menu is current or in the history.
ui::UiHost* VideoEditor::HostIfShown() const {
  ui::UiHost* host = ui::Host();
  auto* menu = dynamic_cast<ui::Menu*>(parent_);
  // Null unless a host exists, the parent is a ui::Menu and the host lists that menu in its
  // history; the rotation handlers use it to skip editors whose menu isn't there.
  return host && menu && host->IsMenuInHistory(menu) ? host : nullptr;
}

// Clamped to duration_, so the percentage and cut maths never see a position past the end. Returns
// 0 without an engine or a video mixer.
uint32_t VideoEditor::Position() const {
  engine::VideoMixer* video = engine_ ? engine_->videoMixer() : nullptr;
  if (!video) return 0;
  return std::min(video->GetChannelPosition(kVideoChannel - engine::kFirstVideoChannel), duration_);
}

// All clip state is reset before binding, so a name that doesn't resolve to a ChannelSelection
// leaves an empty editor showing 0:00 and no cut.
void VideoEditor::Open(const ov::String& name) {
  ui::UiHost* host = ui::Host();
  channel_name_ = name;
  channel_ = nullptr;
  channel_index_ = -1;
  clip_file_ = clip_title_ = ov::String();
  duration_ = 0;
  // Remembered so that AcceptChannelEffect pushes a display time to all clips only when the user
  // changed the interval.
  interval_snapshot_ = GetNumeric(host, ui::kOptionImageInterval);
  ui::Element* found = host ? host->FindElementByName(host->RootMenu(), name, true) : nullptr;
  if (found && found->GetType() == ui::kTypeChannelSelection) {
    channel_ = dynamic_cast<ChannelSelection*>(found);
    if (channel_) {
      channel_->DeleteClipCaches(0);
      // -1 when no mixer was found at kActionInitialise or the channel isn't in it; effect edits
      // then bypass the mixer.
      channel_index_ = mixer_ ? mixer_->FindChannelIndex(channel_) : -1;
    }
  }
  if (HasClip()) {
    clip_file_ = channel_->GetClipFile(0);
    media::MediaInfo info;
    info.ReadMediaInfo(clip_file_, 0);
    // duration_ and the title come from this read; an empty title falls back to the file's title.
    duration_ = info.durationMs;
    clip_title_ = info.title.IsEmpty() ? FileTitle(clip_file_) : info.title;
    StartDecompression();
  }
  SetString(host, ui::kTextOptionVideoTrackTitle, clip_title_);
  SetString(host, ui::kTextOptionVideoTrackLen, MinutesSeconds(duration_));
  RefreshBoundTexts(host);
  int32_t start = 0, end = 0;
  if (HasClip()) channel_->GetClipCutPoints(0, &start, &end);
  // Negative stored cut points become 0, the same value kActionEditorCutClear writes.
  cut_.start = std::max(0, start);
  cut_.end = std::max(0, end);
  ShowCuts();
  FormatTime();
}

// Counts what the channel still lacks: the effect cache plus each clip's picture and audio caches.
// A background job starts only if that count is nonzero; otherwise any running job is cancelled.
void VideoEditor::StartDecompression() {
  ui::UiHost* host = ui::Host();
  if (!host || !HasClip()) return;
  int work = channel_->NeedsEffectCache() ? 1 : 0;
  for (int c = 0; c < channel_->ClipCount(); ++c) {
    work += channel_->ClipNeedsPictureCache(c, true) + channel_->ClipNeedsAudioCache(c);
  }
  if (work == 0) {
    decompression_.Cancel();
    return;
  }
  DecompressionJob job;
  job.channels = {channel_};
  // The caches are the live picture's size, as the mix plays the effect
  // cache this run also writes.
  engine::MixEngine* shared = host->GetMixEngine();
  job.video = shared ? shared->videoMixer() : nullptr;
  job.preview = true;
  // A channel index of -1 becomes base 0.
  job.index_base = std::max(0, channel_index_);
  decompression_.Start(host, std::move(job));
}

// Commands are dropped when no engine exists.
void VideoEditor::Post(const engine::EngineCommand& command) {
  if (engine_) engine_->PostAction(command);
}

// The preview engine is made when the editor is first shown or plays, not
// with the skin, so that it is made by the preview maker then in place.
void VideoEditor::MakeEngine() {
  if (engine_) return;
  // The mix size is passed only here, so it must be set, from the skin or at kActionInitialise,
  // before the first show or play.
  engine_ = MakePreviewEngine(ui::Host(), mix_size_x_, mix_size_y_, uint32_t(kFrameRate));
  // The display rect is the box inset by the border, the same place Draw copies the frame to.
  if (engine_) engine_->SetDisplayRect(x_ + border_x_, y_ + border_y_, BoxWidth(), BoxHeight());
}

// Not the mixer's sequence: the sound on its own stream, the decoded video, the overlay from its file, no pan and zoom.
bool VideoEditor::StartPreview(bool selection, uint32_t start_ms) {
  // Returns false without a clip or when no engine can be made; callers set playing_ only on true.
  const ChannelClip* clip = HasClip() ? channel_->clip(0) : nullptr;
  if (!clip) return false;
  MakeEngine();
  if (!engine_) return false;
  // The list of a preview is never replayed: each preview starts it afresh.
  engine_->ClearActions();
  engine_->Play();
  // The master volume is queued first; the final CMD_VOLUME on the same channel comes after the
  // play command.
  Post(engine::MakeCommand(engine::CMD_MASTER_VOLUME, kSoundChannel, preview_volume_ * 655));
  engine::EngineCommand sound = engine::MakeCommand(engine::CMD_LOAD, kSoundChannel);
  sound.path = clip->sourceFile;
  Post(sound);
  // A selection play carries the cut start and end in the load; a full play passes 0 for both.
  engine::EngineCommand video =
      engine::MakeCommand(engine::CMD_LOAD, kVideoChannel, 0, selection ? cut_.start : 0,
                          selection ? cut_.end : 0);
  // The video reads clip 0's video cache, which StartDecompression builds, while the sound above
  // reads the source file directly.
  video.path = channel_->GetClipCache2(0, kKindVideo);
  Post(video);
  // A nonzero start is queued as a seek after the load; Seeking uses this to start from the
  // slider.
  if (start_ms != 0) Post(engine::MakeCommand(engine::CMD_SEEK, kVideoChannel, int32_t(start_ms)));
  if (!clip->clipText.textString.IsEmpty()) {
    engine::EngineCommand text = engine::MakeCommand(engine::CMD_LOAD_IMAGE, kVideoChannel);
    // The text image is rendered from the clip's text settings, with the clip's text cache as the
    // second path.
    text.path = FormatTextClip(clip->clipText);
    text.altPath = clip->textCache;
    Post(text);
  }
  if (!clip->overlayFile.IsEmpty()) {
    engine::EngineCommand overlay =
        engine::MakeCommand(engine::CMD_LOAD_IMAGE, kVideoChannel, int32_t(engine::kKeyColour));
    overlay.path = overlay.altPath = clip->overlayFile;
    Post(overlay);
  }
  if (!clip->effectFile.IsEmpty()) {
    engine::EngineCommand effect = engine::MakeCommand(engine::CMD_FILE_EFFECT, kVideoChannel);
    effect.path = clip->effectFile;
    effect.altPath = clip->effectCache;
    Post(effect);
  }
  if (clip->photoEffect != 0) {
    // photoEffect 0 means none, so the filter index is one less: a photoEffect of 3 queues filter
    // 2.
    Post(engine::MakeCommand(engine::CMD_COLOUR_FILTER, kVideoChannel, clip->photoEffect - 1));
  }
  // A transition command is added only when PreviewTransition returns one for this channel.
  if (std::unique_ptr<engine::EngineCommand> effect = PreviewTransition(mixer_, channel_index_, kVideoChannel)) {
    Post(*effect);
  }
  Post(engine::MakeCommand(engine::CMD_PLAY, kVideoChannel, 0, 1, 0));
  Post(engine::MakeCommand(engine::CMD_VOLUME, kSoundChannel, 0xFFFF));
  return true;
}

void VideoEditor::StopPreview() {
  // Engine channels are stopped only while playing, but the play flags are cleared either way.
  if (playing_ && engine_) engine_->StopAllChannels();
  playing_ = paused_ = playing_selection_ = false;
}

// Starts a preview at the slider's position when stopped, or seeks the running one; 0 percent
// means the start. Example: 40 percent of a 90,000 ms clip gives 36,000 ms.
void VideoEditor::Seeking() {
  ui::UiHost* host = ui::Host();
  const uint32_t p = GetNumeric(host, ui::kOptionVideoTrackPlayPercentage);
  const uint32_t to = p ? PercentOf(duration_, p) : 0;
  if (!playing_) {
    if (!StartPreview(false, to)) return;
    playing_ = true;
    playing_selection_ = false;
    UpdateControls();
    // Focus moves to the Pause item for the new preview.
    FocusAction(ui::kActionEditorPause);
  } else {
    Post(engine::MakeCommand(engine::CMD_SEEK, kVideoChannel, int32_t(to)));
  }
}

void VideoEditor::Skip(int32_t delta) {
  if (!engine_ || !engine_->videoMixer()) return;
  const uint32_t q = Position();
  // A position of 0, which includes having no engine or mixer, skips nothing.
  if (q == 0) return;
  // Unsigned: a skip back past the start wraps above the length.
  const uint32_t to = q + static_cast<uint32_t>(delta);
  // A target of exactly 0 is allowed. Example: at 3,000 ms, a delta of -5,000 wraps to
  // 4,294,965,296, which is above the duration, so the skip is dropped. At 58,000 ms of 60,000, a
  // delta of +5,000 reaches 63,000 and is dropped too.
  if (to != 0 && to > duration_) return;
  // The preview is paused, the seek queued, then replay restarted, and the position text and
  // layout are refreshed at once.
  engine_->Pause();
  Post(engine::MakeCommand(engine::CMD_SEEK, kVideoChannel, int32_t(to)));
  engine_->StartReplay();
  FormatTime();
  UpdateLayout();
  Invalidate();
}

// With an engine, the position goes out as a percentage of duration capped at 100; without one,
// the percentage slot is left as it was and the text shows 0:00. Example: 45,000 of 90,000 ms
// gives 50 and "0:45".
void VideoEditor::FormatTime() {
  ui::UiHost* host = ui::Host();
  uint32_t pos = 0;
  if (engine_) {
    pos = Position();
    SetNumeric(host, ui::kOptionVideoTrackPlayPercentage,
               duration_ ? std::min<uint32_t>(100, uint32_t(uint64_t{pos} * 100 / duration_)) : 0);
  }
  SetString(host, ui::kTextOptionVideoTrackPos, MinutesSeconds(pos));
  RefreshBoundTexts(host);
}

// Whole percentages of duration go to the two flag slots. With no end after the start, the end
// flag shows 100. Example: a start of 15,000 and an end of 45,000 in a 60,000 ms clip give 25 and
// 75.
void VideoEditor::ShowCuts() {
  ui::UiHost* host = ui::Host();
  const uint32_t s = duration_ ? uint32_t(uint64_t(cut_.start) * 100 / duration_) : 0;
  const uint32_t e = duration_ && cut_.start < cut_.end ? uint32_t(uint64_t(cut_.end) * 100 / duration_) : 100;
  SetNumeric(host, ui::kOptionCutFlagStart, s);
  SetNumeric(host, ui::kOptionCutFlagEnd, e);
  RefreshBoundTexts(host);
  if (!host || !start_marker_ || !end_marker_) return;
  // The markers follow the slider that this type search returns; without one they stay where they
  // are.
  auto* slider = dynamic_cast<ui::SliderControl*>(host->FindElementByType(nullptr, ui::kTypeSliderControl, 1));
  if (!slider) return;
  auto place = [&](ui::Element* marker, uint32_t flag) {
    // The flag is capped at 100 before the knob's x is asked for, and marker_offset_ shifts the
    // marker from there. MoveX takes the distance from the marker's current x.
    const int32_t x = marker_offset_ + slider->SliderKnobPosition(int32_t(std::min<uint32_t>(flag, 100)));
    marker->MoveX(x - marker->x());
    marker->UpdateLayout();
  };
  place(start_marker_, s);
  place(end_marker_, e);
}

void VideoEditor::StoreCuts() {
  // The cut is written to clip 0 before the flags are redrawn, so the channel and the display
  // agree.
  if (HasClip()) channel_->SetClipCutPoints(0, cut_.start, cut_.end);
  ShowCuts();
}

// A cut slider moved: the start when its value changed, else the end; a
// cut end not after the cut start is cleared.
void VideoEditor::SliderCut() {
  ui::UiHost* host = ui::Host();
  // While a preview plays or is paused, slider moves leave the cut alone; ShowCuts then puts the
  // flags back at the stored cut.
  if (!playing_ && !paused_) {
    MoveCutToSliders(&cut_, duration_, GetNumeric(host, ui::kOptionCutFlagStart),
                     GetNumeric(host, ui::kOptionCutFlagEnd));
    if (HasClip()) channel_->SetClipCutPoints(0, cut_.start, cut_.end);
  }
  ShowCuts();
  if (host) host->InvalidateAll();
}

// Enables each menu action from playing_, paused_ and the cut; OnAction calls it after most codes,
// so play-state changes take effect in the menus there.
void VideoEditor::UpdateControls() {
  ui::UiHost* host = ui::Host();
  if (!host) return;
  const bool stopped = !playing_ && !paused_;
  engine::VideoMixer* video = engine_ ? engine_->videoMixer() : nullptr;
  // The skip items also need the video mixer to report the preview channel seekable.
  const bool can_seek = video && video->CanSeekChannel(kVideoChannel - engine::kFirstVideoChannel);
  host->EnableActionItems(!playing_ || paused_, nullptr, ui::kActionEditorPlay, 1);
  host->EnableActionItems(true, nullptr, ui::kActionEditorPlaySelection, 1);
  host->EnableActionItems(stopped, nullptr, ui::kActionEditorAddEffect, 1);
  host->EnableActionItems(stopped, nullptr, ui::kActionEditorAddOverlay, 1);
  host->EnableActionItems(stopped, nullptr, ui::kActionAddText, 1);
  host->EnableActionItems(!playing_ || paused_, nullptr, ui::kActionPlaylistDelete, 1);
  host->EnableActionItems(playing_, nullptr, ui::kActionEditorStop, 1);
  host->EnableActionItems(playing_ && !paused_, nullptr, ui::kActionEditorPause, 1);
  host->EnableActionItems(playing_ && !paused_ && can_seek, nullptr, ui::kActionEditorSkipForward, 1);
  host->EnableActionItems(playing_ && !paused_ && can_seek, nullptr, ui::kActionEditorSkipBack, 1);
  // Clear is offered when an end is set, or when a start is set and no selection is playing.
  host->EnableActionItems(cut_.end != 0 || (cut_.start != 0 && !playing_selection_), nullptr, ui::kActionEditorCutClear,
                          1);
  const bool loop = channel_ && channel_->loop_on() != 0;
  host->CheckActionItems(loop, nullptr, ui::kActionEditorToggleLoop, 1);
  if (looping_tick_) looping_tick_->SetVisible(loop);
  // The device is kept awake only while a preview plays.
  host->SetKeepAwake(playing_);
}

void VideoEditor::FocusAction(int32_t code) {
  ui::UiHost* host = ui::Host();
  if (!host) return;
  // Does nothing when no element carries the action.
  if (ui::Element* e = host->FindElementByAction(nullptr, code)) host->SetFocus(e);
}

// The effect and overlay files are kept in full; the sub-menus name them
// relative to the skin folder.
ov::String VideoEditor::WithoutSkinFolder(const ov::String& path) const {
  ui::UiHost* host = ui::Host();
  const ov::String folder = host ? host->SkinFolder() : ov::String();
  // The path is returned unchanged unless it starts with the skin folder, compared without case,
  // and is longer than it. Example: folder "Skin" and path "skin/fx/a.bin" give "fx/a.bin".
  if (folder.IsEmpty() || path.Length() <= folder.Length() || !path.Left(folder.Length()).EqualsNoCase(folder.View())) {
    return path;
  }
  ov::String rest = path.Mid(folder.Length());
  while (!rest.IsEmpty() && (rest[0] == u'/' || rest[0] == u'\\')) rest = rest.Mid(1);
  return rest;
}

namespace {

// `name` relative to the skin folder made whole; empty stays empty.
ov::String InSkinFolder(ui::UiHost* host, const ov::String& name) {
  // The inverse of WithoutSkinFolder, adding one slash when the folder has no trailing separator.
  // Example: "Skin" and "fx/a.bin" give "Skin/fx/a.bin".
  if (name.IsEmpty()) return name;
  ov::String folder = host ? host->SkinFolder() : ov::String();
  if (folder.IsEmpty()) return name;
  const char16_t last = folder[folder.Length() - 1];
  if (last != u'/' && last != u'\\') folder += u"/";
  return folder + name;
}

}  // namespace

// Fills the effect menu's slots from the mixer's stored effect for this channel; without a mixer
// they read 0 and an empty file. The interval slot gets clip 0's display time.
void VideoEditor::LoadEffectOptions() {
  ui::UiHost* host = ui::Host();
  int32_t type = 0, speed = 0, direction = 0;
  ov::String file;
  if (mixer_) mixer_->GetChannelEffect(channel_index_, &type, &speed, &direction, &file);
  SetNumeric(host, ui::kOptionEffectSpeed, uint32_t(speed));
  SetNumeric(host, ui::kOptionEffectDir, uint32_t(direction));
  SetNumeric(host, ui::kOptionEffectType, uint32_t(type));
  SetString(host, ui::kTextOptionEffectFilename, WithoutSkinFolder(file));
  SetNumeric(host, ui::kOptionImageInterval, uint32_t(HasClip() ? channel_->GetClipDisplayTime(0) : 0));
}

void VideoEditor::AcceptChannelEffect() {
  ui::UiHost* host = ui::Host();
  if (!HasClip()) return;
  const uint32_t type = GetNumeric(host, ui::kOptionEffectType);
  const ov::String file =
      type == engine::CMD_FILE_EFFECT ? InSkinFolder(host, GetString(host, ui::kTextOptionEffectFilename)) : ov::String();
  if (mixer_ && channel_index_ >= 0) {
    mixer_->SetChannelEffect(channel_index_, int32_t(type), int32_t(GetNumeric(host, ui::kOptionEffectSpeed)),
                             int32_t(GetNumeric(host, ui::kOptionEffectDir)), file);
    // The mixer is then sent the effect-on action offset by this channel's index.
    mixer_->OnAction(ui::kActionEffectOn0 + channel_index_, ov::String(), -1);
  }
  const uint32_t interval = GetNumeric(host, ui::kOptionImageInterval);
  // Display time goes to all clips only when the interval changed since Open or the last accept.
  if (interval != interval_snapshot_) {
    interval_snapshot_ = interval;
    channel_->SetDisplayTimeAll(int32_t(interval));
  }
  FormatTime();
}

void VideoEditor::LoadOverlayOptions() {
  ui::UiHost* host = ui::Host();
  const ChannelClip* clip = HasClip() ? channel_->clip(0) : nullptr;
  // Both "assign to all" options are reset each time the overlay menu opens, so by default only
  // clip 0 changes.
  SetNumeric(host, ui::kOptionAssignOverlayToAll, 0);
  SetNumeric(host, ui::kOptionPhotoEffect, clip ? uint32_t(clip->photoEffect) : 0);
  SetString(host, ui::kTextOptionOverlayEffect, clip ? WithoutSkinFolder(clip->overlayFile) : ov::String());
  SetNumeric(host, ui::kOptionAssignPhotoEffectToAll, 0);
}

// Clip 0 always receives the overlay and photo effect; other clips get them only when the matching
// option is exactly 1. An empty overlay field stays empty, so it clears the overlay file.
void VideoEditor::ApplyOverlayAndPhotoEffect() {
  ui::UiHost* host = ui::Host();
  if (!HasClip()) return;
  const ov::String overlay = InSkinFolder(host, GetString(host, ui::kTextOptionOverlayEffect));
  const bool overlay_all = GetNumeric(host, ui::kOptionAssignOverlayToAll) == 1;
  const bool effect_all = GetNumeric(host, ui::kOptionAssignPhotoEffectToAll) == 1;
  const int32_t effect = int32_t(GetNumeric(host, ui::kOptionPhotoEffect));
  for (int c = 0; c < channel_->ClipCount(); ++c) {
    if (overlay_all || c == 0) channel_->SetClipOverlayFile(c, overlay);
    if (effect_all || c == 0) channel_->SetClipPhotoEffect(c, effect);
  }
}

void VideoEditor::JumpToSubMenu(const ov::String& menu) {
  ui::UiHost* host = ui::Host();
  // An empty menu name from the skin does nothing.
  if (host && !menu.IsEmpty()) host->JumpToMenu(menu);
}

void VideoEditor::Draw(gfx::HDC dc, int state) {
  (void)state;
  // While a preview plays or is paused the box shows the engine's frame;
  // otherwise the editor draws nothing of its own.
  const int32_t w = BoxWidth(), h = BoxHeight();
  if (engine_ && (playing_ || paused_) && w > 0 && h > 0) {
    // A 565 bitmap the size of the box is made on each draw, filled by the engine and copied to
    // the box inset by the border.
    gfx::HBitmap frame = gfx::CreateBitmap565(w, h);
    if (frame) {
      const engine::Picture565 pic{frame->bits(), frame->width(), frame->height(), frame->stride()};
      engine_->DrawFrame(pic, 0, 0);
      auto mem = gfx::CreateCompatibleDC(dc);
      mem->SelectBitmap(frame);
      gfx::BitBlt(dc, x_ + border_x_, y_ + border_y_, w, h, mem.get(), 0, 0, gfx::kSrcCopy);
    }
  }
  ResetRect();
}

void VideoEditor::OnTick(gfx::Rect* area, uint32_t now) {
  ui::UiHost* host = ui::Host();
  // The decompression job is ticked on every tick, whether or not a preview plays.
  decompression_.Tick(host);
  if (engine_ && (playing_ || paused_) && engine_->FrameChanged() && host) host->InvalidateArea(box());
  // The first tick of a play checks at once, then once every kCheckPeriodMs; the unsigned
  // difference still holds when the clock wraps.
  if (playing_ && (!checked_ || now - last_check_ >= kCheckPeriodMs)) {
    checked_ = true;
    last_check_ = now;
    // Once the engine reports the video channel finished, the preview is stopped and the controls
    // are updated.
    if (engine_ && !engine_->IsChannelPlaying(kVideoChannel)) {
      StopPreview();
      UpdateControls();
    }
    FormatTime();
  }
  Control::OnTick(area, now);
}

bool VideoEditor::OnStylusUp(int32_t x, int32_t y) {
  (void)x;
  (void)y;
  // Stylus releases over the box are consumed and ignored.
  return true;
}

bool VideoEditor::OnStylusMove(int32_t x, int32_t y) {
  (void)x;
  (void)y;
  // Stylus moves over the box are consumed and ignored.
  return true;
}

// Each code is handled, then the menu items are refreshed unless the case cleared update, and the
// code is always passed on to Control::OnAction.
int VideoEditor::OnAction(int32_t code, const ov::String& argument, int32_t flag) {
  ui::UiHost* host = ui::Host();
  bool update = true;
  switch (code) {
    case ui::kActionMenuShown: {
      // Each time the menu shows, the text menu's editor forgets its clip, the cut is reloaded
      // from the channel, the play state is reset and the engine is made if absent.
      if (host) host->RequestHelpTip(kHelpTipVideoEditor);
      ui::Element* text_menu =
          host && !image_text_menu_.IsEmpty() ? host->FindElementByName(host->RootMenu(), image_text_menu_, true)
                                              : nullptr;
      if (ui::Element* editor = text_menu ? text_menu->FindByType(ui::kTypeTextEditor, true) : nullptr) {
        editor->OnAction(ui::kActionForgetTextClip, ov::String(), 0);
      }
      int32_t start = 0, end = 0;
      if (HasClip()) channel_->GetClipCutPoints(0, &start, &end);
      cut_.start = std::max(0, start);
      cut_.end = std::max(0, end);
      ShowCuts();
      playing_ = paused_ = playing_selection_ = false;
      MakeEngine();
      // Best effort: the preview's frames come to the UI thread.
      ov::SetCurrentThreadPriority(ov::kThreadPriorityAboveNormal);
      break;
    }
    case ui::kActionAfterRotation:
      // After a rotation the channel is reopened by name, which restarts the cache build; before
      // one, the channel's caches are dropped.
      if (!channel_name_.IsEmpty() && HostIfShown()) Open(channel_name_);
      break;
    case ui::kActionBeforeRotation:
      if (channel_ && HostIfShown()) channel_->DeleteClipCaches(0);
      break;
    case ui::kActionLeavingMenu:
      // A playing preview is stopped through the stop action before the flags are cleared.
      if (playing_) OnAction(ui::kActionEditorStop, ov::String(), 0);
      playing_ = paused_ = playing_selection_ = false;
      if (host) host->SetKeepAwake(false);
      ov::SetCurrentThreadPriority(ov::kThreadPriorityNormal);
      break;
    case ui::kActionInitialise: {
      // Resolves the mixer and the named marker elements; the markers are searched only under the
      // parent menu.
      update = false;
      auto* menu = dynamic_cast<ui::Menu*>(parent_);
      auto find = [&](const ov::String& name) -> ui::Element* {
        return menu && !name.IsEmpty() ? menu->FindDescendant(name, false) : nullptr;
      };
      mixer_ = host ? dynamic_cast<Mixer*>(host->FindElementByType(host->RootMenu(), ui::kTypeMixer, 1)) : nullptr;
      start_marker_ = find(start_marker_name_);
      end_marker_ = find(end_marker_name_);
      looping_tick_ = find(looping_tick_name_);
      if (mix_size_x_ == 0 || mix_size_y_ == 0) {
        mix_size_x_ = BoxWidth();
        mix_size_y_ = BoxHeight();
      }
      break;
    }
    case ui::kActionDeactivated:
      // Losing activation pauses a running preview rather than stopping it.
      if (playing_ && !paused_) OnAction(ui::kActionEditorPause, ov::String(), 0);
      break;
    case ui::kActionOptionChanged:
      if (argument.EqualsNoCase(kPlayPercentageKey)) Seeking();
      break;
    case ui::kActionSetChannel:
      Open(argument);
      break;
    case ui::kActionEditorPlay:
      // Resumes a paused preview, or starts a full play from stopped; while already running, only
      // the focus changes.
      if (playing_ && paused_) {
        if (engine_) engine_->StartReplay();
        paused_ = false;
      } else if (!playing_ && StartPreview(false, 0)) {
        playing_ = true;
        playing_selection_ = false;
      }
      FocusAction(ui::kActionEditorPause);
      break;
    case ui::kActionEditorPlaySelection:
      // A running preview is stopped first, so the selection starts with the cut in its load
      // command.
      if (playing_) OnAction(ui::kActionEditorStop, ov::String(), 0);
      if (StartPreview(true, 0)) {
        playing_ = true;
        playing_selection_ = true;
      }
      FocusAction(ui::kActionEditorPause);
      break;
    case ui::kActionEditorPause:
      // A second pause is ignored; focus moves to Play, which resumes.
      if (!paused_ && engine_) {
        engine_->Pause();
        paused_ = true;
      }
      FocusAction(ui::kActionEditorPlay);
      break;
    case ui::kActionEditorStop:
      if (playing_) StopPreview();
      FormatTime();
      break;
    case ui::kActionEditorSkipForward:
      Skip(kSkipMs);
      break;
    case ui::kActionEditorSkipBack:
      Skip(-kSkipMs);
      break;
    case ui::kActionEditorTick:
      FormatTime();
      break;
    case ui::kActionEditorToggleLoop:
      if (channel_) channel_->set_loop_on(channel_->loop_on() ? 0 : 1);
      break;
    case ui::kActionEditorAddEffect:
      if (!HasClip()) break;
      LoadEffectOptions();
      JumpToSubMenu(image_effect_menu_);
      if (host) {
        // The image interval item is disabled in the effect menu.
        host->EnableAttributeItems(false, nullptr, u"ImageInterval", 1);
        RefreshBoundTexts(host);
        host->UpdateEffectControls();
      }
      break;
    case ui::kActionEditorAddOverlay:
      if (!HasClip()) break;
      LoadOverlayOptions();
      JumpToSubMenu(image_overlay_menu_);
      if (host) {
        RefreshBoundTexts(host);
        host->UpdateEffectControls();
      }
      break;
    case ui::kActionEditorAcceptChanges:
      ApplyOverlayAndPhotoEffect();
      break;
    case ui::kActionEditorAcceptEffect:
      AcceptChannelEffect();
      // After accepting, any caches the channel now lacks are built in the background.
      StartDecompression();
      break;
    case ui::kActionAddText:
      if (!HasClip()) break;
      JumpToSubMenu(image_text_menu_);
      if (host) host->DoAction(ui::kActionSelectFirstTextClip, channel_name_, 1);
      break;
    case ui::kActionEditorCutStart: {
      if (!HasClip()) break;
      // Uses the current play position, which is 0 without an engine.
      MoveCutStart(&cut_, int32_t(Position()));
      StoreCuts();
      if (host) host->InvalidateAll();
      break;
    }
    case ui::kActionEditorCutEnd: {
      if (!HasClip()) break;
      MoveCutEnd(&cut_, int32_t(Position()));
      StoreCuts();
      if (host) host->InvalidateAll();
      break;
    }
    case ui::kActionEditorCutClear:
      // Both at zero means no cut, so ShowCuts shows the flags at 0 and 100.
      cut_.start = cut_.end = 0;
      StoreCuts();
      break;
    case ui::kActionOptionCut:
      SliderCut();
      break;
    case ui::kActionEditorCropPhoto:
      if (HasClip()) {
        // Toggles clip 0's crop and checks the menu item to match.
        const int32_t on = channel_->GetClipCropOn(0) ? 0 : 1;
        channel_->SetClipCropOn(0, on);
        if (host) host->CheckActionItems(on != 0, nullptr, ui::kActionEditorCropPhoto, 1);
      }
      break;
    case ui::kActionCancelDecompress:
    case ui::kActionDecompressDone:
    case ui::kActionDecompressFailed:
    case ui::kActionDecompressFailureOk:
      // Decompression progress, completion and failure codes are handed to the job.
      decompression_.OnAction(host, code, argument);
      break;
    default:
      update = false;
      break;
  }
  if (update) UpdateControls();
  return Control::OnAction(code, argument, flag);
}

// The fields are written in a fixed order that LoadState reads back in the same order, both before
// the Control state; a new field must go in the same place in both.
void VideoEditor::SaveState(ov::Archive* archive) {
  archive->WriteString(clip_file_.View());
  archive->WriteU32(duration_);
  archive->WriteString(clip_title_.View());
  archive->WriteI32(playing_ ? 1 : 0);
  archive->WriteString(channel_name_.View());
  archive->WriteI32(frame_rate_);
  archive->WriteI32(paused_ ? 1 : 0);
  archive->WriteI32(preview_volume_);
  archive->WriteString(image_text_menu_.View());
  archive->WriteI32(playing_selection_ ? 1 : 0);
  archive->WriteU32(interval_snapshot_);
  Control::SaveState(archive);
}

void VideoEditor::LoadState(ov::Archive* archive) {
  int32_t playing = 0, paused = 0, selection = 0;
  archive->ReadString(&clip_file_);
  archive->ReadU32(&duration_);
  archive->ReadString(&clip_title_);
  archive->ReadI32(&playing);
  archive->ReadString(&channel_name_);
  archive->ReadI32(&frame_rate_);
  archive->ReadI32(&paused);
  archive->ReadI32(&preview_volume_);
  archive->ReadString(&image_text_menu_);
  archive->ReadI32(&selection);
  archive->ReadU32(&interval_snapshot_);
  // A stored volume outside 0 to kPreviewVolume is clamped into that range.
  preview_volume_ = std::clamp(preview_volume_, 0, kPreviewVolume);
  // The preview of the old screen is gone: the new one starts stopped, and
  // without a channel until code 9 opens it again.
  playing_ = paused_ = playing_selection_ = false;
  channel_ = nullptr;
  Control::LoadState(archive);
}

}  // namespace screens
