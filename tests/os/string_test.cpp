/*
 * Exercises ov::String with gtest: copy sharing and copy-on-write, capacity growth, search and
 * slicing with indexes out of range, editing, printf-style formatting, UTF-8 and native-path
 * conversion, wildcard matching, copying on several threads, and the resource table. Each test
 * builds its own strings, except Resources, which stores into a table that String keeps between
 * calls. The native-path cases send each byte string through FromNativePath and then ToNativePath,
 * and the bytes must come back unchanged. Each failing conversion must report where the first bad
 * unit is and leave its output argument as it was.
 */
#include "platform/os/ov_string.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/os/native_path.h"

using ov::FromNativePath;
using ov::String;
using ov::ToNativePath;

// Equal c_str pointers and a share count of 2 show that a copy shares storage; += , SetAt and
// MakeUpper must each detach the copy they change, so a keeps "hello".
TEST(String, CopiesShareUntilOneChanges) {
  String a(u"hello");
  String b = a;
  EXPECT_EQ(a.c_str(), b.c_str());
  EXPECT_EQ(a.ShareCount(), 2);
  b += u'!';
  EXPECT_NE(a.c_str(), b.c_str());
  EXPECT_EQ(a, u"hello");
  EXPECT_EQ(b, u"hello!");
  EXPECT_EQ(a.ShareCount(), 1);
  String c = a;
  c.SetAt(0, u'j');
  EXPECT_EQ(a, u"hello");
  EXPECT_EQ(c, u"jello");
  String d = a;
  d.MakeUpper();
  EXPECT_EQ(a, u"hello");
  EXPECT_EQ(d, u"HELLO");
}

// Traced: the first append needs 1, and doubling 0 gives 0, so capacity is 1; then 2, 4 and on to
// 1024; the 1025th unit gives 1024 + 1024 = 2048 and the 2049th gives 3072; appending 5000 at
// length 2049 needs 7049, more than 3072 + 1024 = 4096.
TEST(String, GrowthDoublesUpTo1024ThenAdds1024) {
  String s;
  s += u'x';
  EXPECT_EQ(s.Capacity(), 1);  // needed length when doubling 0 is short
  s += u'x';
  EXPECT_EQ(s.Capacity(), 2);
  s += u'x';
  EXPECT_EQ(s.Capacity(), 4);
  while (s.Length() < 1024) s += u'x';
  EXPECT_EQ(s.Capacity(), 1024);
  s += u'x';
  EXPECT_EQ(s.Capacity(), 2048);
  while (s.Length() < 2048) s += u'x';
  s += u'x';
  EXPECT_EQ(s.Capacity(), 3072);
  s.Append(String(u'y', 5000).View());
  EXPECT_EQ(s.Capacity(), 2049 + 5000);  // the needed length beats old + 1024
}

// Appending or inserting a view of the string itself must read the source before the buffer moves:
// "ab" becomes "abab", and inserting its first two units at 1 gives "a" + "ab" + "bab" = "aabbab".
TEST(String, SelfAppendAndAliasingInsert) {
  String s(u"ab");
  s.Append(s.View());
  EXPECT_EQ(s, u"abab");
  s.Insert(1, s.View().substr(0, 2));
  EXPECT_EQ(s, u"aabbab");
}

// Positions count UTF-16 units from 0: in this path the backslash is at 12, "Media" starts at 13
// and the dot at 18; a search from past the end returns -1, and CompareNoCase folds accented Latin
// and Cyrillic letters as well as ASCII.
TEST(String, CompareFindAndCut) {
  String s(u"Storage Card\\Media.PAK");
  EXPECT_EQ(s.CompareNoCase(u"storage card\\media.pak"), 0);
  EXPECT_LT(String(u"abc").CompareNoCase(u"ABD"), 0);
  EXPECT_GT(String(u"abcd").CompareNoCase(u"ABC"), 0);
  EXPECT_LT(String(u"ABC").Compare(u"abc"), 0);
  EXPECT_EQ(String(u"\u00C9T\u00C9").CompareNoCase(u"\u00E9t\u00E9"), 0);
  EXPECT_EQ(String(u"\u0416").CompareNoCase(u"\u0436"), 0);
  EXPECT_EQ(s.Find(u'\\'), 12);
  EXPECT_EQ(s.Find(u"Card"), 8);
  EXPECT_EQ(s.Find(u"Card", 9), -1);
  EXPECT_EQ(s.Find(u'x', 100), -1);
  EXPECT_EQ(s.FindNoCase(u"media"), 13);
  EXPECT_EQ(s.ReverseFind(u'.'), 18);
  EXPECT_EQ(s.Mid(13), u"Media.PAK");
  EXPECT_EQ(s.Mid(13, 5), u"Media");
  // The start of -4 is clamped to 0 while the count of 3 is kept, giving "Sto"; starts or counts
  // past the end are cut to the length, and At and operator[] give 0 outside the string.
  EXPECT_EQ(s.Mid(-4, 3), u"Sto");
  EXPECT_EQ(s.Mid(100), u"");
  EXPECT_EQ(s.Mid(20, 100), u"AK");
  EXPECT_EQ(s.Left(7), u"Storage");
  EXPECT_EQ(s.Left(-1), u"");
  EXPECT_EQ(s.Right(3), u"PAK");
  EXPECT_EQ(s.Right(500), s);
  EXPECT_TRUE(s.EndsWithNoCase(u".pak"));
  EXPECT_EQ(s.At(-1), 0);
  EXPECT_EQ(s[1000], 0);
}

// Trim removes spaces, CR and LF at both ends; Replace returns how many matches it changed, here
// three commas each made into two semicolons; Delete and Insert cut an index past the end to the
// length.
TEST(String, EditingOperations) {
  String s(u"  a,b,,c \r\n");
  s.Trim();
  EXPECT_EQ(s, u"a,b,,c");
  EXPECT_EQ(s.Replace(u",", u";;"), 3);
  EXPECT_EQ(s, u"a;;b;;;;c");
  EXPECT_EQ(s.Replace(u'\\', u'/'), 0);
  s.Delete(1, 100);
  EXPECT_EQ(s, u"a");
  s.Insert(100, u"bc");
  EXPECT_EQ(s, u"abc");
  // ToInt skips leading spaces, stops at the first non-digit, holds at the int32 limits on
  // overflow and gives 0 when no digit comes first.
  EXPECT_EQ(String(u"  -42xyz").ToInt(), -42);
  EXPECT_EQ(String(u"99999999999").ToInt(), INT32_MAX);
  EXPECT_EQ(String(u"-99999999999").ToInt(), INT32_MIN);
  EXPECT_EQ(String(u"abc").ToInt(), 0);
}

TEST(String, BufferAccess) {
  String s(u"ab");
  String shared = s;
  // Asking s for a buffer while shared still refers to its text gives s storage of its own, so
  // writing through p leaves shared as "ab"; ReleaseBuffer takes the new length from the 0 written
  // at p[3].
  char16_t* p = s.GetBuffer(10);
  p[2] = u'c';
  p[3] = 0;
  s.ReleaseBuffer();
  EXPECT_EQ(s, u"abc");
  EXPECT_EQ(shared, u"ab");
  String empty;
  // Even GetBuffer(0) on an empty string leaves room for the terminating 0.
  empty.GetBuffer(0)[0] = 0;
  empty.ReleaseBuffer();
  EXPECT_TRUE(empty.IsEmpty());
}

// %s takes char16_t text, char text or a String; missing arguments and a text given to %d print
// nothing, an unknown conversion is copied as written, and l and I64 size prefixes are accepted.
TEST(String, Format) {
  struct Case {
    String got;
    const char16_t* want;
  };
  String name(u"clip");
  const Case cases[] = {
      {String::Format(u"%d / %d", 3, 12), u"3 / 12"},
      {String::Format(u"help%d", 7), u"help7"},
      {String::Format(u"Vex_%d_%d.pak", 240, 320), u"Vex_240_320.pak"},
      {String::Format(u"%s%s", u"/tmp/", name), u"/tmp/clip"},
      {String::Format(u"\\%s\\Quelvarin\\", "Storage Card"), u"\\Storage Card\\Quelvarin\\"},
      {String::Format(u"%x %X %08x", 255u, 0xABCu, 0x1F), u"ff ABC 0000001f"},
      {String::Format(u"%x", -1), u"ffffffff"},
      {String::Format(u"%5d|%-5d|%05d|%+d", 42, 42, -42, 7), u"   42|42   |-0042|+7"},
      {String::Format(u"%.2s|%3s", u"abcdef", u"x"), u"ab|  x"},
      {String::Format(u"%c%c", u'o', 'k'), u"ok"},
      {String::Format(u"100%%"), u"100%"},
      {String::Format(u"%d %s"), u" "},               // missing arguments print nothing
      {String::Format(u"%d", u"text"), u""},          // text to a number conversion
      {String::Format(u"%ld %I64d", 5L, 6LL), u"5 6"},
      {String::Format(u"%q"), u"%q"},
      {String::Format(u"%d", INT32_MIN), u"-2147483648"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(String, Utf8RoundTripAndErrors) {
  const std::string text = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC";  // café € clapper board
  String s;
  ASSERT_TRUE(String::FromUtf8(text, &s));
  EXPECT_EQ(s, u"caf\u00E9 \u20AC \U0001F3AC");
  std::string back;
  ASSERT_TRUE(s.ToUtf8(&back));
  EXPECT_EQ(back, text);

  struct Bad {
    std::string bytes;
    size_t offset;
  };
  const Bad bad[] = {
      {"ab\x80", 2},                 // lone continuation byte
      {"\xC0\xAF", 0},               // overlong '/'
      {"x\xE0\x80\x80", 1},          // overlong 3-byte
      {"\xED\xA0\x80", 0},           // encoded surrogate
      {"\xF4\x90\x80\x80", 0},       // beyond U+10FFFF
      {"ok\xE2\x82", 2},             // truncated at the end
      {"\xFF", 0},
  };
  for (const Bad& b : bad) {
    String out(u"unchanged");
    size_t offset = 99;
    // A malformed sequence makes FromUtf8 return false with the byte offset where that sequence
    // starts, e.g. 1 for the lead byte after "x", and out keeps its earlier text.
    EXPECT_FALSE(String::FromUtf8(b.bytes, &out, &offset)) << b.bytes;
    EXPECT_EQ(offset, b.offset);
    EXPECT_EQ(out, u"unchanged");
  }
  // The lossy forms never fail: each unit that cannot be converted becomes U+FFFD.
  EXPECT_EQ(String::FromUtf8Lossy("a\xFF" "b"), u"a\uFFFDb");

  const char16_t lone_high[] = {u'a', 0xD800, u'b', 0};
  const char16_t lone_low[] = {0xDC00, 0};
  int index = -1;
  std::string out = "unchanged";
  // ToUtf8 reports the UTF-16 index of an unpaired surrogate: 1 for the high unit after 'a', 0 for
  // a low unit at the start.
  EXPECT_FALSE(String(lone_high).ToUtf8(&out, &index));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(out, "unchanged");
  EXPECT_FALSE(String(lone_low).ToUtf8(&out, &index));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(String(lone_high).ToUtf8Lossy(), "a\xEF\xBF\xBD" "b");
}

// Native names keep every byte: each byte outside a valid UTF-8 sequence
// comes in as U+DC80 + byte and goes out as itself; valid UTF-8 reads as
// the characters it spells, so that a name that is UTF-8 reads as before.
TEST(String, NativePathsKeepEveryByte) {
  struct Case {
    std::string bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {"caf\xE9.wav", u"caf\xDCE9.wav"},                        // Latin-1
      {"caf\xE8.wav", u"caf\xDCE8.wav"},                        // another name, not the same
      {"caf\xEF\xBF\xBD.wav", u"caf\uFFFD.wav"},                // what display shows: a third name
      {"caf\xC3\xA9 \xF0\x9F\x8E\xAC", u"caf\u00E9 \U0001F3AC"},  // UTF-8 as characters
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                           // overlong '/': bytes, never a separator
      {"\xED\xB3\xA9", u"\xDCED\xDCB3\xDCA9"},                 // an encoded surrogate
      {"ok\xE2\x82", u"ok\xDCE2\xDC82"},                        // cut short
      {"\xF0\x9F\x8E", u"\xDCF0\xDC9F\xDC8E"},
      {std::string(251, '\xE9') + ".wav", std::u16string(251, char16_t(0xDCE9)) + u".wav"},
  };
  // Every case, including the 255-byte name, must go to text and back without losing a byte.
  for (const Case& c : cases) {
    const String text = FromNativePath(c.bytes);
    EXPECT_EQ(text.View(), std::u16string_view(c.text)) << c.bytes;
    std::string back;
    EXPECT_TRUE(ToNativePath(text, &back)) << c.bytes;
    EXPECT_EQ(back, c.bytes);
  }
  // Display keeps U+FFFD for what is no UTF-8.
  EXPECT_EQ(FromNativePath("caf\xE9").ToUtf8Lossy(), "caf\xEF\xBF\xBD");

  // Texts no native name gives are refused, never changed into another name.
  struct Refused {
    std::u16string text;
    int index;
  };
  const Refused refused[] = {
      {u"a\xD800" u"b", 1},       // lone high surrogate
      {u"a\xDC7F", 1},            // low surrogate below the escaped bytes
      {u"x\xDCC3\xDCA9", 1},      // escapes that would read back as U+00E9
      {u"\xDCE2\xDC82\xDCAC", 0},
  };
  // The index is the UTF-16 position of the first unit that no native name could give, and out is
  // left as it was.
  for (const Refused& r : refused) {
    std::string out = "unchanged";
    int index = -1;
    EXPECT_FALSE(ToNativePath(String(std::u16string_view(r.text)), &out, &index));
    EXPECT_EQ(index, r.index);
    EXPECT_EQ(out, "unchanged");
  }
  // A pair whose low unit lies among the escapes is one character.
  std::string pair;
  // U+10080 is the pair D800 DC80, whose low unit equals the first escape value, yet as a pair it
  // is written as the four UTF-8 bytes of the character.
  EXPECT_TRUE(ToNativePath(String(u"\U00010080"), &pair));
  EXPECT_EQ(pair, "\xF0\x90\x82\x80");
}

// Matching ignores case; '*' takes any run of units, none included, '?' takes exactly one, and
// "*.*" also matches a name without a dot.
TEST(String, WildcardMatch) {
  struct Case {
    const char16_t* pattern;
    const char16_t* name;
    bool match;
  };
  const Case cases[] = {
      {u"*.ttf", u"Arial.TTF", true},  {u"*.ttf", u"font.ttc", false}, {u"*", u"", true},
      {u"*", u"anything", true},       {u"*.*", u"noext", true},       {u"a?c", u"ABC", true},
      {u"a?c", u"ac", false},          {u"*a*b*c", u"xxaxxbxxc", true}, {u"*a*b*c", u"xxaxxcxxb", false},
      {u"help*.xml", u"HELP1.xml", true},
  };
  for (const Case& c : cases) EXPECT_EQ(ov::WildcardMatch(c.pattern, c.name), c.match);
}

// Each thread holds its own copy of shared and copies it 10000 times, changing every hundredth
// copy; after all joins only shared holds the text, so the count must be 1 again.
TEST(String, CopiesOnManyThreads) {
  String shared(u"shared text");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([shared] {
      for (int i = 0; i < 10000; ++i) {
        String copy = shared;
        if (i % 100 == 0) copy += u'x';
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared.ShareCount(), 1);
}

// SetResource stores text under a number that FromResource returns later, and an unknown number
// gives an empty string; String also serves as an unordered_set key.
TEST(String, Resources) {
  String::SetResource(104, u"LMENU");
  EXPECT_EQ(String::FromResource(104), u"LMENU");
  EXPECT_TRUE(String::FromResource(99999).IsEmpty());
  std::unordered_set<String> names = {u"LMENU", u"RMENU"};
  EXPECT_EQ(names.count(String::FromResource(104)), 1u);
}
