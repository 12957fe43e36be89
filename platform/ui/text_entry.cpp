#include "platform/ui/text_entry.h"

#include <algorithm>

#include "platform/gfx/dc.h"
#include "platform/gfx/font.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/modal_bar.h"
#include "platform/ui/window.h"

namespace wnd {
namespace {

struct Texts {
  ov::String text, title, left, right;
};

Texts& Stored() {
  static Texts texts;
  return texts;
}

TextEntryHook& Hook() {
  static TextEntryHook hook;
  return hook;
}

TextEntryShownHook& ShownHook() {
  static TextEntryShownHook hook;
  return hook;
}

// Removes the last character (a surrogate pair as one).
void DeleteLast(std::u16string* s) {
  if (s->empty()) return;
  s->pop_back();
  if (!s->empty() && s->back() >= 0xD800 && s->back() < 0xDC00) s->pop_back();
}

// Where the dialog sits on a width x height screen: a box across the
// middle with the title, the edit line and the two soft keys along its
// bottom, each key a button wide enough to tap with the stylus.
struct Layout {
  gfx::Rect box, line, left_key, right_key;
};

// Narrowest soft key, in screen pixels: a short label still makes a target
// a stylus can hit.
constexpr int32_t kMinKeyWidth = 44;
constexpr gfx::COLORREF kBoxFill = gfx::Rgb(0, 0, 96);

Layout LayOut(gfx::HDC dc, int32_t w, int32_t h) {
  Layout l;
  const int32_t box_h = std::min<int32_t>(h, 72), top = (h - box_h) / 2;
  l.box = {0, top, w, top + box_h};
  l.line = {4, top + 24, w - 4, top + 44};
  gfx::Size left{}, right{};
  dc->SelectFont(gfx::GetStockFont());
  gfx::GetTextExtentPoint(dc, Stored().left.View(), &left);
  gfx::GetTextExtentPoint(dc, Stored().right.View(), &right);
  const int32_t key_top = top + box_h - 22, key_bottom = top + box_h - 2;
  const int32_t left_w = std::max(kMinKeyWidth, left.cx + 8), right_w = std::max(kMinKeyWidth, right.cx + 8);
  l.left_key = {2, key_top, 2 + left_w, key_bottom};
  l.right_key = {w - 2 - right_w, key_top, w - 2, key_bottom};
  return l;
}

bool Inside(const gfx::Rect& r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

class TextEntryDialog : public Window::ModalInput {
 public:
  enum class State { kOpen, kAccepted, kCancelled };

  explicit TextEntryDialog(Window* owner) : owner_(owner), edit_(Stored().text.View()) {}

  bool Run() {
    owner_->SetModalInput(this);
    while (state_ == State::kOpen) {
      // Presenting draws the box and the bar (OnModalPaint) with what has
      // been typed so far, laid out for the screen as it now stands.
      Show();
      if (!owner_->Pump(50)) state_ = State::kCancelled;
    }
    owner_->SetModalInput(nullptr);
    owner_->InvalidateAll();
    if (rotate_after_) owner_->RotateAfterDialog();
    if (state_ != State::kAccepted) return false;
    Stored().text = ov::String(edit_);
    return true;
  }

  void OnModalKey(Window::ModalKey key) override {
    if (state_ != State::kOpen) return;
    switch (key) {
      case Window::ModalKey::kLeftSoftKey:
      case Window::ModalKey::kEnter: state_ = State::kAccepted; break;
      case Window::ModalKey::kRightSoftKey: state_ = State::kCancelled; break;
      case Window::ModalKey::kBack: DeleteLast(&edit_); break;
      case Window::ModalKey::kRotate:
        // The screen turns once the box is answered; F5 again takes the
        // turn back, as turning the device back would.
        rotate_after_ = !rotate_after_;
        break;
    }
  }

  void OnModalText(const std::string& utf8) override {
    if (state_ == State::kOpen) edit_ += ov::String::FromUtf8Lossy(utf8).View();
  }

  // A tap on a soft key presses it: down and up both inside the same key.
  // A press elsewhere, or one released off its key, changes nothing.
  void OnModalStylus(bool down, int32_t x, int32_t y) override {
    if (state_ != State::kOpen) return;
    auto dc = gfx::CreateWindowDC(owner_->surface());
    if (!dc) return;
    const Layout l = LayOut(dc.get(), owner_->screen_width(), owner_->screen_height());
    // Each soft key is drawn in the box and named on the bar: either is tapped.
    const int key = Inside(l.left_key, x, y) || Inside(ModalSoftKeyRect(*owner_, true), x, y)     ? 1
                    : Inside(l.right_key, x, y) || Inside(ModalSoftKeyRect(*owner_, false), x, y) ? 2
                                                                                                  : 0;
    if (down) {
      pressed_key_ = key;
      Show();
      return;
    }
    const int pressed = pressed_key_;
    pressed_key_ = 0;
    Show();
    if (key == 0 || key != pressed) return;
    OnModalKey(key == 1 ? Window::ModalKey::kLeftSoftKey : Window::ModalKey::kRightSoftKey);
  }

 private:
  void OnModalPaint() override {
    Draw();
    if (announce_ && state_ == State::kOpen) {
      announce_ = false;
      if (ShownHook()) ShownHook()();
    }
  }

  void Show() {
    auto dc = gfx::CreateWindowDC(owner_->surface());
    if (!dc) return;
    owner_->Present(LayOut(dc.get(), owner_->screen_width(), owner_->screen_height()).box);
    owner_->Present(ModalBarRect(*owner_));
  }

  // The box across the screen's middle: title, edit line, soft keys; and
  // the bar below the screen naming the same soft keys.
  void Draw() {
    auto dc = gfx::CreateWindowDC(owner_->surface());
    if (!dc) return;
    const Layout l = LayOut(dc.get(), owner_->screen_width(), owner_->screen_height());
    gfx::FillRect(dc.get(), l.box, gfx::CreateSolidBrush(kBoxFill));
    gfx::FillRect(dc.get(), l.line, gfx::CreateSolidBrush(gfx::Rgb(255, 255, 255)));
    dc->SetBkMode(gfx::kTransparent);
    dc->SetTextColor(gfx::Rgb(255, 255, 255));
    gfx::ExtTextOut(dc.get(), 4, l.box.top + 4, 0, nullptr, Stored().title.View());
    DrawKey(dc.get(), l.left_key, Stored().left.View(), pressed_key_ == 1);
    DrawKey(dc.get(), l.right_key, Stored().right.View(), pressed_key_ == 2);
    dc->SetTextColor(gfx::Rgb(0, 0, 0));
    // The cursor is at the end of the text: a text longer than the line
    // scrolls left so that its end and the cursor stay in view.
    const std::u16string shown = edit_ + u"|";
    gfx::Size size{};
    gfx::GetTextExtentPoint(dc.get(), shown, &size);
    const int32_t x = std::min<int32_t>(l.line.left + 2, l.line.right - 2 - size.cx);
    gfx::ExtTextOut(dc.get(), x, l.line.top + 2, gfx::kEtoClipped, &l.line, shown);
    DrawModalBar(*owner_, dc.get(), kBoxFill, Stored().left.View(), Stored().right.View(),
                 pressed_key_ == 1   ? ModalBarPress::kLeft
                 : pressed_key_ == 2 ? ModalBarPress::kRight
                                     : ModalBarPress::kNone);
  }

  // A soft key: its label centred on a lighter button, lighter still while
  // the stylus holds it.
  static void DrawKey(gfx::HDC dc, const gfx::Rect& key, std::u16string_view label, bool pressed) {
    gfx::FillRect(dc, key, gfx::CreateSolidBrush(pressed ? gfx::Rgb(64, 64, 224) : gfx::Rgb(0, 0, 160)));
    gfx::Size size{};
    gfx::GetTextExtentPoint(dc, label, &size);
    gfx::ExtTextOut(dc, key.left + (key.Width() - size.cx) / 2, key.top + (key.Height() - size.cy) / 2,
                    gfx::kEtoClipped, &key, label);
  }

  Window* owner_;
  std::u16string edit_;
  State state_ = State::kOpen;
  bool rotate_after_ = false;  // F5 pressed an odd number of times: turn after the answer
  bool announce_ = true;  // the shown hook is still to be told
  int pressed_key_ = 0;  // 0 none, 1 left, 2 right: the key a press began on
};

}  // namespace

void SetupTextEntry(const ov::String& text, const ov::String& title, const ov::String& left_label,
                    const ov::String& right_label) {
  Window::RegisterMessage("Rotation is starting");
  Stored() = {text, title, left_label, right_label};
}

const ov::String& TextEntryText() { return Stored().text; }

gfx::Rect TextEntrySoftKeyRect(bool left) {
  Window* owner = Window::Main();
  if (!owner) return {};
  auto dc = gfx::CreateWindowDC(owner->surface());
  if (!dc) return {};
  const Layout l = LayOut(dc.get(), owner->screen_width(), owner->screen_height());
  return left ? l.left_key : l.right_key;
}

void SetTextEntryHook(TextEntryHook hook) { Hook() = std::move(hook); }

void SetTextEntryShownHook(TextEntryShownHook hook) { ShownHook() = std::move(hook); }

bool RunTextEntryDialog() {
  if (Hook()) {
    ov::String text = Stored().text;
    if (!Hook()(Stored().title, &text)) return false;
    Stored().text = text;
    return true;
  }
  // Nobody can type in a headless run: the offered text is taken as it is.
  if (HeadlessRun()) return true;
  Window* owner = Window::Main();
  if (!owner) return false;
  TextEntryDialog dialog(owner);
  return dialog.Run();
}

bool EditText(const ov::String& title, ov::String* text) {
  SetupTextEntry(*text, title, u"OK", u"Cancel");
  if (!RunTextEntryDialog()) return false;
  *text = TextEntryText();
  return true;
}

}  // namespace wnd
