#pragma once
// VideoMixer: composes the picture of a mix. Sixteen video channels each play
// one clip (a media::DecoderSource) with up to five overlay effects and at most
// one running transition; ComposeFrame advances every playing channel to a
// clock time and draws the channels bottom to top into one RGB565 frame, which
// the present thread hands to the screen and the export to its encoder.
// Commands arrive through ApplyAction (codes in engine_command.h). A video
// channel may be linked to a sound channel of the AudioMixer: it then drives
// that channel and follows its position.
//
// Thread: every public operation takes the mixer's recursive mutex. Lock
// order: this mixer's mutex, then the audio mixer's (ApplyAction may apply
// commands to the audio mixer); the audio mixer never calls back. The engine
// link may post commands from inside the mutex (they come back into
// ApplyAction on the same thread).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/engine_command.h"
#include "engine/picture565.h"
#include "engine/video_effect.h"
#include "media/decoder_source.h"
#include "platform/gfx/dc.h"
#include "platform/os/ov_string.h"

namespace engine {

class AudioMixer;

// What the mixer needs of the engine that plays it: whether it plays, and
// posting stamped commands and application actions from a clip's end.
class VideoMixerEngineLink {
 public:
  virtual ~VideoMixerEngineLink() = default;
  virtual bool IsPlaying() = 0;
  // Stamps, records and applies a command as a gesture would.
  virtual void PostAction(const EngineCommand& command) = 0;
  // Applies a command at once without recording it.
  virtual void DispatchCommand(const EngineCommand& command) = 0;
  // Queues an application action for the UI thread.
  virtual void QueueAppAction(uint32_t action, const ov::String& argument) = 0;
  // The milliseconds of mixed sound handed to the sound output that it has
  // not played by `clockMs`: a linked picture shows what is heard, not what
  // was mixed. 0 without a playing output (a render mixes no further than
  // the frame it composes). Called with the audio mixer's mutex held.
  virtual int64_t UnplayedOutputMs(uint32_t clockMs) {
    (void)clockMs;
    return 0;
  }
};

// Opens the video source for a clip: (path, load mode). Null when it cannot.
using VideoSourceOpener = std::function<std::unique_ptr<media::DecoderSource>(const ov::String&, uint32_t)>;

inline constexpr int64_t kNoTime = -1;                   // 100 ns time unknown
inline constexpr int64_t kNeverTime = INT64_MAX;         // a still's next frame
inline constexpr uint32_t kVideoChannels = 16;
inline constexpr uint32_t kMaxOverlays = 5;
inline constexpr uint32_t kMaxLayers = 5;
// Application action that asks the screen for a held channel's next clip.
inline constexpr uint32_t kActionNextClip = 227;

struct VideoFrameSlot {
  std::unique_ptr<uint8_t[]> buffer;
  uint32_t bytes = 0;
  int64_t time = kNoTime;  // media time, 100 ns
  bool drawn = false;
  int64_t readAt = 0;      // mix time of the read (next slot)
};

// One video channel.
struct VideoChannel {
  ov::String fileName;
  uint32_t mode = 1;
  uint32_t startMark = 0, endMark = 0;  // ms
  int64_t startTime = 0;  // 100 ns: mix time at which media time 0 plays
  int64_t seekBase = 0;   // 100 ns: media position at the start time
  int64_t pausedAt = 0;   // 100 ns
  // Paused mid-play: the linked sound was paused with the picture and
  // resumes where it stands (CMD_SEEK and a new pass clear it).
  bool soundPaused = false;
  std::unique_ptr<media::DecoderSource> source;
  bool moved = false;     // target of a z-order move: frames do not advance
  VideoFrameSlot current, next;
  int64_t audioLast = -1, audioExtrapolated = -1, audioNotedMs = -1;
  int64_t frameDuration = 0;  // ms; -1 still picture
  // 100 ns: from the frame before the current one to it, the clip's own
  // frame period; kNoTime until two frames were read.
  int64_t framePeriod = kNoTime;
  // 100 ns: the media time at which the clip's last frame ends, once a pass
  // has read it (kNoTime before); and the pass end the linked sound was
  // last told (kNoTime: none).
  int64_t clipEnd = kNoTime;
  int64_t passEnd = kNoTime;
  std::vector<uint16_t> picturePixels;  // frame size: the fitted current frame
  std::vector<uint16_t> sourcePixels;   // the source's own size
  int32_t sourceStride = 0;
  FittedRect fitted;
  int32_t sourceWidth = 0, sourceHeight = 0;
  uint32_t crop = 0;
  bool loop = false, playing = false, hold = false;
  int32_t rate = 1000;  // per mille
  int64_t rateAdjusted = 0, rateReference = 0, rateCorrection = 0;
  int32_t linkedAudio = -1;
  bool hasColourKey = false;
  uint32_t colourKey = 0;
  uint32_t number = 0;
  std::vector<std::unique_ptr<VideoEffect>> overlays;
  std::unique_ptr<VideoEffect> transition;
  EffectChannel fx;  // views of the pictures above for the effects
  // Picture layers drawn over the channel's picture (same record kind).
  std::vector<std::unique_ptr<VideoChannel>> layers;
  std::vector<uint16_t> composedPixels;  // the picture with its layers, frame size
  bool isLayer = false;
  // A rendered clip (a text clip): no frames are read; the source draws
  // onto this frame-sized surface when the channel is drawn.
  bool rendered = false;
  std::unique_ptr<gfx::DeviceContext> renderDc;
  gfx::HBitmap renderBitmap;
};

class VideoMixer {
 public:
  // A width x height frame at `fps`, cleared to `background` (0x00BBGGRR).
  VideoMixer(int32_t width, int32_t height, uint32_t fps, uint32_t background);
  ~VideoMixer();
  VideoMixer(const VideoMixer&) = delete;
  VideoMixer& operator=(const VideoMixer&) = delete;

  // Applies one command to video channel command.channel - 16: 1 when
  // applied, 0 for codes it does not handle, the load result for CMD_LOAD.
  int ApplyAction(const EngineCommand& command, int replaying);
  // Advances the playing channels to `ms` and composes the frame. True when
  // the frame should be shown as changed (once more after the last drawing).
  bool ComposeFrame(uint32_t ms);
  // ComposeFrame into `target` (width() x height() pixels, rows top down) in
  // place of the mixer's own frame, for a caller that would only copy the
  // frame out: a render composes into the buffer its encoder reads. The
  // whole frame is drawn anew each time, so nothing of the last frame is
  // needed; frame() is `target` until the call returns.
  bool ComposeFrameInto(uint32_t ms, uint16_t* target);
  bool IsChannelLoaded(uint32_t channel);
  bool IsChannelPlaying(uint32_t channel);
  // ms of the current frame, else the seek base; 0 without a source.
  uint32_t GetChannelPosition(uint32_t channel);
  bool CanSeekChannel(uint32_t channel);
  // The media time (100 ns) at which the playing clip of `channel` shows its
  // next frame or ends, as the last ComposeFrame read ahead; until then
  // every frame composes the same picture of it. kNeverTime for a still;
  // kNoTime when unknown or when more than the clip's frames change the
  // picture (layers, effects, a rendered clip, a rate, a linked sound).
  int64_t NextFrameDueTicks(uint32_t channel);
  bool AreOverlaysFinished(uint32_t channel);
  void SetEngine(VideoMixerEngineLink* engine);
  void SetAudioMixer(AudioMixer* audio);
  // Replaces how clips are opened (default: OpenVideoSource for this mixer's
  // frame size, pictures at their own size bounded by the frame size times
  // the load mode).
  void SetSourceOpener(VideoSourceOpener opener);
  // The end of the recorded mix a render composes (ms; 0 live, the default):
  // file transitions then decode no more than the mix can show, and one that
  // cannot be used says so on stderr.
  void SetMixEnd(uint32_t ms) { mixEndMs_ = ms; }
  int LoadClip(uint32_t channel, const ov::String& path, int32_t linkedAudio, uint32_t startMark, uint32_t endMark,
               uint32_t crop, uint32_t mode);
  // Why the last LoadClip found no source, in the user's words, when the
  // default opener knew (OpenVideoSource's problem); else empty.
  ov::String LoadProblem();
  // The clips that stopped before their end since the last call, and the
  // damage the clips still loaded played over, each as "path: reason"
  // (DecoderSource::Problem), each once; for the render's messages.
  std::vector<ov::String> TakeStopReasons();
  // Lays a picture over a loaded channel (at most kMaxLayers); `key` is its
  // colour key (0x00BBGGRR) when the picture has none (0: none). 1 when laid.
  int LoadLayer(uint32_t channel, const ov::String& path, uint32_t key);

  // The composed frame (valid until the next ComposeFrame; read under mutex()).
  Picture565 frame() { return Picture565{target_ ? target_ : frame_.data(), width_, height_, width_}; }
  // Bottom to top.
  std::vector<uint32_t> zOrder();
  std::recursive_mutex& mutex() { return mutex_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  uint32_t fps() const { return fps_; }
  // 10,000,000 / fps: one frame in 100 ns units.
  int64_t framePeriod() const { return framePeriod_; }

 private:
  VideoChannel& Ch(uint32_t n) { return *channels_[n]; }
  void ResetChannel(uint32_t n);
  int StopChannel(uint32_t n);
  void MoveChannel(uint32_t from, uint32_t to);
  void StopBeneath(uint32_t n, int64_t t);
  void ComputeChannelRect(VideoChannel& c);
  // Source, pictures and fitted rectangle of a record from an opened source.
  bool SetUpRecord(VideoChannel& c, std::unique_ptr<media::DecoderSource> source, uint32_t crop);
  // The picture the channel shows: its own, or composed with its layers
  // (the channel's effect view points at it until the drawing ends).
  void ComposeLayers(VideoChannel& c, int64_t t);
  // Lets the rendered clip of `c` draw over `target` (frame-sized) as at
  // mixer time `t`.
  void RenderOnto(VideoChannel& c, const Picture565& target, int64_t t);
  int64_t MapTime(VideoChannel& c, int64_t t);
  void AdvanceChannel(VideoChannel& c, int64_t t);
  bool ReadFrame(VideoChannel& c, VideoFrameSlot& slot, int64_t m);
  // Records, once, the line for a clip of `c` that stopped before its end:
  // its file and why (its source's Problem(), else `fallback`; nothing
  // when both are empty).
  void NoteStop(const VideoChannel& c, const ov::String& fallback);
  // What the reads of `c` and its layers met (damage played over, a stop),
  // as at a clip's end: for a channel stopped or a render ended before its
  // clips do.
  void NoteWhatReadsMet(const VideoChannel& c);
  // Handles the end of a clip; true when the channel keeps its last frame.
  // `end`: the media time (100 ns) at which the clip ended, kNoTime when it
  // gave no frame at all.
  bool OnClipEnd(VideoChannel& c, int64_t t, int64_t end);
  // The media time (100 ns) at which the current frame, the clip's last,
  // ends.
  int64_t LastFrameEnd(VideoChannel& c);
  // Tells a looped channel's linked sound where the pass ends, as soon as
  // that is known (kNoTime when the channel does not loop): the sound starts
  // the next pass there itself, on its own sample, where the picture only
  // notices its end at the first mix frame past it, after the sound up to
  // that frame has been mixed.
  void ArmPassEnd(VideoChannel& c);
  bool DrawFrameToChannel(VideoChannel& c);
  bool DrawChannel(VideoChannel& c, int64_t t);
  // Draws the channel's picture with its layers into the frame (through its
  // transition when one runs).
  void DrawComposed(VideoChannel& c, int64_t t);
  void ApplyToAudio(uint32_t code, int32_t audioChannel, uint32_t timeMs, int32_t param1);
  int ApplyLocked(const EngineCommand& command, int replaying);

  std::array<std::unique_ptr<VideoChannel>, kVideoChannels> channels_;
  int32_t width_, height_;
  uint32_t fps_;
  int64_t framePeriod_;  // 100 ns
  std::vector<uint16_t> frame_;
  uint16_t* target_ = nullptr;  // ComposeFrameInto's buffer while it composes
  std::recursive_mutex mutex_;
  bool blankShown_ = false;
  VideoMixerEngineLink* engine_ = nullptr;
  AudioMixer* audio_ = nullptr;
  int replaying_ = 0;
  ChannelDrawEffect drawEffect_;
  uint32_t background_;
  std::vector<uint32_t> zOrder_;  // bottom first
  VideoSourceOpener opener_;
  uint32_t mixEndMs_ = 0;
  ov::String loadProblem_;                // under mutex_
  std::vector<ov::String> stopReasons_;  // under mutex_
};

}  // namespace engine
