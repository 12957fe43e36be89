/*
 * Keeps one channel of the mix: its kind (audio, video, photos or text), its ordered clips with
 * their per-clip settings and cache file names, and the channel-wide loop, beat-match and
 * sound-effect settings. Clips change through AddClip, RemoveClip, MoveClip and the per-clip
 * setters. The mixer and the project loader drive these, and the screen code turns skin
 * attributes, keys, taps and actions into them. Any change that alters what a clip looks like
 * deletes the caches made from it, under the host's cache lock when a host exists. Refresh and
 * ShowClipCount then bring the skin's indicator elements in line with the kind and the clip count.
 * SaveState and LoadState carry the skin names and some settings across a rotation, and both must
 * keep the same field order.
 */
#include "screens/project/channel_selection.h"

#include <cmath>
#include <cstring>

#include "platform/os/file.h"
#include "engine/video_source_factory.h"
#include "media/decoder_source.h"
#include "platform/os/thread.h"
#include "screens/mixer/mixer.h"
#include "ui/menu.h"
#include "ui/ui_host.h"

namespace screens {
namespace {

// With 20 retries, DeleteFileRetry makes at most 21 delete attempts and sleeps 100 ms between
// them, about two seconds in all before it gives up.
constexpr int kDeleteRetries = 20;
constexpr uint32_t kDeleteRetryMs = 100;
// The side file of a music clip holds its tempo as a float at this offset.
constexpr int64_t kTempoOffset = 208;
// A tempo outside this range is no reading of a real piece of music.
constexpr float kMinTempo = 1.0f, kMaxTempo = 1000.0f;
// The time each photo shows once a channel holds more than one photo; a single photo has time 0
// and is treated as a still.
constexpr int32_t kPhotoSpacingMs = 4000;

// Help hints of the channel screens.
constexpr int32_t kHelpTipOnChannel = 3;
constexpr int32_t kHelpTipAssign = 4;

// Key codes that stand for the digits 0-9 as quick-assign keys, and their
// alternates (two for 0, one for 1-6).
constexpr int32_t kDigitKeyBase = 5;
// Indexed by the digit 0-6 from quickAssignKey; -1 marks an unused slot, which OnDirectionKey
// never matches.
constexpr int32_t kAlternates[7][2] = {{41, 30}, {31, -1}, {37, -1}, {19, -1}, {32, -1}, {34, -1}, {39, -1}};

ui::UiHost* HostOrNull() { return ui::Host(); }

void DeleteAndEmpty(ov::String* name) {
  DeleteFileRetry(*name);
  name->Empty();
}

// An empty name counts as missing, so a cache that was never made reads the same as one whose file
// has gone.
bool Missing(const ov::String& name) { return name.IsEmpty() || !ov::FileExists(name); }

// A photo's cache is one frame lasting the photo's display time, a still for
// a channel's only photo (GetClipDisplayTime), so a photo whose time to show
// changes loses its picture caches, to be made again.
void DropPictureCaches(ChannelClip& c) {
  ui::UiHost* host = HostOrNull();
  // Deletion happens between a lock and an unlock action, so whatever the host guards with the
  // cache lock does not run while the files go.
  if (host) host->DoAction(ui::kActionCacheLock, ov::String(), 1);
  for (ov::String* name : {&c.pictureCache, &c.pictureCache2}) {
    // A cache whose name is the source file itself stands for the source, not a copy, so it is
    // left on disk and its name is kept.
    if (!name->IsEmpty() && name->View() != c.sourceFile.View()) DeleteAndEmpty(name);
  }
  if (host) host->DoAction(ui::kActionCacheUnlock, ov::String(), 1);
}

// Whether the file's sound can be opened and delivers a format.
bool ProbeAudio(const ov::String& path) {
  std::unique_ptr<media::DecoderSource> source = media::OpenAudioSource(path);
  media::MediaFormat format;
  // A source that opens but gives no format counts as having no sound.
  return source && source->GetFormat(&format);
}

}  // namespace

bool DeleteFileRetry(const ov::String& path) {
  // While a rotation is in progress nothing is deleted, yet the call reports success, so callers
  // empty their cache names anyway.
  if (ui::UiHost* host = HostOrNull(); host && host->RotationInProgress()) return true;
  // A file that is already gone reports failure without any attempt or wait.
  if (ov::GetFileAttributes(path) == ov::kInvalidAttributes) return false;
  for (int attempt = 0; attempt <= kDeleteRetries; ++attempt) {
    if (ov::DeleteFile(path)) return true;
    if (attempt < kDeleteRetries) ov::Sleep(kDeleteRetryMs);
  }
  return false;
}

ChannelSelection::ChannelSelection() { type_ = ui::kTypeChannelSelection; }

// The screens are being torn down: the caches go without the lock actions,
// which would reach menus that no longer stand.
ChannelSelection::~ChannelSelection() { DeleteCaches(0); }

// Skin attributes are matched by name: the table fills the string fields through member pointers,
// and the remaining names are handled below or passed on to Control.
void ChannelSelection::LoadAttribute(const ov::String& name, const ov::String& value) {
  struct Text {
    const char16_t* name;
    ov::String ChannelSelection::*field;
  };
  static const Text kTexts[] = {
      {u"videoIcon", &ChannelSelection::video_icon_},         {u"imageCount", &ChannelSelection::image_count_},
      {u"assignedIcon", &ChannelSelection::assigned_icon_},   {u"clearIcon", &ChannelSelection::clear_icon_},
      {u"audioIcon", &ChannelSelection::audio_icon_},         {u"imageIcon", &ChannelSelection::image_icon_},
      {u"audioEditMenu", &ChannelSelection::audio_edit_menu_}, {u"videoEditMenu", &ChannelSelection::video_edit_menu_},
      {u"imageEditMenu", &ChannelSelection::image_edit_menu_}, {u"mixChannel", &ChannelSelection::mix_channel_},
  };
  for (const Text& t : kTexts) {
    if (ui::NameIs(name, t.name)) {
      this->*t.field = value;
      return;
    }
  }
  if (ui::NameIs(name, u"iconOffsetX")) {
    icon_offset_x_ = ui::ParseCoordinate(value);
  } else if (ui::NameIs(name, u"iconOffsetY")) {
    icon_offset_y_ = ui::ParseCoordinate(value);
  } else if (ui::NameIs(name, u"quickAssignKey")) {
    // A digit n becomes key code n + kDigitKeyBase, so "3" gives 8, with the alternates taken from
    // row 3 of kAlternates. Any other value is stored as a raw key code and leaves the alternates
    // as they were.
    const int32_t n = ui::ParseDecimal(value);
    if (n >= 0 && n <= 9) {
      quick_key_ = n + kDigitKeyBase;
      alt_key1_ = alt_key2_ = -1;
      if (n <= 6) {
        alt_key1_ = kAlternates[n][0];
        alt_key2_ = kAlternates[n][1];
      }
    } else {
      quick_key_ = n;
    }
  } else {
    Control::LoadAttribute(name, value);
  }
}

// The base draws at the offset position, and the position is then restored, so layout and hit
// tests keep the unshifted place.
void ChannelSelection::Draw(gfx::HDC dc, int state) {
  x_ += icon_offset_x_;
  y_ += icon_offset_y_;
  Control::Draw(dc, state);
  x_ -= icon_offset_x_;
  y_ -= icon_offset_y_;
}

// ---- clips ----

namespace {

// The sound effects the skin's effect menu offers: the action of each menu
// item and the command it puts on the channel.
struct SoundEffectItem {
  int32_t action;
  uint32_t type;
  int32_t param1, param2, param3, param4;
};

constexpr SoundEffectItem kSoundEffectItems[] = {
    {ui::kActionEchoShort, engine::CMD_ECHO, 500, 0, 0, 0},
    {ui::kActionEchoLong, engine::CMD_ECHO, 1000, 0, 0, 0},
    {ui::kActionChorus, engine::CMD_CHORUS, 5, 15, 0, 0},
    {ui::kActionReverb, engine::CMD_REVERB, 100, 4, 76, 35},
};

const SoundEffectItem* SoundEffectItemOf(int32_t code) {
  for (const SoundEffectItem& item : kSoundEffectItems) {
    if (item.action == code) return &item;
  }
  return nullptr;
}

}  // namespace

bool IsSoundEffectAction(int32_t code) { return SoundEffectItemOf(code) != nullptr; }

void ChannelSelection::SetAudioEffectFromAction(int32_t code) {
  engine::EngineCommand& e = channel_effect_;
  const SoundEffectItem* item = SoundEffectItemOf(code);
  // An action that is not in the table puts a no-op with all four parameters zero, so the channel
  // has no effect. For example, kActionChorus gives CMD_CHORUS with 5, 15, 0, 0.
  e.type = item ? item->type : uint32_t{engine::CMD_NOP};
  e.param1 = item ? item->param1 : 0;
  e.param2 = item ? item->param2 : 0;
  e.param3 = item ? item->param3 : 0;
  e.param4 = item ? item->param4 : 0;
}

void ChannelSelection::AddClip(int32_t kind, int32_t file_type, const ov::String& source, const ov::String& overlay,
                               const ov::String& effect_file, uint32_t pan_start, uint32_t pan_end,
                               int32_t pan_speed, int32_t display_time, int32_t photo_effect, int32_t cut_start,
                               int32_t cut_end, uint32_t crop_rect, int32_t crop_on, const TextClip* caption) {
  // Only photos stack. Any other kind, or a photo added to a channel holding another kind, first
  // empties the channel, so non-photo channels hold at most one clip.
  if (kind != kKindImage || (kind_ != kKindEmpty && kind_ != kKindImage)) Clear();
  // The mixer learns of the kind change before kind_ takes the new value.
  if (kind != kind_) NotifyMixer();
  auto c = std::make_unique<ChannelClip>();
  kind_ = kind;
  c->sourceFile = source;
  c->overlayFile = overlay;
  c->effectFile = effect_file;
  c->photoEffect = photo_effect;
  c->fileType = file_type;
  c->cutStart = cut_start;
  c->cutEnd = cut_end;
  c->panStart = pan_start;
  c->panEnd = pan_end;
  c->panSpeed = pan_speed;
  c->cropRect = crop_rect;
  c->cropOn = crop_on;
  if (caption) c->clipText = *caption;
  // A second or later photo inherits the spacing of the last one, and a last clip with time 0 gets
  // kPhotoSpacingMs first. For example, adding a photo to a single still turns the still's 0 into
  // 4000, and the new photo also gets 4000.
  if (!clips_.empty()) {
    ChannelClip& last = *clips_.back();
    if (last.displayTime == 0) last.displayTime = kPhotoSpacingMs;
    // Going from one clip to two turns the first photo from a still into a timed frame, so its
    // picture caches no longer match and are deleted.
    if (clips_.size() == 1) DropPictureCaches(last);  // a still no longer
    c->displayTime = last.displayTime;
  } else {
    // Only the first clip takes the display time the caller passed in; later photos inherit
    // theirs.
    c->displayTime = display_time;
  }
  clips_.push_back(std::move(c));
  ShowClipCount();
}

void ChannelSelection::AddEmptyTextClip() {
  AddClip(kKindText, 0, ov::String(), ov::String(), ov::String(), kWholePicture, kWholePicture, kDefaultPanSpeed, 0, 0,
          0, 0, 0, 0, nullptr);
}

void ChannelSelection::Clear() {
  // The caches are deleted before the clips are dropped, since the names are only reachable
  // through the clips.
  DeleteClipCaches(0);
  NotifyMixer();
  clips_.clear();
  // effect_on_ is not reset here, and only the first two effect parameters are zeroed.
  loop_on_ = spare_ = kind_ = channel_tempo_ = beat_match_ = 0;
  channel_effect_.type = engine::CMD_NOP;
  channel_effect_.param1 = channel_effect_.param2 = 0;
  channel_effect_.path.Empty();
  channel_effect_.altPath.Empty();
  ShowClipCount();
}

void ChannelSelection::TakeDocument(ChannelSelection* from) {
  // Clear deletes this channel's own caches first. The taken clips keep their cache names, so
  // their files move across with them.
  Clear();
  kind_ = from->kind_;
  clips_ = std::move(from->clips_);
  // The moved-from vector is emptied explicitly, because a moved-from vector has no guaranteed
  // contents, and `from` is left an empty channel.
  from->clips_.clear();
  from->kind_ = kKindEmpty;
  loop_on_ = from->loop_on_;
  beat_match_ = from->beat_match_;
  effect_on_ = from->effect_on_;
  channel_effect_ = from->channel_effect_;
  ShowClipCount();
  Refresh();
}

int ChannelSelection::RemoveClip(int i) {
  if (!Valid(i)) return 0;
  clips_.erase(clips_.begin() + i);
  // When a single clip is left it goes back to display time 0; for a photo channel that makes it a
  // still, whose earlier timed caches no longer fit.
  if (clips_.size() == 1) {
    clips_[0]->displayTime = 0;
    if (kind_ == kKindImage) DropPictureCaches(*clips_[0]);  // a still now
  }
  return 1;
}

int ChannelSelection::MoveClip(int from, int to) {
  // Both indices are checked against the size before the erase, so `to` may be the last index, and
  // the insert then puts the clip at the end.
  if (!Valid(from) || !Valid(to)) return 0;
  std::unique_ptr<ChannelClip> c = std::move(clips_[static_cast<size_t>(from)]);
  clips_.erase(clips_.begin() + from);
  // Before the clip that was at `to` when moving back, after it when moving on:
  // either way the clip ends up at index `to`.
  clips_.insert(clips_.begin() + to, std::move(c));
  return 1;
}

ov::String ChannelSelection::GetClipFile(int i) const { return Valid(i) ? At(i)->sourceFile : ov::String(); }
int32_t ChannelSelection::GetClipFileType(int i) const { return Valid(i) ? At(i)->fileType : 0; }
ov::String ChannelSelection::GetClipOverlayFile(int i) const { return Valid(i) ? At(i)->overlayFile : ov::String(); }

int ChannelSelection::SetClipOverlayFile(int i, const ov::String& name) {
  if (!Valid(i)) return 0;
  At(i)->overlayFile = name;
  return 1;
}

// The effect file belongs to the channel but is stored in the first clip, which is why SaveChannel
// writes this one name into every record.
ov::String ChannelSelection::GetEffectFile() const { return clips_.empty() ? ov::String() : clips_[0]->effectFile; }

ov::String ChannelSelection::GetClipTextDescriptor(int i) const {
  const ChannelClip* c = At(i);
  return c && !c->clipText.textString.IsEmpty() ? FormatTextClip(c->clipText) : ov::String();
}

void ChannelSelection::SetEffectFile(const ov::String& name) {
  if (clips_.empty()) return;
  clips_[0]->effectFile = name;
  // The effect cache was rendered from the old file, so it is deleted with its name.
  if (!clips_[0]->effectCache.IsEmpty()) DeleteAndEmpty(&clips_[0]->effectCache);
}

ov::String ChannelSelection::GetEffectCache() const { return clips_.empty() ? ov::String() : clips_[0]->effectCache; }

int ChannelSelection::SetEffectCache(const ov::String& name, int32_t kind) {
  if (clips_.empty() || (kind != kKindImage && kind != kKindVideo)) return 0;
  clips_[0]->effectCache = name;
  return 1;
}

ov::String ChannelSelection::GetClipCache(int i, int32_t kind) const {
  const ChannelClip* c = At(i);
  if (!c) return ov::String();
  if (kind == kKindAudio) return c->audioCache;
  // Photos and video share the picture cache slot; any other kind gets an empty name.
  if (kind == kKindImage || kind == kKindVideo) return c->pictureCache;
  if (kind == kKindText) return c->textCache;
  return ov::String();
}

// Only picture kinds have a second cache; other kinds fall back to their one cache, so
// GetClipCache2 and GetClipCache agree for them.
ov::String ChannelSelection::GetClipCache2(int i, int32_t kind) const {
  const ChannelClip* c = At(i);
  if (c && (kind == kKindImage || kind == kKindVideo)) return c->pictureCache2;
  return GetClipCache(i, kind);
}

int ChannelSelection::SetClipCache(int i, const ov::String& name, int32_t kind) {
  ChannelClip* c = At(i);
  if (!c) return 0;
  if (kind == kKindAudio) c->audioCache = name;
  else if (kind == kKindImage || kind == kKindVideo) c->pictureCache = name;
  else if (kind == kKindText) c->textCache = name;
  else return 0;
  return 1;
}

int ChannelSelection::SetClipCache2(int i, const ov::String& name, int32_t kind) {
  ChannelClip* c = At(i);
  if (!c) return 0;
  if (kind == kKindImage || kind == kKindVideo) {
    c->pictureCache2 = name;
    return 1;
  }
  return SetClipCache(i, name, kind);
}

ov::String ChannelSelection::GetClipOverlayCache(int i) const {
  return Valid(i) ? At(i)->overlayCache : ov::String();
}

int ChannelSelection::SetClipOverlayCache(int i, const ov::String& name, int32_t kind) {
  if (!Valid(i) || (kind != kKindImage && kind != kKindVideo)) return 0;
  At(i)->overlayCache = name;
  return 1;
}

int32_t ChannelSelection::GetClipPhotoEffect(int i) const { return Valid(i) ? At(i)->photoEffect : 0; }

int ChannelSelection::SetClipPhotoEffect(int i, int32_t value) {
  if (!Valid(i)) return 0;
  At(i)->photoEffect = value;
  return 1;
}

int ChannelSelection::GetClipPanZoom(int i, uint32_t* start, uint32_t* end, int32_t* speed) const {
  const ChannelClip* c = At(i);
  // An invalid index zeroes start and end but leaves *speed untouched.
  if (!c) {
    *start = *end = 0;
    return 0;
  }
  *start = c->panStart;
  *end = c->panEnd;
  *speed = c->panSpeed;
  return 1;
}

int ChannelSelection::SetClipPanZoom(int i, uint32_t start, uint32_t end, int32_t speed) {
  ChannelClip* c = At(i);
  if (!c) return 0;
  c->panStart = start;
  c->panEnd = end;
  c->panSpeed = speed;
  return 1;
}

uint32_t ChannelSelection::GetClipCropRect(int i) const {
  const ChannelClip* c = At(i);
  // While crop is off the stored rectangle is kept but not reported, so turning crop back on
  // restores it.
  return c && c->cropOn ? c->cropRect : kWholePicture;
}

int ChannelSelection::SetClipCropRect(int i, uint32_t rect) {
  ChannelClip* c = At(i);
  if (!c) return 0;
  // The rectangle is packed as bytes left, right, top, bottom from the high byte down, and
  // reversed edges are swapped. For example, 0x30102040 has left 0x30 and right 0x10, which swap,
  // giving 0x10302040.
  uint32_t left = rect >> 24, right = (rect >> 16) & 0xFF, top = (rect >> 8) & 0xFF, bottom = rect & 0xFF;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  c->cropRect = left << 24 | right << 16 | top << 8 | bottom;
  return 1;
}

int32_t ChannelSelection::GetClipCropOn(int i) const { return Valid(i) ? At(i)->cropOn : 0; }

int ChannelSelection::SetClipCropOn(int i, int32_t on) {
  ChannelClip* c = At(i);
  if (!c) return 0;
  c->cropOn = on;
  // Turning crop on resets pan and zoom to the whole picture at the default speed, so the two
  // framings never apply together.
  if (on) SetClipPanZoom(i, kWholePicture, kWholePicture, kDefaultPanSpeed);
  return 1;
}

int ChannelSelection::SetClipPictureSize(int i, int32_t width, int32_t height) {
  ChannelClip* c = At(i);
  if (!c) return 0;
  c->pictureWidth = width;
  c->pictureHeight = height;
  return 1;
}

int32_t ChannelSelection::GetClipDisplayTime(int i) const {
  // A lone photo is a still whatever its stored time, and reports 0.
  if (!Valid(i) || (kind_ == kKindImage && clips_.size() == 1)) return 0;
  return At(i)->displayTime;
}

void ChannelSelection::SetDisplayTimeAll(int32_t ms) {
  bool changed = false;
  for (auto& c : clips_) {
    changed |= c->displayTime != ms;
    c->displayTime = ms;
  }
  // Cached photo frames last the old time, so any change deletes every cache of every kind under
  // the lock.
  if (changed) DeleteClipCaches(0);
}

int ChannelSelection::GetClipCutPoints(int i, int32_t* start, int32_t* end) const {
  const ChannelClip* c = At(i);
  if (!c) return 0;
  *start = c->cutStart;
  *end = c->cutEnd;
  return 1;
}

int ChannelSelection::SetClipCutPoints(int i, int32_t start, int32_t end) {
  ChannelClip* c = At(i);
  if (!c) return 0;
  c->cutStart = start;
  c->cutEnd = end;
  return 1;
}

TextClip* ChannelSelection::GetClipText(int i) { return Valid(i) ? &At(i)->clipText : nullptr; }

bool ChannelSelection::ClipHasAudio(int i) {
  ChannelClip* c = At(i);
  if (!c || kind_ != kKindVideo) return false;
  // audioProbe is 0 for not yet asked, 1 for no sound and 2 for sound. Opening a decoder happens
  // once per clip; the result is kept even if the file changes later.
  if (c->audioProbe == 0) c->audioProbe = ProbeAudio(c->sourceFile) ? 2 : 1;
  return c->audioProbe == 2;
}

bool ChannelSelection::ClipNeedsAudioCache(int i) const {
  const ChannelClip* c = At(i);
  // An audio cache is only asked for when the clip is cut at a start point; a clip starting at 0
  // needs none.
  if (!c || (kind_ != kKindAudio && kind_ != kKindVideo) || c->cutStart == 0) return false;
  return Missing(c->audioCache);
}

bool ChannelSelection::ClipNeedsPictureCache(int i, bool second) const {
  const ChannelClip* c = At(i);
  if (!c || (kind_ != kKindImage && kind_ != kKindVideo)) return false;
  return Missing(second ? c->pictureCache2 : c->pictureCache);
}

bool ChannelSelection::ClipNeedsOverlayCache(int i) const {
  const ChannelClip* c = At(i);
  // Overlays apply to every kind except audio, and only when an overlay file is set.
  if (!c || kind_ == kKindAudio || c->overlayFile.IsEmpty()) return false;
  return Missing(c->overlayCache);
}

bool ChannelSelection::NeedsEffectCache() const {
  if ((kind_ != kKindImage && kind_ != kKindVideo) || clips_.empty()) return false;
  if (clips_[0]->effectFile.IsEmpty()) return false;
  return Missing(clips_[0]->effectCache);
}

void ChannelSelection::DeleteClipCaches(int mode) {
  ui::UiHost* host = HostOrNull();
  if (host) host->DoAction(ui::kActionCacheLock, ov::String(), 1);
  DeleteCaches(mode);
  if (host) host->DoAction(ui::kActionCacheUnlock, ov::String(), 1);
}

// Mode 0 deletes every cache; an audio, image, video or text kind deletes only that kind's caches.
// Effect and overlay caches go under every mode.
void ChannelSelection::DeleteCaches(int mode) {
  for (auto& c : clips_) {
    auto drop_unless_source = [&](ov::String* name) {
      if (!name->IsEmpty() && name->View() != c->sourceFile.View()) DeleteAndEmpty(name);
    };
    if (mode == 0 || mode == kKindAudio) drop_unless_source(&c->audioCache);
    // Photos and video share the picture caches.
    if (mode == 0 || mode == kKindImage || mode == kKindVideo) {
      drop_unless_source(&c->pictureCache);
      drop_unless_source(&c->pictureCache2);
    }
    if (!c->effectCache.IsEmpty()) DeleteAndEmpty(&c->effectCache);
    if (!c->overlayCache.IsEmpty()) DeleteAndEmpty(&c->overlayCache);
    if ((mode == 0 || mode == kKindText) && !c->textCache.IsEmpty()) DeleteAndEmpty(&c->textCache);
  }
}

// The side file sits beside the clip, with ".bin" in place of the extension. For example,
// "/music/song.mp3" gives "/music/song.bin". The dot search starts one past the name's first
// character, so a leading dot is not taken as the extension. A path ending in '/' has no name and
// gives an empty string.
ov::String TempoSideFilePath(const ov::String& clipPath) {
  const int name = clipPath.ReverseFind(u'/') + 1;
  if (name >= clipPath.Length()) return ov::String();
  const int dot = clipPath.Find(u'.', name + 1);
  return (dot < 0 ? clipPath : clipPath.Left(dot)) + u".bin";
}

int32_t ChannelSelection::ReadTempo() {
  if (clips_.empty()) return 0;
  const ov::String side = TempoSideFilePath(clips_[0]->sourceFile);
  if (side.IsEmpty()) return 0;
  ov::File f;
  // Failing to open or seek returns 0 but leaves channel_tempo_ as it was; only a short read or a
  // bad value stores 0.
  if (!f.Open(side, ov::kGenericRead, ov::kShareRead, ov::CreateMode::kOpenExisting)) return 0;
  uint8_t b[4] = {};
  uint32_t got = 0;
  if (!f.Seek(kTempoOffset, ov::SeekFrom::kBegin) || !f.Read(b, 4, &got)) return 0;
  // A file too short for the tempo gives 0. A value that is no tempo (NaN,
  // negative, huge) reads as 0 as well rather than as an undefined integer.
  if (got < 4) {
    channel_tempo_ = 0;
    return 0;
  }
  float tempo = 0;
  // The bytes are put together little-endian in an integer, then copied bit for bit into the
  // float, so the reading does not depend on the host's byte order.
  const uint32_t bits = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  static_assert(sizeof(float) == 4);
  std::memcpy(&tempo, &bits, 4);
  // An in-range tempo is truncated, so 120.7 is stored as 120.
  channel_tempo_ = (std::isfinite(tempo) && tempo >= kMinTempo && tempo <= kMaxTempo) ? static_cast<int32_t>(tempo) : 0;
  return channel_tempo_;
}

// ---- the screen ----

Mixer* ChannelSelection::FindMixer() const {
  ui::UiHost* host = HostOrNull();
  if (!host || !host->CurrentMenu()) return nullptr;
  // FindMixer searches the current menu and gives null when no menu is shown; AnyMixer searches
  // from the root menu, so it can find a mixer on a screen that is not shown.
  return dynamic_cast<Mixer*>(host->FindElementByType(nullptr, ui::kTypeMixer, 0));
}

Mixer* ChannelSelection::AnyMixer() const {
  ui::UiHost* host = HostOrNull();
  if (!host || !host->RootMenu()) return nullptr;
  return dynamic_cast<Mixer*>(host->FindElementByType(host->RootMenu(), ui::kTypeMixer, 1));
}

void ChannelSelection::NotifyMixer() {
  if (Mixer* mixer = FindMixer()) {
    // The channel is identified to the mixer by its own address, formatted as a decimal number.
    mixer->OnAction(ui::kActionChannelKindChanged, ov::String::Format(u"%llu", reinterpret_cast<uintptr_t>(this)), 0);
  }
}

bool ChannelSelection::HasFocus() const {
  ui::UiHost* host = HostOrNull();
  return host && host->FocusedElement() == this;
}

void ChannelSelection::Refresh() {
  ui::UiHost* host = HostOrNull();
  if (!host || !host->CurrentMenu()) return;
  auto find = [&](const ov::String& name) -> ui::Element* {
    return name.IsEmpty() ? nullptr : host->FindElementByName(nullptr, name, false);
  };
  ui::Element* video = find(video_icon_);
  ui::Element* audio = find(audio_icon_);
  ui::Element* image = find(image_icon_);
  ui::Element* clear = find(clear_icon_);
  ui::Element* assigned = find(assigned_icon_);
  // Every kind icon and the assigned mark are hidden first, so at most one kind icon is visible
  // afterwards; a text or empty channel shows none.
  for (ui::Element* e : {audio, video, image, assigned}) {
    if (e) e->SetVisible(false);
  }
  ui::Element* shown = kind_ == kKindVideo ? video : kind_ == kKindAudio ? audio : kind_ == kKindImage ? image : nullptr;
  if (shown) shown->SetVisible(true);
  if (assigned && kind_ != kKindEmpty) assigned->SetVisible(true);
  if (clear) clear->SetVisible(kind_ != kKindEmpty);
  // The channel's action items are enabled only for the focused channel, so an unfocused cell does
  // not override the focused one's state.
  if (HasFocus()) {
    host->EnableActionItems(kind_ != kKindEmpty, nullptr, ui::kActionChannelAdvanced, 1);
    host->EnableActionItems(kind_ != kKindEmpty, nullptr, ui::kActionChannelClear, 1);
  }
}

void ChannelSelection::ShowClipCount() {
  ui::UiHost* host = HostOrNull();
  if (!host || !host->CurrentMenu() || image_count_.IsEmpty()) return;
  if (ui::Element* e = host->FindElementByName(nullptr, image_count_, false)) {
    // The count is blank for zero or one clip and shown only from two.
    const ov::String text = clips_.size() < 2 ? ov::String(u" ") : ov::String::Format(u"%d", ClipCount());
    e->OnAction(ui::kActionSetText, text, 0);
  }
}

void ChannelSelection::UpdateMixerActions() {
  ui::UiHost* host = HostOrNull();
  Mixer* mixer = FindMixer();
  if (!mixer) return;
  // host is not checked here because FindMixer only returns a mixer when a host exists. Jumping to
  // the mix is offered once more than two channels are used.
  host->EnableActionItems(mixer->CountUsedChannels() > 2, nullptr, ui::kActionJumpToMix, 1);
}

void ChannelSelection::AssignFromBrowser(MediaSelection* browser) {
  ui::UiHost* host = HostOrNull();
  if (!mix_channel_.IsEmpty()) {
    // A cell of another screen (the media browser's drop cells) stands for
    // a channel of the mixer screen, which takes what is dropped here.
    ui::Element* e = host ? host->FindElementByName(host->RootMenu(), mix_channel_, true) : nullptr;
    auto* channel = e && e != this && e->GetType() == ui::kTypeChannelSelection ? dynamic_cast<ChannelSelection*>(e)
                                                                                 : nullptr;
    // The target is only used if it does not forward as well, so a forwarding cell never passes
    // the selection on a second time and no cycle can form.
    if (channel && channel->mix_channel_.IsEmpty()) channel->AssignFromBrowser(browser);
    return;
  }
  if (browser->GetSelectedKind() == kKindProject) {
    // Picking a project does not assign a clip; it asks the host to load that mix.
    if (host) host->DoAction(ui::kActionMixLoad, browser->GetSelectedPath(), 1);
    return;
  }
  // A video the decoders refuse would show nothing in the mix, a sound the
  // readers cannot decode would play as silence, and a row the browser marks
  // broken holds nothing to show: each is refused here with a box naming the
  // file and the reason, also when a key assigns the row. The decoders are
  // asked again (the file may have changed since its row was drawn); the
  // browser's reason stands for a broken row they find nothing wrong with.
  const ov::String path = browser->GetSelectedPath();
  const int32_t kind = browser->GetSelectedKind();
  ov::String problem = kind == kKindVideo   ? engine::VideoClipProblem(path)
                       : kind == kKindAudio ? media::AudioClipProblem(path)
                                            : ov::String();
  if (problem.IsEmpty()) problem = browser->GetSelectionProblem();
  if (!problem.IsEmpty()) {
    ShowRefusedClip(u"Clip not added", path, problem);
    return;
  }
  // An unusable selection that has no problem text is dropped without a message.
  if (!browser->IsSelectionUsable()) return;
  // Putting the clip clears the recorded take: an unsaved one is asked
  // about first, and No leaves the channel as it was.
  if (Mixer* mixer = AnyMixer(); mixer && !mixer->ConfirmChannelChange(u"Add clip", u"Put the clip on the channel")) {
    return;
  }
  AddClip(browser->GetSelectedKind(), browser->GetSelectedFileType(), browser->GetSelectedPath(), ov::String(),
          ov::String(), kWholePicture, kWholePicture, kDefaultPanSpeed, 0, 0, 0, 0, 0, 0, nullptr);
  // A newly assigned sound or video loops by default, and any other kind does not.
  loop_on_ = (kind_ == kKindAudio || kind_ == kKindVideo) ? 1 : 0;
  Refresh();
  if (host) host->DoAction(ui::kActionMixChanged, ov::String(), 1);
}

const ov::String& ChannelSelection::EditMenuOfKind() const {
  static const ov::String kNone;
  if (kind_ == kKindVideo) return video_edit_menu_;
  if (kind_ == kKindAudio) return audio_edit_menu_;
  if (kind_ == kKindImage) return image_edit_menu_;
  return kNone;
}

void ChannelSelection::OpenEditor() {
  ui::UiHost* host = HostOrNull();
  const ov::String& menu = EditMenuOfKind();
  if (!host || menu.IsEmpty()) return;
  host->JumpToMenu(menu);
  host->DoAction(ui::kActionSetChannel, title_, 1);
}

bool ChannelSelection::ClearAndRefresh() {
  ui::UiHost* host = HostOrNull();
  // Clearing the channel clears the recorded take: an unsaved one is asked
  // about first, and No keeps the channel.
  if (Mixer* mixer = AnyMixer(); mixer && !mixer->ConfirmChannelChange(u"Clear channel", u"Clear the channel")) {
    // Returns false when the user keeps the channel; callers then skip their follow-up steps.
    return false;
  }
  Clear();
  Refresh();
  UpdateLayout();
  if (host) {
    host->InvalidateArea(bounds_);
    host->DoAction(ui::kActionMixChanged, ov::String(), 1);
  }
  UpdateMixerActions();
  return true;
}

namespace {

MediaSelection* BrowserOf(ui::Element* e) {
  return e && e->GetType() == ui::kTypeMediaBrowser ? dynamic_cast<MediaSelection*>(e) : nullptr;
}

MediaSelection* FindBrowser() {
  ui::UiHost* host = ui::Host();
  if (!host) return nullptr;
  return BrowserOf(host->FindElementByType(host->RootMenu(), ui::kTypeMediaBrowser, 1));
}

}  // namespace

int ChannelSelection::OnAction(int32_t code, const ov::String& argument, int32_t flag) {
  ui::UiHost* host = HostOrNull();
  switch (code) {
    case ui::kActionMenuShown:
      Refresh();
      UpdateMixerActions();
      ShowClipCount();
      break;
    case ui::kActionFocusGained:
      if (host) {
        host->RequestHelpTip(kHelpTipOnChannel);
        if (title_.View() != u"channel_sel0") host->RequestHelpTip(kHelpTipAssign);
      }
      Refresh();
      UpdateMixerActions();
      ShowClipCount();
      break;
    case ui::kActionChannelClear:
      if (argument.View() == title_.View()) ClearAndRefresh();
      break;
    case ui::kActionCreditsStartClear:
    case ui::kActionCreditsEndClear:
      // Only credits channels react, matched by title prefix without regard to case. A successful
      // clear puts back one empty text clip, so a credits channel still holds a text clip.
      if (title_.Left(24).EqualsNoCase(u"channel_sel_start_credit") ||
          title_.Left(22).EqualsNoCase(u"channel_sel_end_credit")) {
        if (ClearAndRefresh()) AddEmptyTextClip();
        UpdateMixerActions();
      }
      break;
    case ui::kActionChannelAssign:
      if (HasFocus()) {
        if (MediaSelection* browser = FindBrowser()) {
          AssignFromBrowser(browser);
          UpdateMixerActions();
        }
      }
      // Assignment returns at once and is not passed on to Control.
      return 1;
    case ui::kActionChannelAdvanced:
      if (HasFocus()) OpenEditor();
      break;
    case ui::kActionAfterMixerCode:
      UpdateMixerActions();
      break;
    case ui::kActionMixChanged:
      Clear();
      break;
    default:
      if (code >= ui::kActionChannelClear0 && code <= ui::kActionChannelClear0 + 5) {
        const int n = code - ui::kActionChannelClear0;
        // The digit after "channel_sel" picks the channel; for example, kActionChannelClear0 + 2
        // clears a channel titled "channel_sel2" and leaves the others.
        if (title_.Length() > 11 && title_.Left(11).EqualsNoCase(u"channel_sel") && title_[11] == u'0' + n) {
          if (!ClearAndRefresh()) break;
          if (Mixer* mixer = FindMixer()) {
            auto reset = [&](int32_t mixer_code, const char16_t* value) {
              // host is not checked here because FindMixer only returns a mixer when a host
              // exists. Each level is set on the mixer and on the slider bound to the same action,
              // so the drawn slider matches the mixer.
              mixer->OnAction(mixer_code, value, 0);
              if (ui::Element* bound = host->FindElementByAction(nullptr, mixer_code)) {
                bound->OnAction(ui::kActionSliderSet, value, 0);
              }
            };
            reset(ui::kActionTempoLevel0 + n, u"50");
            reset(ui::kActionVolume0 + n, u"100");
            mixer->OnAction(ui::kActionSpeaker0 + n, u"100", 0);
          }
        }
      }
      break;
  }
  return Control::OnAction(code, argument, flag);
}

ui::Element* ChannelSelection::KeyNeighbour(int32_t code) const {
  ui::Menu* menu = parent_ ? parent_->AsMenu() : nullptr;
  if (!menu) return nullptr;
  if (mix_channel_.IsEmpty()) {
    // A mixer cell lies inside its channel's panel, which no arrow finds
    // beyond the cell's edge: Up leads back there.
    Mixer* mixer = code == 2 ? FindMixer() : nullptr;
    return mixer ? mixer->PanelOf(this) : nullptr;
  }
  // A drop cell of the media browser: Up from any, and Left from the first,
  // lead back to the list, whose selection stays on its row.
  if (code == 0) {
    // Left leaves only from the first drop cell of its menu; the other cells give null here, so
    // their Left falls to the menu's own handling.
    const ui::Element* first = menu->FindByType(ui::kTypeChannelSelection, false);
    if (first != this) return nullptr;
  }
  return menu->FindByType(ui::kTypeMediaBrowser, false);
}

bool ChannelSelection::OnDirectionKey(int32_t code) {
  if (!IsEnabled()) return false;
  ui::UiHost* host = HostOrNull();
  // An unused alternate is -1, and the extra check keeps a key code of -1 from matching it.
  if (code == quick_key_ || (code == alt_key1_ && code != -1) || (code == alt_key2_ && code != -1)) {
    if (host) {
      if (Mixer* mixer = FindMixer(); mixer && mixer->CountUsedChannels() > 2) {
        host->RequestHelpTip(kHelpTipAssign);
      }
    }
    if (MediaSelection* browser = FindBrowser()) {
      AssignFromBrowser(browser);
      UpdateMixerActions();
    }
    if (host) host->InvalidateAll();
    return true;
  }
  if ((code == 0 || code == 2) && HasFocus() && host) {
    if (ui::Element* to = KeyNeighbour(code)) {
      host->FocusByKey(to, code);
      // Reports whether the focus really landed on the neighbour, so a refused move lets the key
      // be handled elsewhere.
      return host->FocusedElement() == to;
    }
  }
  if (code == 4 && HasFocus()) {
    // A cell standing for a mixer channel on another screen (the media
    // browser's drop cells) has no editor: Enter there takes the selection,
    // as a drop does. The mixer's own cells open their clip's editor.
    OnAction(mix_channel_.IsEmpty() ? ui::kActionChannelAdvanced : ui::kActionChannelAssign, ov::String(), 0);
    if (host) host->InvalidateAll();
    return true;
  }
  return false;
}

bool ChannelSelection::OnStylusDown(int32_t x, int32_t y) {
  ui::UiHost* host = HostOrNull();
  // Other kinds fall back to the image icon's name, but the kind check below keeps them from
  // opening an editor.
  const ov::String& icon = kind_ == kKindVideo ? video_icon_ : kind_ == kKindAudio ? audio_icon_ : image_icon_;
  if (host && (kind_ == kKindVideo || kind_ == kKindAudio || kind_ == kKindImage) && !icon.IsEmpty()) {
    ui::Element* e = host->FindElementByName(nullptr, icon, false);
    if (e && e->ContainsPoint(x, y)) OpenEditor();
  }
  // A tap is always reported as handled, whether or not an editor opened.
  return true;
}

bool ChannelSelection::OnStylusUp(int32_t x, int32_t y) {
  (void)x;
  (void)y;
  ui::UiHost* host = HostOrNull();
  if (!host) return false;
  // A press that began on the media browser and ended here is a drag from the list, and is taken
  // as an assignment.
  if (MediaSelection* browser = BrowserOf(host->GetPressedElement())) {
    AssignFromBrowser(browser);
    UpdateMixerActions();
  }
  return false;
}

// The written order must match LoadState field for field, with the Control state last; a change to
// either side alone shifts every later read.
void ChannelSelection::SaveState(ov::Archive* a) {
  for (const ov::String* s : {&video_icon_, &audio_icon_, &image_icon_, &clear_icon_, &assigned_icon_}) {
    a->WriteString(s->View());
  }
  a->WriteI32(loop_on_);
  a->WriteI32(quick_key_);
  for (const ov::String* s : {&image_edit_menu_, &video_edit_menu_, &audio_edit_menu_, &image_count_}) {
    a->WriteString(s->View());
  }
  a->WriteI32(channel_tempo_);
  a->WriteI32(beat_match_);
  a->WriteI32(spare_);
  Control::SaveState(a);
}

void ChannelSelection::LoadState(ov::Archive* a) {
  for (ov::String* s : {&video_icon_, &audio_icon_, &image_icon_, &clear_icon_, &assigned_icon_}) a->ReadString(s);
  a->ReadI32(&loop_on_);
  a->ReadI32(&quick_key_);
  for (ov::String* s : {&image_edit_menu_, &video_edit_menu_, &audio_edit_menu_, &image_count_}) a->ReadString(s);
  a->ReadI32(&channel_tempo_);
  a->ReadI32(&beat_match_);
  a->ReadI32(&spare_);
  Control::LoadState(a);
}

}  // namespace screens
