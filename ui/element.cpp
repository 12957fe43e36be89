/*
 * Names element types for the state trace and gives every element its shared behaviour: reading
 * the common skin attributes, and the setters for state, visibility and the enable mask. SetState
 * and Invalidate repaint bounds_ through the host and do nothing when there is none.
 */
#include "ui/element.h"

#include <cstddef>
#include <iterator>

#include "ui/ui_host.h"

namespace ui {

// The type value is the index, so this list must follow ElementType's order: 9 gives "COMBOBOX".
const char* TypeName(int32_t type) {
  static const char* const kNames[] = {
      "UNKNOWN",           "TYPEMENUITEM",        "TYPEMENU",            "DROPDOWNMENU",
      "ITEMGROUP",         "SCROLLINGTEXT_ANIM",  "MOVEMENTSEQUENCE",    "FILMCLIPSEQUENCE",
      "ANIMATEDBITMAP_ANIM", "COMBOBOX",          "MEDIABROWSER_ITEM",   "TEXTBOX_ITEM",
      "POPUPMESSAGEBOX_ITEM", "SLIDERCONTROL",    "CHANNELSELECTION_ITEM", "SCROLLBAR_ITEM",
      "MIXER_ITEM",        "PREVIEWMIXER_ITEM",   "AUDIOEDITOR_ITEM",    "VIDEOEDITOR_ITEM",
      "IMAGEEDITOR_ITEM",  "SOFTKEYMENU_ITEM",    "MIXERSELECTION_ITEM", "DRAGICON_ITEM",
      "PLAYLISTORDER_ITEM", "TEXTEDITOR_ITEM"};
  // Types past the list (the skin's own 26-29 among them) have no name.
  if (type < 0 || static_cast<size_t>(type) >= std::size(kNames)) return "";
  return kNames[type];
}

void Element::LoadAttribute(const ov::String& name, const ov::String& value) {
  if (NameIs(name, u"xPos", u"xP")) {
    x_ = ParseCoordinate(value);
  } else if (NameIs(name, u"backup")) {
    // Only this branch turns backup off. Any value other than n, no or 0 (in any case) leaves it
    // on.
    if (value.EqualsNoCase(u"n") || value.EqualsNoCase(u"no") || value.EqualsNoCase(u"0")) backup_ = false;
  } else if (NameIs(name, u"yPos", u"yP")) {
    y_ = ParseCoordinate(value);
  } else if (NameIs(name, u"xPos2", u"xP2")) {
    x2_ = ParseCoordinate(value);
  } else if (NameIs(name, u"yPos2", u"yP2")) {
    y2_ = ParseCoordinate(value);
  } else if (NameIs(name, u"xSize", u"xS")) {
    x_size_ = ParseCoordinate(value);
  } else if (NameIs(name, u"ySize", u"yS")) {
    y_size_ = ParseCoordinate(value);
  } else if (NameIs(name, u"xSize2", u"xS2")) {
    x_size2_ = ParseCoordinate(value);
  } else if (NameIs(name, u"ySize2", u"yS2")) {
    y_size2_ = ParseCoordinate(value);
  } else if (NameIs(name, u"hidden", u"hd")) {
    if (value.EqualsNoCase(u"y")) visible_ = false;
  } else if (NameIs(name, u"disabled", u"ds")) {
    if (value.EqualsNoCase(u"y")) {
      // Only bit 0 is cleared, so IsEnabled stays false until SetEnableBit(true, 0) sets that bit
      // again.
      enable_mask_ = 0xFFFFFFFEu;
      enabled_flag_ = false;
    }
  } else if (NameIs(name, u"title", u"ti")) {
    title_ = value;
  } else if (NameIs(name, u"attribute", u"att")) {
    attribute_ = value;
    // An attribute fills only an empty title, so order matters: title then attribute keeps the
    // title, and attribute then title ends with the title's value.
    if (title_.IsEmpty()) title_ = value;
  }
}

gfx::Rect Element::ResetRect() {
  bounds_ = gfx::Rect();
  return bounds_;
}

void Element::Invalidate() {
  if (Host()) Host()->InvalidateArea(bounds_);
}

void Element::SetEnableBit(bool on, int bit) {
  // Shifting by 32 or more is undefined, so such bits are ignored.
  if (bit < 0 || bit >= 32) return;
  if (on) enable_mask_ |= (1u << bit);
  else enable_mask_ &= ~(1u << bit);
}

bool Element::SetVisible(bool visible) {
  const bool old = visible_;
  visible_ = visible;
  return old;
}

int32_t Element::SetState(int32_t state) {
  const int32_t old = state_;
  // Repaints only on a change, but returns the previous state either way.
  if (state != state_) {
    state_ = state;
    if (Host()) Host()->InvalidateArea(bounds_);
  }
  return old;
}

bool Element::ContainsPoint(int32_t x, int32_t y) const {
  // For example, x_ 10 with width 20 takes x from 11 to 29.
  return x > x_ && x < x_ + GetXSize() && y > y_ && y < y_ + GetYSize();
}

}  // namespace ui
