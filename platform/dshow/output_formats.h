#pragma once
// The kinds of file a render writes, one row an output name: the export job
// that writes it, the container the multiplexer makes of it and its rules for
// that container, the codecs that give it on the mixer's output screen and
// how that screen names their sound. The export job factory, the output
// screen, the render's refusal of another name and the multiplexer read it;
// the rows' order is the order the refusal lists the names in.
//
// A render's file name is matched by its last four characters, in any case.
// The export job factory takes no name shorter than five characters
// (media::kMinMediaNameLength).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dshow/codec_table.h"

namespace dshow {

struct OutputFormat {
  const char16_t* extension;  // with its dot, lower case
  OutputWriter writer;
  // The multiplexer's container (null for another writer).
  const char* container;
  // The container the multiplexer writes instead when the file holds H.263
  // pictures or AMR-NB sound, which the MP4 writer refuses; null: its own.
  const char* container_for_3gp_codecs;
  // Whether the container's edit list tells the AAC encoder's priming
  // samples, so that they are written before the sound's start; elsewhere
  // they play at the start.
  bool trims_aac_priming;
  // The output screen's picture codecs that give this name; without a
  // picture, the sound codecs that do. A container without a picture takes
  // only these sounds. kCodecNone fills a short list.
  uint32_t video_codecs[2];
  uint32_t sound_codecs[2];
  // How the output screen names sound codec 1 in this file.
  const char16_t* wma_sound_name;
};

inline constexpr OutputFormat kOutputFormats[] = {
    {u".wav", OutputWriter::kWav, nullptr, nullptr, false, {kCodecNone, kCodecNone}, {kAudioCodecWma, kCodecNone},
     u"PCM"},
    {u".wmv", OutputWriter::kAsf, nullptr, nullptr, false, {kVideoCodecWmv, kCodecNone}, {kCodecNone, kCodecNone},
     u"WMA"},
    {u".3gp", OutputWriter::kMux, "3gp", nullptr, true, {kVideoCodecH263, kCodecNone}, {kCodecNone, kCodecNone},
     u"PCM"},
    {u".mp4", OutputWriter::kMux, "mp4", "3gp", true, {kVideoCodecMpeg4, kVideoCodecOutside}, {kCodecNone, kCodecNone},
     u"PCM"},
    {u".aac", OutputWriter::kMux, "adts", nullptr, false, {kCodecNone, kCodecNone}, {kAudioCodecAac, kCodecNone},
     u"PCM"},
    {u".amr", OutputWriter::kMux, "amr", nullptr, false, {kCodecNone, kCodecNone}, {kAudioCodecAmr, kAudioCodecAmrToo},
     u"PCM"},
};

// Whether `codec` is one of a row's two.
constexpr bool HasCodec(const uint32_t (&codecs)[2], uint32_t codec) {
  return codec != kCodecNone && (codecs[0] == codec || codecs[1] == codec);
}

// The row of a render's file name (its last four characters, any case), or
// null.
inline const OutputFormat* FindOutputFormat(std::u16string_view name) {
  if (name.size() < 4) return nullptr;
  const std::u16string_view tail = name.substr(name.size() - 4);
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
  for (const OutputFormat& f : kOutputFormats) {
    bool same = true;
    for (size_t i = 0; i < 4; ++i) same = same && lower(tail[i]) == f.extension[i];
    if (same) return &f;
  }
  return nullptr;
}

// The row the output screen's codecs give: by the picture codec, or without
// a picture (kCodecNone) by the sound codec; null for none.
inline const OutputFormat* OutputFormatOfCodecs(uint32_t video_codec, uint32_t audio_codec) {
  for (const OutputFormat& f : kOutputFormats) {
    if (video_codec != kCodecNone ? HasCodec(f.video_codecs, video_codec) : HasCodec(f.sound_codecs, audio_codec)) {
      return &f;
    }
  }
  return nullptr;
}

}  // namespace dshow
