#pragma once
// ITU-T H.263 decoder (baseline and the H.263+ extended picture type with
// Annexes D, I, J, K and T) behind the VideoDecoder interface.
//
// Slots: DecodeFrameOut, DecodeFrame, SetDecoderParam, GetDecoderParam and
// DestroyDecoder; ResetDecoder is null. See video_decoder.h for the calling
// contract of the video-track sources.

#include <cstdint>

#include "codecs/videodec/common/video_decoder.h"

namespace videodec {

// Largest picture the decoder accepts (16CIF and custom formats up to
// 2048 x 1152): anything above is refused before allocating.
constexpr uint32_t kH263MaxPictureWidth = 2048;
constexpr uint32_t kH263MaxPictureHeight = 1152;

// The coding options that the decoder does not decode: a picture header
// announcing one is refused (VDEC_ERR_STREAM).
enum class H263Option : uint8_t {
  kNone,
  kArithmeticCoding,     // Annex E
  kAdvancedPrediction,   // Annex F
  kPbFrames,             // Annex G
  kImprovedPbFrames,     // Annex M
  kReferenceSelection,   // Annex N
  kScalability,          // Annex O (B-, EI- and EP-pictures)
  kResampling,           // Annex P
  kReducedResolution,    // Annex Q
  kIndependentSegments,  // Annex R
  kAlternativeInterVlc,  // Annex S
  kRectangularSlices,    // Annex K, rectangular slices submode
  kArbitrarySliceOrder,  // Annex K, arbitrary slice ordering submode
};

// The option for which the decoder refuses the picture header at the start
// of `data` (a picture start code), kNone when it takes the header or
// refuses it for anything else (damaged, cut short, an extended header
// without an earlier full one). Any thread.
H263Option H263RefusedOption(const uint8_t* data, uint32_t length);

// The size the picture header at the start of `data` (a picture start code)
// gives the picture: its width and height as shown, a custom format's
// multiples of 4 included (the decoded planes are whole macroblocks). False
// when the decoder refuses the header. Any thread.
bool H263PictureSize(const uint8_t* data, uint32_t length, uint16_t* width, uint16_t* height);

// The option in a user's words with its annex ("alternative inter VLC
// (Annex S)"); null for kNone.
const char* H263OptionName(H263Option option);

// Creates an H.263 decoder in *decoder.
//  data, length: optional first data; when both are non-zero it must begin
//    with a picture header, which gives the picture size. Otherwise width and
//    height (both non-zero) give it; with neither, the first picture header
//    decoded does.
//  postfilter_level: initial post-filter level (VDEC_PARAM_POSTFILTER_LEVEL).
// Results: VDEC_OK; VDEC_ERR_ARGUMENT for a null `decoder`, a failed
// allocation or a size above the limits (*decoder null); VDEC_ERR_STREAM when
// the first data has no valid picture header (*decoder null);
// VDEC_INPUT_EXHAUSTED when that header runs past the end of the data: the
// object is kept in *decoder, without picture buffers, and the caller destroys
// it. The caller owns the object and frees it with its DestroyDecoder slot.
// Any thread; the object is then used by one thread at a time.
int32_t gCreateH263VideoDecoder(VideoDecoder** decoder, const uint8_t* data, uint32_t length,
                                uint32_t postfilter_level, uint16_t width, uint16_t height);

}  // namespace videodec
