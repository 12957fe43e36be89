/*
 * Shared pieces of the browser lists: a skin frame and a thumbnail, each clipped to the space
 * left; a line centred in the first row of an empty list; and the direction-key step. That step
 * checks visibility, focus and the list's ends before it calls the browser's own previous, next
 * and after callbacks, then repaints.
 */
#include "screens/browsers/browser_rows.h"

#include <algorithm>

#include "ui/text_drawing.h"
#include "ui/ui_host.h"

namespace screens {
namespace {

constexpr int32_t kHelpBrowserKeys = 2;

}  // namespace

bool IsYesFlag(const ov::String& value) { return value.EqualsNoCase(u"y") || value.EqualsNoCase(u"yes"); }

void DrawRowFrame(gfx::HDC dc, const ui::SkinImage& frame, int32_t x, int32_t y, int32_t max_width,
                  int32_t max_height, uint32_t key) {
  if (!frame.bitmap || !frame.dc) return;
  // Both sizes are clamped rather than scaled, so a frame larger than the row is cut at the row's
  // edges; a zero or negative limit draws nothing.
  const int32_t w = std::min(frame.width, max_width);
  const int32_t h = std::min(frame.height, max_height);
  if (w > 0 && h > 0) gfx::TransparentImage(dc, x, y, w, h, frame.dc.get(), 0, 0, w, h, key);
}

void DrawRowThumbnail(gfx::HDC dc, const gfx::HBitmap& thumbnail, int32_t x, int32_t y, int32_t right,
                      int32_t bottom) {
  if (!thumbnail) return;
  // The thumbnail is selected into a temporary memory DC so that BitBlt has a source to copy from.
  auto mem = gfx::CreateCompatibleDC(dc);
  mem->SelectBitmap(thumbnail);
  // The copy is cut at `right` and `bottom`: a 64-wide thumbnail at x 100 with right 140 copies
  // only 40 columns.
  const int32_t w = std::min(thumbnail->width(), right - x);
  const int32_t h = std::min(thumbnail->height(), bottom - y);
  if (w > 0 && h > 0) gfx::BitBlt(dc, x, y, w, h, mem.get(), 0, 0, gfx::kSrcCopy);
}

void DrawEmptyListLine(ui::ListTextFont* font, gfx::HDC dc, const ov::String& words, const gfx::Rect& area,
                       int32_t row_height, gfx::COLORREF colour) {
  gfx::Rect clip = area;
  // The line is centred in the first row, or in the area if that is shorter: a 30-high row and a
  // 12-high font put it 9 below the top; a font taller than the row puts it at the top.
  int32_t y = area.top + std::max<int32_t>(0, (std::min(row_height, area.bottom - area.top) - font->height) / 2);
  ui::DrawTextEllipsis(font, dc, words, &clip, area.left, &y, colour);
}

bool BrowserDirectionKey(ui::Element* browser, int32_t code, RowsAround rows, const std::function<void()>& previous,
                         const std::function<void()>& next, const std::function<void()>& after) {
  ui::UiHost* host = ui::Host();
  if (!host || !browser->IsVisible() || host->GetFocusedSelection() != browser) return false;
  // The ends are checked before the switch, so at an end no help tip, callback or repaint happens
  // and the caller sees the key as unhandled.
  if ((code == 2 && !rows.before) || (code == 3 && !rows.after)) return false;
  switch (code) {
    case 2:
      host->RequestHelpTip(kHelpBrowserKeys);
      previous();
      break;
    case 3:
      host->RequestHelpTip(kHelpBrowserKeys);
      next();
      break;
    case 4:
      browser->OnAction(ui::kActionBrowserPreview, ov::String(), 0);
      break;
    default:
      return false;
  }
  // Repainting the whole window comes before `after`, so work done in `after` (such as a scroll
  // bar update) is not left behind by a partial repaint.
  host->InvalidateAll();
  after();
  return true;
}

}  // namespace screens
