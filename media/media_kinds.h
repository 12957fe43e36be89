#pragma once
// The kinds of media file the program reads: one row an extension, saying
// which reader each part of the program opens it with and how the browsers
// show it. Every place that decides by a file's name what it is reads this
// table; where two places treat one name differently, a column says so (the
// media browser lists no ".png", ".jpeg" or ".mid"; the picture source opens
// ".png"; the effect browser lists ".bmp" and ".mov" only under its show
// flags).
//
// A name is matched by its tail, in any case: "clip.3GPP" is a ".3gpp" and
// no ".3gp". The sound and picture sources, the media and effect browsers'
// folder scans, the skin's picture check and the export job factory (for the
// name of the file a render writes) take no name shorter than
// kMinMediaNameLength; the length readers and the media browser's file types
// take any. A name no row matches is no media at all.

#include <cstdint>

#include "platform/os/ov_string.h"

namespace media {

// What a channel holds (stored in the clips and the project file).
enum ChannelKind : int32_t {
  kKindEmpty = 0,
  kKindAudio = 1,
  kKindImage = 2,
  kKindVideo = 3,
  kKindProject = 4,  // a ".mix" file in the browser; never a channel's kind
  kKindText = 5,
};

// The media browser's file type numbers: stored in the clips and the project
// file, so a number is never reused or renumbered.
enum FileType : int32_t {
  kFileTypeNone = 0,
  kFileTypeJpeg = 1,
  kFileTypeGif = 2,
  kFileTypeBmp = 3,
  kFileTypeWmv = 4,
  kFileTypeMp4 = 5,
  kFileType3gp = 6,
  kFileTypeMov = 7,
  kFileTypeMp3 = 8,
  kFileTypeWma = 9,
  kFileTypeWav = 10,
  kFileTypeAac = 11,
  kFileTypeAmr = 12,
  kFileTypeMpa = 13,
  kFileTypeM4a = 14,
  kFileTypeProject = 15,
};

// The sound source that opens a file (OpenAudioSource).
enum class SoundReader : uint8_t { kNone, kWma, kMp3, kWav, kAmr, kAdts, kMp4 };

// The picture source that opens a file (engine::OpenVideoSource).
enum class PictureReader : uint8_t { kNone, kFrameCache, kPicture, kQbt, kWmv, kMp4 };

// Where a file's length comes from. MediaInfo reads the first five; the
// clip length of the decode-to-cache (engine::ClipDurationMs) reads all.
enum class LengthReader : uint8_t { kNone, kAsf, kMp3, kAmr, kAdts, kMp4, kWav, kFrameCache, kQbt };

// How the effect browser lists a file: as a picture or a video, always or
// only while its show flag for that kind is on.
enum class EffectListing : uint8_t { kNever, kPicture, kPictureIfShown, kVideo, kVideoIfShown };

struct InputKind {
  const char16_t* extension;  // with its dot, lower case
  SoundReader sound;
  PictureReader picture;
  LengthReader length;
  int32_t file_type;          // the media browser's; kFileTypeNone: it does not list the file
  int32_t kind;               // the channel kind the media browser gives it
  const char16_t* type_name;  // what the media browser shows as its type
  EffectListing effect;
  bool skin_picture;  // a picture a skin may name for its own images
};

// The shortest name the sources and the browsers' scans take: one character
// before a four-character extension.
inline constexpr int kMinMediaNameLength = 5;

// The row whose extension ends `name` (any case), or null.
const InputKind* FindInputKind(const ov::String& name);

// The rows, for the look-ups by file type.
const InputKind* InputKindsBegin();
const InputKind* InputKindsEnd();

// An MP4-family file (".mp4", ".3gp", ".m4a", ...): its length and tracks
// come from the MP4 reader.
bool HasMp4FamilyExtension(const ov::String& name);

}  // namespace media
