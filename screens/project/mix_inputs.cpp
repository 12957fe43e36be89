/*
 * Gathers the files a mix reads into MixInput entries, each a path with a phrase naming its role,
 * and checks whether a render output would overwrite one. AddChannelInputs and AddCommandInputs
 * feed the list. InputReplacedBy then searches it, and the two text functions word the refusal
 * with whole paths or with bare file names.
 */
#include "screens/project/mix_inputs.h"

#include "media/media_kinds.h"
#include "platform/os/file.h"
#include "screens/project/channel_selection.h"

namespace screens {
namespace {

// Each clip of a channel gets the same phrase, chosen by the channel's kind; a kind other than
// audio or image reads as a clip.
const char16_t* SourceKind(int32_t channel_kind) {
  switch (channel_kind) {
    case media::kKindAudio: return u"a sound of the mix";
    case media::kKindImage: return u"a photo of the mix";
    default: return u"a clip of the mix";
  }
}

// An empty path, such as a clip without an overlay or a channel without an effect, adds no entry.
void Add(const ov::String& path, const char16_t* what, std::vector<MixInput>* out) {
  if (!path.IsEmpty()) out->push_back({path, what});
}

}  // namespace

void AddChannelInputs(const ChannelSelection& channel, std::vector<MixInput>* out) {
  for (int i = 0; i < channel.ClipCount(); ++i) {
    Add(channel.GetClipFile(i), SourceKind(channel.GetKind()), out);
    Add(channel.GetClipOverlayFile(i), u"an overlay of the mix", out);
  }
  Add(channel.GetEffectFile(), u"an effect of the mix", out);
}

void AddCommandInputs(const engine::EngineCommand& command, std::vector<MixInput>* out) {
  Add(command.path, u"a file the recorded mix opens", out);
  Add(command.altPath, u"a file the recorded mix opens", out);
}

const MixInput* InputReplacedBy(const ov::String& output, const std::vector<MixInput>& inputs) {
  // An output that does not exist yet replaces nothing.
  if (!ov::FileExists(output)) return nullptr;
  for (const MixInput& input : inputs) {
    // The first match in list order is returned, so an output matching two entries names the one
    // appended earlier.
    if (ov::SameFile(output, input.path)) return &input;
  }
  return nullptr;
}

ov::String ReplacedInputText(const ov::String& output, const MixInput& input) {
  return output + u" is " + input.path + u", " + input.what + u": rendering to it would replace it";
}

ov::String ReplacedInputNames(const ov::String& output, const MixInput& input) {
  // Only the two paths are cut to file names; the input's role phrase is kept unchanged.
  return ReplacedInputText(ov::FileNameOf(output), {ov::FileNameOf(input.path), input.what});
}

}  // namespace screens
