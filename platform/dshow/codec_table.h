#pragma once
// The codecs a render can write, one row a codec id of the settings words:
// the encoder object the id picks, the kind of stream it codes, the rate its
// encoder is given for the asked one and the name the output screen shows.
// The encoder objects have a table of their own (what they take and how a
// failure names them), so a second id for an encoder is one more codec row
// and nothing else. The mixer's size limit, the export jobs' codec gates and
// graphs, the output screen and the multiplexer read these rows; no code
// compares codec ids by hand.
//
// The ids are stored in projects and the options file and passed on the
// render command line and to the frame source, so an id keeps its number.

#include <cstdint>

#include "platform/dshow/dshow_types.h"
#include "platform/dshow/encoder_ids.h"

namespace dshow {

// The export job that writes a kind of file, and whose graph holds an
// encoder object.
enum class OutputWriter : uint8_t { kWav, kAsf, kMux };

enum class StreamKind : uint8_t { kVideo, kSound };

// The encoder objects (and the writers' own sound coding) the codec ids pick.
enum class Encoder : uint8_t { kWmv, kH263, kOutsideVideo, kMpeg4, kWma, kAac, kAmrNb };

// How an encoder is given its rate for the one the settings ask, which is
// the rate its stream has in the file.
enum class RateRule : uint8_t {
  kPcm,      // no rate asked: the sample rate, sample size and channels make it
  kAsked,    // the asked bit rate as it is
  kAacLc,    // the asked bit rate held to 16000..288000 mono, 32000..288000 stereo
  kAmrMode,  // the AMR-NB mode at or below the asked bit rate (4750 at least)
  kQuality,  // a quality, not a rate; the file is counted at kQualityByteRate
};

// The pictures an encoder object takes from the frame source: 16-bit RGB
// rows, bottom-up. The mixers compose RGB565; the frame source converts for
// an object that takes RGB555.
enum class PictureFormat : uint8_t {
  kNone,    // a sound encoder
  kRgb565,  // under the public video type
  kRgb555,  // under the private video type, which only the WMV encoder takes
};

// Bytes a second a file counts for pictures coded at a quality.
inline constexpr uint32_t kQualityByteRate = 100000;

struct EncoderObject {
  Encoder encoder;
  const GUID* clsid;       // null: the file writer codes the stream itself
  const char16_t* name;    // how a render's failure names it: "the AAC encoder"
  OutputWriter writer;     // the export job whose graph holds it
  uint32_t sample_rate;    // the only sample rate it takes, 0 any
  uint32_t channels;       // the only channel count it takes, 0 any
  uint32_t frame_samples;  // samples a coded sound frame, 0 for pictures and PCM
  uint32_t default_rate;   // bit/s when the options ask none (pictures: 128000)
  PictureFormat picture;   // what it takes from the frame source
};

inline constexpr EncoderObject kEncoderObjects[] = {
    {Encoder::kWmv, &CLSID_WmvEncoderDmo, u"the WMV encoder", OutputWriter::kAsf, 0, 0, 0, 128000,
     PictureFormat::kRgb555},
    {Encoder::kH263, &CLSID_CH263EncDmo, u"the H.263 encoder", OutputWriter::kMux, 0, 0, 0, 128000,
     PictureFormat::kRgb565},
    {Encoder::kOutsideVideo, &CLSID_OutsideVideoEncDmo, u"the outside video encoder", OutputWriter::kMux, 0, 0, 0,
     128000, PictureFormat::kRgb565},
    {Encoder::kMpeg4, &CLSID_CMpeg4EncDmo, u"the MPEG-4 encoder", OutputWriter::kMux, 0, 0, 0, 128000,
     PictureFormat::kRgb565},
    {Encoder::kWma, nullptr, u"the WMA encoder", OutputWriter::kAsf, 0, 0, 0, 96000, PictureFormat::kNone},
    {Encoder::kAac, &CLSID_CAacEncDmo, u"the AAC encoder", OutputWriter::kMux, 0, 0, 1024, 96000, PictureFormat::kNone},
    {Encoder::kAmrNb, &CLSID_CAmrNbEncDmo, u"the AMR-NB encoder", OutputWriter::kMux, 8000, 1, 160, 12200,
     PictureFormat::kNone},
};

struct Codec {
  uint32_t id;
  StreamKind kind;
  Encoder encoder;
  RateRule rate;
  const char16_t* name;  // as the output screen names the stream: "AMR" sound
};

// Sound id 1 goes into a ".wmv" file as WMA; without a picture it is PCM in
// a ".wav" file (the output row names it). Sound ids 3 and 4 are one encoder.
inline constexpr Codec kCodecs[] = {
    {kVideoCodecWmv, StreamKind::kVideo, Encoder::kWmv, RateRule::kQuality, u"WMV"},
    {kVideoCodecH263, StreamKind::kVideo, Encoder::kH263, RateRule::kAsked, u"H.263"},
    {kVideoCodecOutside, StreamKind::kVideo, Encoder::kOutsideVideo, RateRule::kAsked, u"outside video"},
    {kVideoCodecMpeg4, StreamKind::kVideo, Encoder::kMpeg4, RateRule::kAsked, u"MPEG-4"},
    {kAudioCodecWma, StreamKind::kSound, Encoder::kWma, RateRule::kPcm, u"WMA"},
    {kAudioCodecAac, StreamKind::kSound, Encoder::kAac, RateRule::kAacLc, u"AAC"},
    {kAudioCodecAmr, StreamKind::kSound, Encoder::kAmrNb, RateRule::kAmrMode, u"AMR"},
    {kAudioCodecAmrToo, StreamKind::kSound, Encoder::kAmrNb, RateRule::kAmrMode, u"AMR"},
};

// The row of a codec id of that kind, or null (kCodecNone, an unknown id).
constexpr const Codec* FindCodec(StreamKind kind, uint32_t id) {
  for (const Codec& c : kCodecs) {
    if (c.kind == kind && c.id == id) return &c;
  }
  return nullptr;
}

constexpr const EncoderObject& ObjectOf(Encoder encoder) {
  for (const EncoderObject& e : kEncoderObjects) {
    if (e.encoder == encoder) return e;
  }
  return kEncoderObjects[0];  // every encoder has its row
}

constexpr const EncoderObject& EncoderOf(const Codec& codec) { return ObjectOf(codec.encoder); }

// The pictures the frame source hands for video codec `id`: those its
// encoder object takes; RGB565, the mixers' own, for an id without a row.
constexpr PictureFormat PictureFormatFor(uint32_t id) {
  const Codec* c = FindCodec(StreamKind::kVideo, id);
  return c ? EncoderOf(*c).picture : PictureFormat::kRgb565;
}

// The major type and subtype of a picture format's media type.
constexpr const GUID& PictureMajorType(PictureFormat format) {
  return format == PictureFormat::kRgb555 ? MEDIATYPE_PrivateVideo : MEDIATYPE_Video;
}
constexpr const GUID& PictureSubtype(PictureFormat format) {
  return format == PictureFormat::kRgb555 ? MEDIASUBTYPE_RGB555 : MEDIASUBTYPE_RGB565;
}

// Whether the export job `writer` codes a stream of this codec (null: no
// such stream, which every job takes; an unknown id none does).
constexpr bool WriterCodes(OutputWriter writer, uint32_t id, const Codec* codec) {
  return id == kCodecNone || (codec && EncoderOf(*codec).writer == writer);
}

// Whether sound `id` is coded by `encoder`.
constexpr bool SoundCodedBy(uint32_t id, Encoder encoder) {
  const Codec* c = FindCodec(StreamKind::kSound, id);
  return c && c->encoder == encoder;
}

// The AMR-NB mode rate for an asked bit rate: the next one down, 4750 at
// least.
constexpr int32_t AmrRateFor(uint32_t bit_rate) {
  constexpr int32_t kRates[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
  int32_t rate = kRates[0];
  for (int32_t r : kRates) {
    if (bit_rate >= uint32_t(r)) rate = r;
  }
  return rate;
}

// The bit rate the AAC encoder object is given for `asked` bit/s of
// `channels` channels: it takes 16000 to 288000 mono, 32000 to 288000 stereo.
constexpr uint32_t AacBitrateFor(uint32_t asked, uint32_t channels) {
  constexpr uint32_t kMinMono = 16000, kMinStereo = 32000, kMax = 288000;
  const uint32_t low = channels == 1 ? kMinMono : kMinStereo;
  return asked < low ? low : (asked > kMax ? kMax : asked);
}

// The bit rate an encoder of `rule` is given for `asked` bit/s of `channels`
// channels (kPcm and kQuality: `asked` as it is).
constexpr uint32_t GivenBitRate(RateRule rule, uint32_t asked, uint32_t channels) {
  switch (rule) {
    case RateRule::kAacLc: return AacBitrateFor(asked, channels);
    case RateRule::kAmrMode: return static_cast<uint32_t>(AmrRateFor(asked));
    default: return asked;
  }
}

}  // namespace dshow
