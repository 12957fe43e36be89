/*
 * Base-class defaults for a source that delivers no audio, no video frames and no rendering, plus
 * the record of the first stop or problem noted, which Problem() returns.
 */
#include "media/decoder_source.h"

namespace media {

DecoderSource::~DecoderSource() = default;

// A null buffer with zero bytes, which callers take as the end of the audio.
std::unique_ptr<uint8_t[]> DecoderSource::ReadAudio(uint32_t, uint32_t* bytes, uint32_t*) {
  if (bytes) *bytes = 0;
  return nullptr;
}

bool DecoderSource::ReadVideoFrame(std::unique_ptr<uint8_t[]>* buffer, uint32_t* bytes, uint32_t*, uint32_t) {
  // The previous frame handed back is freed here as by every video source.
  if (buffer) buffer->reset();
  if (bytes) *bytes = 0;
  return false;
}

bool DecoderSource::RenderFrame(uint32_t, gfx::DeviceContext*) { return false; }
// -1 tells callers that frame and clip ends are unknown.
int64_t DecoderSource::FrameEndTicks() { return -1; }
int64_t DecoderSource::ClipEndTicks() { return -1; }
bool DecoderSource::IsBottomUp() { return true; }
bool DecoderSource::CanSeek() { return true; }
ov::String DecoderSource::Problem() const { return stop_; }

// Only the first stop since ClearStop is kept; later ones are ignored.
void DecoderSource::NoteStop(const ov::String& why, uint32_t timeMs, const char16_t* what) {
  if (stop_.IsEmpty()) stop_ = StopProblem(why, timeMs, what);
}

ov::String StopProblem(const ov::String& why, uint32_t timeMs, const char16_t* what) {
  // Splits milliseconds into seconds and a zero-padded three-digit remainder: 480 ms prints as
  // 0.480.
  return why + ov::String::Format(u": the %s stops at %u.%03u s", what, timeMs / 1000, timeMs % 1000);
}

}  // namespace media
