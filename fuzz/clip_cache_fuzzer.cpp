// Drives the caches the mixer screen decodes before a mix plays, on a file
// of each kind a clip, an overlay or an effect may be: the video-track
// source's ends, the decompressor's video, overlay and effect caches (their
// frame writer and the ".qbt" length count), and the file transition that
// decodes its own mask. The first byte chooses the kind of file (bits 0-1:
// ".qbt", ".raw", ".mp4", ".3gp"), the cache folder (bit 2: one that does
// not exist, so that every cache fails to open), the effect limit (bits 3-4)
// and the frame rate (bits 5-7); the rest is the file.
//
// Two checks stop the run:
// - a track's frames never end past the end it told at open;
// - a cache never takes more frames than the file's coded frames hold: one
//   per coded frame of an animation or a frame cache, one per composed frame
//   over the frames' own span for a track. The process's file-size limit is
//   set just above that bound while the caches are written, so an unbounded
//   cache fails its write at once and shows as a failed check, not as a
//   time-out or a full disk.
#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/file_video_effect.h"
#include "engine/media_decompressor.h"
#include "engine/raw_frame_cache_format.h"
#include "engine/raw_frame_cache_source.h"
#include "fuzz/fuzz_target.h"
#include "media/mp4_reader.h"
#include "media/qbt_source.h"
#include "media/video_track_source.h"
#include "platform/os/file.h"
#include "platform/os/os_error.h"
#include "platform/os/process.h"

namespace {

// The decompressor's picture without a mixer: 176 x 144 RGB565.
constexpr uint64_t kCacheFrameBytes = 176 * 144 * 2;
// Frames a file may hold before it is too costly to cache here: larger
// files reach nothing smaller ones do not.
constexpr uint64_t kMostFrames = 256;
constexpr uint32_t kLimits[] = {0, 100, 1000, 70000};
constexpr uint32_t kRates[] = {1, 5, 10, 15, 24, 25, 30, 7};

[[noreturn]] void Fail(const char* what, uint64_t got, uint64_t bound) {
  std::fprintf(stderr, "clip_cache: %s: %llu, bound %llu\n", what, static_cast<unsigned long long>(got),
               static_cast<unsigned long long>(bound));
  std::abort();
}

// The frames the file's coded frames hold at `fps` composed frames a
// second, plus one; 0 when the file is too costly to cache here.
uint64_t FrameBound(const ov::String& path, uint32_t kind, uint32_t fps) {
  std::unique_ptr<uint8_t[]> frame;
  uint32_t bytes = 0, time = 0;
  uint64_t coded = 0;
  if (kind == 0 || kind == 1) {
    std::unique_ptr<media::DecoderSource> source;
    if (kind == 0) source = std::make_unique<media::QbtSource>();
    else source = std::make_unique<engine::RawFrameCacheSource>();
    if (!source->Open(path, 1)) return 1;
    while (coded <= kMostFrames && source->ReadVideoFrame(&frame, &bytes, &time, 0)) ++coded;
    return coded > kMostFrames ? 0 : coded + 1;
  }
  auto track = media::MakeVideoTrackSource(std::make_unique<media::Mp4Reader>(path));
  if (!track || !track->Open(path, 1)) return 1;
  media::MediaFormat format;
  if (!track->GetFormat(&format) || uint64_t(format.width) * format.height > kFuzzMaxPictureArea) return 0;
  const int64_t told = track->ClipEndTicks();
  int64_t span = 0;
  while (coded <= kMostFrames && track->ReadVideoFrame(&frame, &bytes, &time, 0)) {
    ++coded;
    span = track->FrameEndTicks();
    if (told >= 0 && span > told) Fail("a frame ends past the track's end (ticks)", uint64_t(span), uint64_t(told));
  }
  if (coded > kMostFrames) return 0;
  // One cache frame per composed frame up to the later of the frames' end
  // and the end the track told at open (its edit or sample table's end,
  // which the decode to cache fills up to).
  const uint64_t span_ms = uint64_t(std::max<int64_t>({span, told, 0})) / 10000;
  const uint64_t composed = span_ms * fps / 1000 + 2;
  return composed > kMostFrames ? 0 : composed;
}

// Checks one cache the decompressor wrote (or failed to write).
void CheckCache(const engine::MediaDecompressor& d, const ov::String& cache, uint64_t bound) {
  if (d.failedWriteError() == ov::kErrorFileTooLarge) Fail("a cache outgrew the coded frames (frames)", bound + 1, bound);
  if (cache.IsEmpty()) return;
  ov::File f;
  uint64_t size = 0;
  if (!f.Open(cache, ov::kGenericRead, ov::kShareRead, ov::CreateMode::kOpenExisting) || !f.GetSize(&size)) return;
  const uint64_t frames = size > engine::kRawHeaderBytes ? (size - engine::kRawHeaderBytes) / kCacheFrameBytes : 0;
  if (frames > bound) Fail("a cache holds more frames than the coded frames", frames, bound);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const char* const kExtensions[] = {".qbt", ".raw", ".mp4", ".3gp"};
  const uint32_t kind = data[0] & 3, fps = kRates[data[0] >> 5];
  const bool no_folder = (data[0] & 4) != 0;
  const uint32_t limit = kLimits[(data[0] >> 3) & 3];
  static const std::string folder = ovfuzz::ScratchFile("caches");
  static const std::string scratch = ovfuzz::ScratchFile("");
  const ov::String path = ov::String::FromUtf8Lossy(scratch + "/input" + kExtensions[kind]);
  if (!ov::WriteWholeFile(path, data + 1, size - 1)) return 0;
  ov::CreateFolderTree(ov::String::FromUtf8Lossy(folder));

  const uint64_t bound = FrameBound(path, kind, fps);
  if (bound != 0) {
    // A write past the bound fails at once (and says so) instead of raising
    // SIGXFSZ.
    ov::FailWritesPastFileSizeLimit();
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(engine::kRawHeaderBytes + (bound + 1) * kCacheFrameBytes);
    ::setrlimit(RLIMIT_FSIZE, &lowered);
    {
      engine::CacheClip clip;
      clip.source = clip.overlay = path;
      clip.needsPicture = clip.needsOverlay = true;
      engine::CacheClipChannel channel(engine::kCacheKindVideo, {clip});
      channel.effectFile = path;
      channel.needsEffect = true;
      engine::CacheChannel* table[] = {&channel};
      engine::MediaDecompressor d(nullptr, table, false);
      d.SetFolder(ov::String::FromUtf8Lossy((no_folder ? folder + "/none/" : folder + "/")));
      d.SetFrameRate(fps);
      d.SetEffectLimit(limit);
      d.DecompressVideo(&channel, 0);
      CheckCache(d, channel.clip(0).picture, bound);
      d.DecompressOverlay(0, &channel, 0);
      CheckCache(d, channel.clip(0).overlayCache, bound);
      d.DecompressEffect(0, &channel, 0);
      CheckCache(d, channel.effectCache, bound);
      for (const ov::String& cache : {channel.clip(0).picture, channel.clip(0).overlayCache, channel.effectCache}) {
        if (!cache.IsEmpty()) ov::DeleteFile(cache);
      }
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
  }

  // The file transition over the file itself and, when it cannot open that
  // as its mask, decoding its own from the file, for a few frames.
  if (bound != 0) {
    std::vector<uint16_t> fresh(176 * 144, 0x07E0), frame(176 * 144, 0x001F);
    engine::EffectChannel channel;
    channel.picture = engine::Picture565{fresh.data(), 176, 144, 176};
    const engine::Picture565 view{frame.data(), 176, 144, 176};
    engine::FileVideoEffect effect(fps, path, 0, limit, path, true, limit);
    effect.Attach(&channel);
    for (int i = 0; i < 8 && !effect.IsFinished(); ++i) effect.Draw(view);
  }
  ov::DeleteFile(path);
  return 0;
}
