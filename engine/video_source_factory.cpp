#include "engine/video_source_factory.h"

#include <string_view>

#include "engine/picture_source.h"
#include "engine/raw_frame_cache_source.h"
#include "engine/rendered_clip_source.h"
#include "engine/video_mixer.h"
#include "media/media_kinds.h"
#include "media/mp4_reader.h"
#include "media/qbt_source.h"
#include "media/video_track_source.h"
#include "media/wmv_dmo_source.h"

namespace engine {

bool IsTextClipDescriptor(const ov::String& path) {
  static constexpr std::u16string_view kMarker = u"**TEXT**";
  return path.Length() > int(kMarker.size()) && path.StartsWith(kMarker);
}

std::unique_ptr<media::DecoderSource> OpenVideoSource(const ov::String& path, const VideoMixer* context,
                                                      int32_t index, uint32_t flag, ov::String* problem) {
  if (problem) *problem = ov::String();
  if (IsTextClipDescriptor(path)) {
    if (!context) return nullptr;
    auto text = std::make_unique<RenderedClipSource>(context->width(), context->height());
    text->path = path;
    if (!text->Open(path, 1)) return nullptr;
    return text;
  }
  if (path.Length() < media::kMinMediaNameLength) return nullptr;
  const media::InputKind* kind = media::FindInputKind(path);
  std::unique_ptr<media::DecoderSource> source;
  uint32_t openFlag = 1;
  switch (kind ? kind->picture : media::PictureReader::kNone) {
    case media::PictureReader::kFrameCache:
      source = std::make_unique<RawFrameCacheSource>();
      break;
    case media::PictureReader::kPicture: {
      const int32_t w = context ? context->width() : 176;
      const int32_t h = context ? context->height() : 144;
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
      const ov::String why = reader->problem();
      source = media::MakeVideoTrackSource(std::move(reader));
      if (!source && problem) *problem = why.IsEmpty() ? ov::String(u"no video track that can be played") : why;
      break;
    }
    case media::PictureReader::kNone:
      break;
  }
  if (!source) return nullptr;
  source->path = path;
  if (!source->Open(path, openFlag)) {
    if (problem) *problem = source->Problem();
    return nullptr;
  }
  return source;
}

ov::String VideoClipProblem(const ov::String& path) {
  ov::String problem;
  OpenVideoSource(path, nullptr, -1, 1, &problem);
  return problem;
}

}  // namespace engine
