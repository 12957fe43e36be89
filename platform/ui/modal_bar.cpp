/*
 * Places and draws the soft-key bar, the strip of the surface below the screen, while a modal
 * dialog holds the keys. DrawModalBar labels the halves that ModalSoftKeyRect returns, the same
 * halves a dialog's stylus test checks, so a drawn label and its tap target always match.
 */
#include "platform/ui/modal_bar.h"

#include <algorithm>

#include "platform/gfx/font.h"
#include "platform/ui/window.h"

namespace wnd {

gfx::Rect ModalBarRect(const Window& owner) {
  const int32_t top = owner.screen_height();
  // The max keeps bottom no less than top: a surface no taller than the screen gives a bar of zero
  // height; e.g. screen 240 on surface 266 gives rows 240 to 266.
  return {0, top, owner.screen_width(), std::max(top, owner.surface()->height())};
}

gfx::Rect ModalSoftKeyRect(const Window& owner, bool left) {
  const gfx::Rect bar = ModalBarRect(owner);
  if (bar.IsEmpty()) return {};
  // An odd width gives the extra pixel to the right half: width 241 gives middle 120.
  const int32_t middle = bar.left + bar.Width() / 2;
  return left ? gfx::Rect{bar.left, bar.top, middle, bar.bottom} : gfx::Rect{middle, bar.top, bar.right, bar.bottom};
}

void DrawModalBar(const Window& owner, gfx::HDC dc, gfx::COLORREF fill, std::u16string_view left,
                  std::u16string_view right, ModalBarPress pressed) {
  const gfx::Rect bar = ModalBarRect(owner);
  if (bar.IsEmpty()) return;
  gfx::FillRect(dc, bar, gfx::CreateSolidBrush(fill));
  gfx::HFont old = dc->SelectFont(gfx::CreateChromeFont(15, true));
  dc->SetBkMode(gfx::kTransparent);
  auto label = [&](std::u16string_view text, bool is_left) {
    if (text.empty()) return;
    const gfx::Rect key = ModalSoftKeyRect(owner, is_left);
    const bool down = pressed == (is_left ? ModalBarPress::kLeft : ModalBarPress::kRight);
    dc->SetTextColor(down ? gfx::Rgb(160, 160, 255) : gfx::Rgb(255, 255, 255));
    gfx::Size size{};
    gfx::GetTextExtentPoint(dc, text, &size);
    const int32_t x = is_left ? key.left + 10 : key.right - 10 - size.cx;
    gfx::ExtTextOut(dc, x, key.top + (key.Height() - size.cy) / 2, gfx::kEtoClipped, &key, text);
  };
  label(left, true);
  label(right, false);
  // Puts back the font that was selected before, so the caller's drawing keeps its own font.
  dc->SelectFont(old);
}

}  // namespace wnd
