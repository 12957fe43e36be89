// The MP4/3GP multiplexer and file sink (see outside_filters.h).
#include <cstring>
#include <new>
#include <vector>

#include "platform/com/class_table.h"
#include "platform/dshow/lavf_sink.h"
#include "platform/dshow/output_formats.h"
#include "platform/dshow/outside_filters.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace dshow {
namespace {

using com::S_OK;

constexpr int kAacFrameSamples = 1024;
constexpr int kAmrFrameSamples = 160;
constexpr int64_t kUnits = 10000000;  // REFERENCE_TIME units a second
// The AAC-LC encoder of the graph holds its first output frame back by one
// frame: the first frame it delivers starts 1024 samples before the sound.
// MP4 and 3GP writers signal these priming samples with the audio track's
// edit list (media time = the priming samples), so players start the sound
// on time; the ADTS file has no place for them.
constexpr int kAacPrimingSamples = 1024;

enum class Kind { kNone, kH263, kMpeg4, kAac, kAmr };

Kind KindOf(const AM_MEDIA_TYPE& type) {
  if (type.majortype == MEDIATYPE_Video && type.formattype == FORMAT_VideoInfo) {
    if (type.subtype == MEDIASUBTYPE_H263Stream) return Kind::kH263;
    if (type.subtype == MEDIASUBTYPE_M4S2) return Kind::kMpeg4;
  }
  if (type.majortype == MEDIATYPE_Audio && type.formattype == FORMAT_WaveFormatEx) {
    if (type.subtype == MEDIASUBTYPE_AacRaw) return Kind::kAac;
    if (type.subtype == MEDIASUBTYPE_AmrNb) return Kind::kAmr;
  }
  return Kind::kNone;
}

bool SetExtradata(AVCodecParameters* par, const uint8_t* data, size_t bytes) {
  if (bytes > 0xFFFF) return false;
  if (bytes == 0) return true;
  par->extradata = static_cast<uint8_t*>(av_mallocz(bytes + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!par->extradata) return false;
  std::memcpy(par->extradata, data, bytes);
  par->extradata_size = static_cast<int>(bytes);
  return true;
}

class Mp4MuxFilter final : public LavfSinkFilter {
 public:
  Mp4MuxFilter() : LavfSinkFilter(MEDIASUBTYPE_Mp4Mux, {u"Input 0", u"Input 1"}) {}

 protected:
  HRESULT CheckPinType(int, const AM_MEDIA_TYPE& type) override {
    if (KindOf(type) == Kind::kNone) return com::S_FALSE;
    VideoInfoHeader v;
    WaveFormatEx w;
    if (type.majortype == MEDIATYPE_Video) {
      return VideoInfoOf(type, &v) && v.bmiHeader.biWidth > 0 && v.bmiHeader.biHeight != 0 ? S_OK : com::S_FALSE;
    }
    return WaveFormatOf(type, &w) && w.nSamplesPerSec > 0 && w.nChannels > 0 ? S_OK : com::S_FALSE;
  }

  const char* FormatName() override {
    int video = 0, audio = 0;
    bool needs_3gp = false;
    Encoder sound = Encoder::kWma;
    for (int i = 0; i < GetPinCount(); ++i) {
      if (!PinConnected(i)) continue;
      const Kind k = KindOf(PinType(i));
      (k == Kind::kAac || k == Kind::kAmr ? audio : video)++;
      needs_3gp = needs_3gp || k == Kind::kH263 || k == Kind::kAmr;
      if (k == Kind::kAac) sound = Encoder::kAac;
      if (k == Kind::kAmr) sound = Encoder::kAmrNb;
    }
    if (video > 1 || audio > 1) return nullptr;
    const OutputFormat* format = OutputRow();
    if (!format || !format->container) return nullptr;
    if (format->video_codecs[0] == kCodecNone) {
      // A container without pictures takes only its own sound, by any of
      // the ids the row gives it.
      const bool own = audio == 1 && (SoundCodedBy(format->sound_codecs[0], sound) ||
                                      SoundCodedBy(format->sound_codecs[1], sound));
      return video == 0 && own ? format->container : nullptr;
    }
    if (needs_3gp && format->container_for_3gp_codecs) return format->container_for_3gp_codecs;
    return format->container;
  }

  bool AddStream(int pin, AVFormatContext* context) override {
    const AM_MEDIA_TYPE& type = PinType(pin);
    AVStream* stream = avformat_new_stream(context, nullptr);
    if (!stream) return false;
    AVCodecParameters* par = stream->codecpar;
    const Kind kind = KindOf(type);
    kinds_[pin] = kind;
    // Packets before the stream's start are written with negative times; the
    // MP4/3GP writer turns them into the edit list's media time.
    const OutputFormat* format = OutputRow();
    next_sample_[pin] = kind == Kind::kAac && format && format->trims_aac_priming ? -kAacPrimingSamples : 0;
    next_frame_[pin] = 0;
    held_[pin].clear();
    fill_[pin] = 0;
    if (kind == Kind::kH263 || kind == Kind::kMpeg4) {
      // H.263 carries no stream header; MPEG-4's follows the VIDEOINFOHEADER.
      return SetVideoStream(pin, stream, kind == Kind::kH263 ? AV_CODEC_ID_H263 : AV_CODEC_ID_MPEG4,
                            &frame_period_[pin]);
    }
    WaveFormatEx w;
    if (!WaveFormatOf(type, &w)) return false;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = kind == Kind::kAac ? AV_CODEC_ID_AAC : AV_CODEC_ID_AMR_NB;
    par->sample_rate = static_cast<int>(w.nSamplesPerSec);
    av_channel_layout_default(&par->ch_layout, w.nChannels);
    par->frame_size = kind == Kind::kAac ? kAacFrameSamples : kAmrFrameSamples;
    par->bit_rate = static_cast<int64_t>(w.nAvgBytesPerSec) * 8;
    stream->time_base = AVRational{1, par->sample_rate};
    if (kind == Kind::kAac) {
      // The AudioSpecificConfig follows the WAVEFORMATEX.
      const size_t extra = std::min<size_t>(w.cbSize, type.cbFormat - kWaveFormatExSize);
      if (extra < 2 || !SetExtradata(par, type.pbFormat + kWaveFormatExSize, extra)) return false;
    }
    return true;
  }

  bool WriteSample(int pin, IMediaSample* sample) override {
    const Kind kind = kinds_[pin];
    if (kind == Kind::kH263 || kind == Kind::kMpeg4) {
      return WriteVideoSample(pin, sample, frame_period_[pin], &next_frame_[pin]);
    }
    uint8_t* data = nullptr;
    if (com::Failed(sample->GetPointer(&data)) || !data) return false;
    const int32_t length = sample->GetActualDataLength();
    const int32_t size = sample->GetSize();
    if (length <= 0) return true;
    // The frame table beyond the data: a 32-bit count, then 16-bit sizes. A
    // buffer without a valid table is one frame.
    const uint8_t* table = data + length;
    const int64_t room = int64_t{size} - length;
    uint32_t count = 0;
    if (room >= 4) count = table[0] | table[1] << 8 | table[2] << 16 | uint32_t{table[3]} << 24;
    bool table_ok = room >= 4 && count > 0 && 4 + 2 * int64_t{count} <= room;
    int64_t sum = 0;
    for (uint32_t i = 0; table_ok && i < count; ++i) sum += table[4 + 2 * i] | table[5 + 2 * i] << 8;
    table_ok = table_ok && sum <= length;
    // A sample lasting less than its frames (empty ones too) ends the sound
    // inside its last frame: the encoder filled that frame with silence.
    REFERENCE_TIME start = 0, stop = 0;
    const int64_t frames = table_ok ? count : 1;
    const int frame_samples = kind == Kind::kAac ? kAacFrameSamples : kAmrFrameSamples;
    const int rate = Context()->streams[StreamOf(pin)]->codecpar->sample_rate;
    if (sample->GetTime(&start, &stop) == S_OK && stop >= start) {
      const int64_t lasts = ((stop - start) * rate * 2 + kUnits) / (2 * kUnits);
      const int64_t fill = frames * frame_samples - lasts;
      if (fill > 0 && fill < frame_samples) fill_[pin] = fill;
    }
    if (!table_ok) return HoldFrame(pin, data, length);
    int32_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const int bytes = table[4 + 2 * i] | table[5 + 2 * i] << 8;
      if (bytes == 0) continue;
      if (!HoldFrame(pin, data + offset, bytes)) return false;
      offset += bytes;
    }
    return true;
  }

  // The last sound frame is written at the end of its stream, shortened by
  // the silence the encoder filled its input's last frame with: the track's
  // edit then ends where the mix's sound ends, as players expect of an
  // encoder's end padding.
  bool FlushPin(int pin) override {
    if (kinds_[pin] != Kind::kAac && kinds_[pin] != Kind::kAmr) return true;
    if (held_[pin].empty()) return true;
    const int stream = StreamOf(pin);
    const int rate = Context()->streams[stream]->codecpar->sample_rate;
    const int64_t frame_samples = kinds_[pin] == Kind::kAac ? kAacFrameSamples : kAmrFrameSamples;
    const bool ok = WritePacket(stream, held_[pin].data(), static_cast<int>(held_[pin].size()),
                                next_sample_[pin] - frame_samples, frame_samples - fill_[pin], rate, 1, true);
    held_[pin].clear();
    return ok;
  }

 private:
  // The output row of the file's name.
  const OutputFormat* OutputRow() { return FindOutputFormat(ov::String::FromUtf8Lossy(Extension()).View()); }

  // Writes the frame held before (a whole frame long) and holds this one.
  bool HoldFrame(int pin, const uint8_t* data, int bytes) {
    const int stream = StreamOf(pin);
    const int rate = Context()->streams[stream]->codecpar->sample_rate;
    const int frame_samples = kinds_[pin] == Kind::kAac ? kAacFrameSamples : kAmrFrameSamples;
    if (!held_[pin].empty() &&
        !WritePacket(stream, held_[pin].data(), static_cast<int>(held_[pin].size()), next_sample_[pin] - frame_samples,
                     frame_samples, rate, 1, true)) {
      return false;
    }
    held_[pin].assign(data, data + bytes);
    next_sample_[pin] += frame_samples;
    return true;
  }

  Kind kinds_[2] = {Kind::kNone, Kind::kNone};
  std::vector<uint8_t> held_[2];
  // The samples of silence that fill the sound's last frame.
  int64_t fill_[2] = {0, 0};
  int64_t next_sample_[2] = {0, 0};
  int64_t next_frame_[2] = {0, 0};
  REFERENCE_TIME frame_period_[2] = {0, 0};
};

}  // namespace

HRESULT CreateMp4MuxFilter(const GUID& iid, void** object) { return com::CreateObjectAs<Mp4MuxFilter>(iid, object); }

void RegisterOutsideFilters() {
  com::RegisterClassObject(MEDIASUBTYPE_Mp4Mux, CreateMp4MuxFilter);
  com::RegisterClassObject(CLSID_AsfWriter, CreateAsfWriterFilter);
  com::RegisterClassObject(CLSID_WmvEncoderDmo, CreateWmvEncoderDmo);
}

}  // namespace dshow
