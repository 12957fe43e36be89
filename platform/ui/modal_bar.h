#pragma once
// The soft-key bar below the screen while a modal dialog (a message box, the
// text entry) holds the keys: F1 and F2 answer the dialog, so the bar shows
// the dialog's own labels on its fill, not the labels of the screen beneath
// ("Back" on the left soft key would read as a way out where it accepts).
// A tap on either half of the bar presses that soft key.
//
// Thread: UI thread.

#include <string_view>

#include "platform/gfx/dc.h"
#include "platform/gfx/gfx_types.h"

namespace wnd {

class Window;

// The bar's area of the owner's surface; empty for a window without one.
gfx::Rect ModalBarRect(const Window& owner);
// The bar's left half (F1) or right half (F2); empty without a bar.
gfx::Rect ModalSoftKeyRect(const Window& owner, bool left);

enum class ModalBarPress { kNone, kLeft, kRight };
// Fills the bar with `fill` and draws `left` at its left end and `right` at
// its right end (an empty label leaves its end blank), the pressed one
// lighter.
void DrawModalBar(const Window& owner, gfx::HDC dc, gfx::COLORREF fill, std::u16string_view left,
                  std::u16string_view right, ModalBarPress pressed);

}  // namespace wnd
