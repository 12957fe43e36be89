/*
 * Shows the clips of a linked channel as a scrolling list and lets the user reorder or delete
 * them; the selection moves by direction keys, scroll actions or stylus. The view is held in
 * first_shown_, last_shown_ and selected_. Draw recomputes last_shown_, and the key, scroll and
 * stylus handlers read it, so they act on the rows last drawn. While moving_ (toggled by key 4) or
 * dragging_ is set, each selection step also moves the clip through MoveClip. A drag ends in
 * OnStylusUp, which steps the clip to the drop row or, if released off the list, deletes it; the
 * channel itself comes from kActionSetChannel, which uses the mixer found at kActionInitialise.
 */
#include "ui/clip_order_list.h"

#include <algorithm>

#include "ui/folder_browser.h"
#include "ui/menu.h"
#include "ui/screen_links.h"
#include "ui/scroll_bar.h"
#include "ui/ui_host.h"

namespace ui {
namespace {
// Help tip number requested each time the list gains focus.
constexpr int32_t kClipOrderTip = 8;
}

PlaylistOrder::PlaylistOrder() {
  type_ = kTypePlaylistOrder;
  x_ = y_ = 0;
}

// Only the drop-line colour is handled here; every other attribute goes to ListControl.
void PlaylistOrder::LoadAttribute(const ov::String& name, const ov::String& value) {
  if (NameIs(name, u"mouseDropLineColor")) drop_colour_ = ParseColour(value);
  else ListControl::LoadAttribute(name, value);
}

// channel_ is set only by kActionSetChannel; without a channel every count is 0 and the move
// methods do nothing.
ChannelLink* PlaylistOrder::Channel() const { return channel_ ? channel_->AsChannel() : nullptr; }
int32_t PlaylistOrder::ClipCount() const { return Channel() ? Channel()->ClipCount() : 0; }
// Number of whole rows that fit the control's height; a row height not yet known gives 0.
int32_t PlaylistOrder::VisibleRows() const { return row_height_ > 0 ? y_size_ / row_height_ : 0; }

// Reorders the channel's clips, then calls ClearChannel(0) on it; equal indices or no channel
// leave everything alone.
void PlaylistOrder::MoveClip(int32_t from, int32_t to) {
  ChannelLink* channel = Channel();
  if (!channel || from == to) return;
  channel->MoveClip(from, to);
  channel->ClearChannel(0);
}

// Moves the selection one row up, scrolling when it sits on the first shown row; in moving mode or
// while dragging, the selected clip travels with it. Returns 0 at the top or without a channel.
int PlaylistOrder::MoveSelectionUp() {
  if (!Channel() || selected_ <= 0) return 0;
  const int32_t old = selected_;
  if (selected_ == first_shown_ && first_shown_ > 0) --first_shown_;
  --selected_;
  if (moving_ || dragging_) MoveClip(old, selected_);
  return 1;
}

int PlaylistOrder::MoveSelectionDown() {
  if (!Channel() || selected_ >= ClipCount() - 1) return 0;
  const int32_t old = selected_;
  // At the last shown row the view scrolls by one row and the selection stays put, so that press
  // only brings the next clip into view; last_shown_ catches up at the next Draw.
  if (selected_ == last_shown_ && first_shown_ < selected_) ++first_shown_;
  if (selected_ < last_shown_) ++selected_;
  if (selected_ != old && (moving_ || dragging_)) MoveClip(old, selected_);
  return 1;
}

// Scrolls only when the window is full, that is when last_shown_ is the last row that fits.
void PlaylistOrder::ScrollDownOne() {
  if (last_shown_ - first_shown_ == VisibleRows() - 1) ++first_shown_;
}

// Removes the selected clip but never the only one left. The selection first moves up with moving_
// and dragging_ cleared, so that step does not also reorder clips; removing clip 0 keeps the
// selection at 0. kActionClipDeleted is posted even when nothing was removed.
void PlaylistOrder::DeleteSelectedClip() {
  ChannelLink* channel = Channel();
  if (channel && channel->ClipCount() > 1) {
    const int32_t index = selected_;
    if (index > 0) {
      moving_ = dragging_ = false;
      MoveSelectionUp();
    }
    channel->ClearChannel(0);
    channel->RemoveClip(index);
  }
  if (Host()) Host()->DoAction(kActionClipDeleted, ov::String(), 1);
}

void PlaylistOrder::UpdateMenuItems() {
  if (!Host()) return;
  const int32_t count = ClipCount();
  // Delete is offered only while more than one clip remains, as DeleteSelectedClip requires.
  Host()->EnableActionItems(count > 1, nullptr, kActionPlaylistDelete, 1);
  Host()->EnableActionItems(count > 0, nullptr, kActionAddText, 1);
}

void PlaylistOrder::UpdateScrollBar() {
  if (scroll_bar_) scroll_bar_->SetScrollRange(this, ClipCount(), first_shown_, VisibleRows());
}

void PlaylistOrder::SelectionChanged() {
  if (Host()) Host()->DoAction(kActionSelectionChanged, ov::String(), 1);
}

// Draws rows from first_shown_ while a full row fits and clips remain, and records in last_shown_
// the last row drawn, which the stylus and scroll handlers rely on.
void PlaylistOrder::Draw(gfx::HDC dc, int state) {
  font_.Set(font_face_, text_height_, antialias_);
  ChannelLink* channel = Channel();
  const int32_t count = channel ? channel->ClipCount() : 0;
  int32_t y = y_;
  int32_t index = first_shown_;
  last_shown_ = first_shown_;
  while (row_height_ > 0 && y <= y_ + y_size_ - row_height_ && index < count) {
    uint32_t colour = idle_colour_;
    if (index == selected_) {
      DrawSelectedIcon(dc, state, y, row_height_);
      colour = moving_ ? disabled_colour_ : focused_colour_;
    }
    gfx::Rect clip{x_ + text_indent_, y, x_ - text_indent_ + x_size_, y_ + y_size_};
    const int32_t row_y = y;
    font_.line_size = text_height_;
    DrawTextEllipsis(&font_, dc, ShownFileName(channel->GetClipFile(index)), &clip, x_ + text_indent_, &y, colour);
    if (y == row_y) y += row_height_;  // text that cannot be measured still takes its row
    last_shown_ = index;
    ++index;
    // When the text height differs from the row height, the row height follows it and the layout,
    // scroll bar and drawing are redone.
    if (text_height_ > 0 && text_height_ != row_height_) {
      row_height_ = text_height_;
      UpdateLayout();
      Invalidate();
      UpdateScrollBar();
    }
  }
  if (dragging_ && drop_row_ >= 0) {
    gfx::HPen pen = gfx::CreatePen(gfx::kPsSolid, 1, drop_colour_);
    gfx::HPen old = dc->SelectPen(pen);
    // drop_row_ counts rows from the top of the control, so the line lies on the top edge of that
    // row.
    const int32_t line_y = y_ + drop_row_ * row_height_;
    const gfx::Point line[2] = {{x_, line_y}, {x_ + x_size_, line_y}};
    gfx::Polyline(dc, line, 2);
    dc->SelectPen(old);
  }
  ResetRect();
}

// Code 2 moves the selection up, 3 moves it down and 4 toggles moving mode; other codes, or a list
// that is hidden or not focused, are declined.
bool PlaylistOrder::OnDirectionKey(int32_t code) {
  if (!IsVisible() || !Host() || Host()->GetFocusedSelection() != this) return false;
  const int32_t before = selected_;
  if (code == 2) MoveSelectionUp();
  else if (code == 3) MoveSelectionDown();
  else if (code == 4) moving_ = !moving_;
  else return false;
  if (selected_ != before) SelectionChanged();
  InvalidateScreen();
  UpdateScrollBar();
  return true;
}

bool PlaylistOrder::OnStylusDown(int32_t x, int32_t y) {
  (void)x;
  moving_ = false;
  drop_row_ = -1;
  if (row_height_ <= 0 || y < y_) return true;
  // With y_ at 20 and rows of 16, a press at y 53 gives row 2, i.e. clip first_shown_ + 2.
  const int32_t index = first_shown_ + (y - y_) / row_height_;
  if (index <= last_shown_ && index < ClipCount()) {
    if (index != selected_) {
      selected_ = index;
      SelectionChanged();
    }
    // Becoming the pressed element is what lets OnStylusMove track the drag.
    if (Host()) Host()->SetPressedElement(this);
    UpdateLayout();
    Invalidate();
  }
  return true;
}

bool PlaylistOrder::OnStylusMove(int32_t x, int32_t y) {
  dragging_ = true;
  if (!drag_icon_ || !Host() || Host()->GetPressedElement() != this || !Channel()) return true;
  if (ClipCount() > 1) drag_icon_->SetVisible(true);
  if (Host()->ElementAtPoint(x, y) == this && row_height_ > 0) {
    drag_icon_->SetDragState(0);
    // Capped at one past the last shown row, so the line can also mark the slot below the final
    // clip.
    drop_row_ = std::min((y - y_) / row_height_, last_shown_ - first_shown_ + 1);
  } else {
    drag_icon_->SetDragState(1);
    drop_row_ = -1;
  }
  drag_icon_->MoveTo(x + icon_offset_x_, y + icon_offset_y_);
  return true;
}

bool PlaylistOrder::OnStylusUp(int32_t x, int32_t y) {
  if (drag_icon_ && Channel()) drag_icon_->SetVisible(false);
  const bool on_list = Host() && Host()->ElementAtPoint(x, y) == this;
  if (dragging_ && on_list && drop_row_ >= 0) {
    // d is the selected clip's index minus the target clip's index. With selected_ 2, first_shown_
    // 0 and drop row 5, d is -3, raised to -2, so two steps down put the clip at 4, just above the
    // clip that was in row 5. dragging_ is still set, so each step reorders the channel.
    int32_t d = selected_ - drop_row_ - first_shown_;
    if (d < 0) {
      // Moving down, the clip lands above the row under the stylus.
      ++d;
      for (; d < 0; ++d) MoveSelectionDown();
    } else {
      for (; d > 0; --d) MoveSelectionUp();
    }
  } else if (dragging_ && !on_list && ClipCount() > 1) {
    DeleteSelectedClip();
    if (Channel()) Channel()->ClearChannel(0);
    SelectionChanged();
    InvalidateScreen();
    UpdateScrollBar();
  }
  dragging_ = false;
  drop_row_ = -1;
  UpdateLayout();
  Invalidate();
  return false;
}

int PlaylistOrder::OnAction(int32_t code, const ov::String& argument, int32_t flag) {
  (void)flag;
  // Handled actions return 1 except kActionMenuShown; unknown codes return 0 before the menu,
  // screen and scroll-bar updates.
  int result = 1;
  switch (code) {
    case kActionInitialise: {
      if (!Host()) break;
      // kActionSetChannel uses this mixer to find the channel index, so initialisation has to come
      // first.
      mixer_ = Host()->FindElementByType(nullptr, kTypeMixer, 1);
      FindScrollBar();
      Menu* menu = parent_ ? parent_->AsMenu() : nullptr;
      Element* icon = menu ? menu->FindByType(kTypeDragIcon, false) : nullptr;
      drag_icon_ = icon ? static_cast<DragIcon*>(icon) : nullptr;
      if (drag_icon_) {
        icon_offset_x_ = drag_icon_->x();
        icon_offset_y_ = drag_icon_->y();
      }
      break;
    }
    case kActionMenuShown:
      moving_ = false;
      result = 0;
      break;
    case kActionLeavingMenu:
      break;
    case kActionFocusGained:
      if (Host()) Host()->RequestHelpTip(kClipOrderTip);
      moving_ = false;
      break;
    case kActionFocusLost:
      moving_ = false;
      break;
    case kActionScrollUp:
      if (!moving_) {
        if (first_shown_ > 0) {
          --first_shown_;
          --last_shown_;
        }
      } else {
        MoveSelectionUp();
      }
      break;
    case kActionScrollDown:
      if (!moving_) ScrollDownOne();
      else MoveSelectionDown();
      break;
    case kActionSetChannel: {
      channel_name_ = argument;
      Menu* root = nullptr;
      // Keeps the outermost Menu among the ancestors and searches for the channel name under it.
      for (SkinItem* p = parent_; p; p = p->parent()) root = p->AsMenu() ? p->AsMenu() : root;
      Element* e = root ? root->FindDescendant(argument, true) : nullptr;
      // Only a channel-selection element is accepted; otherwise channel_ keeps its previous value
      // while the selection is still reset.
      if (e && e->GetType() == kTypeChannelSelection) {
        channel_ = e;
        MixerLink* mixer = mixer_ ? mixer_->AsMixer() : nullptr;
        channel_index_ = mixer ? mixer->FindChannelIndex(e) : -1;
      }
      selected_ = first_shown_ = last_shown_ = 0;
      break;
    }
    case kActionPlaylistDelete:
      DeleteSelectedClip();
      if (Channel()) Channel()->ClearChannel(0);
      SelectionChanged();
      break;
    default:
      return 0;
  }
  UpdateMenuItems();
  InvalidateScreen();
  UpdateScrollBar();
  return result;
}

// Writes channel index, selection and channel name in the order LoadState reads them.
void PlaylistOrder::SaveState(ov::Archive* archive) {
  archive->WriteI32(channel_index_);
  archive->WriteI32(selected_);
  archive->WriteString(channel_name_.View());
}

void PlaylistOrder::LoadState(ov::Archive* archive) {
  int32_t channel = 0, selected = 0;
  ov::String name;
  // A short read leaves all state as it was.
  if (!archive->ReadI32(&channel) || !archive->ReadI32(&selected) || !archive->ReadString(&name)) return;
  channel_index_ = channel;
  // A negative saved selection becomes 0, and the view starts with the selection as its top row;
  // channel_ itself is not restored here.
  selected_ = first_shown_ = std::max(selected, 0);
  channel_name_ = name;
}

}  // namespace ui
