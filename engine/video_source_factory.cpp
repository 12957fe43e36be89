/*
 * Turns a clip's path into an opened media::DecoderSource and, for the checks, into the reason it
 * will not open. A text descriptor is tried first; any other path is matched by
 * media::FindInputKind, whose picture reader picks the source class. Every source gets its path
 * and then Open; on failure the reason falls back from the source's own to the MP4 reader's to a
 * fixed sentence. VideoClipProblem and ClipProblem run the same opening with no mixer and keep
 * only that reason.
 */
#include "engine/video_source_factory.h"

#include <string_view>

#include "engine/picture_source.h"
#include "engine/raw_frame_cache_source.h"
#include "engine/rendered_clip_source.h"
#include "engine/video_mixer.h"
#include "media/decoder_source.h"
#include "media/media_kinds.h"
#include "media/mp4_reader.h"
#include "media/qbt_source.h"
#include "media/video_track_source.h"
#include "media/wmv_dmo_source.h"

namespace engine {
namespace {

// What a source that fails to open with no reason of its own, and without
// one from its reader, says.
constexpr char16_t kCannotBeRead[] = u"the file cannot be read";

}  // namespace

bool IsTextClipDescriptor(const ov::String& path) {
  static constexpr std::u16string_view kMarker = u"**TEXT**";
  // The strict length test means the bare marker with nothing after it is not a descriptor.
  return path.Length() > int(kMarker.size()) && path.StartsWith(kMarker);
}

std::unique_ptr<media::DecoderSource> OpenVideoSource(const ov::String& path, const VideoMixer* context,
                                                      int32_t index, uint32_t flag, ov::String* problem) {
  if (problem) *problem = ov::String();
  if (IsTextClipDescriptor(path)) {
    // A text clip needs the mixer's frame size: without a context, as from VideoClipProblem, it
    // gives null and leaves `problem` empty.
    if (!context) return nullptr;
    auto text = std::make_unique<RenderedClipSource>(context->width(), context->height());
    text->path = path;
    if (!text->Open(path, 1)) return nullptr;
    return text;
  }
  if (path.Length() < media::kMinMediaNameLength) return nullptr;
  const media::InputKind* kind = media::FindInputKind(path);
  std::unique_ptr<media::DecoderSource> source;
  ov::String reader_problem;  // the MP4 reader's, for a track that fails to open without its own
  // Only pictures open with the caller's `flag`; every other source opens with 1.
  uint32_t openFlag = 1;
  switch (kind ? kind->picture : media::PictureReader::kNone) {
    case media::PictureReader::kFrameCache:
      source = std::make_unique<RawFrameCacheSource>();
      break;
    case media::PictureReader::kPicture: {
      const int32_t w = context ? context->width() : 176;
      const int32_t h = context ? context->height() : 144;
      // A negative index becomes kNoBackground; any other value is passed on as the background
      // colour.
      source = std::make_unique<PictureSource>(w, h, index < 0 ? PictureSource::kNoBackground : uint32_t(index));
      openFlag = flag;
      break;
    }
    case media::PictureReader::kQbt:
      source = std::make_unique<media::QbtSource>();
      break;
    case media::PictureReader::kWmv:
      source = std::make_unique<media::WmvDmoSource>();
      break;
    case media::PictureReader::kMp4: {
      // The track's codec picks the source (none for a file without one).
      auto reader = std::make_unique<media::Mp4Reader>(path);
      // The reader's problem is read here, before the reader is moved into the track source, so it
      // can still serve as a fallback when Open fails.
      reader_problem = reader->problem();
      source = media::MakeVideoTrackSource(std::move(reader));
      if (!source && problem) {
        *problem = reader_problem.IsEmpty() ? ov::String(u"no video track that can be played") : reader_problem;
      }
      break;
    }
    case media::PictureReader::kNone:
      break;
  }
  // Unknown kinds and paths too short for a media name end here with `problem` left empty; only
  // the MP4 case may already have set it.
  if (!source) return nullptr;
  source->path = path;
  if (!source->Open(path, openFlag)) {
    // Never without a reason: the source's, else its reader's, else that
    // the file cannot be read.
    if (problem) {
      *problem = source->Problem();
      if (problem->IsEmpty()) *problem = reader_problem;
      if (problem->IsEmpty()) *problem = kCannotBeRead;
    }
    return nullptr;
  }
  return source;
}

ov::String VideoClipProblem(const ov::String& path) {
  ov::String problem;
  // The opened source is discarded at once; only the reason is kept, empty when the clip opens.
  OpenVideoSource(path, nullptr, -1, 1, &problem);
  return problem;
}

ov::String ClipProblem(const ov::String& path) {
  const media::InputKind* kind = media::FindInputKind(path);
  if (!kind) return ov::String();
  ov::String problem;
  // Sound is checked only when the picture check found nothing, so a file failing both reports its
  // picture reason.
  if (kind->picture != media::PictureReader::kNone) problem = VideoClipProblem(path);
  if (problem.IsEmpty() && kind->sound != media::SoundReader::kNone) problem = media::AudioClipProblem(path);
  return problem;
}

}  // namespace engine
