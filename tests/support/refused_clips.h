#pragma once
// The flash-and-beep clips of common encoders that the decoders refuse when
// they are opened (scripts/fixtures/engine.sh), with the reason a user is told.

namespace ovtest {

struct RefusedClip {
  const char* fixture;
  const char* problem;
};

inline constexpr RefusedClip kRefusedClips[] = {
    {"engine_mpeg4_bframes.mp4", "MPEG-4 with B-frames (Advanced Simple Profile) cannot be played"},
    {"engine_h264_main_bframes.mp4", "H.264 Main Profile cannot be played (Baseline only)"},
    {"engine_h264_high_bframes.mp4", "H.264 High Profile cannot be played (Baseline only)"},
};

}  // namespace ovtest
