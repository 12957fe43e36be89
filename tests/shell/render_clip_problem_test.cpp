// The built program's render mode over clips it cannot play, or not to their
// end: each is said on stderr with the clip's path and why. A clip the
// decoders refuse (a coding option or tool they lack, a file cut short or
// damaged) fails the render, as a clip on a picture channel and as an
// overlay over a picture, with no file left; a clip that stops part-way
// renders with a line naming the time it stopped; a clip that plays to its
// end renders with nothing said, and, where its pictures are those of
// another file (stored on their side with a rotation, or under a sample
// entry of another size), as that file renders.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine_command.h"
#include "engine/export_settings.h"
#include "engine/render_queue.h"
#include "screens/project/render_project.h"
#include "shell/render_mode.h"
#include "tests/shell/render_driver.h"
#include "tests/support/test_paths.h"
#include "tests/support/test_render_queue.h"

namespace {

namespace fs = std::filesystem;
using ovtest::ReadText;
using ovtest::U;

// The ASF file properties and data objects' GUIDs.
const std::string kAsfFileProperties("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);
const std::string kAsfData("\x36\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);

// Where the mix plays the clip.
enum Use : unsigned {
  kClip = 1,     // on a picture channel
  kOverlay = 2,  // laid over a picture on a picture channel
  kSound = 4,    // on a sound channel
  kLinked = 8,   // a movie's pictures on a picture channel, its sound linked to them
};
constexpr unsigned kPicture = kClip | kOverlay;

struct Case {
  const char* name;
  const char* clip;  // a fixture, or "@garbage" / "@cut" for a file the test writes
  unsigned uses;     // each Use the clip is rendered in, one render each
  int status;
  // What follows "ovmix: " and the clip's path on the one stderr line: for a
  // refusal the reason after "a clip of the mix cannot be read: PATH: "; for
  // a render that goes on the line after "PATH: ", or its start when it
  // ends in a space (the time the clip stopped follows); "" for nothing on
  // stderr.
  const char* said;
  // A fixture whose render the render must equal (within kSamePsnrDb, all
  // three planes of every frame): the same pictures played whole; none to
  // compare.
  const char* renders_as = nullptr;
};

constexpr int kRefused = shell::kRenderExitFailed;
constexpr int kDone = shell::kRenderExitDone;

const Case kCases[] = {
    {"h263_annex_s", "engine_h263_aiv.3gp", kPicture, kRefused,
     "H.263 with alternative inter VLC (Annex S) cannot be played"},
    {"h263_annex_f_baseline", "engine_h263_obmc.3gp", kPicture, kRefused,
     "H.263 with advanced prediction (Annex F) cannot be played"},
    {"h263_annex_f_extended", "engine_h263p_obmc.3gp", kPicture, kRefused,
     "H.263 with advanced prediction (Annex F) cannot be played"},
    {"mpeg4_interlaced", "engine_mpeg4_interlaced.mp4", kPicture, kRefused, "MPEG-4 with interlacing cannot be played"},
    {"mpeg4_mpeg_quant", "engine_mpeg4_mpeg_quant.mp4", kPicture, kRefused,
     "MPEG-4 with MPEG quantisation cannot be played"},
    {"mpeg4_qpel", "engine_mpeg4_qpel.mp4", kPicture, kRefused, "MPEG-4 with quarter-pel motion cannot be played"},
    {"mpeg4_gmc", "engine_mpeg4_gmc.mp4", kPicture, kRefused,
     "MPEG-4 with global motion compensation cannot be played"},
    {"mpeg4_bframes", "engine_mpeg4_bframes.mp4", kPicture, kRefused,
     "MPEG-4 with B-frames (Advanced Simple Profile) cannot be played"},
    {"h264_main", "engine_h264_main_bframes.mp4", kPicture, kRefused,
     "H.264 Main Profile cannot be played (Baseline only)"},
    {"h264_high", "engine_h264_high_bframes.mp4", kPicture, kRefused,
     "H.264 High Profile cannot be played (Baseline only)"},
    {"cut_before_movie_header", "media_trunc_h264_aac.mp4", kPicture, kRefused,
     "the file is cut short before its movie header (\"moov\" box)"},
    {"garbage", "@garbage", kPicture | kSound, kRefused, "no movie header (\"moov\" box) can be read"},
    {"cut_before_first_picture", "@cut", kClip, kRefused, "the file is cut short"},
    // Played to their end: nothing said.
    {"whole", "engine_mpeg4_aac44_25.mp4", kPicture | kSound, kDone, ""},
    // Cut short part-way: the picture and the sound say where they stopped.
    {"cut_part_way", "engine_cut_short.mp4", kPicture, kDone, "the file is cut short: the clip stops at "},
    {"cut_part_way", "engine_cut_short.mp4", kSound, kDone, "the file is cut short: the sound stops at "},
    {"cut_amr", "media_trunc_122.amr", kSound, kDone, "the file is cut short: the sound stops at "},
    {"cut_3gp_amr", "media_trunc_h263_amr.3gp", kSound, kDone, "the file is cut short: the sound stops at "},
    {"cut_mp3", "media_trunc_cbr.mp3", kSound, kDone, "the file is cut short: the sound stops at "},
    {"cut_wma", "media_trunc_wmav2.wma", kSound, kDone, "the file is cut short: the sound stops at "},
    {"cut_wmv", "media_trunc_wmv2.wmv", kSound, kDone, "the file is cut short: the sound stops at "},
    {"cut_wmv", "media_trunc_wmv2.wmv", kClip, kDone, "the file is cut short: the clip stops at "},
    // A later picture coded with an option the decoder lacks: the pictures
    // before it play, and the stop names the option.
    {"h263_annex_s_later", "engine_h263_later_aiv.3gp", kClip, kDone,
     "H.263 with alternative inter VLC (Annex S) cannot be played: the clip stops at "},
    // Whole files whose sample tables point past their end, a sound track
    // without a sample, an ADTS file cut short or with a frame's header
    // damaged (stepped over, the sound plays on).
    {"sample_outside_picture", "@outside:0", kClip, kDone,
     "the file is damaged: a sample lies outside it: the clip stops at "},
    {"sample_outside_sound", "@outside:1", kSound, kDone,
     "the file is damaged: a sample lies outside it: the sound stops at "},
    {"sound_track_without_sample", "@no_sound_sample", kSound, kRefused, "the sound track holds no sample"},
    {"sound_track_without_times", "@no_sound_times", kSound, kRefused,
     "the file is damaged: the sound track's samples have no times"},
    {"cut_aac", "media_trunc_44k_stereo.aac", kSound, kDone, "the file is cut short: the sound stops at "},
    {"cut_aac_in_header", "@adts_cut_in_header", kSound, kDone, "the file is cut short: the sound stops at "},
    {"damaged_aac_header", "@adts_damaged", kSound, kDone, "the file is damaged: 23 ms skipped at "},
    // Pictures damaged inside (at 1 s and 1.6 s: concealed, the clip plays
    // on): said once, from the first.
    {"damaged_pictures", "@damaged_pictures", kPicture, kDone, "the file is damaged: the picture is damaged from 1.000 s"},
    // An ASF packet that cannot be read: the sound it held is silence.
    {"lost_wmv_packet", "@wmv_packet", kSound, kDone, "the file is damaged: 92 ms skipped at "},
    {"lost_wma_object", "@wma_object", kSound, kDone, "the file is damaged: 46 ms skipped at "},
    // The packet after the first picture's two, which holds the sound's
    // second to fourth objects: lost right after the first object, before
    // two objects have told their step.
    {"lost_early_wmv_packet", "@wmv_early_packet", kSound, kDone, "the file is damaged: 139 ms skipped at 0.046 s"},
    // An MP3 frame whose header is damaged: its sound is silence.
    {"damaged_mp3_header", "@mp3_damaged", kSound, kDone, "the file is damaged: 26 ms skipped at "},
    // A phone clip shot upright (a rotation in its matrix, as ffmpeg's
    // "rotate" sets it on a stream copy) renders as the same pictures
    // turned by ffmpeg and stored upright: 90 anticlockwise, 270 clockwise.
    {"upright_90", "engine_upright_r90.mp4", kPicture, kDone, "", "engine_upright_transpose2.mp4"},
    {"upright_270", "engine_upright_r270.mp4", kClip, kDone, "", "engine_upright_transpose1.mp4"},
    // A sample entry ("@entry WxH FIXTURE": the fixture's entry rewritten)
    // larger or smaller than the pictures, or beyond the mix's limit: the
    // pictures play whole, as the fixture itself does.
    {"entry_352x288_h264", "@entry 352x288 media_h264_10fps.3gp", kPicture, kDone, "", "media_h264_10fps.3gp"},
    {"entry_176x160_h264", "@entry 176x160 media_h264_10fps.3gp", kClip, kDone, "", "media_h264_10fps.3gp"},
    {"entry_4096x144_h264", "@entry 4096x144 media_h264_10fps.3gp", kClip, kDone, "", "media_h264_10fps.3gp"},
    {"entry_88x72_h264", "@entry 88x72 media_h264_10fps.3gp", kPicture, kDone, "", "media_h264_10fps.3gp"},
    {"entry_0x144_h264", "@entry 0x144 media_h264_10fps.3gp", kClip, kDone, "", "media_h264_10fps.3gp"},
    {"entry_5000x144_h264", "@entry 5000x144 media_h264_10fps.3gp", kClip, kDone, "", "media_h264_10fps.3gp"},
    {"entry_176x4097_h264", "@entry 176x4097 media_h264_10fps.3gp", kClip, kDone, "", "media_h264_10fps.3gp"},
    {"entry_352x288_h263", "@entry 352x288 media_h263_10fps.3gp", kClip, kDone, "", "media_h263_10fps.3gp"},
    {"entry_coded_over_cropped", "@entry 176x144 engine_h264_170x130.mp4", kPicture, kDone, "",
     "engine_h264_170x130.mp4"},
    // Pictures beyond the mix's limit, and H.264 profiles, each in its words.
    {"picture_4352x128", "engine_mpeg4_4352x128.mp4", kPicture, kRefused,
     "the picture is 4352x128: the mix takes pictures of at most 4096x4096"},
    {"h264_high10", "engine_h264_high10.mp4", kClip, kRefused, "H.264 High 10 Profile cannot be played (Baseline only)"},
    {"h264_high422", "engine_h264_high422.mp4", kClip, kRefused,
     "H.264 High 4:2:2 Profile cannot be played (Baseline only)"},
    {"h264_high444", "engine_h264_high444.mp4", kClip, kRefused,
     "H.264 High 4:4:4 Predictive Profile cannot be played (Baseline only)"},
    // A stream that changes size part-way stops there, and says so.
    {"size_change", "engine_h263_size_change.3gp", kClip, kDone,
     "a picture changes size from 176x144: the clip stops at "},
    // A stream that changes to a larger size: the pictures before play, and
    // the stop names both sizes where the decoder hands the larger one out.
    {"larger_h263", "engine_h263_larger.3gp", kClip, kDone, "a picture changes size from 128x96: the clip stops at "},
    {"larger_mpeg4", "engine_mpeg4_larger.mp4", kClip, kDone,
     "a picture changes size from 128x96: the clip stops at "},
    {"larger_h264", "engine_h264_larger.mp4", kClip, kDone, "a picture changes size from 128x96: the clip stops at "},
    // H.264 up to the mix's limit on either side plays; beyond it the words
    // give the visible size.
    {"h264_4096x128", "engine_h264_4096x128.mp4", kClip, kDone, ""},
    {"h264_128x4096", "engine_h264_128x4096.mp4", kClip, kDone, ""},
    {"h264_4098x128", "engine_h264_4098x128.mp4", kClip, kRefused,
     "the picture is 4098x128: the mix takes pictures of at most 4096x4096"},
    {"picture_128x4352", "engine_mpeg4_128x4352.mp4", kClip, kRefused,
     "the picture is 128x4352: the mix takes pictures of at most 4096x4096"},
    {"h264_high10_intra", "engine_h264_high10_intra.mp4", kClip, kRefused,
     "H.264 High 10 Intra Profile cannot be played (Baseline only)"},
    {"h264_high422_intra", "engine_h264_high422_intra.mp4", kClip, kRefused,
     "H.264 High 4:2:2 Intra Profile cannot be played (Baseline only)"},
    {"h264_high444_intra", "engine_h264_high444_intra.mp4", kClip, kRefused,
     "H.264 High 4:4:4 Intra Profile cannot be played (Baseline only)"},
    // H.264 and WMV pictures damaged inside: concealed, said once.
    {"damaged_h264_pictures", "@damaged_h264", kClip, kDone, "the file is damaged: the picture is damaged from "},
    {"damaged_wmv_pictures", "@damaged_wmv", kClip, kDone, "the file is damaged: the picture is damaged from "},
    // File properties that misplace every packet, or a preroll past the
    // file's end: refused, with the number.
    {"asf_packet_size_0", "@asf 92 0", kClip | kSound, kRefused, "the file is damaged: the packet size is 0"},
    {"asf_packet_size_1", "@asf 92 1", kClip | kSound, kRefused, "the file is damaged: the packet size is 1"},
    {"asf_packet_size_max", "@asf 92 4294967295", kClip | kSound, kRefused,
     "the file is damaged: the packet size is 4294967295"},
    {"asf_packet_size_off", "@asf 92 3207", kClip | kSound, kRefused, "the file is damaged: the packet size is 3207"},
    {"asf_preroll_max", "@asf 80 4294967295", kClip | kSound, kRefused,
     "the file is damaged: the preroll is 4294967295 ms"},
    // A WAV cut short after one of its two seconds.
    {"cut_wav", "@cut_wav", kSound, kDone, "the file is cut short: the sound stops at 1.000 s"},
    // Edits whose media time lies past the track, a sound track whose
    // samples last nothing.
    {"edit_beyond_track", "@edit_beyond", kClip | kSound, kRefused,
     "the file is damaged: an edit starts beyond the track"},
    {"sound_zero_delta", "@zero_delta", kSound, kRefused,
     "the file is damaged: the sound track's samples have no times"},
    // A movie whose sound track is empty: its pictures play.
    {"empty_sound_track", "engine_empty_sound.mp4", kLinked, kDone, "the clip has no sound"},
    // Pictures the decoders refuse, each why.
    {"jpeg_too_large", "@jpeg_size", kClip, kRefused,
     "the picture is 65535x65535: pictures of at most 32768x32768 and 64 megapixels can be shown"},
    {"bmp_too_large", "@bmp_size", kClip, kRefused,
     "the picture is 100000x100000: pictures of at most 32768x32768 and 64 megapixels can be shown"},
    {"gif_bad_code_size", "@gif_lzw", kClip, kRefused, "the file is damaged"},
    {"jpeg_cut", "@jpeg_cut", kClip, kRefused, "the file is cut short"},
    // A run of other bytes in a JPEG's coded data: shown as far as it can
    // be read, and said.
    {"jpeg_damaged", "@jpeg_damaged", kClip, kDone, "the file is damaged: parts of the picture cannot be read"},
    // Bytes changed all over a JPEG's coded data that libjpeg reads without
    // a warning: a block's run of coefficients goes past its 64th.
    {"jpeg_past_block", "@jpeg_past_block", kClip, kDone, "the file is damaged: parts of the picture cannot be read"},
    // A whole JPEG with a restart marker after every block group, as cameras
    // write them: played, nothing said.
    {"jpeg_restarts", "@jpeg_restarts", kClip, kDone, ""},
};

// Two renders of the same pictures through different files (ffmpeg's turn
// is coded once more before the mix codes it, and laid over a photo the
// mix's coding loses most) stay above this; a picture on its side, or
// black, is far below.
constexpr double kSamePsnrDb = 28.0;

// One render: a case in one of its uses.
struct Run {
  Case c;
  Use use;
};

std::vector<Run> Runs() {
  std::vector<Run> runs;
  for (const Case& c : kCases) {
    for (const Use use : {kClip, kOverlay, kSound, kLinked}) {
      if (c.uses & use) runs.push_back({c, use});
    }
  }
  return runs;
}

void PrintTo(const Run& r, std::ostream* os) { *os << r.c.name << " " << r.use; }

class RenderClipProblem : public ::testing::TestWithParam<Run>, protected ovtest::RenderDriver {
 protected:
  void SetUp() override { SetUpDriver("rc"); }

  // The clip the case names: a fixture, or a file written here.
  std::string Clip(const std::string& name) {
    if (name == "@garbage") {
      const std::string path = dir_ + "/garbage.mp4";
      std::ofstream(path) << std::string(4000, 'x');
      return path;
    }
    if (name == "@cut") {
      // The movie header in front and only the first bytes of the samples:
      // not one picture can be read.
      const std::string whole = ovtest::FixturePath("engine_cut_short.mp4");
      std::vector<uint8_t> bytes = ovtest::ReadFileBytes(whole);
      const std::string path = dir_ + "/cut.mp4";
      std::string text(bytes.begin(), bytes.end());
      const size_t mdat = text.find("mdat");
      if (mdat == std::string::npos) return whole;
      std::ofstream(path, std::ios::binary) << text.substr(0, mdat + 12);
      return path;
    }
    if (name.rfind("@outside:", 0) == 0) {
      // The chunk offset in the middle of the n-th track's table (ffmpeg
      // writes the picture's first, one sample a chunk) pointed past the
      // end of the whole file.
      std::vector<uint8_t> bytes = ovtest::ReadFileBytes(ovtest::FixturePath("engine_mpeg4_aac44_25.mp4"));
      size_t at = Find(bytes, "stco", 0);
      for (int n = name.back() - '0'; n > 0 && at != std::string::npos; --n) at = Find(bytes, "stco", at + 4);
      if (at == std::string::npos) return "";
      const uint32_t count = U32At(bytes, at + 8);
      PutU32At(&bytes, at + 12 + 4 * (count / 2), 0x7FFFFFF0);
      return Write("outside.mp4", bytes);
    }
    if (name == "@damaged_pictures") {
      // Four bytes inside the 25th and the 40th picture (one sample a
      // chunk) overwritten, past their headers: the decoder conceals the
      // macroblocks they spoil.
      std::vector<uint8_t> bytes = ovtest::ReadFileBytes(ovtest::FixturePath("engine_mpeg4_aac44_25.mp4"));
      const size_t at = Find(bytes, "stco", 0);
      if (at == std::string::npos) return "";
      for (const uint32_t sample : {25u, 40u}) {
        const size_t from = U32At(bytes, at + 12 + 4 * sample) + 20;
        if (from + 4 > bytes.size()) return "";
        for (size_t i = 0; i < 4; ++i) bytes[from + i] = uint8_t(11 + 37 * i);
      }
      return Write("damaged_pictures.mp4", bytes);
    }
    if (name == "@wmv_packet" || name == "@wma_object" || name == "@wmv_early_packet") {
      // The first bytes of the middle data packet, or of the third (packets
      // start 50 bytes into the data object; the file properties give their
      // count at 56 and their size at 92), spoiled. In the WMA of one object
      // a packet, that is one object.
      std::vector<uint8_t> bytes =
          ovtest::ReadFileBytes(ovtest::FixturePath(name == "@wma_object" ? "engine_wmav2_p400.wma" : "media_wmv2.wmv"));
      const std::string properties("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);
      const std::string data("\x36\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
      const size_t file = Find(bytes, properties, 0), packets = Find(bytes, data, 0);
      if (file == std::string::npos || packets == std::string::npos || file + 96 > bytes.size()) return "";
      auto le = [&](size_t at) { return uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24); };
      const size_t packet = name == "@wmv_early_packet" ? 2 : le(file + 56) / 2;
      const size_t at = packets + 50 + packet * size_t(le(file + 92));
      if (at + 16 > bytes.size()) return "";
      std::fill_n(bytes.begin() + long(at), 16, 0xFF);
      return Write(name == "@wma_object" ? "lost_object.wma" : "lost_packet.wmv", bytes);
    }
    if (name == "@mp3_damaged") {
      // The sync word of the middle frame of a constant-rate MPEG-1 Layer III
      // file lost (each frame 144 x bit rate / rate bytes, and its padding
      // byte).
      std::vector<uint8_t> bytes = ovtest::ReadFileBytes(ovtest::FixturePath("media_cbr.mp3"));
      static constexpr uint32_t kKbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
      static constexpr uint32_t kRates[4] = {44100, 48000, 32000, 0};
      std::vector<size_t> frames;
      for (size_t at = Find(bytes, "\xFF\xFB", 0); at != std::string::npos && at + 4 <= bytes.size();) {
        const uint32_t kbps = kKbps[bytes[at + 2] >> 4], rate = kRates[bytes[at + 2] >> 2 & 3];
        if (bytes[at] != 0xFF || kbps == 0 || rate == 0) break;
        frames.push_back(at);
        at += 144000 * kbps / rate + (bytes[at + 2] >> 1 & 1);
      }
      if (frames.size() < 10) return "";
      bytes[frames[frames.size() / 2]] = 0;
      return Write("damaged.mp3", bytes);
    }
    if (name == "@no_sound_sample") {
      // The movie header at the file's end, cut where the sound track's
      // sample sizes begin: no sample of it is described.
      std::vector<uint8_t> bytes = ovtest::ReadFileBytes(ovtest::FixturePath("engine_mpeg4_aac44_25.mp4"));
      const size_t sizes = Find(bytes, "stsz", Find(bytes, "soun", 0));
      if (sizes == std::string::npos) return "";
      bytes.resize(sizes - 4);
      return Write("no_sound_sample.mp4", bytes);
    }
    if (name == "@no_sound_times") {
      // The sound track's time-to-sample box renamed, as damage leaves it:
      // its samples are described, but never when they play.
      std::vector<uint8_t> bytes = ovtest::ReadFileBytes(ovtest::FixturePath("engine_mpeg4_aac44_25.mp4"));
      const size_t times = Find(bytes, "stts", Find(bytes, "soun", 0));
      if (times == std::string::npos) return "";
      bytes[times] = 'x';
      return Write("no_sound_times.mp4", bytes);
    }
    if (name == "@adts_damaged" || name == "@adts_cut_in_header") {
      // The sync word of the frame in the middle of a 1 s file lost, or the
      // file cut 4 bytes into that frame's header.
      std::vector<uint8_t> bytes = ovtest::ReadFileBytes(ovtest::FixturePath("media_44k_stereo.aac"));
      std::vector<size_t> frames;
      for (size_t at = 0; at + 7 <= bytes.size() && bytes[at] == 0xFF;) {
        frames.push_back(at);
        at += size_t(bytes[at + 3] & 3) << 11 | size_t(bytes[at + 4]) << 3 | bytes[at + 5] >> 5;
      }
      if (frames.size() < 10) return "";
      if (name == "@adts_cut_in_header") {
        bytes.resize(frames[frames.size() / 2] + 4);
        return Write("cut.aac", bytes);
      }
      bytes[frames[frames.size() / 2]] = 0;
      return Write("damaged.aac", bytes);
    }
    if (name == "@damaged_h264") {
      // Bytes inside the slice data of the 5th and the 8th picture (one
      // sample a chunk) overwritten: the decoder conceals what they spoil.
      std::vector<uint8_t> bytes = ovtest::ReadFileBytes(ovtest::FixturePath("media_h264_aac.mp4"));
      const size_t at = Find(bytes, "stco", Find(bytes, "vide", 0));
      const size_t sizes = Find(bytes, "stsz", Find(bytes, "vide", 0));
      if (at == std::string::npos || sizes == std::string::npos) return "";
      for (const uint32_t sample : {5u, 8u}) {
        const size_t from = U32At(bytes, at + 12 + 4 * sample), size = U32At(bytes, sizes + 16 + 4 * sample);
        if (size < 40 || from + size > bytes.size()) return "";
        for (size_t i = size / 3; i < size / 3 + 8; ++i) bytes[from + i] = uint8_t(0x55 ^ i);
      }
      return Write("damaged_h264.mp4", bytes);
    }
    if (name == "@damaged_wmv") {
      // Bytes in the middle of every data packet after the first few
      // changed: inside the pictures' data, which the decoder conceals.
      std::vector<uint8_t> bytes = ovtest::ReadFileBytes(ovtest::FixturePath("media_wmv2.wmv"));
      const size_t file = Find(bytes, kAsfFileProperties, 0), packets = Find(bytes, kAsfData, 0);
      if (file == std::string::npos || packets == std::string::npos || file + 100 > bytes.size()) return "";
      const uint32_t count = Le32At(bytes, file + 56), size = Le32At(bytes, file + 92);
      for (uint32_t n = 10; n < count; n += 3) {
        const size_t at = packets + 50 + size_t(n) * size + size / 2;
        if (at + 4 <= bytes.size()) bytes[at] ^= 0x5A, bytes[at + 3] ^= 0xA5;
      }
      return Write("damaged.wmv", bytes);
    }
    if (name.rfind("@asf ", 0) == 0) {
      // "@asf AT VALUE": the 32-bit field AT bytes into the WMV fixture's
      // file properties object set to VALUE (92 and 96 the packet sizes,
      // 80 the preroll).
      unsigned at = 0;
      unsigned long value = 0;
      if (std::sscanf(name.c_str(), "@asf %u %lu", &at, &value) != 2) return "";
      std::vector<uint8_t> bytes = ovtest::ReadFileBytes(ovtest::FixturePath("media_wmv2.wmv"));
      const size_t file = Find(bytes, kAsfFileProperties, 0);
      if (file == std::string::npos || file + 100 > bytes.size()) return "";
      for (const size_t field : at == 92 ? std::vector<size_t>{92, 96} : std::vector<size_t>{at}) {
        for (size_t i = 0; i < 4; ++i) bytes[file + field + i] = uint8_t(value >> (8 * i));
      }
      return Write("properties.wmv", bytes);
    }
    if (name == "@cut_wav") {
      // A 2 s 16-bit mono WAV at 22.05 kHz cut after its first second.
      std::vector<uint8_t> bytes = ovtest::ReadFileBytes(ovtest::FixturePath("media_pcm16_mono_2s.wav"));
      const size_t data = Find(bytes, "data", 0);
      if (data == std::string::npos) return "";
      const uint32_t rate = Le32At(bytes, Find(bytes, "fmt ", 0) + 12);
      bytes.resize(data + 8 + size_t(rate) * 2);
      return Write("cut.wav", bytes);
    }
    if (name == "@edit_beyond") {
      // Every track's edit starting far past its samples.
      std::vector<uint8_t> bytes = ovtest::ReadFileBytes(ovtest::FixturePath("engine_mpeg4_aac44_25.mp4"));
      for (size_t at = Find(bytes, "elst", 0); at != std::string::npos; at = Find(bytes, "elst", at + 4)) {
        if (bytes[at + 4] != 0 || at + 24 > bytes.size()) return "";
        PutU32At(&bytes, at + 16, 0x7FFFFFF0);  // version 0: count, duration, media time
      }
      return Write("edit_beyond.mp4", bytes);
    }
    if (name == "@zero_delta") {
      // The sound track's first time-to-sample entry with a delta of 0.
      std::vector<uint8_t> bytes = ovtest::ReadFileBytes(ovtest::FixturePath("engine_mpeg4_aac44_25.mp4"));
      const size_t times = Find(bytes, "stts", Find(bytes, "soun", 0));
      if (times == std::string::npos) return "";
      PutU32At(&bytes, times + 16, 0);  // version and flags, count, then the first count and delta
      return Write("zero_delta.mp4", bytes);
    }
    if (name == "@jpeg_restarts") {
      // A 48x32 picture in 4:2:0, six block groups, restart markers 0 to 4
      // between them.
      static constexpr const char* kHex =
          "ffd8ffdb004300100b0c0e0c0a100e0d0e1211101318281a181616183123251d283a333d3c3933383740485c4e404457453738506d51575f"
          "626768673e4d71797064785c656763ffdb0043011112121815182f1a1a2f6342384263636363636363636363636363636363636363636363"
          "63636363636363636363636363636363636363636363636363636363ffc00011080020003003012200021101031101ffc400180000030101"
          "0000000000000000000000000405060103ffc4002a1000010303010607010100000000000000010211120003041305142131518115222333"
          "346171b141ffc4001801000301010000000000000000000000000003040102ffc40028110000050204050500000000000000000000010204"
          "110321053142f033517181b141a1c1e1f1ffdd00040001ffda000c03010002110311003f009651cabb94bb58fc622479000371249e54c77b"
          "dafaba53f3466ec868f57e4df75cb1ca55bfd886aad7a6a169d8ac24ba803f9de984adf866e7a5eb7b9bb4b8c67267eaddea67aed4e152a4"
          "da6d3789f815bb674d6a859cc4f9cbbec87fffd00aeedfdb5654137325890e3d341047505aa5f1d1919370a2c89100a8f20001cc92780aa1"
          "c954061db4359b8852951517d375387340612b513b4ac5c8e4dfb8b42e08536ac544aa27f3a5218d536e852a9144c656f589f79cc3d54c8d"
          "5067b89fac87ffd19dd4da7ada4fe684dd92d1eafc9bee8cbdb5f6b58584dcbec480479104107fd05b8d769dbf0bdcb4bd7f73769718ce51"
          "7eb1ef43e52a09c2b488d9ba852951517d3753a5cd704f2aace15ccff7a6e43f10a29aa923a978e77cccad7dd87fffd290cdf96bedfcadac"
          "cdf96bedfcada9b4907e27c53ea7e47fffd39aa4f4e293d0cf5760287fffd48ba2686a269ea18ef48fffd9";
      std::vector<uint8_t> bytes;
      for (const char* c = kHex; c[0] && c[1]; c += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(c, 2), nullptr, 16)));
      }
      return Write("restarts.jpg", bytes);
    }
    if (name == "@jpeg_size" || name == "@jpeg_cut" || name == "@jpeg_damaged" || name == "@jpeg_past_block") {
      std::vector<uint8_t> bytes = ovtest::ReadFileBytes(ovtest::FixturePath("gfx_photo.jpg"));
      if (name == "@jpeg_past_block") {
        // Where, what was there, what is put: fifteen bytes a damaged copy
        // had changed, which together leave the data the length libjpeg
        // expects.
        static constexpr uint16_t kChanges[][3] = {
            {507, 0x99, 0x3E},   {577, 0xEE, 0x0C},   {1169, 0x60, 0x9A},  {1246, 0xA9, 0x5A}, {1505, 0x99, 0x68},
            {1669, 0x3D, 0xD6},  {1800, 0x0F, 0xC3},  {1880, 0xB6, 0x12},  {2057, 0x9F, 0x76}, {2323, 0xA9, 0x06},
            {2853, 0xD1, 0x8B},  {3157, 0x71, 0x8E},  {3440, 0xB1, 0x9B},  {3482, 0xB4, 0xA9}, {4636, 0xB7, 0xBC}};
        for (const auto& [at, was, becomes] : kChanges) {
          if (at >= bytes.size() || bytes[at] != was) return "";  // another photo than this one
          bytes[at] = static_cast<uint8_t>(becomes);
        }
        return Write("past_block.jpg", bytes);
      }
      if (name == "@jpeg_damaged") {
        const size_t scan = Find(bytes, "\xFF\xDA", 0);
        if (scan == std::string::npos || scan + 200 > bytes.size() / 2) return "";
        for (size_t i = 0; i < 64; ++i) bytes[bytes.size() / 2 + i] = uint8_t(i * 37 + 5);
        return Write("damaged.jpg", bytes);
      }
      if (name == "@jpeg_cut") {
        bytes.resize(bytes.size() / 2);
        return Write("cut.jpg", bytes);
      }
      // The frame header's height and width (after its length and precision).
      size_t sof = Find(bytes, "\xFF\xC0", 0);
      if (sof == std::string::npos) sof = Find(bytes, "\xFF\xC2", 0);
      if (sof == std::string::npos || sof + 9 > bytes.size()) return "";
      for (size_t i = 5; i < 9; ++i) bytes[sof + i] = 0xFF;
      return Write("huge.jpg", bytes);
    }
    if (name == "@bmp_size") {
      // The info header's width and height (at 18 and 22).
      std::vector<uint8_t> bytes = ovtest::ReadFileBytes(ovtest::FixturePath("gfx_pal8.bmp"));
      if (bytes.size() < 26) return "";
      for (const size_t at : {18u, 22u}) {
        for (size_t i = 0; i < 4; ++i) bytes[at + i] = uint8_t(100000u >> (8 * i));
      }
      return Write("huge.bmp", bytes);
    }
    if (name == "@gif_lzw") {
      // The first image's LZW minimum code size (the byte after its
      // descriptor, and after a local colour table when it has one) beyond
      // the 12 bits a code can hold.
      std::vector<uint8_t> bytes = ovtest::ReadFileBytes(ovtest::FixturePath("gfx_palette.gif"));
      if (bytes.size() < 13) return "";
      size_t at = 13 + ((bytes[10] & 0x80) ? 3u << ((bytes[10] & 7) + 1) : 0);
      while (at < bytes.size() && bytes[at] == 0x21) {  // extensions: label, then sub-blocks
        at += 2;
        while (at < bytes.size() && bytes[at] != 0) at += bytes[at] + 1u;
        ++at;
      }
      if (at + 10 >= bytes.size() || bytes[at] != 0x2C) return "";
      at += 10 + ((bytes[at + 9] & 0x80) ? 3u << ((bytes[at + 9] & 7) + 1) : 0);
      if (at >= bytes.size()) return "";
      bytes[at] = 15;
      return Write("bad_lzw.gif", bytes);
    }
    if (name.rfind("@entry ", 0) == 0) {
      // "@entry WxH FIXTURE": the fixture with its first visual sample
      // entry's width and height rewritten.
      unsigned width = 0, height = 0;
      char fixture[200] = {};
      if (std::sscanf(name.c_str(), "@entry %ux%u %199s", &width, &height, fixture) != 3) return name;
      std::vector<uint8_t> bytes = ovtest::ReadFileBytes(ovtest::FixturePath(fixture));
      const std::string text(bytes.begin(), bytes.end());
      size_t type = std::string::npos;
      for (const char* entry : {"s263", "avc1", "mp4v"}) type = std::min(type, text.find(entry, text.find("stsd")));
      // VisualSampleEntry: 6 reserved, data reference index, 16 bytes, then
      // width and height (big-endian).
      const size_t at = type + 4 + 6 + 2 + 16;
      if (type == std::string::npos || at + 4 > bytes.size()) return name;
      const uint8_t size[4] = {uint8_t(width >> 8), uint8_t(width), uint8_t(height >> 8), uint8_t(height)};
      std::copy(std::begin(size), std::end(size), bytes.begin() + long(at));
      const std::string path = dir_ + "/entry_" + fixture;
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
      return path;
    }
    return ovtest::FixturePath(name);
  }

  static size_t Find(const std::vector<uint8_t>& bytes, const std::string& text, size_t from) {
    if (from == std::string::npos) return from;
    return std::string(bytes.begin(), bytes.end()).find(text, from);
  }
  static uint32_t Le32At(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
  }
  static uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
  }
  static void PutU32At(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }

  // A project through "ovtool project" that plays `clip` for 2 s as `use`
  // says.
  std::string Project(const std::string& clip, Use use) {
    const std::string script = dir_ + "/mix.script";
    std::ofstream s(script);
    switch (use) {
      case kClip: s << "0 load 16 " << clip << "\n0 play 16\n2000 stop 16\n"; break;
      case kOverlay:
        s << "0 load 16 " << ovtest::FixturePath("gfx_photo.jpg") << "\n0 play 16\n0 overlay 16 " << clip
          << " -\n2000 stop 16\n";
        break;
      case kSound: s << "0 load 0 " << clip << "\n0 play 0\n2000 stop 0\n"; break;
      case kLinked:
        s << "0 load 0 " << clip << "\n0 linked 16 " << clip << " 0\n0 play 16\n2000 stop 16\n";
        break;
    }
    s.close();
    const std::string mix = dir_ + "/mix.mix";
    const std::string command = std::string(OVMIX_BIN_DIR) + "ovtool project '" + mix + "' '0=" + clip +
                                "' 'script=" + script + "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return mix;
  }

  // Runs the render as the mixer starts it, reading the render queue as the
  // mixer does until the process has ended and the queue is dry; its exit
  // status.
  int Render(const std::string& project, const std::string& out) {
    engine::RenderQueue reader(true, ovtest::TestRenderQueue());
    EXPECT_TRUE(reader.IsOpen());
    const pid_t pid =
        Start({screens::RenderCommandLine(U(project), U(out), ovtest::kMp4, ovtest::TestRenderQueue()).ToUtf8Lossy()});
    EXPECT_GT(pid, 0);
    return pid > 0 ? WaitForEnd(pid, reader) : -1;
  }
};

TEST_P(RenderClipProblem, SaysTheClipAndWhy) {
  const Case& c = GetParam().c;
  if (c.clip[0] != '@') OV_SKIP_WITHOUT_FIXTURE(ovtest::FixturePath(c.clip));
  if (std::string(c.clip).rfind("@entry ", 0) == 0) {
    OV_SKIP_WITHOUT_FIXTURE(ovtest::FixturePath(std::string(c.clip).substr(std::string(c.clip).rfind(' ') + 1)));
  }
  if (c.renders_as) OV_SKIP_WITHOUT_FIXTURE(ovtest::FixturePath(c.renders_as));
  OV_SKIP_WITHOUT_FIXTURE(ovtest::FixturePath("engine_cut_short.mp4"));
  OV_SKIP_WITHOUT_FIXTURE(ovtest::FixturePath("engine_mpeg4_aac44_25.mp4"));
  OV_SKIP_WITHOUT_FIXTURE(ovtest::FixturePath("media_44k_stereo.aac"));
  const std::string clip = Clip(c.clip);
  ASSERT_FALSE(clip.empty()) << c.clip;
  const std::string out = dir_ + "/out.mp4";
  const int status = Render(Project(clip, GetParam().use), out);
  const std::string said = ReadText(dir_ + "/stderr");
  EXPECT_EQ(status, c.status) << said;
  EXPECT_EQ(fs::exists(out), c.status == kDone);
  // Scripts read a render's stdout: whatever befalls a clip, nothing is
  // written there.
  EXPECT_EQ(ReadText(dir_ + "/stdout"), "");
  if (c.status != kDone) {
    EXPECT_EQ(said, "ovmix: a clip of the mix cannot be read: " + clip + ": " + c.said + "\n");
  } else if (*c.said == '\0') {
    EXPECT_EQ(said, "");
  } else if (std::string(c.said).back() != ' ') {
    // The words name the time themselves: that line alone.
    EXPECT_EQ(said, "ovmix: " + clip + ": " + c.said + "\n");
  } else {
    // One line, with the time the clip stopped in seconds, before its end.
    const std::string start = "ovmix: " + clip + ": " + c.said;
    ASSERT_EQ(said.rfind(start, 0), 0u) << said;
    const double at = std::atof(said.c_str() + start.size());
    EXPECT_GT(at, 0.1) << said;
    EXPECT_LT(at, 2.0) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
  }
  if (c.renders_as) {
    const std::string same = dir_ + "/same.mp4";
    ASSERT_EQ(Render(Project(ovtest::FixturePath(c.renders_as), GetParam().use), same), kDone);
    const auto got = ovtest::DecodedFrames(out), want = ovtest::DecodedFrames(same);
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) EXPECT_GE(ovtest::WorstPlanePsnr(got[k], want[k]), kSamePsnrDb) << "frame " << k;
  }
}

class RenderRecordProblem : public ::testing::Test, protected ovtest::RenderDriver {
 protected:
  void SetUp() override { SetUpDriver("rr"); }

  // A project of one clip whose record is `script`, rendered to MP4: the
  // exit status, stderr in said.
  int Render(const std::string& script, std::string* said, const std::function<void(std::vector<uint8_t>*)>& damage) {
    const std::string clip = ovtest::FixturePath("engine_mpeg4_aac44_25.mp4"), text = dir_ + "/mix.script";
    std::ofstream(text) << script;
    const std::string mix = dir_ + "/mix.mix", out = dir_ + "/out.mp4";
    const std::string command = std::string(OVMIX_BIN_DIR) + "ovtool project '" + mix + "' '0=" + clip +
                                "' 'script=" + text + "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<uint8_t> bytes = ovtest::ReadFileBytes(mix);
    damage(&bytes);
    std::ofstream(mix, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    fs::remove(out);
    const pid_t pid = Start({screens::RenderCommandLine(U(mix), U(out), ovtest::kMp4).ToUtf8Lossy()});
    int raw = 0;
    EXPECT_EQ(::waitpid(pid, &raw, 0), pid);
    *said = ReadText(dir_ + "/stderr");
    rendered_ = fs::exists(out);
    return StatusOf(raw);
  }

  bool rendered_ = false;
};

// The last recorded command (a stop on picture channel 16) turned into
// another type on another channel word. A command that acts on a channel
// no engine has makes the project damaged, said before anything is
// rendered; a master volume or a no-op acts on no channel and renders
// whatever its word, and an unknown type is read and then refused by the
// render for its type, not its channel.
TEST_F(RenderRecordProblem, AChannelWordBeyondTheEngineIsDamagedOnlyForACommandOnAChannel) {
  const std::string clip = ovtest::FixturePath("engine_mpeg4_aac44_25.mp4");
  OV_SKIP_WITHOUT_FIXTURE(clip);
  const std::string damaged = "ovmix: " + dir_ + "/mix.mix: the project's recorded mix is damaged\n";
  const std::string unknown = "ovmix: the mix holds a command of unknown type 301\n";
  const struct {
    uint32_t type, channel;
    const std::string& said;  // empty: rendered
  } kWords[] = {
      {engine::CMD_STOP, 31, ""},          {engine::CMD_STOP, 32, damaged},
      {engine::CMD_PLAY, 0x40010, damaged}, {engine::CMD_SET_RATE, 0xFFFFFFFF, damaged},
      {engine::CMD_VOLUME, 15, ""},        {engine::CMD_ECHO, 33, damaged},
      {engine::CMD_MASTER_VOLUME, 50, ""}, {engine::CMD_NOP, 0x40010, ""},
      {301, 0xFFFFFFFF, unknown},
  };
  for (const auto& k : kWords) {
    SCOPED_TRACE(testing::Message() << "type " << k.type << " channel " << k.channel);
    std::string said;
    const int status =
        Render("0 load 16 " + clip + "\n0 play 16\n500 stop 16\n", &said, [&](std::vector<uint8_t>* b) {
          // Behind the stop's type and channel words: its time and five
          // parameters, the flag trailer's tag and count, three flag bytes.
          // The record's words are little-endian.
          const size_t channel = b->size() - 3 - 8 - 6 * 4 - 4;
          ASSERT_EQ((*b)[channel], 16);
          for (size_t i = 0; i < 4; ++i) {
            (*b)[channel - 4 + i] = uint8_t(k.type >> (8 * i));
            (*b)[channel + i] = uint8_t(k.channel >> (8 * i));
          }
        });
    EXPECT_EQ(said, k.said);
    EXPECT_EQ(status, k.said.empty() ? 0 : &k.said == &damaged ? shell::kRenderExitRefused : kRefused) << said;
    EXPECT_EQ(rendered_, k.said.empty());
  }
}

// A clip the record loads that is not there is missing whatever its name
// ends with; one that is a FIFO (which the system gives a size of 0) or a
// link that loops is called what it is.
TEST_F(RenderRecordProblem, AClipThatIsNoFileIsCalledWhatItIs) {
  const std::string clip = ovtest::FixturePath("engine_mpeg4_aac44_25.mp4");
  OV_SKIP_WITHOUT_FIXTURE(clip);
  ASSERT_EQ(::mkfifo((dir_ + "/fifo.wav").c_str(), 0600), 0);
  fs::create_symlink("loop.wav", dir_ + "/loop.wav");
  for (const auto& [name, why] : {std::pair<std::string, std::string>{"gone.xyz", "no such file"},
                                  {"fifo.wav", "not a regular file"},
                                  {"loop.wav", "a link that loops"}}) {
    SCOPED_TRACE(name);
    std::string said;
    const std::string path = dir_ + "/" + name;
    const int status = Render("0 load 0 " + path + "\n0 play 0\n2000 stop 0\n", &said, [](std::vector<uint8_t>*) {});
    EXPECT_EQ(status, kRefused) << said;
    EXPECT_EQ(said, "ovmix: a clip of the mix cannot be read: " + path + ": " + why + "\n");
    EXPECT_FALSE(rendered_);
  }
}

// Loads a mixer refuses for reasons of its own, not the clip's: each said
// with the clip and the reason.
TEST_F(RenderRecordProblem, ALoadTheMixerRefusesSaysWhy) {
  const std::string movie = ovtest::FixturePath("engine_mpeg4_aac44_25.mp4");
  const std::string wav = ovtest::FixturePath("media_pcm16_mono_2s.wav");
  const std::string photo = ovtest::FixturePath("gfx_photo.jpg");
  OV_SKIP_WITHOUT_FIXTURE(movie);
  OV_SKIP_WITHOUT_FIXTURE(wav);
  OV_SKIP_WITHOUT_FIXTURE(photo);
  // A WAV whose header gives 400 kHz, more than a voice plays.
  std::vector<uint8_t> bytes = ovtest::ReadFileBytes(wav);
  ASSERT_GT(bytes.size(), 44u);
  const std::string fast = dir_ + "/fast.wav";
  for (const auto& [at, value] : {std::pair<size_t, uint32_t>{24, 400000}, {28, 800000}}) {
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
  }
  std::ofstream(fast, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  const struct {
    std::string script, clip, why;
  } kLoads[] = {
      {"0 load 16 " + wav + "\n0 play 16\n", wav, "a sound on a picture channel"},
      {"0 overlay 17 " + photo + " -\n", photo, "an overlay on channel 17, which holds no clip"},
      {"0 load 17 " + movie + "\n0 play 17\n100 stop 17\n200 overlay 17 " + photo + " -\n", photo,
       "an overlay on channel 17, whose clip " + movie + " is no longer there"},
      {"0 load 0 " + wav + " 0 0 9000\n0 play 0\n", wav, "a tempo of 9000"},
      {"0 load 0 " + wav + " 0 0 -5\n0 play 0\n", wav, "a tempo of -5"},
      {"0 load 0 " + fast + "\n0 play 0\n", fast, "a sample rate of 400000 Hz"},
  };
  for (const auto& k : kLoads) {
    SCOPED_TRACE(k.script);
    std::string said;
    const int status = Render(k.script + "1000 master 100\n", &said, [](std::vector<uint8_t>*) {});
    EXPECT_EQ(status, kRefused) << said;
    EXPECT_EQ(said, "ovmix: a clip of the mix cannot be read: " + k.clip + ": " + k.why + "\n");
    EXPECT_FALSE(rendered_);
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, RenderClipProblem, ::testing::ValuesIn(Runs()),
                         [](const ::testing::TestParamInfo<Run>& i) {
                           const std::string name = i.param.c.name;
                           if (i.param.use == kOverlay) return name + "_overlay";
                           if (i.param.use == kLinked) return name + "_linked";
                           return i.param.use == kSound ? name + "_sound" : name;
                         });

}  // namespace
