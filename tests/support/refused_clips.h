#pragma once
// The flash-and-beep clips of common encoders that the decoders refuse when
// they are opened (scripts/fixtures/engine.sh), with the reason a user is told:
// profiles, the coding options and tools the decoders lack, and pictures
// larger than the mix takes.

namespace ovtest {

struct RefusedClip {
  const char* fixture;
  const char* problem;
};

inline constexpr RefusedClip kRefusedClips[] = {
    {"engine_mpeg4_bframes.mp4", "MPEG-4 with B-frames (Advanced Simple Profile) cannot be played"},
    {"engine_h264_main_bframes.mp4", "H.264 Main Profile cannot be played (Baseline only)"},
    {"engine_h264_high_bframes.mp4", "H.264 High Profile cannot be played (Baseline only)"},
    {"engine_h263_aiv.3gp", "H.263 with alternative inter VLC (Annex S) cannot be played"},
    {"engine_h263_obmc.3gp", "H.263 with advanced prediction (Annex F) cannot be played"},
    {"engine_h263p_obmc.3gp", "H.263 with advanced prediction (Annex F) cannot be played"},
    {"engine_mpeg4_interlaced.mp4", "MPEG-4 with interlacing cannot be played"},
    {"engine_mpeg4_mpeg_quant.mp4", "MPEG-4 with MPEG quantisation cannot be played"},
    {"engine_mpeg4_qpel.mp4", "MPEG-4 with quarter-pel motion cannot be played"},
    // Pictures beyond the mix's limit, and H.264 profiles each by its name.
    {"engine_mpeg4_4352x128.mp4", "the picture is 4352x128: the mix takes pictures of at most 4096x4096"},
    {"engine_h264_high10.mp4", "H.264 High 10 Profile cannot be played (Baseline only)"},
    {"engine_h264_high422.mp4", "H.264 High 4:2:2 Profile cannot be played (Baseline only)"},
    {"engine_h264_high444.mp4", "H.264 High 4:4:4 Predictive Profile cannot be played (Baseline only)"},
    // Last: made only where the encoder is at hand.
    {"engine_mpeg4_gmc.mp4", "MPEG-4 with global motion compensation cannot be played"},
};

}  // namespace ovtest
