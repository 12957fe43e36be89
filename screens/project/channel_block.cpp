#include "screens/project/channel_block.h"

#include <vector>

#include "engine/engine_command.h"
#include "platform/os/file.h"
#include "screens/project/channel_selection.h"

namespace screens {
namespace {

// The smallest stored clip: four strings of one unit (6 bytes each), eleven
// words and a caption string. A clip count beyond bytes left / this cannot
// be satisfied and is refused before anything is read.
constexpr size_t kMinClipBytes = 4 * 6 + 11 * 4 + 6;

// A clip with no source file (credits, captions) counts as present.
bool SourcePresent(const ov::String& source) {
  return source.IsEmpty() || ov::GetFileAttributes(source) != ov::kInvalidAttributes;
}

// One stored clip record, read whole before anything reaches the channel.
struct StoredClip {
  ov::String source, overlay, effect, cache;
  int32_t kind = 0, file_type = 0, display = 0, photo = 0, cut_start = 0, cut_end = 0, crop_on = 0, speed = 0;
  uint32_t crop = 0, pan_start = 0, pan_end = 0;
  TextClip caption;
};

// False on a record that is cut short or damaged, or whose source file is
// not there (named in `missing`).
bool ReadClip(RecordReader* in, StoredClip* c, ov::String* missing) {
  if (!in->ReadString(&c->source) || !in->ReadString(&c->overlay) || !in->ReadString(&c->effect)) return false;
  if (!SourcePresent(c->source)) {
    if (missing) *missing = c->source;
    return false;
  }
  return in->ReadString(&c->cache) && in->ReadI32(&c->kind) && in->ReadI32(&c->file_type) &&
         in->ReadI32(&c->display) && in->ReadI32(&c->photo) && in->ReadI32(&c->cut_start) &&
         in->ReadI32(&c->cut_end) && in->ReadU32(&c->crop) && in->ReadI32(&c->crop_on) &&
         in->ReadU32(&c->pan_start) && in->ReadU32(&c->pan_end) && in->ReadI32(&c->speed) &&
         ReadTextClip(&c->caption, in);
}

// A channel is saved with its one kind in every record, and only a photo
// channel holds more than one clip. A block that breaks this is damaged:
// adding its clips one by one would silently drop those before a change of
// kind.
bool KindsFit(const std::vector<StoredClip>& clips) {
  if (clips.empty()) return true;
  const int32_t kind = clips.front().kind;
  if (kind != kKindAudio && kind != kKindImage && kind != kKindVideo && kind != kKindText) return false;
  if (clips.size() > 1 && kind != kKindImage) return false;
  for (const StoredClip& c : clips) {
    if (c.kind != kind) return false;
  }
  return true;
}

}  // namespace

void SaveChannel(const ChannelSelection& ch, std::vector<uint8_t>* out, bool with_caches) {
  const int count = ch.ClipCount();
  engine::PutU32(out, static_cast<uint32_t>(count));
  const ov::String effect_file = ch.GetEffectFile();
  for (int i = 0; i < count; ++i) {
    const ChannelClip& c = *ch.clip(i);
    engine::PutString(out, c.sourceFile);
    engine::PutString(out, c.overlayFile);
    engine::PutString(out, effect_file);
    engine::PutString(out, with_caches ? ch.GetClipCache(i, ch.GetKind()) : ov::String());
    PutI32(out, ch.GetKind());
    PutI32(out, c.fileType);
    PutI32(out, ch.GetClipDisplayTime(i));
    PutI32(out, c.photoEffect);
    PutI32(out, c.cutStart);
    PutI32(out, c.cutEnd);
    engine::PutU32(out, ch.GetClipCropRect(i));
    PutI32(out, c.cropOn);
    engine::PutU32(out, c.panStart);
    engine::PutU32(out, c.panEnd);
    PutI32(out, c.panSpeed);
    WriteTextClip(c.clipText, out);
  }
  PutI32(out, ch.loop_on());
  PutI32(out, ch.beat_match());
  PutI32(out, ch.effect_on());
  ch.channel_effect().Write(out);
}

int LoadChannel(ChannelSelection* ch, RecordReader* in, bool keep_caches, ov::String* missing) {
  ch->Clear();
  uint32_t count = 0;
  if (!in->ReadU32(&count) || count > in->left() / kMinClipBytes) return 0;
  std::vector<StoredClip> clips(count);
  for (StoredClip& c : clips) {
    if (!ReadClip(in, &c, missing)) return 0;
  }
  if (!KindsFit(clips)) return 0;
  for (const StoredClip& c : clips) {
    ch->SetKind(c.kind);
    ch->AddClip(c.kind, c.file_type, c.source, c.overlay, c.effect, c.pan_start, c.pan_end, c.speed, c.display,
                c.photo, c.cut_start, c.cut_end, c.crop, c.crop_on, &c.caption);
  }
  // Each clip's cache goes back once every clip is in: adding a photo changes
  // the one before it from a still, which drops its cache.
  for (size_t i = 0; keep_caches && i < clips.size(); ++i) {
    ch->SetClipCache(static_cast<int>(i), clips[i].cache, clips[i].kind);
  }
  int32_t loop = 0, beat = 0, effect_on = 0;
  if (!in->ReadI32(&loop) || !in->ReadI32(&beat) || !in->ReadI32(&effect_on)) return 0;
  ch->set_loop_on(loop);
  ch->set_beat_match(beat);
  ch->set_effect_on(effect_on);
  // The flag is not stored: the effect read back has it clear.
  ch->channel_effect().flag = 0;
  std::span<const uint8_t> rest = in->rest();
  if (!ch->channel_effect().Read(&rest)) return 0;
  in->Skip(in->left() - rest.size());
  ch->Refresh();
  return 1;
}

void MixChannelEntry::Reset() {
  // The volume stays: the channel's slider keeps the level it draws across a
  // clear, a change of kind or a load, and a channel reset to 0 would play
  // silent under a slider drawn at that level.
  speakerMode = 1;
  tempoLevel = 50;
  active = 0;
  playIndex = 0;
}

void MixChannelEntry::Save(ov::Archive* a) const {
  for (int32_t v : {volume, active, playIndex, tempoLevel, speakerMode}) a->WriteI32(v);
}

void MixChannelEntry::Load(ov::Archive* a) {
  for (int32_t* v : {&volume, &active, &playIndex, &tempoLevel, &speakerMode}) a->ReadI32(v);
}

}  // namespace screens
