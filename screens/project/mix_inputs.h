#pragma once
// The files a mix reads when it renders, and the check that keeps a render
// from writing over one of them. A render's output replaces whatever file
// its name reaches; when that is a clip, a sound, a photo, an overlay or an
// effect of the mix, or the project being rendered, the render would
// destroy its own input (and later renders of the project would use the
// replaced file). Both the mixer and the render process refuse such an
// output before anything is written or deleted.
//
// Thread: any.

#include <vector>

#include "engine/engine_command.h"
#include "platform/os/ov_string.h"

namespace screens {

class ChannelSelection;

struct MixInput {
  ov::String path;
  const char16_t* what;  // "a clip of the mix", "a sound of the mix", ..., "the project rendered"
};

// Appends the files of `channel`: each clip's source (a clip of a video
// channel, a sound, a photo), its overlay, and the channel's effect file.
void AddChannelInputs(const ChannelSelection& channel, std::vector<MixInput>* out);
// Appends the files a recorded command opens (the file and its cache).
void AddCommandInputs(const engine::EngineCommand& command, std::vector<MixInput>* out);

// The input that writing `output` would replace: the same file, by device
// and inode (a hard or symbolic link to an input counts), or null.
const MixInput* InputReplacedBy(const ov::String& output, const std::vector<MixInput>& inputs);

// The refusal in words: "<output> is <input>, a clip of the mix: rendering
// to it would replace it".
ov::String ReplacedInputText(const ov::String& output, const MixInput& input);
// The same refusal naming the two files by their names alone, for a box on
// the screen, where two whole paths would not fit.
ov::String ReplacedInputNames(const ov::String& output, const MixInput& input);

}  // namespace screens
