#pragma once
// A channel of the mixer screen as the user meets it with a mix shown, for
// the tests of each way a mix reaches the screen (the media browser's "Open
// mix", a turn): its cell names its clip, the arrows reach its panel and
// show its focus, Enter switches the channel, and a tap on the cell's kind
// opens its clip's editor.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/window.h"
#include "tests/support/headless_driver.h"

namespace ovtest {

// From nothing focused on the mixer screen, in both skins: the whole mix's
// panel, Start beside it, then the third channel's panel below Start.
inline const std::vector<wnd::Key> kToThirdPanel = {wnd::Key::kDown, wnd::Key::kRight, wnd::Key::kDown};

// On the mixer screen ("mixing_menu") of `d`, channel `channel` (0-5)
// holding a clip named `name`, whose kind shows as the element `icon` and
// whose editor is the menu `editor`: the cell's name element reads `name`;
// the keys `arrows`, pressed from whatever holds the focus, move it to the
// channel's panel, whose focus frame then shows round the cell while the
// faces of the other cells keep every pixel; Enter switches the channel on
// (its lamp lit) and again off; a tap on `icon` opens `editor` and Back
// returns to the mixer.
::testing::AssertionResult ChannelAnswersKeysAndTaps(HeadlessDriver& d, int channel, const std::u16string& name,
                                                     const std::vector<wnd::Key>& arrows, const std::u16string& icon,
                                                     const std::u16string& editor);

}  // namespace ovtest
