/*
 * Decodes MP3 audio to 16-bit PCM through a COM media object. Mp3Parser hands out compressed
 * frames, DecodeFrame feeds each one to the object and appends its output, and ReadAudio cuts
 * blocks of whole samples and advances clock_, kept in the parser's clock ticks. Open must succeed
 * before the other calls do anything. drop_next_ makes the next read discard the first frame's
 * sound, and sounding_ records whether the object has given sound since the last reset, which
 * decides when damaged frames become silence.
 */
#include "media/mp3_dmo_source.h"

#include <cstring>
#include <vector>

#include "platform/com/class_table.h"
#include "platform/decoders/mp3_decoder_object.h"
#include "platform/dshow/media_buffer.h"
#include "platform/dshow/media_type.h"

namespace media {

namespace {

// The 12 bytes that follow the WAVEFORMATEX of an MPEGLAYER3WAVEFORMAT.
constexpr uint16_t kMp3ExtraBytes = 12;

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

}  // namespace

// Streaming resources are freed before the object is released; CoUninitialize runs only when Open
// got as far as CoInitializeEx.
Mp3DmoSource::~Mp3DmoSource() {
  if (decoder_) {
    decoder_->FreeStreamingResources();
    decoder_->Release();
  }
  if (com_initialised_) com::CoUninitialize();
}

bool Mp3DmoSource::Open(const ov::String& file, uint32_t) {
  parser_ = std::make_unique<Mp3Parser>(file);
  if (!parser_->IsOpen()) return false;
  com::CoInitializeEx(nullptr, 0);
  com_initialised_ = true;
  decoders::RegisterMp3DecoderObject();
  if (com::Failed(com::CoCreateInstance(decoders::CLSID_Mp3DecoderObject, nullptr, com::CLSCTX_INPROC_SERVER,
                                        dshow::IID_IMediaObject, reinterpret_cast<void**>(&decoder_))) ||
      !decoder_) {
    // Cleared so the destructor does not release a pointer the failed creation left behind.
    decoder_ = nullptr;
    return false;
  }
  const CMPAFrameHeader& first = parser_->first_header();
  channels_ = parser_->channels();
  rate_ = parser_->sample_rate();
  // The first frame's length in clock ticks: its sample count times the whole ticks per sample at
  // this rate.
  first_frame_ticks_ = uint64_t(first.samples_per_frame) * (Mp3Parser::kClockRate / rate_);

  // Input: an MPEGLAYER3WAVEFORMAT (30 bytes) from the first frame.
  dshow::MediaType in;
  if (com::Failed(dshow::SetFormatBuffer(in.get(), dshow::kWaveFormatExSize + kMp3ExtraBytes))) return false;
  in->majortype = dshow::MEDIATYPE_Audio;
  in->subtype = com::FourccGuid(decoders::WAVE_FORMAT_MPEGLAYER3);
  in->bFixedSizeSamples = false;
  in->bTemporalCompression = false;
  in->lSampleSize = 1;
  in->formattype = dshow::FORMAT_WaveFormatEx;
  // A first header with bit rate 0 gives 128000, so the format says 16000 bytes per second.
  bit_rate_ = first.bit_rate ? first.bit_rate : 128000;
  dshow::WaveFormatEx w;
  w.wFormatTag = decoders::WAVE_FORMAT_MPEGLAYER3;
  w.nChannels = uint16_t(channels_);
  w.nSamplesPerSec = rate_;
  w.nAvgBytesPerSec = bit_rate_ / 8;
  w.nBlockAlign = 1;
  w.wBitsPerSample = 0;
  w.cbSize = kMp3ExtraBytes;
  dshow::WriteWaveFormatEx(w, in->pbFormat);
  uint8_t* extra = in->pbFormat + dshow::kWaveFormatExSize;
  PutU16(extra, 1);       // ID: MPEG
  std::memset(extra + 2, 0, 4);  // flags
  PutU16(extra + 6, 1);   // block size
  PutU16(extra + 8, 1);   // frames per block
  PutU16(extra + 10, 0);  // codec delay
  if (decoder_->SetInputType(0, in.get(), 0) != com::S_OK) return false;

  // Output: what the object proposes.
  dshow::MediaType out;
  if (decoder_->GetOutputType(0, 0, out.get()) != com::S_OK) return false;
  if (decoder_->SetOutputType(0, out.get(), 0) != com::S_OK) return false;
  dshow::WaveFormatEx pcm;
  // Every byte count below assumes 2 × channels_ bytes per sample, so output that is not 16-bit or
  // has another channel count is refused.
  if (!dshow::WaveFormatOf(*out.get(), &pcm) || pcm.nChannels != channels_ || pcm.wBitsPerSample != 16) return false;
  // The bytes of one 1152-sample frame: stereo gives 16 × 2 × 1152 / 8 = 4608.
  frame_bytes_ = pcm.wBitsPerSample * pcm.nChannels * 1152u / 8;
  if (com::Failed(decoder_->AllocateStreamingResources())) return false;
  drop_next_ = true;
  sounding_ = false;
  clock_ = 0;
  return true;
}

bool Mp3DmoSource::GetFormat(MediaFormat* out) {
  if (!out || !parser_ || !parser_->IsOpen()) return false;
  out->sampleRate = rate_;
  out->bitsPerSample = 16;
  out->channels = channels_;
  out->frameDurationMs = 0;
  out->height = 0;
  out->width = 0;
  return true;
}

bool Mp3DmoSource::Rewind() {
  if (!parser_ || !decoder_) return false;
  parser_->Rewind();
  decoder_->Flush();
  drop_next_ = true;
  sounding_ = false;
  clock_ = 0;
  ClearStop();
  return true;
}

bool Mp3DmoSource::Seek(uint32_t timeMs) {
  // Time 0 goes through Rewind, so the first frame's sound is dropped as after Open.
  if (timeMs == 0) return Rewind();
  if (!parser_ || !decoder_) return false;
  // Clip time 0 is the end of the first frame.
  parser_->Rewind();
  decoder_->Flush();
  // No drop here: the frame the parser lands on already starts at the new clock.
  drop_next_ = false;
  sounding_ = false;
  ClearStop();
  // Clip time in ticks plus the first frame's length gives the parser's clock; clock_ is then
  // taken from where the parser actually landed, which can differ from the request.
  if (!parser_->SeekToClock(uint64_t(timeMs) * (Mp3Parser::kClockRate / 1000) + first_frame_ticks_)) return false;
  clock_ = parser_->clock() - first_frame_ticks_;
  return true;
}

void Mp3DmoSource::FollowBitRate(uint32_t bitRate) {
  // Zero (free format) or an unchanged rate keeps the input type; bit_rate_ changes only when the
  // object accepts the new type, so a refused rate is tried again on the next frame that carries
  // it.
  if (bitRate == 0 || bitRate == bit_rate_) return;
  dshow::MediaType current;
  if (decoder_->GetInputCurrentType(0, current.get()) != com::S_OK) return;
  dshow::WaveFormatEx w;
  if (!dshow::WaveFormatOf(*current.get(), &w)) return;
  w.nAvgBytesPerSec = bitRate / 8;
  dshow::WriteWaveFormatEx(w, current->pbFormat);
  if (decoder_->SetInputType(0, current.get(), 0) == com::S_OK) bit_rate_ = bitRate;
}

void Mp3DmoSource::FillLost(uint64_t samples, std::vector<uint8_t>* out) {
  // Nothing is filled for zero samples or an unknown sample rate.
  if (samples == 0 || rate_ == 0) return;
  NoteDropped(static_cast<uint32_t>(samples), out);
}

void Mp3DmoSource::NoteDropped(uint32_t samples, std::vector<uint8_t>* out) {
  const uint32_t frame_size = 2 * channels_;
  // The position reported is clock_ plus the samples already in `out`, in milliseconds.
  const uint32_t at = Mp3Parser::ClockToMs(clock_ + out->size() / frame_size * (Mp3Parser::kClockRate / rate_));
  NoteProblem(ov::String::Format(u"the file is damaged: %u ms skipped at %u.%03u s",
                                 static_cast<uint32_t>(uint64_t(samples) * 1000 / rate_), at / 1000, at % 1000));
  out->insert(out->end(), size_t(samples) * frame_size, 0);
}

bool Mp3DmoSource::DecodeFrame(std::vector<uint8_t>* out) {
  std::unique_ptr<uint8_t[]> frame;
  uint32_t length = 0;
  CMPAFrameHeader header;
  if (!parser_->NextFrame(&frame, &length, &header)) {
    // Returning false ends the decode loop in ReadAudio, which then reports the stop reason set
    // here.
    if (parser_->cut_short()) stop_why_ = u"the file is cut short";
    return false;
  }
  // Samples the parser skipped before this frame become silence ahead of its sound, so the later
  // sound keeps its time.
  FillLost(parser_->TakeSkippedSamples(), out);
  // Stray bytes between frames are only reported; they carry no sample count, so no silence is
  // added for them.
  if (const uint64_t stray = parser_->TakeSkippedBytes(); stray != 0 && rate_ != 0) {
    const uint32_t at = Mp3Parser::ClockToMs(clock_ + out->size() / (2 * channels_) * (Mp3Parser::kClockRate / rate_));
    NoteProblem(ov::String::Format(u"the file is damaged: %u bytes skipped at %u.%03u s",
                                   static_cast<uint32_t>(std::min<uint64_t>(stray, UINT32_MAX)), at / 1000, at % 1000));
  }
  FollowBitRate(header.bit_rate);
  dshow::MediaBuffer* input = dshow::MediaBuffer::Create(length);
  if (!input) return false;
  uint8_t* data = nullptr;
  input->GetBufferAndLength(&data, nullptr);
  std::memcpy(data, frame.get(), length);
  input->SetLength(length);
  const com::HRESULT fed = decoder_->ProcessInput(0, input, 0, 0, 0);
  input->Release();
  const size_t before = out->size();
  const uint32_t frame_bytes = 2 * channels_;
  // A frame the object takes but gives no sound for (damage in it, or in
  // the earlier frames whose bits it borrows), or refuses, is silence of its
  // own length once the object has given sound: the sound after it keeps
  // its time.
  auto fill_dropped = [&] {
    if (!sounding_ || out->size() != before || rate_ == 0) return;
    NoteDropped(header.samples_per_frame, out);
  };
  // A refused frame still returns true so decoding goes on with the next frame.
  if (com::Failed(fed)) {
    fill_dropped();
    return true;
  }
  // One buffer per ProcessOutput, taken until the object has nothing left.
  const uint32_t capacity = (frame_bytes_ + 8) * 2;
  for (;;) {
    dshow::MediaBuffer* output = dshow::MediaBuffer::Create(capacity);
    if (!output) return false;
    dshow::DMO_OUTPUT_DATA_BUFFER buffer{output, 0, 0, 0};
    uint32_t status = 0;
    const com::HRESULT hr = decoder_->ProcessOutput(0, 1, &buffer, &status);
    uint8_t* pcm = nullptr;
    uint32_t bytes = 0;
    output->GetBufferAndLength(&pcm, &bytes);
    // Only an S_OK call adds bytes to the output.
    if (hr == com::S_OK && bytes) out->insert(out->end(), pcm, pcm + bytes);
    output->Release();
    if (com::Failed(hr)) {
      fill_dropped();
      return true;
    }
    // Another buffer is taken only while the call returns S_OK and flags more output waiting.
    if (hr != com::S_OK || !(buffer.dwStatus & dshow::DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE)) {
      fill_dropped();
      // One whole sample is enough to mark the object as giving sound.
      if (out->size() >= before + frame_bytes) sounding_ = true;
      return true;
    }
  }
}

std::unique_ptr<uint8_t[]> Mp3DmoSource::ReadAudio(uint32_t requestedBytes, uint32_t* bytes, uint32_t* timeMs) {
  // Zeroed first, so every null return leaves a count of 0.
  if (bytes) *bytes = 0;
  if (!parser_ || !decoder_ || requestedBytes == 0) return nullptr;
  const uint64_t ticks_per_sample = Mp3Parser::kClockRate / rate_;
  // endMark is in milliseconds and 0 means no end.
  const uint64_t end = uint64_t(endMark) * (Mp3Parser::kClockRate / 1000);
  if (endMark != 0 && clock_ >= end) return nullptr;
  std::vector<uint8_t> pcm;
  if (drop_next_) {
    // Frames lost before the first one found: their silence starts the
    // clip, after the first frame's sound is dropped as always.
    const uint64_t lost = parser_->TakeSkippedSamples();
    std::vector<uint8_t> first;
    if (!DecodeFrame(&first)) return nullptr;
    drop_next_ = false;
    FillLost(lost, &pcm);
  }
  stop_why_ = nullptr;
  // Decoding stops once the request is met or a frame fails, so a block can exceed requestedBytes
  // by the rest of the last frame.
  while (pcm.size() < requestedBytes && DecodeFrame(&pcm)) {
  }
  const uint32_t frame_size = 2 * channels_;
  if (stop_why_) NoteSoundStop(stop_why_, Mp3Parser::ClockToMs(clock_ + pcm.size() / frame_size * ticks_per_sample));
  size_t keep = pcm.size() / frame_size * frame_size;
  if (endMark != 0) {
    // The room left, rounded up to whole samples: 2.5 samples' ticks before the end allows 3
    // samples.
    const uint64_t allowed = (end - clock_ + ticks_per_sample - 1) / ticks_per_sample * frame_size;
    if (keep > allowed) keep = size_t(allowed);
  }
  if (keep == 0) return nullptr;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[keep]);
  if (!block) return nullptr;
  std::memcpy(block.get(), pcm.data(), keep);
  // The time is that of the block's first sample, read before the clock advances.
  if (timeMs) *timeMs = Mp3Parser::ClockToMs(clock_);
  // The clock moves by the samples delivered only; decoded bytes past `keep` are dropped with
  // `pcm`.
  clock_ += keep / frame_size * ticks_per_sample;
  if (bytes) *bytes = uint32_t(keep);
  return block;
}

}  // namespace media
