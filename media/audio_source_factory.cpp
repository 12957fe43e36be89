// OpenAudioSource: picks and opens the audio source for a file name, by its
// sound reader in the table of media kinds.
#include <memory>

#include "media/aac_decoder_source.h"
#include "media/adts_reader.h"
#include "media/amr_decoder_source.h"
#include "media/amr_reader.h"
#include "media/decoder_source.h"
#include "media/media_kinds.h"
#include "media/mp3_dmo_source.h"
#include "media/mp4_reader.h"
#include "media/wav_source.h"
#include "media/wma_dmo_source.h"
#include "platform/os/file.h"

namespace media {

namespace {

// OpenAudioSource, and why a source refused to open (its Problem()) in
// *refusal.
std::unique_ptr<DecoderSource> OpenSource(const ov::String& path, ov::String* refusal) {
  if (path.Length() < kMinMediaNameLength) return nullptr;
  const InputKind* kind = FindInputKind(path);
  std::unique_ptr<DecoderSource> source;
  switch (kind ? kind->sound : SoundReader::kNone) {
    case SoundReader::kWma:
      // The sound of a ".wmv" is its audio stream.
      source = std::make_unique<WmaDmoSource>();
      break;
    case SoundReader::kMp3:
      source = std::make_unique<Mp3DmoSource>();
      break;
    case SoundReader::kWav:
      source = std::make_unique<WavSource>();
      break;
    case SoundReader::kAmr: {
      auto reader = std::make_unique<AmrReader>(path);
      if (!reader->Open()) return nullptr;
      source = std::make_unique<AmrDecoderSource>(std::move(reader));
      break;
    }
    case SoundReader::kAdts: {
      auto reader = std::make_unique<AdtsReader>(path);
      if (!reader->Open()) return nullptr;
      source = std::make_unique<AacDecoderSource>(std::move(reader));
      break;
    }
    case SoundReader::kMp4: {
      auto reader = std::make_unique<Mp4Reader>(path);
      if (reader->amr()) {
        source = std::make_unique<AmrDecoderSource>(std::move(reader));
      } else if (reader->HasDecoderConfig(false)) {
        // An AAC sound track: its "esds" carries the AudioSpecificConfig.
        source = std::make_unique<AacDecoderSource>(std::move(reader));
      } else {
        // Any other track has no audio source. The reader is destroyed here.
        return nullptr;
      }
      break;
    }
    case SoundReader::kNone:
      return nullptr;
  }
  source->path = path;
  if (!source->Open(path, 1)) {
    *refusal = source->Problem();
    return nullptr;
  }
  return source;
}

}  // namespace

std::unique_ptr<DecoderSource> OpenAudioSource(const ov::String& path) {
  ov::String refusal;
  return OpenSource(path, &refusal);
}

ov::String AudioClipProblem(const ov::String& path) {
  const InputKind* kind = FindInputKind(path);
  if (kind && kind->sound == SoundReader::kWav) {
    WavSource wav;
    return wav.Open(path, 1) ? ov::String() : ov::String::FromUtf8Lossy(wav.failure());
  }
  ov::String refusal;
  if (OpenSource(path, &refusal)) return ov::String();
  if (!refusal.IsEmpty()) return refusal;
  if (kind && kind->sound == SoundReader::kMp4) {
    // A file the reader cannot read says why (cut short, no movie header).
    const Mp4Reader reader(path);
    if (!reader.problem().IsEmpty()) return reader.problem();
  }
  // A file that is not there is said so whatever its name ends with.
  if (!ov::FileExists(path)) return u"no such file";
  return u"no sound this program can decode";
}

}  // namespace media
