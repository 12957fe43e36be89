/*
 * Shows and edits a block of text in a skin. It wraps the text to the box width and draws it in
 * the idle, focused or disabled style, with optional dots, justification, a caret and a focus
 * frame. A writable box also takes typed characters and cursor keys. Layout is lazy: each change
 * to the text, width or password mode sets layout_pending_, and the next GetTextHeight or
 * DrawTextBlock rebuilds lines_ with the box's own font selected. lines_ holds ranges into
 * LaidOutText(), so lines_, caret_ and first_line_ agree only while that text stays unchanged.
 * When attribute_ names an option, the text is loaded from it and stored back to it.
 */
#include "ui/text_box.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/os/thread.h"
#include "ui/action_keywords.h"
#include "ui/text_drawing.h"
#include "ui/ui_host.h"

namespace ui {
namespace {

// Virtual-key codes of TextKey.
enum : int32_t {
  // Only these codes act in TextKey; any other key does nothing there.
  kKeyEnd = 0x23,
  kKeyHome = 0x24,
  kKeyLeft = 0x25,
  kKeyUp = 0x26,
  kKeyRight = 0x27,
  kKeyDown = 0x28,
  kKeyDelete = 0x2E,
};

bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsBreak(char16_t c) { return c == u'\r' || c == u'\n'; }

// The length of the line break at `at`: 2 for CR LF, 1 for a lone CR or
// LF, 0 for none (also at the end).
int32_t BreakLength(const std::u16string& text, int32_t at) {
  const size_t i = static_cast<size_t>(at);
  if (i >= text.size() || !IsBreak(text[i])) return 0;
  return text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
}

// The first unit of a UTF-16 surrogate pair; FitWords keeps a pair together when it cuts a line.
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }

// Characters past the fitted part of a line in its first measured prefix:
// a usual word fits in it, so it is measured once, whole.
constexpr int32_t kFirstProbe = 16;

}  // namespace

// Colours and font come from the host's text style when there is a host. Without one, the box uses
// white idle text in Tahoma and leaves the other colours at their member defaults. The box starts
// 100 wide and 10 high at the origin.
TextBox::TextBox() {
  type_ = kTypeTextBox;
  x_ = 0;
  y_ = 0;
  x_size_ = 100;
  y_size_ = 10;
  if (Host()) {
    const TextStyle style = Host()->GetTextStyle();
    focused_colour_ = style.focused_text;
    idle_colour_ = style.idle_text;
    disabled_colour_ = style.disabled_text;
    focused_background_ = style.focused_background;
    font_face_ = style.font;
    antialias_ = style.antialias;
  } else {
    idle_colour_ = 0xFFFFFF;
    font_face_ = u"Tahoma";
  }
}

// An off-screen box never reads the host's style, and OnScreenHost gives it no host. Drawing or
// repainting it therefore neither changes scroll indicators nor invalidates any area.
TextBox::TextBox(OffScreen) : off_screen_(true) {
  type_ = kTypeTextBox;
  x_size_ = 100;
  y_size_ = 10;
  idle_colour_ = 0xFFFFFF;
  font_face_ = u"Tahoma";
}

TextBox::~TextBox() = default;

UiHost* TextBox::OnScreenHost() const { return off_screen_ ? nullptr : Host(); }

// Names not handled here fall to Element::LoadAttribute. Of the attributes that affect line
// breaking, text, password and xSize mark the layout as stale.
void TextBox::LoadAttribute(const ov::String& name, const ov::String& value) {
  if (NameIs(name, u"text", u"tx")) {
    SetText(value);
  } else if (NameIs(name, u"bold")) {
    bold_ = IsTrueValue(value);
  } else if (NameIs(name, u"cutMiddle")) {
    cut_middle_ = IsTrueValue(value);
  } else if (NameIs(name, u"dots")) {
    dots_ = value;
  } else if (NameIs(name, u"textAngle")) {
    // The angle is read in degrees and stored in tenths, the unit of a font's escapement: 90
    // becomes 900, the vertical case in DrawTextBlock and UpdateLayout.
    angle_ = ParseCoordinate(value) * 10;
  } else if (NameIs(name, u"noTextBgFcColor", u"nbgc")) {
    no_focus_background_ = IsTrueValue(value);
  } else if (NameIs(name, u"centered", u"ctr")) {
    centred_ = IsTrueValue(value);
  } else if (NameIs(name, u"rightJust")) {
    right_ = IsTrueValue(value);
  } else if (NameIs(name, u"Justify")) {
    justified_ = IsTrueValue(value);
  } else if (NameIs(name, u"Formatting")) {
    format_ = value;
  } else if (NameIs(name, u"texttype")) {
    // uppercase gives 0, lowercase 1 and numerical 2; any other value keeps the previous setting.
    if (value.EqualsNoCase(u"uppercase")) text_type_ = 0;
    else if (value.EqualsNoCase(u"lowercase")) text_type_ = 1;
    else if (value.EqualsNoCase(u"numerical")) text_type_ = 2;
  } else if (NameIs(name, u"caret")) {
    caret_mode_ = ParseDecimal(value);
  } else if (NameIs(name, u"maxchars")) {
    // TextInsertChar and TextKey compare the text length against this limit.
    max_chars_ = static_cast<uint32_t>(ParseDecimal(value));
  } else if (NameIs(name, u"password")) {
    password_ = IsTrueValue(value);
    layout_pending_ = true;
  } else if (NameIs(name, u"font", u"ft")) {
    font_face_ = value;
  } else if (NameIs(name, u"antialias", u"aa")) {
    antialias_ = IsTrueValue(value);
  } else if (NameIs(name, u"xSize", u"xS")) {
    x_size_ = ParseCoordinate(value);
    layout_pending_ = true;
  } else if (NameIs(name, u"selectedColor", u"sc")) {
    frame_colour_ = ParseColour(value);
  } else if (NameIs(name, u"selectedWidth", u"sw")) {
    frame_width_ = ParseCoordinate(value);
  } else if (NameIs(name, u"writable", u"wr")) {
    writable_ = IsTrueValue(value);
  } else if (NameIs(name, u"initiallyActivated")) {
    initially_activated_ = IsTrueValue(value);
  } else if (NameIs(name, u"ySize", u"yS")) {
    y_size_ = ParseCoordinate(value);
  } else if (NameIs(name, u"textHeight", u"th")) {
    text_height_ = ParseCoordinate(value);
  } else if (NameIs(name, u"textFcColor", u"tfc")) {
    focused_colour_ = ParseColour(value);
  } else if (NameIs(name, u"textIdColor", u"tic")) {
    idle_colour_ = ParseColour(value);
  } else if (NameIs(name, u"textDisabledColor", u"tdc")) {
    disabled_colour_ = ParseColour(value);
  } else if (NameIs(name, u"textBgFcColor", u"tbfc")) {
    focused_background_ = ParseColour(value);
  } else if (NameIs(name, u"scrollUp")) {
    scroll_up_name_ = value;
  } else if (NameIs(name, u"scrollDown")) {
    scroll_down_name_ = value;
  } else if (NameIs(name, u"blankOnEdit")) {
    blank_on_edit_ = IsTrueValue(value);
  } else if (NameIs(name, u"noConfirm", u"nc")) {
    no_confirm_ = IsTrueValue(value);
  } else {
    Element::LoadAttribute(name, value);
  }
}

// The caret moves to the end of the new text.
void TextBox::SetText(const ov::String& text) {
  text_ = text;
  caret_ = text_.Length();
  layout_pending_ = true;
}

// Password mode shows one '*' per UTF-16 unit, so line ranges and caret positions still line up
// with text_.
std::u16string TextBox::ShownText() const {
  if (password_) return std::u16string(static_cast<size_t>(text_.Length()), u'*');
  return std::u16string(text_.View());
}

std::u16string TextBox::LaidOutText() const { return CutsMiddle() ? cut_text_ : ShownText(); }

// Negative counts become 0, and the layout is marked stale only when a value actually changes.
void TextBox::set_whole_ends(int32_t head, int32_t tail) {
  head = std::max<int32_t>(head, 0);
  tail = std::max<int32_t>(tail, 0);
  if (head == whole_head_ && tail == whole_tail_) return;
  whole_head_ = head;
  whole_tail_ = tail;
  layout_pending_ = true;
}

// Keeps the first whole_head_ and the last whole_tail_ units intact and shortens the middle with
// gfx::CutMiddle to the width they leave. Example: box 100, head 20 px, tail 30 px and "..." 10 px
// sum to 60, which is within 99, so the middle gets 99 - 20 - 30 = 49 px. With a 75 px tail the
// sum is 105, so the tail is dropped and the middle gets 79 px.
std::u16string TextBox::CutToOneLine(gfx::HDC dc, const std::u16string& text) {
  // A line is accepted while its width stays below the box's.
  const int32_t limit = x_size_ - 1;
  if (Measure(dc, text, nullptr) <= limit) return text;
  const size_t head_units = std::min(static_cast<size_t>(whole_head_), text.size());
  // tail_units is limited to what the head leaves, so the head and the tail never overlap.
  size_t tail_units = std::min(static_cast<size_t>(whole_tail_), text.size() - head_units);
  auto width = [&](const std::u16string& s) { return s.empty() ? 0 : std::max<int32_t>(Measure(dc, s, nullptr), 0); };
  const std::u16string head = text.substr(0, head_units);
  std::u16string tail = text.substr(text.size() - tail_units);
  // Ends that leave no room for a cut middle are cut with it.
  if (width(head) + width(tail) + width(u"...") > limit) {
    tail.clear();
    tail_units = 0;
  }
  const std::u16string middle = text.substr(head_units, text.size() - head_units - tail_units);
  return head + gfx::CutMiddle(dc, middle, std::max<int32_t>(limit - width(head) - width(tail), 0)) + tail;
}

// The font is built once from the skin settings and cached in font_; kActionLeavingMenu resets it
// so that the next draw builds it again. Returns the font it replaced, which callers select back
// afterwards.
gfx::HFont TextBox::SelectOwnFont(gfx::HDC dc) {
  if (!font_) {
    gfx::LogFont lf;
    FindFont(dc, &lf, font_face_);
    lf.height = text_height_;
    lf.escapement = angle_;
    lf.orientation = angle_;
    lf.weight = bold_ ? gfx::kFwBold : gfx::kFwNormal;
    lf.italic = italic_ ? 1 : 0;
    lf.underline = underline_ ? 1 : 0;
    lf.quality = antialias_ ? gfx::kAntialiasedQuality : gfx::kNonAntialiasedQuality;
    font_ = gfx::CreateFontIndirect(lf);
  }
  return dc->SelectFont(font_);
}

// Returns -1, with a height of 0, when the extent cannot be taken. Italic text gets one space's
// width more to allow for its slant.
int32_t TextBox::Measure(gfx::HDC dc, std::u16string_view text, int32_t* height) {
  gfx::Size size;
  if (!gfx::GetTextExtentExPoint(dc, text, -1, nullptr, nullptr, &size)) {
    if (height) *height = 0;
    return -1;
  }
  int32_t width = size.cx;
  if (italic_) {
    gfx::Size space;
    if (gfx::GetTextExtentPoint(dc, u" ", &space)) width += space.cx;
  }
  if (height) *height = size.cy;
  return width;
}

// Lays out one line starting at start and returns the number of units it consumed, including its
// line break. line receives the fitted length, width and height. break_kind is the fitted length
// when the line ended at a break or at the end of the text, and -1 when it wrapped; DrawTextBlock
// justifies only lines marked -1.
int32_t TextBox::FitWords(gfx::HDC dc, const std::u16string& text, int32_t start, TextLine* line) {
  const int32_t n = static_cast<int32_t>(text.size());
  int32_t pos = start;
  int32_t fitted = 0;  // characters accepted, line breaks excluded
  int32_t tokens = 0;
  line->start = start;
  line->width = 0;
  line->height = 0;
  for (;;) {
    // A line that reaches the end of the text counts as ended, so the last line is never
    // justified.
    if (pos >= n) {
      line->length = fitted;
      line->break_kind = fitted;
      return pos - start;
    }
    // A token: non-spaces, then spaces, up to a line break or the next word.
    // It is scanned and measured only as far as needed: the line so far plus
    // a prefix of the token is measured, the prefix doubling its part past
    // the fitted text while it fits. Advances are never negative, so a
    // prefix that reaches the box width decides for the whole token, and a
    // word of any length costs about what fits on a line, not its whole
    // rest.
    int32_t end = pos;
    bool in_spaces = false, complete = false;
    // Extends end toward limit across the current token. complete becomes true once the token is
    // known to be whole: either the text ended, or the scan stopped short of limit at a break or
    // where a new word follows spaces.
    auto scan_to = [&](int32_t limit) {
      while (!complete && end < limit && end < n) {
        const char16_t c = text[static_cast<size_t>(end)];
        if (c == u' ') in_spaces = true;
        else if (IsBreak(c) || in_spaces) break;
        ++end;
      }
      if (end >= n || (end < limit && !complete)) complete = true;
    };
    // Example: with fitted 10, the prefix first reaches 26 units from the line start, then 42, 74
    // and 138. The part past the fitted text doubles each time: 16, 32, 64, 128.
    int32_t probe = fitted + kFirstProbe;  // characters from the line start
    int32_t height = 0;
    int32_t width = -1;
    for (;;) {
      scan_to(start + probe);
      // A prefix never ends between the two halves of a surrogate pair.
      if (!complete && IsHighSurrogate(text[static_cast<size_t>(end - 1)])) scan_to(end + 1);
      if (complete && end == pos && BreakLength(text, end) == 0) ++end;  // never stall
      width = Measure(dc, std::u16string_view(text.data() + start, static_cast<size_t>(end - start)), &height);
      // Stops once the token is whole, cannot be measured, or is already too wide. Advances never
      // shrink, so a prefix that is too wide rules out the whole token.
      if (complete || width < 0 || width >= x_size_) break;
      probe = fitted + 2 * (probe - fitted);
    }
    if (width < 0) {
      // Unmeasured: skip the token and go on.
      scan_to(n);
      const int32_t break_chars = BreakLength(text, end);
      pos = end + break_chars;
      if (break_chars) {
        line->length = fitted;
        line->break_kind = fitted;
        return pos - start;
      }
      continue;
    }
    const int32_t measured = end - start;  // the whole token when complete
    // end > pos keeps a break that sits right at pos from being treated as a token that is too
    // wide.
    if (width >= x_size_ && end > pos) {
      // A later token that does not fit moves whole to the next line. This line ends at pos and
      // keeps the trailing spaces of the token before it.
      if (tokens > 0) {
        line->length = fitted;
        line->break_kind = -1;
        return pos - start;
      }
      // One word wider than the box: cut by characters, at least one. The
      // measured prefix holds the first character that does not fit, and
      // its partial extents are the widths of all shorter prefixes (one
      // that ends inside a surrogate pair is measured alone, as drawn).
      int32_t count = 0;
      int32_t cut_width = 0;
      int32_t cut_height = 0;
      // extents[k-1] is the width of the first k units.
      std::vector<int32_t> extents(static_cast<size_t>(measured));
      gfx::Size size;
      int32_t slant = 0;
      if (italic_) {
        gfx::Size space;
        if (gfx::GetTextExtentPoint(dc, u" ", &space)) slant = space.cx;
      }
      const bool partial = gfx::GetTextExtentExPoint(
          dc, std::u16string_view(text.data() + start, static_cast<size_t>(measured)), -1, nullptr, extents.data(),
          &size);
      for (int32_t k = 1; partial && k <= measured; ++k) {
        int32_t h = size.cy;
        const int32_t w = k < measured && IsHighSurrogate(text[static_cast<size_t>(start + k - 1)])
                              ? Measure(dc, std::u16string_view(text.data() + start, static_cast<size_t>(k)), &h)
                              : extents[static_cast<size_t>(k - 1)] + slant;
        // Example without italic: box 50, extents 12, 25, 38, 51. k = 3 fits at 38 px and 51 is
        // too wide, so the line takes 3 units, 38 px wide.
        if (w < 0 || w >= x_size_) break;
        count = k;
        cut_width = w;
        cut_height = h;
      }
      // Even a first unit wider than the box goes on a line by itself, so layout always moves
      // forward.
      if (count == 0) {
        count = 1;
        Measure(dc, std::u16string_view(text.data() + start, 1), &cut_height);
      }
      line->width = cut_width;
      line->height = cut_height;
      line->length = count;
      line->break_kind = -1;
      return count;
    }
    // The token fits: the line now runs to its end, trailing spaces included.
    ++tokens;
    fitted = end - start;
    line->width = width;
    line->height = height;
    pos = end;
    // A break after the token ends the line. Its one or two units are consumed but not counted in
    // length.
    if (const int32_t break_chars = BreakLength(text, end)) {
      line->length = fitted;
      line->break_kind = fitted;
      return pos + break_chars - start;
    }
  }
}

// Rebuilds lines_ from scratch. A cut-middle box gets at most one line, over cut_text_. Otherwise
// FitWords is called line after line until the text is used up. A line that measured no height,
// such as an empty line between two breaks, takes a space's height, or text_height_ if that fails
// too.
void TextBox::LayoutLines(gfx::HDC dc) {
  lines_.clear();
  if (CutsMiddle()) {
    // One line, the text's middle given up to keep its start and its end.
    cut_text_ = CutToOneLine(dc, ShownText());
    if (cut_text_.empty()) return;
    TextLine line;
    line.width = std::max<int32_t>(Measure(dc, cut_text_, &line.height), 0);
    if (line.height <= 0) line.height = text_height_;
    // The single line counts as ended, so it is never justified.
    line.length = line.break_kind = static_cast<int32_t>(cut_text_.size());
    lines_.push_back(line);
    return;
  }
  const std::u16string text = LaidOutText();
  if (text.empty()) return;
  int32_t pos = 0;
  const int32_t n = static_cast<int32_t>(text.size());
  while (pos < n) {
    TextLine line;
    line.index = static_cast<int32_t>(lines_.size());
    // Every line after the first is marked as a continuation, whether it follows a wrap or a
    // break.
    line.continuation = line.index > 0 ? 1 : 0;
    const int32_t used = FitWords(dc, text, pos, &line);
    if (line.height == 0) {
      int32_t h = 0;
      Measure(dc, u" ", &h);
      line.height = h > 0 ? h : text_height_;
    }
    lines_.push_back(line);
    // Each pass consumes at least one unit, so the loop always ends.
    pos += used > 0 ? used : 1;
  }
}

// Assumes every line has the first line's height: 3 lines of 14 px report 42. A stale layout is
// rebuilt here with the box's font selected.
int32_t TextBox::GetTextHeight(gfx::HDC dc) {
  gfx::HFont previous = SelectOwnFont(dc);
  if (layout_pending_) {
    LayoutLines(dc);
    layout_pending_ = false;
  }
  dc->SelectFont(previous);
  return lines_.empty() ? 0 : lines_[0].height * static_cast<int32_t>(lines_.size());
}

// A non-empty dots setting turns on the ellipsis for a block that is cut off.
void TextBox::Draw(gfx::HDC dc, int state) { DrawTextBlock(dc, state, x_, y_, !dots_.IsEmpty()); }

// Draws from first_line_ downward and stops before the first line that would cross the box's
// bottom, setting more_below_ if lines remain. While editing, it moves first_line_ to keep the
// caret in view. It also records the caret rectangle, updates the named scroll indicators, and
// marks the layout as done.
void TextBox::DrawTextBlock(gfx::HDC dc, int state, int32_t x, int32_t y, bool ellipsis) {
  gfx::HFont previous = SelectOwnFont(dc);
  if (layout_pending_) LayoutLines(dc);
  // Colours.
  dc->SetBkMode(gfx::kOpaque);
  if (state == kDrawFocused) {
    if (no_focus_background_) dc->SetBkMode(gfx::kTransparent);
    dc->SetTextColor(focused_colour_);
    dc->SetBkColor(focused_background_);
  } else if (state == kDrawDisabled) {
    dc->SetBkMode(gfx::kTransparent);
    dc->SetTextColor(disabled_colour_);
  } else {
    dc->SetBkMode(gfx::kTransparent);
    dc->SetTextColor(idle_colour_);
  }
  const std::u16string text = LaidOutText();
  const int32_t count = static_cast<int32_t>(lines_.size());
  // A first_line_ greater than the line count is pulled back to the last line.
  if (count > 0 && first_line_ > count) first_line_ = count - 1;
  if (editing_ && count > 0) {
    int32_t caret_line = count - 1;
    for (const TextLine& l : lines_) {
      // The caret's line is the first whose last unit is at or past caret_. A caret beyond all of
      // the text stays on the last line.
      if (l.start + l.length - 1 >= caret_) {
        caret_line = l.index;
        break;
      }
    }
    const int32_t lh = lines_[caret_line].height > 0 ? lines_[caret_line].height : 1;
    const int32_t visible_lines = y_size_ / lh;
    if (caret_line >= first_line_ + visible_lines) first_line_ = caret_line - visible_lines + 1;
    if (caret_line < first_line_) first_line_ = caret_line;
    if (first_line_ < 0) first_line_ = 0;
  }
  more_below_ = false;
  int32_t dots_width = 0;
  if (ellipsis && !dots_.IsEmpty()) {
    gfx::Size s;
    if (gfx::GetTextExtentPoint(dc, dots_.View(), &s)) dots_width = s.cx;
  }
  const bool vertical = angle_ == 900;
  int32_t line_y = y;
  for (int32_t i = std::max<int32_t>(first_line_, 0); i < count; ++i) {
    const TextLine& l = lines_[i];
    if (line_y + l.height > y + y_size_) {
      more_below_ = true;
      break;
    }
    const std::u16string_view line_text(text.data() + l.start, static_cast<size_t>(l.length));
    // Dots go on the last line that fits, and only when more lines follow and the next one would
    // cross the bottom.
    const bool draw_dots = dots_width > 0 && i + 1 < count && line_y + 2 * l.height > y + y_size_;
    const int32_t d = draw_dots ? dots_width : 0;
    int32_t tx = x;
    int32_t ty = line_y;
    // Right and centred alignment shift x, or y at 90 degrees. A line of width 0 stays at the
    // start.
    if (right_ && l.width != 0) {
      if (vertical) ty = y + l.width - x_size_ + d;
      else tx = x + x_size_ - l.width - d;
    } else if (centred_ && l.width != 0) {
      if (vertical) ty = y + (l.width + d) / 2 - x_size_ / 2;
      else tx = x + x_size_ / 2 - (l.width + d) / 2;
    }
    int words = 0;
    for (int32_t k = 0; k < l.length; ++k) {
      if (line_text[k] != u' ' && (k == 0 || line_text[k - 1] == u' ')) ++words;
    }
    if (justified_ && l.break_kind == -1 && words > 1 && l.width != x_size_) {
      const uint32_t extra = static_cast<uint32_t>(x_size_ - l.width) / static_cast<uint32_t>(words - 1);
      int32_t offset = 0;
      int32_t k = 0;
      while (k < l.length) {
        // Each chunk is the spaces before a word plus the word, drawn at the running offset; at 90
        // degrees the offset runs up the screen.
        int32_t e = k;
        while (e < l.length && line_text[e] == u' ') ++e;
        while (e < l.length && line_text[e] != u' ') ++e;
        const std::u16string_view chunk = line_text.substr(static_cast<size_t>(k), static_cast<size_t>(e - k));
        if (vertical) gfx::ExtTextOut(dc, tx, ty - offset, 0, nullptr, chunk);
        else gfx::ExtTextOut(dc, tx + offset, ty, 0, nullptr, chunk);
        gfx::Size s;
        gfx::GetTextExtentPoint(dc, chunk, &s);
        offset += s.cx + static_cast<int32_t>(extra);
        k = e;
      }
    } else {
      gfx::ExtTextOut(dc, tx, ty, 0, nullptr, line_text);
      if (draw_dots) {
        if (right_) gfx::ExtTextOut(dc, x + x_size_ - d, line_y, 0, nullptr, dots_.View());
        else gfx::ExtTextOut(dc, tx + l.width, ty, 0, nullptr, dots_.View());
      }
    }
    // Caret.
    if (caret_mode_ != 0 && editing_ && caret_ >= l.start && caret_ <= l.start + l.length) {
      // The caret's x is the width of the line's text before caret_. Right-aligned boxes put it at
      // the right edge, and centred boxes at half that width plus half the box.
      int32_t cx = 0;
      gfx::Size s;
      if (gfx::GetTextExtentPoint(dc, line_text.substr(0, static_cast<size_t>(caret_ - l.start)), &s)) cx = s.cx;
      if (right_) cx = x_size_;
      else if (centred_) cx = cx / 2 + x_size_ / 2;
      const int32_t caret_x = x + cx;
      // In its on phase the caret inverts a 1-pixel column text_height_ high. caret_rect_ is set
      // in either phase so that OnTick can repaint it.
      if (caret_phase_) gfx::BitBlt(dc, caret_x, line_y, 1, text_height_, nullptr, 0, 0, gfx::kDstInvert);
      caret_rect_ = {caret_x, line_y, caret_x + 1, line_y + text_height_};
    }
    line_y += l.height;
  }
  // Focus frame (FocusFrameArea holds its pixels).
  if (state == kDrawFocused && frame_width_ != 0) {
    const int32_t w = frame_width_;
    gfx::HPen pen = gfx::CreatePen(gfx::kPsSolid, w, frame_colour_);
    gfx::HPen old_pen = dc->SelectPen(pen);
    // FocusFrameArea works from the same five corners to find the pixels the frame covers.
    const gfx::Point pts[5] = {{x_ - w, y_ + y_size_ + w},
                               {x_ - w + x_size_, y_ + y_size_ + w},
                               {x_ - w + x_size_, y_ - w},
                               {x_ - w, y_ - w},
                               {x_ - w, y_ + y_size_ + w}};
    gfx::Polyline(dc, pts, 5);
    dc->SelectPen(old_pen);
  }
  // Scroll indicators.
  if (UiHost* host = OnScreenHost()) {
    if (!scroll_up_name_.IsEmpty()) {
      if (Element* e = host->FindElementByName(nullptr, scroll_up_name_, false)) {
        // Layout is redone only when SetVisible's result differs from the wanted visibility.
        if (e->SetVisible(first_line_ > 0) != (first_line_ > 0)) e->UpdateLayout();
      }
    }
    if (!scroll_down_name_.IsEmpty()) {
      if (Element* e = host->FindElementByName(nullptr, scroll_down_name_, false)) {
        if (e->SetVisible(more_below_) != more_below_) e->UpdateLayout();
      }
    }
  }
  ResetRect();
  // The layout flag clears only after drawing, so OnTick reports the whole bounds while a change
  // waits to be drawn.
  layout_pending_ = false;
  dc->SelectFont(previous);
}

// Computed in 64 bits and clamped to the int32 range, so sums of large values do not wrap.
// Example: x_ 10, y_ 20, size 100 x 30, width 2: the corners span x 8 to 108 and y 18 to 52; pen 2
// and half 1 give {7, 17, 109, 53}.
gfx::Rect TextBox::FocusFrameArea() const {
  if (frame_width_ == 0) return {};
  // The polyline's corners (DrawTextBlock), each stamped with a square of the
  // pen's width (at least 1) centred on it.
  const int64_t w = frame_width_;
  const int64_t pen = std::max<int64_t>(w, 1), half = pen / 2;
  const int64_t left = std::min<int64_t>(x_ - w, x_ - w + x_size_), right = std::max<int64_t>(x_ - w, x_ - w + x_size_);
  const int64_t top = std::min<int64_t>(y_ - w, y_ + y_size_ + w), bottom = std::max<int64_t>(y_ - w, y_ + y_size_ + w);
  auto clamp = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return {clamp(left - half), clamp(top - half), clamp(right - half + pen), clamp(bottom - half + pen)};
}

void TextBox::UpdateLayout() {
  // At 90 degrees the box is turned: it runs y_size_ to the right and x_size_ upward from (x_,
  // y_).
  if (angle_ == 900) bounds_ = {x_, y_, x_ + y_size_, y_ - x_size_};
  else bounds_ = {x_, y_, x_ + x_size_, y_ + y_size_};
}

// Reports in area what to repaint. While the layout is stale, that is the whole bounds. For a
// blinking caret (mode 2), once more than blink_period_ has passed since the last blink, the
// bounds grow to take in the caret and the phase flips. Unsigned subtraction keeps that interval
// right when now wraps around.
void TextBox::OnTick(gfx::Rect* area, uint32_t now) {
  if (layout_pending_) {
    UpdateLayout();
    *area = bounds_;
    return;
  }
  if (editing_ && caret_mode_ == 2 && now - last_blink_ > static_cast<uint32_t>(blink_period_)) {
    // With empty bounds, the first blink only takes on the caret rectangle and repaints nothing.
    if (bounds_.left == 0 && bounds_.top == 0 && bounds_.right == 0 && bounds_.bottom == 0) {
      bounds_ = caret_rect_;
      *area = gfx::Rect();
      return;
    }
    bounds_.left = std::min(bounds_.left, caret_rect_.left);
    bounds_.top = std::min(bounds_.top, caret_rect_.top);
    bounds_.right = std::max(bounds_.right, caret_rect_.right);
    bounds_.bottom = std::max(bounds_.bottom, caret_rect_.bottom);
    caret_phase_ = !caret_phase_;
    last_blink_ = now;
    *area = bounds_;
    return;
  }
  *area = bounds_;
}

// A '.' is always accepted; any other character only while the text is shorter than max_chars_.
// typed_word_ collects the run of letters just typed and starts over on any other character.
void TextBox::TextInsertChar(char16_t c) {
  if (!(c == u'.' || static_cast<uint32_t>(text_.Length()) < max_chars_)) return;
  if (IsLetter(c)) typed_word_ += c;
  else typed_word_.Empty();
  const char16_t s[2] = {c, 0};
  text_.Insert(caret_, std::u16string_view(s, 1));
  ++caret_;
  layout_pending_ = true;
  caret_phase_ = true;
}

// Delete removes the unit before the caret, as a backspace does, and Left and Right move by one
// unit. Every other key needs a text shorter than max_chars_ and an up-to-date layout, and
// otherwise does nothing.
void TextBox::TextKey(int32_t key) {
  if (key == kKeyDelete) {
    if (!typed_word_.IsEmpty()) typed_word_.Delete(typed_word_.Length() - 1);
    if (caret_ > 0) {
      text_.Delete(caret_ - 1);
      --caret_;
    }
    layout_pending_ = true;
    caret_phase_ = true;
    return;
  }
  if (key == kKeyLeft) {
    if (caret_ > 0) --caret_;
    typed_word_.Empty();
    caret_phase_ = true;
    return;
  }
  if (key == kKeyRight) {
    if (caret_ < text_.Length()) ++caret_;
    typed_word_.Empty();
    caret_phase_ = true;
    return;
  }
  if (static_cast<uint32_t>(text_.Length()) >= max_chars_) return;
  typed_word_.Empty();
  if (layout_pending_) return;
  const int32_t count = static_cast<int32_t>(lines_.size());
  // A caret at a line's end also matches the start of the next line, and the first line in order
  // wins. A caret on no line is put on the last line.
  auto line_of_caret = [&]() {
    for (const TextLine& l : lines_) {
      if (caret_ >= l.start && caret_ <= l.start + l.length) return l.index;
    }
    return count - 1;
  };
  switch (key) {
    case kKeyDown:
      if (count == 0) break;
      if (!editing_) {
        const int32_t lh = lines_[count - 1].height > 0 ? lines_[count - 1].height : 1;
        const int32_t v = y_size_ / lh;
        // When not editing, Down scrolls one line until the last line is in view: with 10 lines
        // and 3 visible, first_line_ stops at 7.
        if (first_line_ < count - 1 - v + 1) ++first_line_;
      } else {
        const int32_t li = line_of_caret();
        if (li + 1 < count) {
          const int32_t offset = caret_ - lines_[li].start;
          const TextLine& next = lines_[li + 1];
          // The caret keeps its column, but on any line other than the last it is held off that
          // line's final unit.
          const int32_t limit = li + 2 < count ? next.length - 1 : next.length;
          caret_ = next.start + std::max(0, std::min(offset, limit));
        }
      }
      break;
    case kKeyUp:
      if (!editing_) {
        if (first_line_ > 0) --first_line_;
      } else if (count > 0) {
        const int32_t li = line_of_caret();
        if (li > 0) {
          const int32_t offset = caret_ - lines_[li].start;
          const TextLine& prev = lines_[li - 1];
          caret_ = prev.start + std::max(0, std::min(offset, prev.length - 1));
        }
      }
      break;
    case kKeyHome:
      first_line_ = 0;
      caret_ = 0;
      // Home and End mark the layout as stale so that the next draw checks the view again; End
      // shows the last screenful.
      layout_pending_ = true;
      break;
    case kKeyEnd:
      if (count > 0) {
        const int32_t lh = lines_[0].height > 0 ? lines_[0].height : 1;
        const int32_t v = y_size_ / lh;
        first_line_ = v < count ? count - v : 0;
      }
      caret_ = text_.Length();
      layout_pending_ = true;
      break;
    default:
      return;
  }
  caret_phase_ = true;
}

bool TextBox::OnDirectionKey(int32_t code) {
  // Only a read-only box that names a scroll indicator scrolls, by codes 2 (up) and 3 (down).
  // Every other case returns false.
  if (writable_ || (scroll_up_name_.IsEmpty() && scroll_down_name_.IsEmpty())) return false;
  const int32_t count = static_cast<int32_t>(lines_.size());
  if (code == 2) {
    if (first_line_ > 0) --first_line_;
  } else if (code == 3) {
    // Down depends on more_below_ as set by the last draw.
    if (!more_below_) return false;
    const int32_t lh = count > 0 && lines_[0].height > 0 ? lines_[0].height : 1;
    const int32_t v = y_size_ / lh;
    const int32_t limit = v >= count ? count : count - v;
    if (first_line_ < limit) ++first_line_;
  } else {
    return false;
  }
  UpdateLayout();
  if (Host()) Host()->InvalidateArea(bounds_);
  return true;
}

// Returns 0 when there is no attribute or no host. The stored flag makes leaving the menu or
// losing focus ask the host to save the options later.
int TextBox::StoreTextToOption() {
  if (attribute_.IsEmpty()) return 0;
  option_stored_ = true;
  return Host() ? Host()->StoreOption(attribute_, text_) : 0;
}

void TextBox::Repaint() {
  UpdateLayout();
  if (UiHost* host = OnScreenHost()) host->InvalidateArea(bounds_);
}

void TextBox::RefreshFromOption() {
  if (!attribute_.IsEmpty() && Host()) {
    ov::String value;
    bool numeric = false;
    if (Host()->ReadOption(attribute_, &value, &numeric)) {
      // The option value goes through format_, or "%s" when it is empty. It replaces the text only
      // when different and no edit is in progress, so an edit is not overwritten.
      const ov::String formatted = ov::String::Format(format_.IsEmpty() ? u"%s" : format_.View(), value);
      if (formatted != text_ && !editing_) OnAction(kActionSetText, formatted, 0);
    }
  }
  if (initially_activated_ && Host() && Host()->GetFocusedSelection() == this && !editing_) {
    OnAction(kActionActivate, ov::String(), 0);
  }
}

int TextBox::OnAction(int32_t code, const ov::String& argument, int32_t flag) {
  (void)flag;
  switch (code) {
    case kActionMenuShown:
      // A password box is emptied each time its menu is shown.
      if (password_) OnAction(kActionSetText, ov::String(), 0);
      typed_word_.Empty();
      RefreshFromOption();
      return 0;
    case kActionLeavingMenu:
    case kActionFocusLost:
      if (editing_) {
        // FinishEditing, which an initially activated box ignores, runs first; editing_ is then
        // cleared in every case.
        OnAction(kActionFinishEditing, ov::String(), 0);
        editing_ = false;
        if (no_confirm_) OnAction(kActionSaveSettings, ov::String(), 0);
      }
      typed_word_.Empty();
      // Leaving the menu drops the cached font, which the next draw builds again.
      if (code == kActionLeavingMenu) font_.reset();
      if (option_stored_) {
        if (Host()) Host()->SaveOptionsLater();
        option_stored_ = false;
      }
      return 0;
    case kActionActivate:
      backup_text_ = text_;
      editing_ = true;
      // With blankOnEdit the edit starts from an empty text; backup_text_ keeps the old text for
      // CancelEditing.
      if (blank_on_edit_) SetText(ov::String());
      last_blink_ = 0;
      caret_phase_ = false;
      return 0;
    case kActionSaveSettings:
      // Options changed is sent only when the store returned nonzero.
      if (StoreTextToOption() && Host()) Host()->DoAction(kActionOptionsChanged, ov::String(), 1);
      return 0;
    case kActionInitialise:
      if (format_.IsEmpty()) format_ = u"%s";
      return 0;
    case kActionFocusGained:
      if (initially_activated_ && Host() && Host()->GetFocusedSelection() == this && !editing_) {
        OnAction(kActionActivate, ov::String(), 0);
      }
      return 0;
    case kActionTypeChars:
      for (int i = 0; i < argument.Length(); ++i) TextInsertChar(argument[i]);
      Repaint();
      return 1;
    case kActionTypeKeys:
      // Each unit of the argument is one key code for TextKey.
      for (int i = 0; i < argument.Length(); ++i) TextKey(argument[i]);
      Repaint();
      return 1;
    case kActionOptionsChanged:
      RefreshFromOption();
      return 0;
    case kActionFinishEditing:
      // An initially activated box stays in edit mode.
      if (editing_ && !initially_activated_) {
        if (no_confirm_) OnAction(kActionSaveSettings, ov::String(), 0);
        editing_ = false;
        Repaint();
      }
      return 0;
    case kActionCancelEditing:
      if (editing_) {
        editing_ = false;
        OnAction(kActionSetText, backup_text_, 0);
      }
      return 0;
    case kActionPasswordOff:
      password_ = false;
      layout_pending_ = true;
      return 0;
    case kActionPasswordOn:
      password_ = true;
      layout_pending_ = true;
      return 0;
    case kActionSetText:
      // Unchanged text returns 0 and is not redrawn. A writable box moves the caret to the end; a
      // read-only box scrolls back to the top.
      if (argument != text_) {
        text_ = argument;
        layout_pending_ = true;
        if (writable_) caret_ = text_.Length();
        else first_line_ = 0;
        Repaint();
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

int TextBox::EnableIfAttribute(bool on, const ov::String& name, int32_t depth) {
  (void)depth;
  // Changes the enable state, through bit 31, only when name matches the attribute and the state
  // would actually change; returns 1 in that case.
  if (name == attribute_ && IsEnabled() != on) {
    SetEnableBit(on, 31);
    UpdateLayout();
    return 1;
  }
  return 0;
}

void TextBox::SaveStrings(ov::Archive* archive) {
  // The backup text is written first, then the text; LoadStrings reads them in the same order.
  archive->WriteString(backup_text_.View());
  archive->WriteString(text_.View());
}

void TextBox::LoadStrings(ov::Archive* archive) {
  archive->ReadString(&backup_text_);
  ov::String text;
  // The text goes through SetText, so the caret lands at its end and the layout is redone. A
  // failed read keeps the current text.
  if (archive->ReadString(&text)) SetText(text);
}

// A text box's saved state is just these two strings, written as the body of its record by
// Menu::SaveState.
void TextBox::SaveState(ov::Archive* archive) { SaveStrings(archive); }
void TextBox::LoadState(ov::Archive* archive) { LoadStrings(archive); }

}  // namespace ui
