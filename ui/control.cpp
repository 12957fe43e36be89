/*
 * Implements a skinned menu control built on the text box. Skin attributes fill in image names,
 * animation strips and up to kSlots action bindings. Pictures load lazily on first draw and are
 * dropped again by ReleaseImages. Draw shows either the state image plus an optional second image
 * or, while an animation runs, a pair of animation strips, and UpdateLayout derives bounds_ from
 * whichever of these is current. OnTick advances the shared frame counters once per delay,
 * activation runs every binding in slot order, and EnableAction keeps each slot's enable bit in
 * step with the actions or popups it names.
 */
#include "ui/control.h"

#include <algorithm>

#include "platform/os/thread.h"
#include "platform/picture/picture.h"
#include "ui/drop_down_menu.h"
#include "ui/menu.h"
#include "ui/ui_host.h"

namespace ui {

// Returns the image to its unloaded state, so the next draw that needs it reads the file again.
void SkinImage::Release() {
  dc.reset();
  bitmap.reset();
  loaded = false;
  width = height = 0;
}

Control::Control() {
  type_ = kTypeMenuItem;
  // Every slot starts empty, so Activate skips it until a binding fills it.
  codes_.fill(kActionEmpty);
}

Control::Control(OffScreen) : TextBox(OffScreen{}) {
  type_ = kTypeMenuItem;
  codes_.fill(kActionEmpty);
}

// ReleaseImages also releases the font, so destruction frees both.
Control::~Control() { ReleaseImages(); }

void Control::SetBinding(const ov::String& name, const ov::String& value) {
  // Names of six characters or fewer bind slot 0. Longer names take the slot from their last
  // character: digits give 0 to 9 and letters in either case give 10 upward, so "action3" binds
  // slot 3 and "actionB" slot 11. Any other last character drops the binding.
  int slot = 0;
  if (name.Length() > 6) {
    const char16_t c = name[name.Length() - 1];
    if (c >= u'0' && c <= u'9') slot = c - u'0';
    else if (c >= u'a' && c <= u'z') slot = 10 + (c - u'a');
    else if (c >= u'A' && c <= u'Z') slot = 10 + (c - u'A');
    else return;
  }
  // Slots at or past kSlots are ignored, as are values ParseAction cannot read.
  if (slot >= kSlots) return;
  ov::String argument;
  const int32_t code = ParseAction(value.View(), &argument);
  if (code == kActionUnknown) return;
  codes_[slot] = code;
  // An empty argument leaves any earlier argument of the slot in place.
  if (!argument.IsEmpty()) arguments_[slot] = argument;
  // last_action_ bounds every loop over the slots, so a slot above it would never be seen.
  last_action_ = std::max(last_action_, slot);
}

void Control::LoadAttribute(const ov::String& name, const ov::String& value) {
  // Each second image sets the same placeholder size, which ReleaseImages restores while any
  // second image is named.
  auto second = [&](int index) {
    second_images_[index].name = value;
    second_height_ = 320;
    second_width_ = 240;
  };
  if (NameIs(name, u"text", u"tx")) {
    SetText(value);
  } else if (NameIs(name, u"stretchToFit")) {
    if (IsTrueValue(value)) stretch_ = true;
  } else if (NameIs(name, u"noRepeat", u"nr")) {
    if (IsTrueValue(value)) no_repeat_ = true;
  } else if (NameIs(name, u"delay", u"d")) {
    delay_ = ParseDecimal(value);
  } else if (NameIs(name, u"xSize", u"xS") || NameIs(name, u"ySize", u"yS")) {
    // Size attributes go to the text box under either name, before the "ac" binding check below
    // could catch them.
    TextBox::LoadAttribute(name, value);
  } else if (NameIs(name, u"idleImage", u"il")) {
    // Image slots are 0 idle, 1 disabled and 2 focus, the indexes DrawStateImage and
    // DrawSecondImage pick by draw state.
    images_[0].name = value;
  } else if (NameIs(name, u"focusImage", u"fi")) {
    images_[2].name = value;
  } else if (NameIs(name, u"disabledImage", u"di")) {
    images_[1].name = value;
  } else if (NameIs(name, u"idleImage2", u"il2")) {
    second(0);
  } else if (NameIs(name, u"focusImage2", u"fi2")) {
    second(2);
  } else if (NameIs(name, u"groupEnabling")) {
    if (IsTrueValue(value)) group_enabling_ = true;
  } else if (NameIs(name, u"disabledImage2", u"di2")) {
    second(1);
  } else if (NameIs(name, u"idleimagebackwards", u"iib")) {
    if (IsTrueValue(value)) images_[0].backwards = true;
  } else if (NameIs(name, u"focusimagebackwards", u"fib")) {
    if (IsTrueValue(value)) images_[2].backwards = true;
  } else if (NameIs(name, u"disabledimagebackwards", u"dib")) {
    if (IsTrueValue(value)) images_[1].backwards = true;
  } else if (NameIs(name, u"animatedLBackwards", u"alb")) {
    if (IsTrueValue(value)) strips_[0].image.backwards = true;
  } else if (NameIs(name, u"animatedRBackwards", u"arb")) {
    if (IsTrueValue(value)) strips_[2].image.backwards = true;
  } else if (NameIs(name, u"animatedL", u"al")) {
    strips_[0].image.name = value;
  } else if (NameIs(name, u"animatedR", u"ar")) {
    strips_[2].image.name = value;
  } else if (NameIs(name, u"animatedL2Backwards", u"al2b")) {
    if (IsTrueValue(value)) strips_[1].image.backwards = true;
  } else if (NameIs(name, u"animatedR2Backwards", u"ar2b")) {
    if (IsTrueValue(value)) strips_[3].image.backwards = true;
  } else if (NameIs(name, u"animatedL2", u"al2")) {
    strips_[1].image.name = value;
  } else if (NameIs(name, u"animatedR2", u"ar2")) {
    strips_[3].image.name = value;
  } else if (NameIs(name, u"noAutoShade", u"nas")) {
    no_auto_shade_ = IsTrueValue(value);
  } else if (name.Length() >= 2 && (name.Left(2).EqualsNoCase(u"ac"))) {
    // Every name beginning with "ac" (so also "action...") is a binding.
    SetBinding(name, value);
  } else if (NameIs(name, u"transparentColour", u"tc")) {
    // The colour is also passed to every picture load, and setting it switches all of this
    // control's draws to transparent blits.
    transparent_colour_ = ParseHex(value);
    transparent_ = true;
  } else {
    // Any other name falls through to the text box.
    TextBox::LoadAttribute(name, value);
  }
}

bool Control::HasAction(int32_t code) const {
  // Only slots up to last_action_ can hold a binding, so the search stops there.
  for (int i = 0; i <= last_action_; ++i) {
    if (codes_[i] == code) return true;
  }
  return false;
}

bool Control::IsActionable() const {
  for (int i = 0; i <= last_action_; ++i) {
    // A single ignore binding in any slot makes the whole control not actionable, which
    // CountSelectableItems treats as not selectable.
    if (codes_[i] == kActionIgnore) return false;
  }
  return true;
}

void Control::ReleaseImages() {
  // Everything is reset, including animation state and the font, so the next draw starts at the
  // first frame. Second images keep their placeholder size while any of them is named, matching
  // LoadAttribute.
  bool any_second = false;
  for (SkinImage& i : images_) i.Release();
  for (SkinImage& i : second_images_) {
    i.Release();
    any_second = any_second || !i.name.IsEmpty();
  }
  for (AnimationStrip& s : strips_) {
    s.image.Release();
    s.frames = 0;
    s.frame = 0;
  }
  frame_ = frame2_ = 0;
  strip_ = strip2_ = false;
  last_step_ = 0;
  animation_running_ = previous_running_ = false;
  start_at_last_frame_ = false;
  second_width_ = any_second ? 240 : 0;
  second_height_ = any_second ? 320 : 0;
  current_width_ = current_height_ = 0;
  ReleaseFont();
}

void Control::Activate() {
  for (int i = 0; i <= last_action_; ++i) {
    const int32_t code = codes_[i];
    // Empty slots below last_action_ are gaps left when only higher slots were bound.
    if (code == kActionEmpty) continue;
    // Copied: the handler may change the menu, even destroy bindings' owners'
    // siblings, but never this control while it runs.
    const ov::String argument = arguments_[i];
    // The control's own handler sees the code first with flag 0. Only codes it leaves unhandled go
    // to the host, with flag 1.
    if (!OnAction(code, argument, 0) && Host()) Host()->DoAction(code, argument, 1);
  }
}

int Control::OnAction(int32_t code, const ov::String& argument, int32_t flag) {
  // Each case handled here returns 1 so the caller does not pass the code on; all other codes go
  // to the text box.
  switch (code) {
    case kActionPreviousMenu:
      if (Host()) Host()->GoBack(true);
      return 1;
    case kActionJumpTo:
      if (Host()) Host()->JumpToMenu(argument);
      return 1;
    // These four stop here: the text box's editing (begun only by its own
    // activation, which a control replaces with its bindings) never runs on
    // a control, and its focus-gained activation would run the bindings.
    case kActionLeavingMenu:
      // Leaving the menu frees the pictures, and the next draw loads them again.
      ReleaseImages();
      return 1;
    case kActionActivate:
      Activate();
      return 1;
    case kActionInitialise:
      return 1;
    case kActionFocusGained:
    case kActionFocusLost:
      // A change of focus restarts the state and second images at their first frame. Clearing
      // previous_running_ too ends a running animation without OnTick's trailing step.
      frame_ = frame2_ = 0;
      animation_running_ = previous_running_ = false;
      return 1;
    case kActionStartAtLastFrame:
      // Any argument other than "0" sets the flag, and DrawStateImage clears it once it has jumped
      // to the last frame.
      start_at_last_frame_ = !(argument == ov::String(u"0"));
      return 1;
    case kActionShowImage:
      // Releasing first clears every loaded flag, so the next draw reads the new picture for all
      // three states.
      ReleaseImages();
      images_[0].name = images_[1].name = images_[2].name = argument;
      return 1;
    default:
      return TextBox::OnAction(code, argument, flag);
  }
}

int Control::EnableAction(bool on, int32_t code, int32_t depth) {
  (void)depth;
  // A slot bound to code changes its bit only when the control's overall enabled state differs
  // from on. The first such change updates the layout and returns 1, which ends the loop.
  for (int i = 0; i <= last_action_; ++i) {
    if (codes_[i] == code) {
      if (IsEnabled() != on) {
        SetEnableBit(on, i);
        UpdateLayout();
        return 1;
      }
      continue;
    }
    // A show-popup slot mirrors the state of the popup its argument names.
    if (codes_[i] == kActionShowPopup && Host()) {
      // The popup is looked for in the menu holding the control: its parent,
      // or the parent's parent when the control sits in a drop-down or popup.
      // Any kind of menu holds it (screens built on menus too).
      SkinItem* holder = parent_;
      if (holder && holder->IsElement()) {
        const int32_t t = holder->GetType();
        if ((t == kTypeDropDownMenu || t == kTypePopupMessageBox) && holder->parent()) holder = holder->parent();
      }
      Menu* menu = holder ? holder->AsMenu() : nullptr;
      Element* popup = menu ? Host()->FindElementByName(menu, arguments_[i], false) : nullptr;
      if (popup && popup->GetType() == kTypePopupMessageBox) {
        // The popup is updated first, so the counts below already reflect on.
        popup->EnableAction(on, code, depth);
        auto* box = static_cast<DropDownMenu*>(popup);
        const int n = box->CountSelectableItems();
        const int m = box->CountVisibleItems();
        // Without group enabling, the slot is on when any popup item is selectable. With it, the
        // slot is on only when every visible item is selectable: 3 visible and 2 selectable
        // enables the slot the first way and disables it the second.
        if (!group_enabling_) SetEnableBit(n != 0, i);
        else SetEnableBit(n == m, i);
        UpdateLayout();
      }
    }
  }
  // Updates made through popups alone report no change.
  return 0;
}

int Control::EnableIfAttribute(bool on, const ov::String& name, int32_t depth) {
  (void)depth;
  // The attribute-driven state is stored at index 31 rather than at an action slot's index.
  if (name == attribute_ && IsEnabled() != on) {
    SetEnableBit(on, 31);
    return 1;
  }
  return 0;
}

int Control::ShowIfTitle(bool on, const ov::String& name, int32_t depth) {
  (void)depth;
  // SetVisible returns the old visibility, so this returns 1 only when the title matches and the
  // visibility actually changed.
  if (name == title_) return SetVisible(on) != on ? 1 : 0;
  return 0;
}

bool Control::SetVisible(bool visible) {
  const bool old = visible_;
  visible_ = visible;
  // Hiding rewinds both images to their first frame.
  if (!visible) frame_ = frame2_ = 0;
  if (old != visible) {
    UpdateLayout();
    // bounds_ is invalidated after UpdateLayout has recomputed it for the new visibility.
    if (Host()) Host()->InvalidateArea(bounds_);
  }
  return old;
}

bool Control::OnStylusDown(int32_t x, int32_t y) {
  (void)x;
  (void)y;
  // A tap anywhere on the control runs its bindings and then marks it as the pressed element.
  OnAction(kActionActivate, ov::String(), 0);
  if (Host()) Host()->SetPressedElement(this);
  return true;
}

bool Control::LoadSkinImage(gfx::HDC dc, SkinImage* image, const ov::String& name, bool relative_only) {
  // The image is marked loaded before the attempt, so a picture that fails is not retried on every
  // draw. Only ReleaseImages clears the flag.
  image->loaded = true;
  ov::String path;
  // A leading slash or backslash means a path from the root unless relative_only is set. Every
  // other name is joined to the skin folder, so "a.bmp" under "skin" gives "skin/a.bmp".
  if (!relative_only && (name.StartsWith(u"\\") || name.StartsWith(u"/"))) {
    path = name;
  } else {
    const ov::String folder = OnScreenHost() ? OnScreenHost()->SkinFolder() : ov::String();
    path = folder.IsEmpty() ? name : folder + u"/" + name;
  }
  path.Replace(u'\\', u'/');
  int32_t w = 0, h = 0;
  const bool ok = picture::LoadImageFile(path, dc, &image->dc, &image->bitmap, &w, &h, transparent_colour_);
  image->width = w;
  image->height = h;
  if (!ok) ReportUnreadablePicture(path);
  return ok;
}

gfx::Size Control::DrawStateImage(gfx::HDC dc, int32_t x, int32_t y, int s, bool centre) {
  // index picks the picture slot, and the normal state always uses slot 0. shade is nonzero when
  // the focus or disabled slot has no picture of its own and is filled from the idle picture
  // passed through ShadeBitmap: -1 for focus, 1 for disabled.
  int index = 0;
  int shade = 0;
  if (s == kDrawFocused) {
    if (!images_[2].name.IsEmpty()) index = 2;
    else if (!no_auto_shade_ && !images_[0].name.IsEmpty()) index = 2, shade = -1;
    else return {};
  } else if (s == kDrawDisabled) {
    if (!images_[1].name.IsEmpty()) index = 1;
    else if (!no_auto_shade_ && !images_[0].name.IsEmpty()) index = 1, shade = 1;
    else return {};
  }
  SkinImage& img = images_[index];
  const ov::String& name = shade ? images_[0].name : img.name;
  // Each slot is loaded once; afterwards the cached DC and bitmap are reused.
  if (!img.loaded) {
    if (name.IsEmpty()) {
      // An empty name is marked loaded so it is not looked up again.
      img.loaded = true;
      return {};
    }
    if (LoadSkinImage(dc, &img, name, false) && shade && img.dc) {
      const gfx::COLORREF key = transparent_colour_;
      // The key colour is passed only when transparent drawing is on.
      gfx::HBitmap shaded = picture::ShadeBitmap(img.dc.get(), img.bitmap, transparent_ ? &key : nullptr, shade);
      if (shaded) {
        // The shaded bitmap replaces the loaded one in the slot's DC, so later draws reuse it
        // without shading again.
        img.dc->SelectBitmap(shaded);
        img.bitmap = shaded;
      }
    }
  }
  if (!img.bitmap || !img.dc) {
    // A named picture that did not load makes Draw add the plain fallback.
    if (!name.IsEmpty()) picture_missing_ = true;
    return {};
  }
  const bool backwards = shade ? images_[0].backwards : img.backwards;
  current_width_ = img.width;
  current_height_ = img.height;
  const int32_t bitmap_height = img.bitmap->height();
  int32_t source_row = 0;
  // A bitmap taller than one frame is a vertical strip. Frames 100 high in a 300-high bitmap give
  // 3 frames, so frame_ 3 wraps to 0 and reads row 0, while backwards it reads frame 3 - 0 - 1 = 2
  // at row 200.
  if (img.height > 0 && img.height < bitmap_height) {
    strip_ = true;
    frame_count_ = bitmap_height / img.height;
    if (start_at_last_frame_) {
      frame_ = frame_count_ - 1;
      start_at_last_frame_ = false;
    }
    // With noRepeat, reaching one past the last frame steps back to it and clears strip_. OnTick
    // then stops advancing unless something else keeps it going, so the last frame stays.
    if (no_repeat_ && frame_ == frame_count_) {
      --frame_;
      strip_ = false;
    }
    frame_ %= frame_count_;
    source_row = (backwards ? frame_count_ - frame_ - 1 : frame_) * img.height;
  } else {
    strip_ = false;
  }
  if (centre) {
    x -= img.width / 2;
    y -= img.height / 2;
  }
  // Transparent and plain blits clip the frame to the box, while a stretched draw scales the whole
  // frame into it.
  const int32_t w = std::min(x_size_, img.width);
  const int32_t h = std::min(y_size_, img.height);
  if (transparent_) {
    gfx::TransparentImage(dc, x, y, w, h, img.dc.get(), 0, source_row, w, h, transparent_colour_);
  } else if (stretch_) {
    gfx::StretchBlt(dc, x, y, x_size_, y_size_, img.dc.get(), 0, source_row, img.width, img.height, gfx::kSrcCopy);
  } else {
    gfx::BitBlt(dc, x, y, w, h, img.dc.get(), 0, source_row, gfx::kSrcCopy);
  }
  // The size returned is the picture's frame size, not the clipped one.
  return {img.width, img.height};
}

void Control::DrawSecondImage(gfx::HDC dc, int32_t x, int32_t y, int s) {
  // The second image uses the same slot order as the state image, with no shading fallback.
  const int index = (s == kDrawFocused) ? 2 : (s == kDrawDisabled ? 1 : 0);
  SkinImage& img = second_images_[index];
  // This state has no second picture of its own. If another state has one, the size is zeroed so
  // UpdateLayout leaves the second area out.
  if (img.name.IsEmpty()) {
    if (!second_images_[0].name.IsEmpty() || !second_images_[1].name.IsEmpty() || !second_images_[2].name.IsEmpty()) {
      second_width_ = second_height_ = 0;
    }
    return;
  }
  // Second images are always looked up in the skin folder.
  if (!img.loaded) LoadSkinImage(dc, &img, img.name, true);
  if (!img.bitmap || !img.dc) {
    second_width_ = second_height_ = 0;
    picture_missing_ = true;
    return;
  }
  int32_t source_row = 0;
  const int32_t bitmap_height = img.bitmap->height();
  // Same strip arithmetic as the state image, using frame2_. It has no backwards or noRepeat
  // handling here.
  if (img.height > 0 && img.height < bitmap_height) {
    strip2_ = true;
    frame_count2_ = bitmap_height / img.height;
    frame2_ %= frame_count2_;
    source_row = frame2_ * img.height;
  } else {
    strip2_ = false;
  }
  second_width_ = img.width;
  second_height_ = img.height;
  if (transparent_) {
    gfx::TransparentImage(dc, x, y, img.width, img.height, img.dc.get(), 0, source_row, img.width, img.height,
                          transparent_colour_);
  } else {
    gfx::BitBlt(dc, x, y, img.width, img.height, img.dc.get(), 0, source_row, gfx::kSrcCopy);
  }
}

void Control::DrawImageStrip(gfx::HDC dc, AnimationStrip* strip, int32_t x, int32_t y) {
  if (strip->image.name.IsEmpty()) return;
  if (!strip->image.loaded) {
    if (LoadSkinImage(dc, &strip->image, strip->image.name, true)) {
      strip->frame_width = strip->image.width;
      strip->frame_height = strip->image.height;
      // A picture no taller than one frame is a strip of one frame, so the
      // animation ends once it has been shown. Counting it as no frames would
      // keep the animation running (and repainting) until the focus moves,
      // and the control would never show its focus image.
      strip->frames = 1;
      // For example, a 40-high frame in a 160-high bitmap gives 4 frames.
      if (strip->image.bitmap && strip->frame_height > 0 && strip->image.bitmap->height() > strip->frame_height) {
        strip->frames = strip->image.bitmap->height() / strip->frame_height;
      }
    }
  }
  if (!strip->image.bitmap || !strip->image.dc) {
    picture_missing_ = true;
    return;
  }
  // The strip follows the shared frame_ counter that OnTick advances, and reversed strips count
  // from the end.
  strip->frame = strip->frames > 0 ? frame_ % strip->frames : 0;
  const int32_t shown = strip->image.backwards ? strip->frames - strip->frame - 1 : strip->frame;
  const int32_t row = shown * strip->frame_height;
  if (transparent_) {
    gfx::TransparentImage(dc, x, y, strip->frame_width, strip->frame_height, strip->image.dc.get(), 0, row,
                          strip->frame_width, strip->frame_height, transparent_colour_);
  } else {
    gfx::BitBlt(dc, x, y, strip->frame_width, strip->frame_height, strip->image.dc.get(), 0, row, gfx::kSrcCopy);
  }
  // Showing the last frame ends the animation. previous_running_ still gives OnTick one more step,
  // so the area is repainted with the state image.
  if (strip->frame == strip->frames - 1) animation_running_ = false;
}

void Control::Draw(gfx::HDC dc, int state) {
  // Cleared on every draw and set by any part that misses its picture.
  picture_missing_ = false;
  if (animation_running_) {
    // pair_left_ picks strips 0 and 1, or 2 and 3.
    const int first = pair_left_ ? 0 : 2;
    DrawImageStrip(dc, &strips_[first], x_, y_);
    DrawImageStrip(dc, &strips_[first + 1], x2_, y2_);
  } else {
    DrawStateImage(dc, x_, y_, state, false);
    DrawSecondImage(dc, x2_, y2_, state);
  }
  // The outline stands in for missing pictures, and the text is drawn over whichever was painted.
  if (picture_missing_) DrawPlainFallback(dc, state);
  DrawTextBlock(dc, state, x_, y_, false);
  ResetRect();
}

void Control::DrawPlainFallback(gfx::HDC dc, int state) {
  // right and bottom are exclusive, which is why the outline points below use right - 1 and bottom
  // - 1 to stay inside the box.
  const gfx::Rect box{x_, y_, x_ + x_size_, y_ + y_size_};
  if (box.IsEmpty()) return;
  uint32_t ink = idle_colour_;
  if (state == kDrawFocused) {
    // Only the focused state fills the background.
    gfx::FillRect(dc, box, gfx::CreateSolidBrush(focused_background_));
    ink = focused_colour_;
  } else if (state == kDrawDisabled) {
    ink = disabled_colour_;
  }
  gfx::HPen pen = gfx::CreatePen(gfx::kPsSolid, 1, ink);
  gfx::HPen old_pen = dc->SelectPen(pen);
  // The first point repeats at the end to close the outline.
  const gfx::Point pts[5] = {{box.left, box.top},
                             {box.right - 1, box.top},
                             {box.right - 1, box.bottom - 1},
                             {box.left, box.bottom - 1},
                             {box.left, box.top}};
  gfx::Polyline(dc, pts, 5);
  // The previous pen is selected back so the DC is left as it was found.
  dc->SelectPen(old_pen);
}

void Control::OnTick(gfx::Rect* area, uint32_t now) {
  // Steps happen while any strip is on screen, while an animation runs, or once more after it
  // ends. Casting the unsigned difference to int32 keeps the delay test working when the tick
  // counter wraps.
  if ((strip_ || strip2_ || animation_running_ || previous_running_) &&
      static_cast<int32_t>(now - last_step_) > delay_) {
    ++frame_;
    ++frame2_;
    last_step_ = now;
    UpdateLayout();
    // previous_running_ carries the running state one step further, giving the trailing repaint.
    previous_running_ = animation_running_;
  }
  *area = bounds_;
}

void Control::UpdateLayout() {
  // Bounds start as an empty box at the origin and only grow.
  bounds_ = {x_, y_, x_, y_};
  auto cover = [&](int32_t x, int32_t y, int32_t w, int32_t h) {
    bounds_.left = std::min(bounds_.left, x);
    bounds_.top = std::min(bounds_.top, y);
    bounds_.right = std::max(bounds_.right, x + w);
    bounds_.bottom = std::max(bounds_.bottom, y + h);
  };
  // While animating, the first strip's frame sets the size and the second strip is added around
  // it.
  if (animation_running_) {
    const int first = pair_left_ ? 0 : 2;
    const AnimationStrip& a = strips_[first];
    if (!a.image.name.IsEmpty() && a.image.bitmap) {
      bounds_.right = x_ + a.frame_width;
      bounds_.bottom = y_ + a.frame_height;
    }
    const AnimationStrip& b = strips_[first + 1];
    if (!b.image.name.IsEmpty() && b.image.bitmap) cover(x2_, y2_, b.frame_width, b.frame_height);
  } else {
    // When not animating, the last drawn picture's size is used, or the box size before any
    // picture has been drawn.
    if (current_width_ > 0 && current_height_ > 0) {
      bounds_.right = x_ + current_width_;
      bounds_.bottom = y_ + current_height_;
    } else {
      bounds_.right = x_ + x_size_;
      bounds_.bottom = y_ + y_size_;
    }
    // The second area is covered only once one of its pictures has loaded with a nonzero size.
    // Named but unloaded second pictures give a fixed area from the origin instead.
    if (second_width_ > 0 && second_height_ > 0 &&
        (second_images_[0].loaded || second_images_[1].loaded || second_images_[2].loaded)) {
      cover(x2_, y2_, second_width_, second_height_);
    } else if (!second_images_[0].name.IsEmpty() || !second_images_[1].name.IsEmpty() ||
               !second_images_[2].name.IsEmpty()) {
      bounds_ = {0, 0, 240, 320};
    }
  }
  // A focused draw puts its frame around the box, partly outside it: a
  // repaint of the bounds alone would cut it (or leave it behind when the
  // element moves, as a drag icon does).
  const gfx::Rect frame = FocusFrameArea();
  if (!frame.IsEmpty()) cover(frame.left, frame.top, frame.Width(), frame.Height());
}

bool Control::StartAnimationRight() {
  // Nothing starts, and false is returned, when neither strip 0 nor strip 1 is named.
  if (strips_[0].image.name.IsEmpty() && strips_[1].image.name.IsEmpty()) return false;
  animation_running_ = true;
  pair_left_ = true;
  strips_[0].frame = strips_[1].frame = 0;
  frame_ = frame2_ = 0;
  // The step clock restarts now, so the first frame stays for a full delay.
  last_step_ = ov::GetTickCount();
  return true;
}

bool Control::StartAnimationLeft() {
  // Same as StartAnimationRight, using strips 2 and 3.
  if (strips_[2].image.name.IsEmpty() && strips_[3].image.name.IsEmpty()) return false;
  animation_running_ = true;
  pair_left_ = false;
  strips_[2].frame = strips_[3].frame = 0;
  frame_ = frame2_ = 0;
  last_step_ = ov::GetTickCount();
  return true;
}

bool Control::StopAnimation() {
  const bool old = animation_running_;
  // Keeping the old running state lets OnTick run one more step to repaint the area.
  previous_running_ = animation_running_;
  animation_running_ = false;
  return old;
}

bool Control::HasAnimationRight() const {
  return !strips_[0].image.name.IsEmpty() || !strips_[1].image.name.IsEmpty();
}

bool Control::HasAnimationLeft() const {
  return !strips_[2].image.name.IsEmpty() || !strips_[3].image.name.IsEmpty();
}

// Only the strings are archived. Pictures and animation state are rebuilt by the next draw.
void Control::SaveState(ov::Archive* archive) { SaveStrings(archive); }
void Control::LoadState(ov::Archive* archive) { LoadStrings(archive); }

}  // namespace ui
