// The message box drawn in the program's window: answered by keys and taps,
// its answers on the soft-key bar, fitted to both screens whatever its text,
// F5 held until its answer; the headless answer and a failed system box
// leave caption and text on stderr.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/dc.h"
#include "platform/gfx/font.h"
#include "platform/os/ov_string.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "tests/shell/sdl_events.h"
#include "tests/support/scoped_env.h"

namespace {

using ovtest::KeyEvent;
using ovtest::MouseEvent;

bool Inside(const gfx::Rect& inner, const gfx::Rect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom && inner.left < inner.right && inner.top < inner.bottom;
}

// Every rectangle of the box lies inside the screen (and inside the box),
// the buttons below the last line.
void ExpectFitted(const wnd::MessageBoxLayout& l, int32_t w, int32_t h) {
  const gfx::Rect screen{0, 0, w, h};
  EXPECT_TRUE(Inside(l.box, screen)) << l.box.right << "x" << l.box.bottom << " on " << w << "x" << h;
  EXPECT_TRUE(Inside(l.caption_rect, l.box));
  ASSERT_FALSE(l.buttons.empty());
  for (const gfx::Rect& r : l.line_rects) {
    EXPECT_TRUE(Inside(r, l.box));
    EXPECT_LE(r.bottom, l.buttons[0].top);
  }
  for (const gfx::Rect& b : l.buttons) EXPECT_TRUE(Inside(b, l.box));
}

// A line's width in the box's font.
int32_t TextWidth(gfx::HDC dc, const std::u16string& s) {
  gfx::Size size{};
  gfx::GetTextExtentPoint(dc, s, &size);
  return size.cx;
}

class MessageBoxTest : public testing::TestWithParam<gfx::Size> {
 protected:
  void SetUp() override {
    // A window on the offscreen driver, where SDL's own box cannot show;
    // not the headless shortcut: the box runs its loop and reads the
    // events the test queues.
    env_.Set("OVMIX_HEADLESS", "0");
    wnd::Window::UseHeadlessDriver();
    window_ = wnd::Window::Create(u"boxes", GetParam().cx, GetParam().cy, 26, 1,
                                  [this](const wnd::Event& e) { OnEvent(e); });
    ASSERT_TRUE(window_);
    wnd::SetMessageBoxShownHook([this](const wnd::MessageBoxLayout& l) { OnShown(l); });
  }
  void TearDown() override {
    wnd::SetMessageBoxShownHook({});
    window_.reset();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }

  void OnEvent(const wnd::Event& e) {
    // The program's paint, as the shell's: the area is presented, and the
    // box draws itself over it.
    if (e.message == wnd::Message::kPaint) window_->Present(e.rect);
    if (e.message == wnd::Message::kSize) sizes_.push_back({e.x, e.y});
    if (e.message == wnd::Message::kKey && e.wparam == static_cast<uint32_t>(wnd::Key::kRotate)) ++rotate_keys_;
    // The probe's timer: its first tick asks for a paint, its second comes
    // after that paint and runs the probe.
    if (e.message == wnd::Message::kTimer && e.wparam == 7 && ++probes_ <= 2) {
      if (probes_ == 1) {
        window_->InvalidateAll();
      } else {
        window_->KillTimer(7);
        probe_();
      }
    }
    if (e.message == wnd::Message::kCommand || e.message == wnd::Message::kKey ||
        e.message == wnd::Message::kBackKey || e.message == wnd::Message::kStylusDown) {
      reached_program_ = true;
    }
  }

  // Each time the box is drawn anew: it is checked, and the script's keys
  // and taps for this showing are queued as a user's.
  void OnShown(const wnd::MessageBoxLayout& l) {
    shown_.push_back(l);
    ExpectFitted(l, window_->screen_width(), window_->screen_height());
    // The box is on the surface: its OK (or Yes) button shows the button's
    // blue (0, 0, 176), as the 16-bit surface keeps it.
    const gfx::Rect& b = l.buttons[0];
    auto dc = gfx::CreateWindowDC(window_->surface());
    const gfx::COLORREF c = gfx::GetPixel(dc.get(), b.left + 1, b.top + 1);
    EXPECT_EQ(c & 0xFFFFu, 0u);
    EXPECT_NEAR(double((c >> 16) & 0xFF), 176.0, 8.0);
    // The default button, Enter's answer, stands in an amber frame (red
    // high, blue low), any other on the box's blue.
    for (size_t i = 0; i < l.buttons.size(); ++i) {
      const gfx::COLORREF edge = gfx::GetPixel(dc.get(), l.buttons[i].left - 1, l.buttons[i].top + 1);
      const bool amber = (edge & 0xF0u) == 0xF0u && ((edge >> 16) & 0xFFu) < 0x40u;
      EXPECT_EQ(amber, static_cast<int>(i) == l.default_button) << i;
    }
    // The soft-key bar shows the box's answers, not the screen's labels:
    // the box's fill, with a label (white) at the left end and, for Yes and
    // No, at the right end; a box of one button leaves the right end blank.
    const int32_t w = window_->screen_width(), top = window_->screen_height();
    auto white_in = [&](int32_t x0, int32_t x1) {
      int n = 0;
      for (int32_t y = top; y < top + 26; ++y) {
        for (int32_t x = x0; x < x1; ++x) n += (gfx::GetPixel(dc.get(), x, y) & 0xF0F0F0u) == 0xF0F0F0u;
      }
      return n;
    };
    const gfx::COLORREF bar = gfx::GetPixel(dc.get(), w / 2, top + 1);
    EXPECT_EQ(bar & 0xFFFFu, 0u);
    EXPECT_NEAR(double((bar >> 16) & 0xFF), 96.0, 8.0);
    EXPECT_GT(white_in(0, w / 3), 10);
    if (l.buttons.size() == 2) {
      EXPECT_GT(white_in(w - w / 3, w), 10);
    } else {
      EXPECT_EQ(white_in(w - w / 3, w), 0);
    }
    for (SDL_Event& s : script_(l)) SDL_PushEvent(&s);
  }

  int Run(const std::u16string& caption, const std::u16string& text, uint32_t buttons,
          std::function<std::vector<SDL_Event>(const wnd::MessageBoxLayout&)> script) {
    script_ = std::move(script);
    shown_.clear();
    sizes_.clear();
    reached_program_ = false;
    return wnd::MessageBox(ov::String(caption), ov::String(text), buttons);
  }

  ovtest::ScopedEnv env_;
  std::unique_ptr<wnd::Window> window_;
  std::function<std::vector<SDL_Event>(const wnd::MessageBoxLayout&)> script_;
  std::vector<wnd::MessageBoxLayout> shown_;
  std::vector<gfx::Size> sizes_;
  bool reached_program_ = false;
  int rotate_keys_ = 0;
  int probes_ = 0;
  std::function<void()> probe_;
};

std::vector<SDL_Event> Keys(std::vector<SDL_Event> keys) { return keys; }

// Nobody to answer: a headless run answers OK or No, and a run whose
// system box cannot show (no window yet) the same; both write caption and
// text to stderr.
TEST(MessageBoxUntold, AnswersByDefaultOnTheRecord) {
  ovtest::ScopedEnv env;
  for (const bool headless : {true, false}) {
    SCOPED_TRACE(headless ? "headless" : "no system box");
    env.Set("OVMIX_HEADLESS", headless ? "1" : "0");
    wnd::FailSystemMessageBoxForTests(!headless);
    ASSERT_EQ(wnd::Window::Main(), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(wnd::MessageBox(u"Save As", u"Default.mix already exists.\nDo you want to replace it?", wnd::kBoxYesNo),
              wnd::kAnswerNo);
    EXPECT_EQ(wnd::MessageBox(u"Open mix", u"The mix cannot be read.", wnd::kBoxOk), wnd::kAnswerOk);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Save As: Default.mix already exists.\nDo you want to replace it?\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("Save As: answered No"), std::string::npos) << err;
    EXPECT_NE(err.find("Open mix: The mix cannot be read.\n"), std::string::npos) << err;
  }
  wnd::FailSystemMessageBoxForTests(false);
}

// Keys and taps answer the box, taps on its buttons and on the soft keys
// of the bar; a key repeat, a tap off the buttons and a press released off
// its button do not; nothing reaches the program.
TEST_P(MessageBoxTest, KeysAndTapsAnswer) {
  auto tap = [](const gfx::Rect& r) {
    return std::vector<SDL_Event>{MouseEvent(true, r.left + 2, r.top + 2), MouseEvent(false, r.left + 2, r.top + 2)};
  };
  // The bar's left or right end, where a soft key's label stands.
  auto BarEnd = [this](bool left) {
    const int32_t w = window_->screen_width(), top = window_->screen_height();
    return left ? gfx::Rect{4, top + 4, 40, top + 22} : gfx::Rect{w - 40, top + 4, w - 4, top + 22};
  };
  const struct {
    const char* name;
    uint32_t buttons;
    std::function<std::vector<SDL_Event>(const wnd::MessageBoxLayout&)> script;
    int answer;
  } cases[] = {
      {"Enter is Yes", wnd::kBoxYesNo, [](auto&) { return Keys({KeyEvent(SDLK_RETURN), KeyEvent(SDLK_F2)}); },
       wnd::kAnswerYes},
      {"keypad Enter is Yes", wnd::kBoxYesNo, [](auto&) { return Keys({KeyEvent(SDLK_KP_ENTER)}); }, wnd::kAnswerYes},
      {"F1 is Yes", wnd::kBoxYesNo, [](auto&) { return Keys({KeyEvent(SDLK_F1)}); }, wnd::kAnswerYes},
      {"F2 is No", wnd::kBoxYesNo, [](auto&) { return Keys({KeyEvent(SDLK_F2), KeyEvent(SDLK_F1)}); },
       wnd::kAnswerNo},
      {"Escape is No", wnd::kBoxYesNo, [](auto&) { return Keys({KeyEvent(SDLK_ESCAPE)}); }, wnd::kAnswerNo},
      {"a held Enter's repeat is not an answer", wnd::kBoxYesNo,
       [](auto&) { return Keys({KeyEvent(SDLK_RETURN, true), KeyEvent(SDLK_F2)}); }, wnd::kAnswerNo},
      {"tap on Yes", wnd::kBoxYesNo, [&](const wnd::MessageBoxLayout& l) { return tap(l.buttons[0]); },
       wnd::kAnswerYes},
      {"tap on No", wnd::kBoxYesNo, [&](const wnd::MessageBoxLayout& l) { return tap(l.buttons[1]); },
       wnd::kAnswerNo},
      {"a press on Yes released on No, then a tap outside", wnd::kBoxYesNo,
       [](const wnd::MessageBoxLayout& l) {
         return Keys({MouseEvent(true, l.buttons[0].left + 2, l.buttons[0].top + 2),
                      MouseEvent(false, l.buttons[1].left + 2, l.buttons[1].top + 2), MouseEvent(true, 0, 0),
                      MouseEvent(false, 0, 0), KeyEvent(SDLK_ESCAPE)});
       },
       wnd::kAnswerNo},
      // Each tap is followed by the other answer's key: a tap that misses
      // gives the wrong answer instead of leaving the box open.
      {"tap on the bar's Yes", wnd::kBoxYesNo,
       [&](auto&) {
         std::vector<SDL_Event> events = tap(BarEnd(true));
         events.push_back(KeyEvent(SDLK_F2));
         return events;
       },
       wnd::kAnswerYes},
      {"tap on the bar's No", wnd::kBoxYesNo,
       [&](auto&) {
         std::vector<SDL_Event> events = tap(BarEnd(false));
         events.push_back(KeyEvent(SDLK_F1));
         return events;
       },
       wnd::kAnswerNo},
      {"a press on the bar's Yes released on its No", wnd::kBoxYesNo,
       [&](auto&) {
         const gfx::Rect yes = BarEnd(true), no = BarEnd(false);
         return Keys({MouseEvent(true, yes.left + 2, yes.top + 2), MouseEvent(false, no.left + 2, no.top + 2),
                      KeyEvent(SDLK_F2)});
       },
       wnd::kAnswerNo},
      // A question whose Yes loses work: Enter means No, the soft keys and
      // the taps are as in any Yes/No box.
      {"losing work, Enter is No", wnd::kBoxYesNoDefaultNo,
       [](auto&) { return Keys({KeyEvent(SDLK_RETURN), KeyEvent(SDLK_F1)}); }, wnd::kAnswerNo},
      {"losing work, keypad Enter is No", wnd::kBoxYesNoDefaultNo,
       [](auto&) { return Keys({KeyEvent(SDLK_KP_ENTER), KeyEvent(SDLK_F1)}); }, wnd::kAnswerNo},
      {"losing work, a held Enter's repeat is not an answer", wnd::kBoxYesNoDefaultNo,
       [](auto&) { return Keys({KeyEvent(SDLK_RETURN, true), KeyEvent(SDLK_F1)}); }, wnd::kAnswerYes},
      {"losing work, F1 is Yes", wnd::kBoxYesNoDefaultNo, [](auto&) { return Keys({KeyEvent(SDLK_F1)}); },
       wnd::kAnswerYes},
      {"losing work, F2 is No", wnd::kBoxYesNoDefaultNo,
       [](auto&) { return Keys({KeyEvent(SDLK_F2), KeyEvent(SDLK_F1)}); }, wnd::kAnswerNo},
      {"losing work, tap on Yes", wnd::kBoxYesNoDefaultNo,
       [&](const wnd::MessageBoxLayout& l) { return tap(l.buttons[0]); }, wnd::kAnswerYes},
      {"Enter is OK", wnd::kBoxOk, [](auto&) { return Keys({KeyEvent(SDLK_RETURN)}); }, wnd::kAnswerOk},
      {"tap on OK", wnd::kBoxOk, [&](const wnd::MessageBoxLayout& l) { return tap(l.buttons[0]); },
       wnd::kAnswerOk},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(u"Save As", u"Default.mix already exists.\nDo you want to replace it?", c.buttons, c.script),
              c.answer)
        << c.name;
    ASSERT_EQ(shown_.size(), 1u) << c.name;
    EXPECT_EQ(shown_[0].buttons.size(), wnd::IsYesNoBox(c.buttons) ? 2u : 1u) << c.name;
    EXPECT_EQ(shown_[0].default_button, c.buttons == wnd::kBoxYesNoDefaultNo ? 1 : 0) << c.name;
    EXPECT_FALSE(reached_program_) << c.name;
  }
}

// The widest and tallest texts fit the screen: wrapped at blanks, a long
// path cut in its middle with "...", the lines that do not fit left out in
// the middle; the end of the text (its question) and the buttons in view.
TEST_P(MessageBoxTest, EveryTextIsFittedToTheScreen) {
  std::u16string deep = u"/home/user/Movies";
  for (int i = 0; i < 120; ++i) deep += u"/holiday-folder-" + std::u16string(1, char16_t(u'a' + i % 26));
  deep += u"/beach.3gp";
  std::u16string tall = u"/home/user";
  for (int i = 0; i < 100; ++i) tall += u"/line\n";
  tall += u"clip.3gp";
  const struct {
    const char* name;
    std::u16string caption, text;
    const char16_t* last_line;  // the text's last line, kept in view
  } cases[] = {
      {"read-only save", u"Save As",
       u"The mix was not saved to \"/home/user/Documents/Zentyr/Default.mix\": access is denied (the file or its "
       u"folder is read-only).",
       nullptr},
      {"long clip path", u"Open mix",
       u"The mix \"Default.mix\" cannot be opened: the file of one of its clips is missing (moved, renamed or "
       u"deleted):\n" + deep,
       nullptr},
      {"path of 100 lines", u"Open mix",
       u"The mix \"Default.mix\" cannot be opened: the file of one of its clips is missing:\n" + tall +
           u"\nReplace it?",
       u"Replace it?"},
      {"long caption", u"Open " + deep, u"Short.", u"Short."},
  };
  auto dc = gfx::CreateWindowDC(window_->surface());
  dc->SelectFont(gfx::GetStockFont());
  std::u16string cut;  // the long clip path's line
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.caption, c.text, wnd::kBoxOk, [](auto&) { return Keys({KeyEvent(SDLK_RETURN)}); }),
              wnd::kAnswerOk);
    ASSERT_EQ(shown_.size(), 1u);
    const wnd::MessageBoxLayout& l = shown_[0];
    for (size_t i = 0; i < l.lines.size(); ++i) {
      EXPECT_LE(TextWidth(dc.get(), l.lines[i]), l.line_rects[i].Width()) << ov::String(l.lines[i]).ToUtf8Lossy();
    }
    EXPECT_LE(TextWidth(dc.get(), l.caption), l.caption_rect.Width());
    if (c.last_line) {
      EXPECT_EQ(l.lines.back(), c.last_line);
    }
    if (c.text.size() > deep.size() && c.text.substr(c.text.size() - deep.size()) == deep) cut = l.lines.back();
  }
  // The long path: a line of its own, cut in its middle, its start and its
  // file name kept.
  EXPECT_EQ(cut.rfind(u"/home/user/", 0), 0u) << ov::String(cut).ToUtf8Lossy();
  EXPECT_NE(cut.find(u"..."), std::u16string::npos);
  EXPECT_EQ(cut.size() >= 9 ? cut.substr(cut.size() - 9) : cut, u"beach.3gp");
}

// A caption or a word exactly as wide as the box's text column shows whole,
// one pixel wider is cut; and a cut caption laid out in a column exactly its
// own width stays as it was: the longest cut that fits is the one that
// fills the column.
TEST_P(MessageBoxTest, TextExactlyAsWideAsTheColumnIsNotCut) {
  auto dc = gfx::CreateWindowDC(window_->surface());
  dc->SelectFont(gfx::GetStockFont());
  // The text column: the screen less a margin of 4 and a padding of 6 on
  // each side.
  constexpr int32_t kBeside = 2 * (4 + 6);
  const int32_t h = window_->screen_height();
  const std::u16string word = u"/home/user/Movies/beach-holiday.3gp";
  const int32_t w = TextWidth(dc.get(), word) + kBeside;
  auto lay_out = [&](int32_t width, const std::u16string& caption, const std::u16string& text) {
    return wnd::LayOutMessageBox(dc.get(), width, h, ov::String(caption), ov::String(text), wnd::kBoxOk);
  };
  EXPECT_EQ(lay_out(w, word, u"Short.").caption, word);
  EXPECT_EQ(lay_out(w, u"Open", word).lines, std::vector<std::u16string>{word});
  EXPECT_NE(lay_out(w - 1, word, u"Short.").caption, word);
  EXPECT_NE(lay_out(w - 1, u"Open", word).lines, std::vector<std::u16string>{word});
  const std::u16string cut = lay_out(w - 40, word, u"Short.").caption;
  ASSERT_NE(cut.find(u"..."), std::u16string::npos);
  EXPECT_EQ(lay_out(TextWidth(dc.get(), cut) + kBeside, word, u"Short.").caption, cut);
}

// F5 in the box holds the turn until the box is answered: meanwhile the
// window keeps its size and the screen behind the box stays as it was (here
// a pattern the test painted), and the program gets F5 once the loop runs
// without the box. F5 twice takes the turn back: no F5 reaches it.
TEST_P(MessageBoxTest, F5WaitsForTheAnswerWithTheScreenBehindTheBox) {
  const int32_t w = GetParam().cx, h = GetParam().cy;
  constexpr uint32_t kProbe = 7;
  for (int presses : {1, 2}) {
    SCOPED_TRACE(presses);
    {
      // The screen: stripes of two colours, row by row.
      auto dc = gfx::CreateWindowDC(window_->surface());
      for (int32_t y = 0; y < h; ++y) {
        gfx::FillRect(dc.get(), {0, y, w, y + 1},
                      gfx::CreateSolidBrush(y % 3 ? gfx::Rgb(200, 40, 0) : gfx::Rgb(0, 160, 80)));
      }
    }
    const gfx::HBitmap screen = gfx::CreateBitmap565(w, h);
    for (int32_t y = 0; y < h; ++y) {
      std::memcpy(screen->row(y), window_->surface()->row(y), size_t(w) * 2);
    }
    rotate_keys_ = 0;
    probes_ = 0;
    // Once the keys are handled and the window painted again with the box
    // open, the screen outside the box is compared; then Return answers.
    probe_ = [&] {
      EXPECT_EQ(window_->screen_width(), w);
      EXPECT_EQ(window_->screen_height(), h);
      ASSERT_EQ(window_->surface()->width(), w);
      const gfx::Rect box = shown_.back().box;
      int differ = 0, outside = 0;
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
          if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) continue;
          ++outside;
          differ += window_->surface()->row(y)[x] != screen->row(y)[x];
        }
      }
      EXPECT_GT(outside, w * 10);
      EXPECT_EQ(differ, 0);
      SDL_Event ret = KeyEvent(SDLK_RETURN);
      SDL_PushEvent(&ret);
    };
    EXPECT_EQ(Run(u"Save As", u"Default.mix already exists.\nDo you want to replace it?", wnd::kBoxYesNo,
                  [&](auto&) {
                    std::vector<SDL_Event> keys(static_cast<size_t>(presses), KeyEvent(SDLK_F5));
                    window_->SetTimer(kProbe, 1);
                    return keys;
                  }),
              wnd::kAnswerYes);
    EXPECT_EQ(probes_, 2);
    EXPECT_EQ(shown_.size(), 1u);
    EXPECT_EQ(window_->screen_width(), w);
    EXPECT_TRUE(sizes_.empty());
    EXPECT_EQ(rotate_keys_, 0);
    window_->Pump(0);
    EXPECT_EQ(rotate_keys_, presses % 2);
    window_->Pump(0);
    EXPECT_EQ(rotate_keys_, presses % 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, MessageBoxTest, testing::Values(gfx::Size{240, 320}, gfx::Size{320, 240}),
                         [](const testing::TestParamInfo<gfx::Size>& p) {
                           return std::to_string(p.param.cx) + "x" + std::to_string(p.param.cy);
                         });

}  // namespace
