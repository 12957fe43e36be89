#pragma once
// ExportSettings: the eleven 32-bit words that describe a rendered file
// (codecs, rates, picture size), in their fixed order, and the framesource
// plug-in's Initialize that takes them by value. The engine and the plug-in
// both take this one declaration, so that the engine calls Initialize
// through a pointer of the plug-in's own type and a word added or moved on
// one side is the other side's too.

#include <cstdint>

namespace dshow {

struct ExportSettings {
  uint32_t audioBitrate = 0;     // bit/s; not used by the framesource filter
  uint32_t sampleRate = 0;       // samples per second
  uint32_t bitsPerSample = 0;
  uint32_t channels = 0;         // 2 stereo, else mono (the framesource's audio pin takes the left channel)
  uint32_t samplesPerFrame = 0;  // samples per sound encoder frame, set by the encoder stage; 0 = no rounding
  uint32_t videoCodec = 0;       // a codec id (encoder_ids.h); its picture format is its row's (codec_table.h)
  uint32_t audioCodec = 0;       // a codec id; not used by the framesource filter
  uint32_t videoBitrate = 0;     // bit/s, or the WMV quality
  uint32_t fps = 0;              // whole frames per second
  uint32_t height = 0;
  uint32_t width = 0;
};
static_assert(sizeof(ExportSettings) == 44, "eleven words, handed to the plug-in by value");

}  // namespace dshow

// The framesource plug-in's frame callback and its Initialize export
// (filters/framesource/framesource.h says what each does).
extern "C" typedef int (*FrameCallback)(unsigned char** videoBuffer, unsigned char** audioBuffer, int* audioBytes,
                                        int* timeMs);
extern "C" typedef int (*FramesourceInitializeFunction)(FrameCallback callback, dshow::ExportSettings config);
