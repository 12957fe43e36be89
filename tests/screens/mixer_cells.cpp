/*
 * Checks one mixer channel end to end through a headless driver: it finds the channel's elements
 * by name, paints the whole screen and reads pixels back from the window surface. A snapshot
 * before and after the arrow keys gives the panel's focus frame as the changed pixels between the
 * panel's box and the cell's, while the other cells' inset faces must stay identical. Enter is
 * then checked against the mixer's entry and the lamp's colour, and a tap and Back against the
 * shown menu.
 */
#include "tests/screens/mixer_cells.h"

#include "platform/gfx/bitmap.h"
#include "screens/mixer/mixer.h"
#include "screens/mixer/mixer_selection.h"
#include "shell/screen_manager.h"
#include "ui/element.h"

namespace ovtest {
namespace {

// The focus frame of a panel reaches up to 2 pixels past the panel's box,
// into the boxes of the cells beside it: their faces lie inside.
constexpr int32_t kFaceInset = 2;
// A frame round a cell of either skin covers far more than this many of
// the pixels between the panel's box and the cell's.
constexpr int kFramePixels = 100;

std::string Utf8(const std::u16string& s) { return ov::String(std::u16string_view(s)).ToUtf8Lossy(); }

ui::Element* Find(HeadlessDriver& d, const std::u16string& name) {
  // Searches the whole tree under the current menu container, so an element of an earlier menu is
  // not found.
  return d.sm().FindElementByName(d.sm().menu_container(), ov::String(std::u16string_view(name)), true);
}

void Paint(HeadlessDriver& d) {
  // Settling first lets queued actions and layout land, and the painted area extends below the
  // screen by the bar's height.
  d.Settle();
  const gfx::Size s = d.sm().ScreenSize();
  d.sm().Paint({0, 0, s.cx, s.cy + shell::ScreenManager::kBarHeight});
}

struct Box {
  int32_t x, y, w, h;
  bool Contains(int32_t px, int32_t py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// The inset trims each side, for example an element at (10, 20) sized 40 by 30 with inset 2 gives
// (12, 22) sized 36 by 26.
Box BoxOf(const ui::Element* e, int32_t inset = 0) {
  return {e->x() + inset, e->y() + inset, e->GetXSize() - 2 * inset, e->GetYSize() - 2 * inset};
}

// The window's pixels inside `b`, row by row.
std::vector<uint16_t> PixelsOf(HeadlessDriver& d, const Box& b) {
  const gfx::Bitmap& shown = *d.window().surface();
  std::vector<uint16_t> pixels;
  // Rows are appended in order without clipping, so the box must lie inside the surface.
  for (int32_t y = b.y; y < b.y + b.h; ++y) pixels.insert(pixels.end(), shown.row(y) + b.x, shown.row(y) + b.x + b.w);
  return pixels;
}

uint16_t CentreColour(HeadlessDriver& d, const ui::Element* e) {
  // Integer halves pick the middle pixel, for example x 10 and width 7 read column 13.
  return d.window().surface()->row(e->y() + e->GetYSize() / 2)[e->x() + e->GetXSize() / 2];
}

}  // namespace

::testing::AssertionResult ChannelAnswersKeysAndTaps(HeadlessDriver& d, int channel, const std::u16string& name,
                                                     const std::vector<wnd::Key>& arrows, const std::u16string& icon,
                                                     const std::u16string& editor) {
  // A single digit character, so channel 3 looks up names such as "channel_sel3".
  const std::u16string n(1, char16_t(u'0' + channel));
  if (d.Menu() != u"mixing_menu") return ::testing::AssertionFailure() << "on " << Utf8(d.Menu()) << ", not the mixer";
  ui::Element* text = Find(d, u"name" + n);
  if (!text || std::u16string(text->text().View()) != name) {
    return ::testing::AssertionFailure() << "the cell names " << (text ? text->text().ToUtf8Lossy() : "nothing")
                                         << ", not " << Utf8(name);
  }
  ui::Element* cell = Find(d, u"channel_sel" + n);
  ui::Element* lamp = Find(d, u"on" + n);
  auto* mixer = dynamic_cast<screens::Mixer*>(d.sm().menu_container()->FindByType(ui::kTypeMixer, true));
  if (!cell || !lamp || !mixer) return ::testing::AssertionFailure() << "no cell, lamp or mixer for channel " << channel;
  std::vector<Box> faces;
  for (const char16_t* other : {u"channel_sel0", u"channel_sel1", u"channel_sel2", u"channel_sel3", u"channel_sel4",
                                u"channel_sel5", u"channel_sel_start_credit", u"channel_sel_end_credit"}) {
    // Every other cell, credits cells included, is watched with its box shrunk by kFaceInset so
    // the panel's frame spilling into it is not counted.
    if (ui::Element* e = Find(d, other); e && e != cell) faces.push_back(BoxOf(e, kFaceInset));
  }
  Paint(d);
  std::vector<std::vector<uint16_t>> idle;
  for (const Box& b : faces) idle.push_back(PixelsOf(d, b));
  // The full-width snapshot lets a pixel (x, y) be found at index y times the screen width plus x,
  // as the frame count below does.
  const std::vector<uint16_t> screen_before = PixelsOf(d, {0, 0, d.sm().ScreenSize().cx, d.sm().ScreenSize().cy});

  for (wnd::Key key : arrows) d.Key(key);
  auto* panel = dynamic_cast<screens::MixerSelection*>(d.sm().FocusedElement());
  // Panel numbers count from one, so channel 2 must focus panel 3.
  if (!panel || panel->channel_number() != channel + 1) {
    ui::Element* f = d.sm().FocusedElement();
    return ::testing::AssertionFailure() << "the arrows focused " << (f ? f->title().ToUtf8Lossy() : "nothing")
                                         << (panel ? " (a panel of another channel)" : "") << ", not the panel";
  }
  Paint(d);
  // The frame: pixels changed between the panel's box and the cell's.
  const std::vector<uint16_t> screen_after = PixelsOf(d, {0, 0, d.sm().ScreenSize().cx, d.sm().ScreenSize().cy});
  const Box outer = BoxOf(panel), inner = BoxOf(cell);
  int frame = 0;
  for (int32_t y = outer.y; y < outer.y + outer.h; ++y) {
    for (int32_t x = outer.x; x < outer.x + outer.w; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(d.sm().ScreenSize().cx) + static_cast<size_t>(x);
      // Only pixels inside the panel's box but outside the cell's count, and only those whose
      // colour changed with the focus.
      frame += !inner.Contains(x, y) && screen_before[i] != screen_after[i];
    }
  }
  if (frame < kFramePixels) return ::testing::AssertionFailure() << "no focus frame round the cell (" << frame << ")";
  for (size_t i = 0; i < faces.size(); ++i) {
    if (PixelsOf(d, faces[i]) != idle[i]) return ::testing::AssertionFailure() << "the face of cell " << i << " changed";
  }

  // The surface holds 16-bit 565 pixels, so the lit colour is converted before comparing.
  const uint16_t lit = gfx::ColorRefTo565(gfx::Rgb(0x3C, 0xC8, 0x50));
  const int32_t was = mixer->entry(channel).active;
  d.Key(wnd::Key::kEnter);
  Paint(d);
  // Fails if the state did not flip or the lamp disagrees with it: lit is expected when it was
  // off, unlit when it was on.
  if (mixer->entry(channel).active == was || (CentreColour(d, lamp) == lit) == (was != 0)) {
    return ::testing::AssertionFailure() << "Enter on the panel did not switch the channel";
  }
  // The second switch is checked only in the mixer's state, without a repaint.
  d.Key(wnd::Key::kEnter);
  if (mixer->entry(channel).active != was) return ::testing::AssertionFailure() << "Enter again did not switch it back";

  if (!d.TapElement(icon.c_str())) return ::testing::AssertionFailure() << "no " << Utf8(icon) << " to tap";
  if (d.Menu() != editor) {
    return ::testing::AssertionFailure() << "the tap on the cell's kind showed " << Utf8(d.Menu()) << ", not the editor";
  }
  d.Back();
  if (d.Menu() != u"mixing_menu") return ::testing::AssertionFailure() << "Back from the editor showed " << Utf8(d.Menu());
  return ::testing::AssertionSuccess();
}

}  // namespace ovtest
