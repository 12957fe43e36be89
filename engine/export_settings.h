#pragma once
// ExportSettings: the eleven words that describe a rendered file (codecs,
// rates, picture size), derived from the user's output options. The render
// process receives them on its command line and hands them to the export
// job; the mixer screen uses them to turn a size limit into a mix length.

#include <cstdint>

#include "platform/dshow/codec_table.h"
#include "platform/dshow/export_settings.h"

namespace engine {

// Codec ids of the export settings (kCodecNone: no such stream).
using dshow::kAudioCodecAac;
using dshow::kAudioCodecAmr;
using dshow::kAudioCodecAmrToo;
using dshow::kAudioCodecWma;
using dshow::kCodecNone;
using dshow::kVideoCodecH263;
using dshow::kVideoCodecMpeg4;
using dshow::kVideoCodecOutside;
using dshow::kVideoCodecWmv;

// The eleven words in their fixed order (the render command line's order),
// declared with the framesource plug-in's Initialize that takes them.
using dshow::ExportSettings;

// The WMV encoder's finest quality; its quality runs from 0 to this.
inline constexpr uint32_t kWmvBestQuality = 100;

// The WMV quality for a video rate option of `kbps` kbit/s (the WMV
// encoder takes a quality, not a bit rate): 0, the default, is the finest
// quality; other rates go from 40 up to the finest at the output screen's
// "High" (384 kbit/s), so that its "Low" (64 kbit/s) is 50.
uint32_t WmvQualityFor(uint32_t kbps);

// The output options the settings come from (the user options of the same
// key names): type bit 0 no sound, bit 1 no picture; size in bytes (0 no
// limit); dimension width << 16 | height; audio rate, bit 0 mono; bps video
// kbit/s in the low 16 bits and audio kbit/s in the high 16; length in
// seconds; codec video id in the low byte and audio id in the next, each
// kCodecDefault or a codec id.
struct OutputOptions {
  uint32_t type = 0;
  uint32_t size = 0;
  uint32_t dimension = 0;
  uint32_t fps = 0;
  uint32_t audioRate = 0;
  uint32_t bps = 0;
  uint32_t length = 0;
  uint32_t codec = 0;
};

// A codec byte of the options that leaves the choice to the render target.
inline constexpr uint32_t kCodecDefault = 255;
// The codec option with both bytes kCodecDefault.
inline constexpr uint32_t kCodecDefaults = kCodecDefault << 8 | kCodecDefault;

// Render targets: 1 is a message (MMS) and prefers the small codecs.
inline constexpr int kRenderTargetMms = 1;

// The settings for `options` with the defaults filled in. `hasVideo` false
// (a mix without pictures) with `keepVideo` false drops the picture.
ExportSettings MakeExportSettings(const OutputOptions& options, int renderTarget, bool keepVideo, bool hasVideo);

// The rows of the settings' codecs (dshow::kCodecs), null for none or an
// unknown id.
const dshow::Codec* VideoCodecOf(const ExportSettings& settings);
const dshow::Codec* SoundCodecOf(const ExportSettings& settings);

// Bytes per second of a file with these settings, 0 when it has neither
// sound nor picture: each stream at the rate its encoder is given
// (dshow::GivenBitRate), PCM sound at its sample rate, pictures coded at a
// quality at dshow::kQualityByteRate; an unknown codec at its asked rate.
uint32_t ExportByteRate(const ExportSettings& settings);

}  // namespace engine
