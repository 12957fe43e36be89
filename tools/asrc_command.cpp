// ovtool asrc FILE OUT.wav: decodes a sound clip through OpenAudioSource into
// a 16-bit (or 8-bit, as delivered) PCM WAV file.
#include <cstdio>
#include <memory>

#include "media/decoder_source.h"
#include "media/wav_file.h"
#include "platform/os/native_path.h"
#include "platform/os/ov_string.h"
#include "tools/tool_command.h"
#include "tools/tool_input.h"
#include "tools/tool_output.h"

namespace {

// Exit codes: 2 for wrong arguments; 1 when the source, its format, creating, writing or
// publishing fails; 0 after publishing and printing the summary.
int RunAsrc(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ovtool asrc FILE OUT.wav\n");
    return 2;
  }
  if (!ovtool::CheckInputFile("asrc", argv[1])) return 1;
  ov::String in = ov::FromNativePath(argv[1]);
  auto source = media::OpenAudioSource(in);
  if (!source) {
    std::fprintf(stderr, "asrc: %s has no audio source\n", argv[1]);
    return 1;
  }
  media::MediaFormat format;
  // A zero rate or channel count is refused because the WAV header fields below are derived from
  // them; bitsPerSample is taken as delivered, not forced to 16.
  if (!source->GetFormat(&format) || format.sampleRate == 0 || format.channels == 0) {
    std::fprintf(stderr, "asrc: no audio format\n");
    return 1;
  }
  media::WavFormat out_format;
  out_format.formatTag = 1;
  out_format.channels = static_cast<uint16_t>(format.channels);
  out_format.samplesPerSecond = format.sampleRate;
  out_format.bitsPerSample = static_cast<uint16_t>(format.bitsPerSample);
  // blockAlign is the bytes of one sample frame: 2 channels of 16 bits give 2*16/8 = 4, so 44100
  // Hz gives averageBytesPerSecond 44100*4 = 176400.
  out_format.blockAlign = static_cast<uint16_t>(format.channels * format.bitsPerSample / 8);
  out_format.averageBytesPerSecond = format.sampleRate * out_format.blockAlign;
  // Declared before the WAV writer, so that the writer has closed its file
  // when a temporary file left unnamed goes.
  ovtool::OutputFile out("asrc", argv[2]);
  if (!out.Check()) return 1;
  // The WAV goes to the output's temporary path, created new, and becomes the named file only
  // through Publish after a successful Close.
  media::WavFile wav(out.temporary(), ov::kGenericRead | ov::kGenericWrite, ov::CreateMode::kCreateNew, out_format);
  if (wav.status != 0) {
    out.CannotCreate(wav.status);
    return 1;
  }
  uint32_t bytes = 0, time = 0;
  uint64_t total = 0;
  while (auto block = source->ReadAudio(4096, &bytes, &time)) {
    uint32_t written = 0;
    if (!wav.Append(block.get(), bytes, &written)) {
      // The status is saved before Close so that the error reported is the one from the failed
      // Append.
      const uint32_t error = wav.status;
      wav.Close();
      out.WriteFailed(error);
      return 1;
    }
    // The total counts the bytes the source delivered, not the written count Append returns.
    total += bytes;
  }
  if (!wav.Close()) {
    out.WriteFailed(wav.status);
    return 1;
  }
  if (!out.Publish()) return 1;
  std::printf("%llu bytes, %u Hz, %u channels, %u bits\n", static_cast<unsigned long long>(total), format.sampleRate,
              format.channels, format.bitsPerSample);
  return 0;
}

}  // namespace

OVTOOL_COMMAND(asrc, "asrc FILE OUT.wav  decode a sound clip through the audio source factory to PCM WAV", RunAsrc);
