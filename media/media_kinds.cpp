/*
 * Holds the table of media kinds and the look-ups over it. FindInputKind walks the rows in order
 * and returns the first whose extension ends the name, and the begin and end accessors hand out
 * the whole array for look-ups by other columns.
 */
#include "media/media_kinds.h"

#include <iterator>

namespace media {
namespace {

using S = SoundReader;
using P = PictureReader;
using L = LengthReader;
using E = EffectListing;

// A row with kFileTypeNone is not listed by the media browser but can still be opened by the
// sources its other columns name, as ".png" is by the picture source and ".qvs" by the sound
// source.
constexpr InputKind kInputKinds[] = {
    // extension  sound     picture          length         file type         kind          type name   effect browser      skin
    {u".jpg", S::kNone, P::kPicture, L::kNone, kFileTypeJpeg, kKindImage, u"JPEG", E::kPicture, true},
    {u".gif", S::kNone, P::kPicture, L::kNone, kFileTypeGif, kKindImage, u"GIF", E::kPicture, true},
    {u".bmp", S::kNone, P::kPicture, L::kNone, kFileTypeBmp, kKindImage, u"Bitmap", E::kPictureIfShown, true},
    {u".png", S::kNone, P::kPicture, L::kNone, kFileTypeNone, kKindEmpty, nullptr, E::kNever, false},
    {u".wmv", S::kWma, P::kWmv, L::kAsf, kFileTypeWmv, kKindVideo, u"MS-WMV", E::kVideo, false},
    {u".mp4", S::kMp4, P::kMp4, L::kMp4, kFileTypeMp4, kKindVideo, u"MPEG-4", E::kVideo, false},
    {u".3gp", S::kMp4, P::kMp4, L::kMp4, kFileType3gp, kKindVideo, u"3GP", E::kVideo, false},
    {u".3g2", S::kMp4, P::kMp4, L::kMp4, kFileType3gp, kKindVideo, u"3GP", E::kVideo, false},
    {u".3gpp", S::kMp4, P::kMp4, L::kMp4, kFileType3gp, kKindVideo, u"3GP", E::kVideo, false},
    {u".mov", S::kMp4, P::kMp4, L::kMp4, kFileTypeMov, kKindVideo, u"MOV", E::kVideoIfShown, false},
    {u".mp3", S::kMp3, P::kNone, L::kMp3, kFileTypeMp3, kKindAudio, u"MPEG Layer3", E::kNever, false},
    {u".wma", S::kWma, P::kNone, L::kAsf, kFileTypeWma, kKindAudio, u"MS-WMA", E::kNever, false},
    {u".wav", S::kWav, P::kNone, L::kWav, kFileTypeWav, kKindAudio, u"MS-WAV", E::kNever, false},
    {u".qvs", S::kWav, P::kNone, L::kWav, kFileTypeNone, kKindEmpty, nullptr, E::kNever, false},
    {u".aac", S::kAdts, P::kNone, L::kAdts, kFileTypeAac, kKindAudio, u"AAC", E::kNever, false},
    {u".amr", S::kAmr, P::kNone, L::kAmr, kFileTypeAmr, kKindAudio, u"AMR", E::kNever, false},
    {u".mpa", S::kMp4, P::kNone, L::kMp4, kFileTypeMpa, kKindAudio, u"MPEG-4", E::kNever, false},
    {u".m4a", S::kMp4, P::kNone, L::kMp4, kFileTypeM4a, kKindAudio, u"MPEG-4", E::kNever, false},
    // A MIDI file is named so that no source tries it: nothing here plays it.
    {u".mid", S::kNone, P::kNone, L::kNone, kFileTypeNone, kKindEmpty, nullptr, E::kNever, false},
    {u".mix", S::kNone, P::kNone, L::kNone, kFileTypeProject, kKindProject, u"vEX project", E::kNever, false},
    // The program's own frame caches and the packed masks and overlays.
    {u".raw", S::kNone, P::kFrameCache, L::kFrameCache, kFileTypeNone, kKindEmpty, nullptr, E::kNever, false},
    {u".qbt", S::kNone, P::kQbt, L::kQbt, kFileTypeNone, kKindEmpty, nullptr, E::kNever, false},
};

}  // namespace

// Linear scan in row order; "Clip.MP4" matches the ".mp4" row, and a name no row ends gives null.
const InputKind* FindInputKind(const ov::String& name) {
  for (const InputKind& k : kInputKinds) {
    if (name.EndsWithNoCase(k.extension)) return &k;
  }
  return nullptr;
}

// The array has static storage, so these pointers stay valid for the whole run.
const InputKind* InputKindsBegin() { return std::begin(kInputKinds); }
const InputKind* InputKindsEnd() { return std::end(kInputKinds); }

// True for the rows whose length comes from the MP4 reader: ".mp4", ".3gp", ".3g2", ".3gpp",
// ".mov", ".mpa" and ".m4a".
bool HasMp4FamilyExtension(const ov::String& name) {
  const InputKind* k = FindInputKind(name);
  return k && k->length == LengthReader::kMp4;
}

}  // namespace media
