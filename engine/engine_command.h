#pragma once
// EngineCommand: one change to a playing mix (load a clip, play, pause, seek,
// volume, effect, stop), posted by the screens, stamped with the clock,
// recorded in the ActionProcessor and applied to the audio mixer (channels
// 0-15) or the video mixer (16-31).
//
// Stored form (EngineCommand::Write / Read), little-endian: u32 count of
// `path` units including the terminator, the units, the same for `altPath`,
// then u32 type, channel, timeMs, param1-param5. `flag` is not part of this
// form; the action list keeps it in a trailer of its own (action_processor.h).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/os/file.h"
#include "platform/os/ov_string.h"

namespace engine {

enum EngineCommandCode : uint32_t {
  CMD_NOP = 0,
  CMD_ACK = 1,
  CMD_LOAD = 2,
  CMD_LOAD_IMAGE = 3,
  CMD_STOP = 4,
  CMD_SET_ZORDER = 5,
  CMD_SET_LOOP = 6,
  CMD_PLAY = 7,
  CMD_PAUSE = 8,
  CMD_RESTART = 9,
  CMD_SET_HOLD = 10,
  CMD_SEEK = 11,
  CMD_SET_MARKS = 12,
  CMD_VOLUME = 13,
  CMD_MASTER_VOLUME = 14,
  CMD_ECHO = 100,
  CMD_CHORUS = 101,
  CMD_REVERB = 102,
  CMD_SLIDE = 201,
  CMD_BLIND = 202,
  CMD_FADE = 203,
  CMD_SWEEP = 204,
  CMD_FILE_EFFECT = 208,
  CMD_COLOUR_FILTER = 209,
  CMD_PAN_ZOOM = 210,
  CMD_ZOOM = 211,
  CMD_SET_RATE = 300,
};

// The sound effects a channel can carry: the audio mixer applies them to an
// audio channel (engine channels 0-15); every other effect is a picture's.
constexpr bool IsSoundEffect(uint32_t type) { return type == CMD_ECHO || type == CMD_CHORUS || type == CMD_REVERB; }

// Engine channel numbers: 0-15 audio, 16-31 video (video channel = value - 16).
constexpr uint32_t kAudioChannels = 16;
constexpr uint32_t kFirstVideoChannel = 16;
// Every engine channel lies below this.
constexpr uint32_t kEngineChannels = 32;

// Whether a command of `type` acts on the channel its channel word names.
// The no-op, the acknowledgement and the master volume act on no channel:
// their word carries whatever the sender had at hand (a preview posts its
// master volume on its own sound channel), and an unknown type is kept as
// stored, so none of them is bounded.
constexpr bool NamesChannel(uint32_t type) {
  switch (type) {
    case CMD_LOAD: case CMD_LOAD_IMAGE: case CMD_STOP: case CMD_SET_ZORDER: case CMD_SET_LOOP:
    case CMD_PLAY: case CMD_PAUSE: case CMD_RESTART: case CMD_SET_HOLD: case CMD_SEEK:
    case CMD_SET_MARKS: case CMD_VOLUME: case CMD_ECHO: case CMD_CHORUS: case CMD_REVERB:
    case CMD_SLIDE: case CMD_BLIND: case CMD_FADE: case CMD_SWEEP: case CMD_FILE_EFFECT:
    case CMD_COLOUR_FILTER: case CMD_PAN_ZOOM: case CMD_ZOOM: case CMD_SET_RATE:
      return true;
    default:
      return false;
  }
}

// A command whose channel word names a channel no engine has was not
// recorded by this program: a record holding one is damaged.
constexpr bool ChannelWordFits(uint32_t type, uint32_t channel) {
  return !NamesChannel(type) || channel < kEngineChannels;
}

struct EngineCommand {
  uint32_t type = CMD_NOP;
  ov::String path;     // file to open
  ov::String altPath;  // its cache file, used instead of `path` when replaying
  uint32_t channel = 0;
  uint32_t timeMs = 0;  // clock time, set by the engine when posted
  int32_t param1 = 0;   // code-specific; -1 is "none" for some codes
  int32_t param2 = 0;
  int32_t param3 = 0;
  int32_t param4 = 0;
  int32_t param5 = 0;
  uint32_t flag = 0;  // effects: 1 = remove / do not start; loop: 1 = loop off

  // Appends the stored form to `out`.
  void Write(std::vector<uint8_t>* out) const;
  // Reads one stored command from the front of `in` and advances it. False
  // (command unchanged) when the data is short or a string count is 0 or
  // larger than the data left. `flag` is left as it was.
  bool Read(std::span<const uint8_t>* in);

  // The same on an open file (the channel blocks of the project file store
  // their effect command this way). Write reports a failed write; Read
  // refuses a string count of 0 or beyond the end of the file and leaves the
  // command unchanged then.
  bool Write(ov::File& file) const;
  bool Read(ov::File& file);

  // Bytes of the smallest stored command (two empty strings).
  static constexpr size_t kMinStoredBytes = 4 + 2 + 4 + 2 + 8 * 4;
};

// A command of `type` on `channel` with its first four parameters; the rest
// stay at their defaults.
inline EngineCommand MakeCommand(uint32_t type, uint32_t channel, int32_t param1 = 0, int32_t param2 = 0,
                                 int32_t param3 = 0, int32_t param4 = 0) {
  EngineCommand c;
  c.type = type;
  c.channel = channel;
  c.param1 = param1;
  c.param2 = param2;
  c.param3 = param3;
  c.param4 = param4;
  return c;
}

// Little-endian helpers shared by the record readers and writers.
void PutU32(std::vector<uint8_t>* out, uint32_t value);
bool GetU32(std::span<const uint8_t>* in, uint32_t* value);
// A stored string: u32 count of UTF-16 units including the terminator, the
// units up to the first NUL, the terminator. GetString refuses a count of 0
// or beyond the data left (false) and keeps the text up to
// the first zero unit.
void PutString(std::vector<uint8_t>* out, const ov::String& text);
bool GetString(std::span<const uint8_t>* in, ov::String* text);

}  // namespace engine
