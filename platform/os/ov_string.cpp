/*
 * Implements a reference-counted UTF-16 text whose characters sit right after a small header in
 * one allocation, so a String is just a pointer to its characters. Copies share that buffer, and
 * every changing method first calls Reserve, which makes a private copy while the buffer is shared
 * (copy-on-write). Empty Strings all point at one static header with a count of -1 that is never
 * freed. Around this core sit a locked table of resource texts, a printf-style FormatList, strict
 * and lossy UTF-8 conversion, and native-path conversion that keeps undecodable bytes as
 * U+DC80–U+DCFF, plus case-insensitive wildcard matching.
 */
#include "platform/os/ov_string.h"

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>

#include "platform/os/native_path.h"

namespace ov {

// Prefix of every text buffer; the characters follow it directly, then one extra unit for the 0
// terminator.
struct String::Header {
  std::atomic<int> refs;  // -1: the shared empty text, never freed
  // Units in use, not counting the terminator.
  int length;
  // Units the buffer can hold besides the terminator; 0 only for the shared empty text.
  int allocated;
};

}  // namespace ov

namespace {

// Static home of the shared empty header; its bytes past the header stay zero, so the empty text's
// data reads as a 0 terminator.
alignas(8) unsigned char g_empty_storage[32] = {};

}  // namespace

namespace ov {

// The function-local static builds the header exactly once, even when several threads ask first.
static String::Header* EmptyHeader() {
  // Built once; its reference count stays -1 so it is never freed.
  static String::Header* header = [] {
    auto* h = new (g_empty_storage) String::Header{};
    h->refs.store(-1, std::memory_order_relaxed);
    h->length = 0;
    h->allocated = 0;
    return h;
  }();
  return header;
}

// The characters begin immediately after the header, which is why NewHeader sizes one block for
// both.
static char16_t* DataOf(String::Header* h) { return reinterpret_cast<char16_t*>(h + 1); }

// Returns a buffer owned once (count 1) with room for `allocated` units plus the terminator,
// holding an empty text; throws length_error outside 0..kMaxLength.
static String::Header* NewHeader(int allocated) {
  if (allocated < 0 || allocated > String::kMaxLength) throw std::length_error("String too long");
  size_t bytes = sizeof(String::Header) + (static_cast<size_t>(allocated) + 1) * sizeof(char16_t);
  void* memory = ::operator new(bytes);
  auto* h = new (memory) String::Header{};
  h->refs.store(1, std::memory_order_relaxed);
  h->length = 0;
  h->allocated = allocated;
  DataOf(h)[0] = 0;
  return h;
}

// Narrows a size_t length to int, throwing length_error rather than letting a huge length wrap.
static int CheckedLength(size_t length) {
  if (length > static_cast<size_t>(String::kMaxLength)) throw std::length_error("String too long");
  return static_cast<int>(length);
}

// Allocation for a text that needs `needed` units when `old` are allocated.
static int GrownAllocation(int old, int needed) {
  // Doubles small buffers and grows large ones by 1024 units, never below what is needed nor above
  // kMaxLength; e.g. old 100, needed 150 gives 200; old 2000, needed 2100 gives 3024.
  long long grown = old <= 1024 ? 2LL * old : static_cast<long long>(old) + 1024;
  if (grown < needed) grown = needed;
  if (grown > String::kMaxLength) grown = String::kMaxLength;
  return static_cast<int>(grown);
}

// Steps back from the characters to their header, the inverse of DataOf.
String::Header* String::header() const { return reinterpret_cast<Header*>(data_) - 1; }

// No allocation: an empty String only points at the shared empty header.
String::String() : data_(DataOf(EmptyHeader())) {}

// A null pointer gives the empty text.
String::String(const char16_t* text) : String() {
  if (text) Assign(text, CheckedLength(std::char_traits<char16_t>::length(text)));
}

// A null text or a length of 0 or less gives the empty text; the length is taken as given, with no
// scan for a terminator.
String::String(const char16_t* text, int length) : String() {
  if (text && length > 0) Assign(text, length);
}

String::String(std::u16string_view text) : String() {
  Assign(text.data(), CheckedLength(text.size()));
}

// Reserve gives a private buffer of at least `repeat` units, so writing data_[repeat] stays inside
// the terminator's slot.
String::String(char16_t c, int repeat) : String() {
  if (repeat <= 0) return;
  Reserve(repeat, 0);
  for (int i = 0; i < repeat; ++i) data_[i] = c;
  data_[repeat] = 0;
  header()->length = repeat;
}

String::String(const String& other) : data_(other.data_) {
  Header* h = header();
  // The empty header's -1 is never counted up, so copies of the empty text never change it.
  if (h->refs.load(std::memory_order_relaxed) >= 0) h->refs.fetch_add(1, std::memory_order_relaxed);
}

// The source is left as the empty text, so its destructor frees nothing.
String::String(String&& other) noexcept : data_(other.data_) { other.data_ = DataOf(EmptyHeader()); }

String::~String() { Release(); }

String& String::operator=(const String& other) {
  // Equal pointers mean the same buffer already, so self-assignment and assignment between sharers
  // do nothing.
  if (data_ != other.data_) {
    String copy(other);
    // The old buffer moves into the temporary and is released when it goes out of scope.
    std::swap(data_, copy.data_);
  }
  return *this;
}

String& String::operator=(String&& other) noexcept {
  // The source receives the old buffer and releases it when it is destroyed.
  if (this != &other) std::swap(data_, other.data_);
  return *this;
}

String& String::operator=(const char16_t* text) {
  String copy(text);
  std::swap(data_, copy.data_);
  return *this;
}

// Drops this String's hold on its buffer and leaves it as the empty text, so Release is also how
// Empty works.
void String::Release() {
  Header* h = header();
  if (h->refs.load(std::memory_order_acquire) < 0) return;
  // acq_rel makes every earlier write by other sharers visible before the last one frees the
  // block.
  if (h->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    h->~Header();
    ::operator delete(static_cast<void*>(h));
  }
  data_ = DataOf(EmptyHeader());
}

// Makes the buffer private and able to hold `length` units, keeping the first `keep` units
// (clamped to the current length) and dropping the rest. A private buffer that is already big
// enough is kept as it is, so callers must set the length and terminator themselves afterwards.
void String::Reserve(int length, int keep) {
  if (length < 0 || length > kMaxLength) throw std::length_error("String too long");
  Header* h = header();
  // The empty header's -1 also counts as shared, so it is never written into.
  bool shared = h->refs.load(std::memory_order_acquire) != 1;
  if (!shared && length <= h->allocated) return;
  // A shared buffer keeps its allocation size when that suffices; otherwise it grows. For the
  // empty text and length 0 this gives 0, and nothing is allocated.
  int allocation = length <= h->allocated ? h->allocated : GrownAllocation(h->allocated, length);
  if (allocation == 0) return;  // the empty text needs no buffer
  Header* fresh = NewHeader(allocation);
  if (keep > h->length) keep = h->length;
  if (keep > 0) std::memcpy(DataOf(fresh), data_, static_cast<size_t>(keep) * sizeof(char16_t));
  DataOf(fresh)[keep] = 0;
  fresh->length = keep;
  // Release runs only after the copy, since `data_` still points into the old buffer until then.
  Release();
  data_ = DataOf(fresh);
}

// Replaces the text with `length` units from `text`; a length of 0 or less empties it.
void String::Assign(const char16_t* text, int length) {
  if (length <= 0) {
    Empty();
    return;
  }
  // text may point into this String's own buffer.
  String copy;
  // The new buffer is filled before the swap, so the old one, which `text` may point into, is
  // freed only when `copy` is destroyed.
  copy.Reserve(length, 0);
  std::memcpy(copy.data_, text, static_cast<size_t>(length) * sizeof(char16_t));
  copy.data_[length] = 0;
  copy.header()->length = length;
  std::swap(data_, copy.data_);
}

// Widens each byte as unsigned, so bytes 0x80–0xFF become U+0080–U+00FF rather than negative
// values.
String String::FromAscii(std::string_view ascii) {
  String s;
  int n = CheckedLength(ascii.size());
  if (n == 0) return s;
  s.Reserve(n, 0);
  for (int i = 0; i < n; ++i) s.data_[i] = static_cast<unsigned char>(ascii[static_cast<size_t>(i)]);
  s.data_[n] = 0;
  s.header()->length = n;
  return s;
}

namespace {

// Guards the resource table for SetResource and FromResource.
std::mutex g_resource_mutex;
std::map<uint32_t, String>& Resources() {
  // Allocated once and never destroyed, so the table stays usable even while other static objects
  // are being torn down.
  static auto* resources = new std::map<uint32_t, String>();
  return *resources;
}

}  // namespace

void String::SetResource(uint32_t id, const String& text) {
  std::lock_guard<std::mutex> lock(g_resource_mutex);
  // A private copy: the table never shares a buffer with a caller's String
  // that another thread may be changing.
  Resources()[id] = String(text.View());
}

// An unknown id gives the empty text; a found one is returned as a fresh copy made while the lock
// is held.
String String::FromResource(uint32_t id) {
  std::lock_guard<std::mutex> lock(g_resource_mutex);
  auto it = Resources().find(id);
  return it == Resources().end() ? String() : String(it->second.View());
}

int String::Length() const { return header()->length; }
int String::Capacity() const { return header()->allocated; }

// The shared empty text reports 1 instead of its internal -1.
int String::ShareCount() const {
  int refs = header()->refs.load(std::memory_order_relaxed);
  return refs < 0 ? 1 : refs;
}

// An index out of range reads as 0, not as an error.
char16_t String::At(int index) const {
  if (index < 0 || index >= Length()) return 0;
  return data_[index];
}

// An out-of-range index is ignored; Reserve with the full length makes the buffer private before
// the write.
void String::SetAt(int index, char16_t c) {
  if (index < 0 || index >= Length()) return;
  Reserve(Length(), Length());
  data_[index] = c;
}

void String::Empty() { Release(); }

// Gives a private, writable buffer with room for at least min_length units plus the terminator,
// keeping the current text. Callers must end with ReleaseBuffer to set the new length.
char16_t* String::GetBuffer(int min_length) {
  int keep = Length();
  Reserve(min_length > keep ? min_length : keep, keep);
  // With min_length 0 on the empty text the first Reserve allocates nothing, so one unit is
  // reserved to get a real buffer.
  if (header()->allocated == 0) Reserve(1, 0);  // never hand out the shared empty buffer
  return data_;
}

// Sets the length after writes through GetBuffer. A negative new_length scans for the first 0
// within the allocation; any length is clamped to the allocation, whose extra slot takes the
// terminator.
void String::ReleaseBuffer(int new_length) {
  Header* h = header();
  // On the shared empty text nothing was handed out, so nothing is written.
  if (h->refs.load(std::memory_order_relaxed) < 0) return;
  int limit = h->allocated;
  if (new_length < 0) {
    new_length = 0;
    while (new_length < limit && data_[new_length] != 0) ++new_length;
  }
  if (new_length > limit) new_length = limit;
  data_[new_length] = 0;
  h->length = new_length;
}

String& String::Append(std::u16string_view text) {
  if (text.empty()) return *this;
  int old = Length();
  // The sum is taken in long long so two large lengths cannot overflow before the kMaxLength
  // check.
  long long total = static_cast<long long>(old) + static_cast<long long>(text.size());
  if (total > kMaxLength) throw std::length_error("String too long");
  // text may be a view into this String: copy it first when the buffer moves.
  const char16_t* begin = data_;
  const char16_t* end = data_ + old;
  // A view into this String's own characters would dangle once Reserve moves the buffer, so it is
  // copied and the call repeats with the copy.
  if (text.data() >= begin && text.data() < end) {
    String copy(text);
    return Append(copy.View());
  }
  Reserve(static_cast<int>(total), old);
  std::memcpy(data_ + old, text.data(), text.size() * sizeof(char16_t));
  data_[total] = 0;
  header()->length = static_cast<int>(total);
  return *this;
}

String& String::operator+=(const String& other) { return Append(other.View()); }
String& String::operator+=(const char16_t* text) { return Append(text ? std::u16string_view(text) : std::u16string_view()); }
String& String::operator+=(char16_t c) { return Append(std::u16string_view(&c, 1)); }

String operator+(const String& a, const String& b) {
  String r(a);
  r += b;
  return r;
}
String operator+(const String& a, const char16_t* b) {
  String r(a);
  r += b;
  return r;
}
String operator+(const char16_t* a, const String& b) {
  String r(a);
  r += b;
  return r;
}
String operator+(const String& a, char16_t b) {
  String r(a);
  r += b;
  return r;
}

// Lower-cases ASCII, Latin-1, Latin Extended-A, basic Greek and Cyrillic by fixed offsets; e.g.
// U+0041 gives U+0061 and U+0410 gives U+0430. Units outside these ranges come back unchanged.
char16_t FoldCase(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  // U+00D7 sits between the capitals but has no lower case, so it is skipped.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  // Here capitals are even and small letters odd, so setting bit 0 lower-cases; e.g. U+0100 gives
  // U+0101.
  if (c >= 0x100 && c <= 0x137) return static_cast<char16_t>(c | 1);
  // In this range and at 0x179–0x17E the capitals are odd instead, so they step up by one.
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? static_cast<char16_t>(c + 1) : c;
  if (c >= 0x14A && c <= 0x177) return static_cast<char16_t>(c | 1);
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? static_cast<char16_t>(c + 1) : c;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 32);
  // U+0400–U+040F have their small forms 80 places up, at U+0450–U+045F.
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);
  return c;
}

// The inverse of FoldCase over the same ranges; U+00FF maps up to U+0178, out of Latin-1.
char16_t ToUpperCase(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x137) return static_cast<char16_t>(c & ~1);
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c : static_cast<char16_t>(c - 1);
  if (c >= 0x14A && c <= 0x177) return static_cast<char16_t>(c & ~1);
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c : static_cast<char16_t>(c - 1);
  // U+03C2 is left as it is.
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return static_cast<char16_t>(c - 32);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
  return c;
}

// Normalises the standard comparison to exactly -1, 0 or 1, ordering by UTF-16 unit values.
int String::Compare(std::u16string_view other) const {
  int r = View().compare(other);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Compares folded units one by one; when one text is a prefix of the other, the shorter sorts
// first.
int String::CompareNoCase(std::u16string_view other) const {
  std::u16string_view self = View();
  size_t n = self.size() < other.size() ? self.size() : other.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t a = FoldCase(self[i]);
    char16_t b = FoldCase(other[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  if (self.size() == other.size()) return 0;
  return self.size() < other.size() ? -1 : 1;
}

int String::Find(char16_t c, int start) const {
  if (start < 0) start = 0;
  for (int i = start; i < Length(); ++i) {
    if (data_[i] == c) return i;
  }
  return -1;
}

// A start past the end finds nothing; an empty `text` is found at `start`.
int String::Find(std::u16string_view text, int start) const {
  if (start < 0) start = 0;
  if (start > Length()) return -1;
  size_t pos = View().find(text, static_cast<size_t>(start));
  return pos == std::u16string_view::npos ? -1 : static_cast<int>(pos);
}

// Same start rules as Find with a text, but each unit pair is compared after FoldCase.
int String::FindNoCase(std::u16string_view text, int start) const {
  if (start < 0) start = 0;
  int n = static_cast<int>(text.size());
  for (int i = start; i + n <= Length(); ++i) {
    int k = 0;
    while (k < n && FoldCase(data_[i + k]) == FoldCase(text[static_cast<size_t>(k)])) ++k;
    if (k == n) return i;
  }
  return -1;
}

int String::ReverseFind(char16_t c) const {
  for (int i = Length() - 1; i >= 0; --i) {
    if (data_[i] == c) return i;
  }
  return -1;
}

int String::FindOneOf(std::u16string_view chars) const {
  for (int i = 0; i < Length(); ++i) {
    if (chars.find(data_[i]) != std::u16string_view::npos) return i;
  }
  return -1;
}

// substr clamps, so a prefix longer than the text compares unequal and gives false.
bool String::StartsWith(std::u16string_view prefix) const { return View().substr(0, prefix.size()) == prefix; }

bool String::EndsWithNoCase(std::u16string_view suffix) const {
  if (suffix.size() > static_cast<size_t>(Length())) return false;
  return Right(static_cast<int>(suffix.size())).CompareNoCase(suffix) == 0;
}

// Clamps `first` and `count` into the text; a negative count means up to the end.
String String::Mid(int first, int count) const {
  int length = Length();
  if (first < 0) first = 0;
  if (first >= length) return String();
  int available = length - first;
  if (count < 0 || count > available) count = available;
  // The whole text shares this buffer instead of copying it.
  if (first == 0 && count == length) return *this;
  return String(data_ + first, count);
}

String String::Left(int count) const { return Mid(0, count < 0 ? 0 : count); }

String String::Right(int count) const {
  int length = Length();
  if (count <= 0) return String();
  // Asking for at least the whole length shares the buffer.
  if (count >= length) return *this;
  return Mid(length - count, count);
}

void String::MakeUpper() {
  // Makes the buffer private before changing units in place.
  Reserve(Length(), Length());
  for (int i = 0; i < Length(); ++i) data_[i] = ToUpperCase(data_[i]);
}

void String::MakeLower() {
  Reserve(Length(), Length());
  for (int i = 0; i < Length(); ++i) data_[i] = FoldCase(data_[i]);
}

// Space and the controls 9–13 (tab, line feed, vertical tab, form feed, carriage return) count as
// blanks.
static bool IsSpace(char16_t c) { return c == u' ' || (c >= 9 && c <= 13); }

void String::TrimLeft() {
  int i = 0;
  while (i < Length() && IsSpace(data_[i])) ++i;
  // The text is rebuilt only when there is something to cut, so an untrimmed String keeps sharing
  // its buffer.
  if (i > 0) *this = Mid(i);
}

void String::TrimRight() {
  int n = Length();
  while (n > 0 && IsSpace(data_[n - 1])) --n;
  if (n < Length()) *this = Left(n);
}

// Trimming the right first means TrimLeft copies less.
void String::Trim() {
  TrimRight();
  TrimLeft();
}

// Replaces non-overlapping matches from left to right and returns how many; e.g. "aaa" with "aa"
// to "b" gives "ba" and 1.
int String::Replace(std::u16string_view from, std::u16string_view to) {
  // An empty `from` would match at every position without advancing, so it replaces nothing.
  if (from.empty()) return 0;
  std::u16string_view self = View();
  std::u16string out;
  int count = 0;
  size_t pos = 0;
  for (;;) {
    size_t hit = self.find(from, pos);
    if (hit == std::u16string_view::npos) break;
    out.append(self.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
    ++count;
  }
  // Without a match the String is left untouched and keeps any sharing.
  if (count == 0) return 0;
  out.append(self.substr(pos));
  *this = String(std::u16string_view(out));
  return count;
}

int String::Replace(char16_t from, char16_t to) {
  int count = 0;
  for (int i = 0; i < Length(); ++i) {
    if (data_[i] == from) {
      // The buffer is made private only at the first hit, so a text without `from` is never
      // copied.
      if (count == 0) Reserve(Length(), Length());
      data_[i] = to;
      ++count;
    }
  }
  return count;
}

// An index outside the text is clamped to its start or end.
void String::Insert(int index, std::u16string_view text) {
  if (index < 0) index = 0;
  if (index > Length()) index = Length();
  String result = Left(index);
  result.Append(text);
  result.Append(View().substr(static_cast<size_t>(index)));
  *this = std::move(result);
}

// An index outside the text or a count of 0 or less is ignored; a count past the end is cut to the
// end.
void String::Delete(int index, int count) {
  if (index < 0 || index >= Length() || count <= 0) return;
  if (count > Length() - index) count = Length() - index;
  String result = Left(index);
  result.Append(View().substr(static_cast<size_t>(index + count)));
  *this = std::move(result);
}

// Reads optional blanks, an optional sign and decimal digits, stopping at the first other unit;
// with no digits the result is 0.
int32_t String::ToInt() const {
  int i = 0;
  int n = Length();
  while (i < n && IsSpace(data_[i])) ++i;
  bool negative = false;
  if (i < n && (data_[i] == u'-' || data_[i] == u'+')) {
    negative = data_[i] == u'-';
    ++i;
  }
  long long value = 0;
  while (i < n && data_[i] >= u'0' && data_[i] <= u'9') {
    value = value * 10 + (data_[i] - u'0');
    // Clamping at 2^31 keeps the value from overflowing and lets "-2147483648" give INT32_MIN;
    // e.g. "99999999999" gives INT32_MAX and "-99999999999" gives INT32_MIN.
    if (value > 0x80000000LL) value = 0x80000000LL;
    ++i;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

// ---- Formatting ----

FormatArg::FormatArg(const String& v) : kind_(Kind::kText16), t16_(v.View()) {}

// Text arguments read as 0; an unsigned value above LLONG_MAX comes out negative through the cast.
long long FormatArg::AsSigned() const {
  switch (kind_) {
    case Kind::kSigned: return s_;
    case Kind::kUnsigned: return static_cast<long long>(u_);
    default: return 0;
  }
}

unsigned long long FormatArg::AsUnsigned() const {
  switch (kind_) {
    case Kind::kSigned: return static_cast<unsigned long long>(s_);
    case Kind::kUnsigned: return u_;
    default: return 0;
  }
}

// Precision counts UTF-16 units after decoding, not bytes of the UTF-8 input.
static void AppendUtf8AsUtf16(std::u16string& out, std::string_view text, int precision) {
  String converted = String::FromUtf8Lossy(text);
  std::u16string_view v = converted.View();
  if (precision >= 0 && static_cast<size_t>(precision) < v.size()) v = v.substr(0, static_cast<size_t>(precision));
  out.append(v);
}

// Builds the text from a printf-style format, taking arguments in order; a '*' width or precision
// uses up one argument too, and missing arguments read as absent rather than failing.
String String::FormatList(std::u16string_view format, const FormatArg* args, size_t count) {
  std::u16string out;
  size_t next = 0;
  auto take = [&]() -> const FormatArg* { return next < count ? &args[next++] : nullptr; };
  size_t i = 0;
  while (i < format.size()) {
    char16_t c = format[i++];
    if (c != u'%') {
      out.push_back(c);
      continue;
    }
    // A lone '%' at the end of the format is dropped.
    if (i >= format.size()) break;
    if (format[i] == u'%') {
      out.push_back(u'%');
      ++i;
      continue;
    }
    bool left = false, zero = false, plus = false, space = false;
    for (; i < format.size(); ++i) {
      char16_t f = format[i];
      if (f == u'-') left = true;
      else if (f == u'0') zero = true;
      else if (f == u'+') plus = true;
      else if (f == u' ') space = true;
      else if (f == u'#') {}
      else break;
    }
    int width = 0;
    if (i < format.size() && format[i] == u'*') {
      const FormatArg* a = take();
      long long w = a ? a->AsSigned() : 0;
      // A negative '*' width means left alignment with its magnitude as the width, as in printf.
      if (w < 0) {
        left = true;
        w = -w;
      }
      width = static_cast<int>(w > 4096 ? 4096 : w);
      ++i;
    } else {
      while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') {
        width = width * 10 + (format[i] - u'0');
        if (width > 4096) width = 4096;  // a width beyond this is a mistake, not a layout
        ++i;
      }
    }
    int precision = -1;
    if (i < format.size() && format[i] == u'.') {
      ++i;
      precision = 0;
      if (i < format.size() && format[i] == u'*') {
        const FormatArg* a = take();
        long long p = a ? a->AsSigned() : 0;
        // A negative '*' precision counts as no precision at all.
        precision = static_cast<int>(p < 0 ? -1 : (p > 4096 ? 4096 : p));
        ++i;
      } else {
        while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') {
          precision = precision * 10 + (format[i] - u'0');
          if (precision > 4096) precision = 4096;
          ++i;
        }
      }
    }
    // Length modifiers carry no meaning here: every argument knows its width.
    while (i < format.size()) {
      char16_t m = format[i];
      if (m == u'l' || m == u'h' || m == u'L' || m == u'z' || m == u'j' || m == u't') {
        ++i;
      } else if (m == u'I' && format.substr(i, 3) == u"I64") {
        i += 3;
      } else if (m == u'I' && format.substr(i, 3) == u"I32") {
        i += 3;
      } else {
        break;
      }
    }
    // A specification cut off before its conversion letter is dropped.
    if (i >= format.size()) break;
    char16_t conv = format[i++];
    std::u16string body;
    char16_t sign = 0;  // '-', '+', ' ' or none
    bool numeric = false;
    const FormatArg* a = nullptr;
    switch (conv) {
      case u'd':
      case u'i':
      case u'u':
      case u'x':
      case u'X': {
        a = take();
        if (!a) break;
        // A text argument given to a number conversion is used up but adds only padding.
        if (a->kind() == FormatArg::Kind::kText16 || a->kind() == FormatArg::Kind::kText8) break;
        numeric = true;
        unsigned long long magnitude;
        if (conv == u'd' || conv == u'i') {
          long long v = a->AsSigned();
          // An unsigned argument read for %d goes through AsUnsigned, so values above LLONG_MAX
          // come out negative.
          if (a->kind() == FormatArg::Kind::kUnsigned) v = static_cast<long long>(a->AsUnsigned());
          if (v < 0) {
            sign = u'-';
            // Negating in unsigned arithmetic also handles LLONG_MIN, whose magnitude does not fit
            // in long long.
            magnitude = 0ULL - static_cast<unsigned long long>(v);
          } else {
            magnitude = static_cast<unsigned long long>(v);
            if (plus) sign = u'+';
            else if (space) sign = u' ';
          }
        } else {
          magnitude = a->AsUnsigned();
          // A negative int given to %u or %x prints as its 32-bit pattern, as
          // the platform's formatter would.
          if (a->kind() == FormatArg::Kind::kSigned && a->AsSigned() < 0 && a->AsSigned() >= INT32_MIN) {
            // E.g. -1 with %x gives "ffffffff"; a value below INT32_MIN keeps its full 64-bit
            // pattern.
            magnitude &= 0xFFFFFFFFULL;
          }
        }
        unsigned base = (conv == u'x' || conv == u'X') ? 16 : 10;
        const char* digits = conv == u'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        do {
          body.insert(body.begin(), static_cast<char16_t>(digits[magnitude % base]));
          magnitude /= base;
        } while (magnitude != 0);
        // A precision sets a minimum digit count and turns off the '0' flag; e.g. "%.3d" of 7
        // gives "007".
        if (precision >= 0) {
          while (body.size() < static_cast<size_t>(precision)) body.insert(body.begin(), u'0');
          zero = false;
        }
        break;
      }
      case u'c': {
        a = take();
        if (a && a->kind() != FormatArg::Kind::kText16 && a->kind() != FormatArg::Kind::kText8) {
          unsigned long long v = a->AsUnsigned();
          // A value of 0 adds nothing; others are cut to their low 16 bits.
          if (v != 0) body.push_back(static_cast<char16_t>(v & 0xFFFF));
        }
        break;
      }
      case u's':
      case u'S': {
        a = take();
        if (!a) break;
        // A number given to %s or %S adds nothing.
        if (a->kind() == FormatArg::Kind::kText16) {
          std::u16string_view v = a->Text16();
          if (precision >= 0 && static_cast<size_t>(precision) < v.size()) v = v.substr(0, static_cast<size_t>(precision));
          body.append(v);
        } else if (a->kind() == FormatArg::Kind::kText8) {
          AppendUtf8AsUtf16(body, a->Text8(), precision);
        }
        break;
      }
      default:
        // Unknown conversion: keep it as written so the mistake shows.
        body.push_back(u'%');
        body.push_back(conv);
        break;
    }
    // Padding goes after the text when left-aligned, between the sign and digits for zero-padded
    // numbers, and before everything otherwise; e.g. "%05d" of -42 gives "-0042".
    size_t total = (sign ? 1 : 0) + body.size();
    size_t pad = static_cast<size_t>(width) > total ? static_cast<size_t>(width) - total : 0;
    if (left) {
      if (sign) out.push_back(sign);
      out += body;
      out.append(pad, u' ');
    } else if (zero && numeric) {
      if (sign) out.push_back(sign);
      out.append(pad, u'0');
      out += body;
    } else {
      out.append(pad, u' ');
      if (sign) out.push_back(sign);
      out += body;
    }
    // Checked after each specification; literal text is checked when the final String is built.
    if (out.size() > static_cast<size_t>(kMaxLength)) throw std::length_error("String too long");
  }
  return String(std::u16string_view(out));
}

// ---- UTF-8 ----

// Decodes one UTF-8 sequence at text[i]; returns its length and the code point
// in *cp, or 0 when the sequence is malformed.
static size_t DecodeUtf8(std::string_view text, size_t i, char32_t* cp) {
  // Callers must pass i < text.size().
  unsigned char b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  size_t n;
  char32_t value;
  char32_t minimum;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, value = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, value = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, value = b0 & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text is malformed.
  if (text.size() - i < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    unsigned char b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (e.g. C0 80 decodes to 0, below its minimum 0x80), values beyond
  // U+10FFFF and surrogate code points.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return n;
}

// Code points above U+FFFF become a surrogate pair; e.g. U+1F600 gives D83D DE00.
static void AppendCodePoint(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Strict conversion: at the first malformed sequence it returns false, stores that byte offset and
// leaves *out untouched.
bool String::FromUtf8(std::string_view utf8, String* out, size_t* bad_offset) {
  std::u16string units;
  units.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp;
    size_t n = DecodeUtf8(utf8, i, &cp);
    if (n == 0) {
      if (bad_offset) *bad_offset = i;
      return false;
    }
    AppendCodePoint(units, cp);
    i += n;
  }
  if (out) *out = String(std::u16string_view(units));
  return true;
}

// Escaped form of a byte that is not part of a valid UTF-8 sequence (only a
// byte from 0x80 up starts or continues a bad sequence).
constexpr char16_t kEscapedByte = 0xDC00;  // + a byte from 0x80 to 0xFF

// UTF-8 to UTF-16 with each byte of a bad sequence as U+FFFD or, escaped,
// as U+DC80 + byte.
static String DecodeUtf8Leniently(std::string_view utf8, bool escape) {
  std::u16string units;
  units.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp;
    size_t n = DecodeUtf8(utf8, i, &cp);
    // Only the first byte is taken, and decoding resumes right after it; e.g. E2 82 41 gives two
    // units for E2 and 82, then 'A'.
    if (n == 0) {
      const auto byte = static_cast<unsigned char>(utf8[i]);
      units.push_back(escape ? static_cast<char16_t>(kEscapedByte + byte) : char16_t(0xFFFD));
      ++i;
      continue;
    }
    AppendCodePoint(units, cp);
    i += n;
  }
  return String(std::u16string_view(units));
}

// Each malformed byte becomes U+FFFD, so the original bytes cannot be recovered.
String String::FromUtf8Lossy(std::string_view utf8) { return DecodeUtf8Leniently(utf8, false); }

// Expects a code point no higher than U+10FFFF and writes its 1 to 4 UTF-8 bytes.
static void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Converts units to UTF-8; an unpaired surrogate stops the strict form
// (returns its index) or becomes U+FFFD. Returns -1 when all went well.
static int EncodeUtf8(std::u16string_view units, std::string& out, bool strict) {
  out.clear();
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    // A high surrogate followed by a low one is joined into one code point.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      char32_t cp = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      AppendUtf8(out, cp);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      if (strict) return static_cast<int>(i);
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return -1;
}

// Strict conversion: on an unpaired surrogate it returns false with its UTF-16 index and leaves
// *out untouched.
bool String::ToUtf8(std::string* out, int* bad_index) const {
  std::string converted;
  int bad = EncodeUtf8(View(), converted, true);
  if (bad >= 0) {
    if (bad_index) *bad_index = bad;
    return false;
  }
  if (out) *out = std::move(converted);
  return true;
}

std::string String::ToUtf8Lossy() const {
  std::string converted;
  EncodeUtf8(View(), converted, false);
  return converted;
}

// ---- Native paths ----

namespace {

// A low surrogate right after a high one is the second half of a pair, not an escaped byte.
bool IsEscapedByte(std::u16string_view units, size_t i) {
  const char16_t u = units[i];
  const bool after_high = i > 0 && units[i - 1] >= 0xD800 && units[i - 1] <= 0xDBFF;
  return u >= kEscapedByte + 0x80 && u <= kEscapedByte + 0xFF && !after_high;
}

}  // namespace

// Undecodable bytes become U+DC80–U+DCFF, so ToNativePath can rebuild the exact bytes.
String FromNativePath(std::string_view bytes) { return DecodeUtf8Leniently(bytes, true); }

bool ToNativePath(const String& text, std::string* out, int* bad_index) {
  const std::u16string_view units = text.View();
  std::string converted;
  converted.reserve(units.size());
  int first_escape = -1;
  size_t start = 0;
  // Runs between escaped bytes are strict UTF-16; each escape is its byte.
  for (size_t i = 0; i <= units.size(); ++i) {
    if (i < units.size() && !IsEscapedByte(units, i)) continue;
    std::string run;
    const int bad = EncodeUtf8(units.substr(start, i - start), run, true);
    if (bad >= 0) {
      // The index is turned from the run's own into one within the whole text.
      if (bad_index) *bad_index = static_cast<int>(start) + bad;
      return false;
    }
    converted += run;
    if (i < units.size()) {
      // Subtracting the escape base gives back the byte, e.g. U+DCFF gives 0xFF.
      converted.push_back(static_cast<char>(units[i] - kEscapedByte));
      if (first_escape < 0) first_escape = static_cast<int>(i);
    }
    start = i + 1;
  }
  // Escaped bytes that join into a UTF-8 character would read back as that
  // character: a second spelling of another name, which no listing gives.
  if (first_escape >= 0 && FromNativePath(converted).View() != units) {
    if (bad_index) *bad_index = first_escape;
    return false;
  }
  if (out) *out = std::move(converted);
  return true;
}

// Matches '*' to any run of units and '?' to any one unit, comparing others after FoldCase. An
// empty pattern matches only an empty name.
bool WildcardMatch(std::u16string_view pattern, std::u16string_view name) {
  // "*.*" matches every name, including names without a dot.
  if (pattern == u"*.*") return true;
  // Iterative match with one back-tracking point: linear in practice and never
  // recursive, so a long pattern of stars cannot exhaust the stack.
  size_t p = 0, n = 0;
  size_t star = std::u16string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || (pattern[p] != u'*' && FoldCase(pattern[p]) == FoldCase(name[n])))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      resume = n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

}  // namespace ov
