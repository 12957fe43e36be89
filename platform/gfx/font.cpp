/*
 * Resolves logical font requests to FreeType faces and sizes, and measures and draws UTF-16 text
 * onto 16-bit 565 surfaces. A process-wide registry lists the faces from the bundled folder,
 * loaded lazily on the first font creation, enumeration or added resource, plus faces added later
 * by path; each change empties the cached enumeration metrics. CreateFontIndirect maps a face name
 * through registered families, aliases and the bundled family, opens and sizes a face, and fills
 * its metrics. GlyphOf caches rendered coverage per code point. One recursive mutex serialises the
 * table and every FreeType call, so measuring and drawing take glyphs inside Font::WithGlyphs.
 */
#include "platform/gfx/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/gfx/measure_count.h"
#include "platform/os/file.h"
#include "platform/os/folders.h"
#include "platform/os/native_path.h"

namespace gfx {

namespace {

// The bundled family, its files by style, and the default names mapped to it.
constexpr char16_t kBundledFamily[] = u"DejaVu Sans";
// The first file is the one probed to decide whether the application's fonts folder is used.
constexpr const char* kBundledFiles[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                                         "DejaVuSans-BoldOblique.ttf", "DejaVuSansMono.ttf", "DejaVuSerif.ttf"};
constexpr const char* kSystemFontFolder = "/usr/share/fonts/truetype/dejavu/";
struct Alias {
  const char16_t* name;
  const char16_t* family;
};
// Aliases are consulted only after registered families, so a face added under one of these names
// takes precedence over its alias.
constexpr Alias kAliases[] = {
    {u"Tahoma", u"DejaVu Sans"},
    {u"System", u"DejaVu Sans"},
    {u"Arial", u"DejaVu Sans"},
    {u"MS Sans Serif", u"DejaVu Sans"},
    {u"Courier New", u"DejaVu Sans Mono"},
    {u"Times New Roman", u"DejaVu Serif"},
};
constexpr char16_t kSystemFace[] = u"Tahoma";
// Negative heights request a nominal character height (see CreateFontIndirect), so the stock font
// asks for 13 pixels.
constexpr int32_t kSystemFontHeight = -13;
constexpr int32_t kDefaultPixelHeight = 12;
// Largest accepted character size: larger requests are clamped (FreeType
// would render glyphs of any size).
constexpr int32_t kMaxPixelHeight = 1024;

// One face of a font file. index selects the face within a collection, and bundled entries are
// never removed by RemoveFontResource.
struct FaceEntry {
  ov::String family;
  std::string path;  // UTF-8
  long index = 0;
  bool bold = false;
  bool italic = false;
  bool raster = false;
  bool bundled = false;
};

struct Registry {
  std::recursive_mutex lock;  // guards the table and every FreeType call
  FT_Library library = nullptr;
  bool bundled_loaded = false;
  std::vector<FaceEntry> faces;
  // Metrics EnumFontFamilies reports per listed name: measuring a family
  // opens its file, and text elements enumerate on every font lookup.
  // Emptied whenever the faces change.
  std::vector<std::pair<ov::String, TextMetrics>> enum_metrics;
};

Registry& TheRegistry() {
  static Registry* r = new Registry;  // never destroyed: fonts may outlive static destruction
  return *r;
}

// On failure the library stays null, so the next call retries.
bool EnsureLibrary(Registry& r) {
  if (!r.library && FT_Init_FreeType(&r.library) != 0) r.library = nullptr;
  return r.library != nullptr;
}

// Adds the faces of one file; the count added. Registry lock held.
int AddFacesLocked(Registry& r, const std::string& path, bool bundled) {
  if (!EnsureLibrary(r)) return 0;
  FT_Face probe = nullptr;
  // Face index -1 only reports the file's face count; at most 64 faces are then opened one by one.
  if (FT_New_Face(r.library, path.c_str(), -1, &probe) != 0) return 0;
  const long count = std::min<long>(probe->num_faces, 64);
  FT_Done_Face(probe);
  int added = 0;
  for (long i = 0; i < count; ++i) {
    FT_Face face = nullptr;
    if (FT_New_Face(r.library, path.c_str(), i, &face) != 0) continue;
    FaceEntry e;
    e.family = ov::String::FromUtf8Lossy(face->family_name ? face->family_name : "");
    e.path = path;
    e.index = i;
    e.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    e.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    e.raster = !FT_IS_SCALABLE(face);
    e.bundled = bundled;
    FT_Done_Face(face);
    // Faces without a family name cannot be asked for by name, so they are not listed.
    if (e.family.IsEmpty()) continue;
    r.faces.push_back(std::move(e));
    r.enum_metrics.clear();
    ++added;
  }
  return added;
}

std::string BundledFolder() {
  // The environment variable overrides both other folders; a trailing slash is appended so file
  // names can be concatenated.
  if (const char* env = std::getenv("OVMIX_FONT_DIR"); env && *env) return std::string(env) + "/";
  std::string app;
  ov::NativePath(ov::ApplicationFolder() + u"fonts/", &app);
  if (ov::FileExists(ov::FromNativePath(app + kBundledFiles[0]))) return app;
  return kSystemFontFolder;
}

void EnsureBundled(Registry& r) {
  if (r.bundled_loaded) return;
  // The flag is set before loading, so a folder with missing files is not scanned again.
  r.bundled_loaded = true;
  const std::string folder = BundledFolder();
  for (const char* file : kBundledFiles) AddFacesLocked(r, folder + file, true);
}

// The family an asked name resolves to: a registered family of that name
// (the last one registered wins), else an alias, else the bundled family.
ov::String ResolveFamily(Registry& r, std::u16string_view name) {
  // Registered faces are searched newest first, so the most recently added family name wins.
  for (auto it = r.faces.rbegin(); it != r.faces.rend(); ++it) {
    if (it->family.EqualsNoCase(name)) return it->family;
  }
  for (const Alias& a : kAliases) {
    if (ov::String(a.name).EqualsNoCase(name)) return ov::String(a.family);
  }
  return ov::String(kBundledFamily);
}

// Scores a face 2 for matching boldness and 1 for matching italics. A bold upright request over
// the four bundled sans faces scores Bold 3, BoldOblique 2, regular 1 and Oblique 0. Ties keep the
// newer face. Returns null when the family has no face.
const FaceEntry* PickFace(Registry& r, const ov::String& family, bool bold, bool italic) {
  const FaceEntry* best = nullptr;
  int best_score = -1;
  for (auto it = r.faces.rbegin(); it != r.faces.rend(); ++it) {
    if (!it->family.EqualsNoCase(family.View())) continue;
    const int score = (it->bold == bold ? 2 : 0) + (it->italic == italic ? 1 : 0);
    if (score > best_score) {
      best = &*it;
      best_score = score;
    }
  }
  return best;
}

// 26.6 fixed point to whole pixels, rounding up: 640 gives 10, 641 gives 11.
int32_t Ceil26(FT_Pos v) { return static_cast<int32_t>((v + 63) >> 6); }

// Ascent falls back to the em size when the face reports none. Internal leading is cell height
// minus em size, never negative. ave_char_width comes from the rounded advance of 'x', plus one
// when emboldened, and is left as it was if 'x' fails to load.
void FillMetricsLocked(FT_Face face, bool embolden, const LogFont& lf, TextMetrics* tm, int32_t* ul_offset,
                       int32_t* ul_thickness) {
  const FT_Size_Metrics& m = face->size->metrics;
  tm->ascent = Ceil26(m.ascender);
  tm->descent = Ceil26(-m.descender);
  if (tm->ascent <= 0) tm->ascent = Ceil26(m.y_ppem << 6);
  if (tm->descent < 0) tm->descent = 0;
  tm->height = tm->ascent + tm->descent;
  tm->internal_leading = std::max(0, tm->height - static_cast<int32_t>(m.y_ppem));
  tm->external_leading = 0;
  tm->max_char_width = Ceil26(m.max_advance);
  tm->weight = lf.weight > 0 ? lf.weight : kFwNormal;
  tm->italic = lf.italic;
  tm->underlined = lf.underline;
  tm->struck_out = lf.strike_out;
  if (FT_Load_Char(face, 'x', FT_LOAD_DEFAULT) == 0) {
    tm->ave_char_width = static_cast<int32_t>((face->glyph->advance.x + 32) >> 6) + (embolden ? 1 : 0);
  }
  if (FT_IS_SCALABLE(face)) {
    *ul_offset = std::max<int32_t>(1, static_cast<int32_t>(
                                          -FT_MulFix(face->underline_position, m.y_scale) / 64));
    *ul_thickness = std::max<int32_t>(1, static_cast<int32_t>(FT_MulFix(face->underline_thickness, m.y_scale) / 64));
  } else {
    *ul_offset = 1;
    *ul_thickness = 1;
  }
}

}  // namespace

// Copies at most 31 units after clearing the array, so the name always ends in a NUL.
void LogFont::SetFaceName(std::u16string_view name) {
  std::fill(std::begin(face_name), std::end(face_name), u'\0');
  const size_t n = std::min<size_t>(name.size(), 31);
  std::copy_n(name.begin(), n, face_name);
}

// Weight 0 counts as not bold and is reported as kFwNormal in the metrics.
HFont CreateChromeFont(int32_t height, bool bold) {
  LogFont lf;
  lf.height = height;
  lf.weight = bold ? kFwBold : 0;
  lf.quality = kAntialiasedQuality;
  lf.SetFaceName(u"Tahoma");
  return CreateFontIndirect(lf);
}

// Stops at the first NUL or after 32 units.
std::u16string_view LogFont::FaceName() const {
  size_t n = 0;
  while (n < 32 && face_name[n]) ++n;
  return std::u16string_view(face_name, n);
}

// Freeing the face is a FreeType call, so it too takes the registry lock.
Font::~Font() {
  if (face_) {
    std::lock_guard<std::recursive_mutex> guard(TheRegistry().lock);
    FT_Done_Face(static_cast<FT_Face>(face_));
  }
}

// The mutex is recursive, so fn may call functions that lock it again.
void Font::WithGlyphs(const std::function<void()>& fn) {
  std::lock_guard<std::recursive_mutex> guard(TheRegistry().lock);
  fn();
}

// Every code point is cached, including failed loads, which keep a zero advance and no coverage,
// so a failure is not retried. The caller must hold the registry lock.
const Glyph& Font::GlyphOf(char32_t c) {
  auto found = glyphs_.find(c);
  if (found != glyphs_.end()) return found->second;
  Glyph& g = glyphs_[c];
  FT_Face face = static_cast<FT_Face>(face_);
  if (!face) return g;
  const FT_Int32 target = antialias_ ? FT_LOAD_TARGET_NORMAL : (FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME);
  if (FT_Load_Char(face, c, FT_LOAD_DEFAULT | target) != 0) return g;
  FT_GlyphSlot slot = face->glyph;
  // Outline glyphs are thickened in place. Bitmap glyphs instead get one extra pixel of advance
  // and doubled columns.
  if (embolden_ && slot->format == FT_GLYPH_FORMAT_OUTLINE) FT_GlyphSlot_Embolden(slot);
  g.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
  if (embolden_ && slot->format != FT_GLYPH_FORMAT_OUTLINE) g.advance += 1;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
      FT_Render_Glyph(slot, antialias_ ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) {
    return g;
  }
  const FT_Bitmap& b = slot->bitmap;
  // Empty bitmaps, such as a space's, and bitmaps over 4096 on a side keep their advance but get
  // no coverage.
  if (b.width == 0 || b.rows == 0 || b.width > 4096 || b.rows > 4096) return g;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.width = static_cast<int32_t>(b.width);
  g.rows = static_cast<int32_t>(b.rows);
  const bool bold_bitmap = embolden_ && slot->format == FT_GLYPH_FORMAT_BITMAP;
  if (bold_bitmap) g.width += 1;  // raster fonts are emboldened by doubling each column
  // The buffer is zeroed so the max below can merge the doubled columns of a bold bitmap.
  g.coverage.reset(new uint8_t[static_cast<size_t>(g.width) * g.rows]());
  for (int32_t y = 0; y < static_cast<int32_t>(b.rows); ++y) {
    const unsigned char* src = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
    uint8_t* dst = g.coverage.get() + static_cast<size_t>(y) * g.width;
    for (int32_t x = 0; x < static_cast<int32_t>(b.width); ++x) {
      uint8_t v = 0;
      if (b.pixel_mode == FT_PIXEL_MODE_MONO) {
        // Mono rows pack eight pixels a byte, most significant bit first.
        v = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      } else if (b.pixel_mode == FT_PIXEL_MODE_GRAY) {
        // Gray levels are stretched to 0..255: with 16 grays, level 15 gives 255. Without
        // antialiasing, the result is thresholded at 128.
        v = b.num_grays == 256 ? src[x] : static_cast<uint8_t>(src[x] * 255 / std::max<unsigned>(1, b.num_grays - 1));
        if (!antialias_) v = v >= 128 ? 255 : 0;
      }
      dst[x] = std::max(dst[x], v);
      // x + 1 stays inside the row because bold bitmaps were widened by one.
      if (bold_bitmap) dst[x + 1] = std::max(dst[x + 1], v);
    }
  }
  return g;
}

// Returns the number of faces added; 0 for an unconvertible path or unreadable file.
int AddFontResource(const ov::String& path) {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  EnsureBundled(r);
  std::string native;
  if (!ov::NativePath(path, &native)) return 0;
  return AddFacesLocked(r, native, false);
}

// Only non-bundled faces whose native path matches exactly are removed. Fonts already created keep
// their open faces.
bool RemoveFontResource(const ov::String& path) {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  std::string p;
  if (!ov::NativePath(path, &p)) return false;
  const auto before = r.faces.size();
  std::erase_if(r.faces, [&](const FaceEntry& e) { return !e.bundled && e.path == p; });
  if (r.faces.size() == before) return false;
  r.enum_metrics.clear();
  return true;
}

namespace {

// The metrics of a listed name at the enumeration's size, measured once.
TextMetrics EnumMetrics(const LogFont& lf) {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  const std::u16string_view name = lf.FaceName();
  for (const auto& [cached_name, metrics] : r.enum_metrics) {
    if (cached_name.View() == name) return metrics;
  }
  const TextMetrics metrics = CreateFontIndirect(lf)->metrics();
  r.enum_metrics.emplace_back(ov::String(name), metrics);
  return metrics;
}

}  // namespace

// Listing order is bundled families, then the alias names (only if a bundled face loaded), then
// added families, with duplicates dropped case-insensitively. fn runs outside the registry lock;
// returning 0 stops the listing. The type argument is 1 for raster faces and 4 otherwise.
void EnumFontFamilies(HDC, const std::function<int(const LogFont&, const TextMetrics&, uint32_t)>& fn) {
  struct Item {
    ov::String name;
    bool raster;
  };
  std::vector<Item> items;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    EnsureBundled(r);
    auto add = [&](const ov::String& name, bool raster) {
      for (const Item& it : items) {
        if (it.name.EqualsNoCase(name.View())) return;
      }
      items.push_back({name, raster});
    };
    for (const FaceEntry& e : r.faces) {
      if (e.bundled) add(e.family, e.raster);
    }
    bool have_bundled = !items.empty();
    for (const Alias& a : kAliases) {
      if (have_bundled) add(ov::String(a.name), false);
    }
    for (const FaceEntry& e : r.faces) {
      if (!e.bundled) add(e.family, e.raster);
    }
  }
  for (const Item& it : items) {
    LogFont lf;
    lf.height = kSystemFontHeight;
    lf.weight = kFwNormal;
    lf.SetFaceName(it.name.View());
    if (!fn(lf, EnumMetrics(lf), it.raster ? 1u : 4u)) return;
  }
}

// Always returns a font; it has no face when nothing is registered or FreeType fails. Weights of
// 550 and up count as bold. The face falls back from the resolved family to the bundled family,
// then to the first registered face.
HFont CreateFontIndirect(const LogFont& lf) {
  HFont font(new Font);
  font->logfont_ = lf;
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  EnsureBundled(r);
  const bool bold = lf.weight >= 550;
  const bool italic = lf.italic != 0;
  font->family_ = ResolveFamily(r, lf.FaceName());
  const FaceEntry* entry = PickFace(r, font->family_, bold, italic);
  if (!entry) entry = PickFace(r, ov::String(kBundledFamily), bold, italic);
  if (!entry && !r.faces.empty()) entry = &r.faces.front();
  if (!entry || !EnsureLibrary(r)) return font;
  FT_Face face = nullptr;
  if (FT_New_Face(r.library, entry->path.c_str(), entry->index, &face) != 0) return font;
  // The reported family becomes the face actually opened, not the alias or the name asked for.
  font->family_ = entry->family;
  font->antialias_ = lf.quality == kAntialiasedQuality || lf.quality == kClearTypeQuality;
  font->embolden_ = bold && !entry->bold;
  // Slant is synthesised only for scalable faces; raster faces without italics stay upright.
  if (italic && !entry->italic && FT_IS_SCALABLE(face)) {
    FT_Matrix shear{0x10000, 0x3800, 0, 0x10000};  // about 12 degrees of slant
    FT_Set_Transform(face, &shear, nullptr);
  }
  // Negative heights request the nominal character height, positive ones the cell height (ascent
  // plus descent), and 0 becomes -12.
  int32_t h = lf.height == 0 ? -kDefaultPixelHeight : lf.height;
  h = std::clamp(h, -kMaxPixelHeight, kMaxPixelHeight);
  if (FT_IS_SCALABLE(face)) {
    FT_Size_RequestRec req{};
    req.type = h < 0 ? FT_SIZE_REQUEST_TYPE_NOMINAL : FT_SIZE_REQUEST_TYPE_CELL;
    req.height = static_cast<FT_Long>(std::abs(h)) << 6;
    if (FT_Request_Size(face, &req) != 0) {
      FT_Done_Face(face);
      return font;
    }
  } else if (face->num_fixed_sizes > 0) {
    // Raster fonts: the strike nearest to the asked height.
    int best = 0;
    // Ties keep the lower strike index.
    for (int i = 1; i < face->num_fixed_sizes; ++i) {
      if (std::abs(face->available_sizes[i].height - std::abs(h)) <
          std::abs(face->available_sizes[best].height - std::abs(h))) {
        best = i;
      }
    }
    if (FT_Select_Size(face, best) != 0) {
      FT_Done_Face(face);
      return font;
    }
  }
  // The face is stored only after sizing succeeds, and metrics are filled only then.
  font->face_ = face;
  FillMetricsLocked(face, font->embolden_, lf, &font->metrics_, &font->underline_offset_,
                    &font->underline_thickness_);
  return font;
}

HFont GetStockFont() {
  static const HFont stock = [] {
    LogFont lf;
    lf.height = kSystemFontHeight;
    lf.weight = kFwNormal;
    lf.SetFaceName(kSystemFace);
    return CreateFontIndirect(lf);
  }();
  return stock;
}

ov::String GetTextFace(HDC dc) {
  if (!dc || !dc->font()) return ov::String();
  return ov::String(dc->font()->logfont().FaceName());
}

bool GetTextMetrics(HDC dc, TextMetrics* tm) {
  if (!dc || !dc->font() || !dc->font()->usable() || !tm) return false;
  *tm = dc->font()->metrics();
  return true;
}

namespace {

// Code point starting at text[i] and the units it takes.
char32_t DecodeAt(std::u16string_view text, size_t i, size_t* units) {
  const char16_t c = text[i];
  // A valid pair combines into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600. An unpaired surrogate is measured as its own value.
  if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
    *units = 2;
    return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
  }
  *units = 1;
  return c;
}

// Advance of each unit (the second unit of a pair carries the width). Font lock held.
void Advances(Font& font, std::u16string_view text, std::vector<int32_t>* adv) {
  // The first unit of a pair gets 0, so per-unit sums and dx arrays line up with UTF-16 indexes.
  adv->assign(text.size(), 0);
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    const char32_t c = DecodeAt(text, i, &n);
    (*adv)[i + n - 1] = font.GlyphOf(c).advance;
    i += n;
  }
}

}  // namespace

namespace {
// Counts the units passed to measuring on this thread, including calls that then fail.
thread_local uint64_t g_measured_characters = 0;
}  // namespace

uint64_t MeasuredCharacters() { return g_measured_characters; }

// With advances 5, 7, 6 and max_extent 12, dx becomes 5, 12, 18 and fit becomes 2. Once a unit
// overflows, no later unit counts. A negative max_extent means no limit. The size's height is the
// font's cell height.
bool GetTextExtentExPoint(HDC dc, std::u16string_view text, int32_t max_extent, int32_t* fit, int32_t* dx,
                          Size* size) {
  g_measured_characters += text.size();
  if (!dc || !dc->font() || !dc->font()->usable()) return false;
  Font& font = *dc->font();
  std::vector<int32_t> adv;
  font.WithGlyphs([&] { Advances(font, text, &adv); });
  int64_t total = 0;
  int32_t fitted = 0;
  bool still_fits = true;
  for (size_t i = 0; i < adv.size(); ++i) {
    total += adv[i];
    const int32_t clamped = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
    if (dx) dx[i] = clamped;
    if (still_fits && (max_extent < 0 || total <= max_extent)) {
      fitted = static_cast<int32_t>(i + 1);
    } else {
      still_fits = false;
    }
  }
  if (fit) *fit = fitted;
  if (size) *size = {static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)), font.metrics().height};
  return true;
}

bool GetTextExtentPoint(HDC dc, std::u16string_view text, Size* size) {
  return GetTextExtentExPoint(dc, text, -1, nullptr, nullptr, size);
}

// Binary search finds the largest number of units kept around "..." that still fits. The head
// takes the smaller half, and surrogate halves at either cut are dropped: keeping 5 of 10 units
// gives head 2 and tail 3. If even "..." is too wide, "..." alone is returned.
std::u16string CutMiddle(HDC dc, const std::u16string& text, int32_t width) {
  static constexpr char16_t kEllipsis[] = u"...";
  auto width_of = [dc](std::u16string_view s) {
    Size size{};
    GetTextExtentPoint(dc, s, &size);
    return size.cx;
  };
  if (width_of(text) <= width) return text;
  auto cut = [&](size_t keep) {
    size_t head = keep / 2, tail = keep - head;
    if (head > 0 && text[head - 1] >= 0xD800 && text[head - 1] < 0xDC00) --head;
    if (tail > 0 && text[text.size() - tail] >= 0xDC00 && text[text.size() - tail] < 0xE000) --tail;
    return text.substr(0, head) + kEllipsis + text.substr(text.size() - tail);
  };
  // The longest cut that fits: widths grow with the units kept.
  size_t lo = 0, hi = text.size() - 1;
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (width_of(cut(mid)) <= width) lo = mid;
    else hi = mid - 1;
  }
  return cut(lo);
}

// Order of drawing: the opaque rectangle fill, then, if there is text, the opaque text background,
// glyphs, underline and strike-out. Returns false for an unusable font or a line wider than 2^24
// pixels.
bool ExtTextOut(HDC dc, int32_t x, int32_t y, uint32_t options, const Rect* rect, std::u16string_view text,
                const int32_t* dx) {
  if (!dc || !dc->surface() || !dc->font() || !dc->font()->usable()) return false;
  Font& font = *dc->font();
  Bitmap* out = dc->surface();
  const TextMetrics& tm = font.metrics();
  const uint16_t bk = ColorRefTo565(dc->bk_color());
  const COLORREF fg = dc->text_color();

  // The visible rectangles: surface, DC clip and (with kEtoClipped) the rectangle.
  const Rect limit = (options & kEtoClipped) && rect ? *rect : Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  std::vector<Rect> visible;
  dc->ForEachVisible(limit, [&](const Rect& part) { visible.push_back(part); });
  if ((options & kEtoOpaque) && rect) {
    for (const Rect& v : visible) {
      const Rect f = IntersectRects(v, *rect);
      for (int32_t py = f.top; py < f.bottom; ++py) std::fill(out->row(py) + f.left, out->row(py) + f.right, bk);
    }
  }
  if (text.empty()) return true;

  // Layout in text space (u along the line, v down from the cell's top),
  // mapped to the surface by the escapement.
  const int32_t turn = ((font.logfont().escapement % 3600) + 3600) % 3600 / 900 *
                       ((font.logfont().escapement % 900) == 0 ? 1 : 0);
  auto map = [&](int64_t u, int64_t v, int64_t* px, int64_t* py) {
    switch (turn) {
      case 1: *px = x + v; *py = y - u; break;   // 90 degrees: upwards
      case 2: *px = x - u; *py = y - v; break;
      case 3: *px = x - v; *py = y + u; break;   // 270 degrees: downwards
      default: *px = x + u; *py = y + v; break;
    }
  };
  // The visible pixels' bounding box in text space, [u0, u1) x [v0, v1): the
  // loops below walk only that, so the part of a large font's line that
  // lies outside the clip costs nothing.
  int64_t u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  // With no visible rectangle, the box stays empty and every loop below draws nothing.
  if (!visible.empty()) {
    Rect box = visible.front();
    for (const Rect& v : visible) {
      box = {std::min(box.left, v.left), std::min(box.top, v.top), std::max(box.right, v.right),
             std::max(box.bottom, v.bottom)};
    }
    auto unmap = [&](int64_t px, int64_t py, int64_t* u, int64_t* v) {
      switch (turn) {
        case 1: *u = y - py; *v = px - x; break;
        case 2: *u = x - px; *v = y - py; break;
        case 3: *u = py - y; *v = x - px; break;
        default: *u = px - x; *v = py - y; break;
      }
    };
    int64_t ua, va, ub, vb;
    unmap(box.left, box.top, &ua, &va);
    // Right and bottom are exclusive, so the last pixel is unmapped and the +1 below restores
    // exclusivity.
    unmap(int64_t{box.right} - 1, int64_t{box.bottom} - 1, &ub, &vb);
    u0 = std::min(ua, ub);
    u1 = std::max(ua, ub) + 1;
    v0 = std::min(va, vb);
    v1 = std::max(va, vb) + 1;
  }
  // Pixel writer: coverage 255 sets, less blends toward the text colour.
  auto put = [&](int64_t px, int64_t py, uint32_t cov, bool solid_bk) {
    if (px < INT32_MIN || px > INT32_MAX || py < INT32_MIN || py > INT32_MAX) return;
    for (const Rect& v : visible) {
      if (!PointInRect(v, int32_t(px), int32_t(py))) continue;
      uint16_t& d = out->row(int32_t(py))[px];
      if (solid_bk) {
        d = bk;
      } else if (cov >= 255) {
        d = ColorRefTo565(fg);
      } else if (cov) {
        const uint32_t na = 255 - cov;
        d = Rgb888To565(uint8_t((RedOf(fg) * cov + Red565(d) * na + 127) / 255),
                        uint8_t((GreenOf(fg) * cov + Green565(d) * na + 127) / 255),
                        uint8_t((BlueOf(fg) * cov + Blue565(d) * na + 127) / 255));
      }
      return;
    }
  };

  bool drawn = true;
  font.WithGlyphs([&] {
    std::vector<int32_t> adv;
    Advances(font, text, &adv);
    // dx replaces the font's advances and must hold one entry per UTF-16 unit.
    if (dx) {
      for (size_t i = 0; i < adv.size(); ++i) adv[i] = dx[i];
    }
    int64_t width = 0;
    for (int32_t a : adv) width += a;
    if (width > (int64_t(1) << 24)) {
      drawn = false;
      return;
    }
    if (dc->bk_mode() == kOpaque) {
      for (int64_t v = std::max<int64_t>(0, v0); v < std::min<int64_t>(tm.height, v1); ++v) {
        for (int64_t u = std::max<int64_t>(0, u0); u < std::min(width, u1); ++u) {
          int64_t px, py;
          map(u, v, &px, &py);
          put(px, py, 0, true);
        }
      }
    }
    int64_t pen = 0;
    for (size_t i = 0; i < text.size();) {
      size_t n = 1;
      const char32_t c = DecodeAt(text, i, &n);
      const Glyph& g = font.GlyphOf(c);
      // The v axis puts the baseline at ascent, so a glyph's top row sits at ascent minus its
      // bitmap_top.
      const int64_t left = pen + g.left, top = int64_t(tm.ascent) - g.top;
      const int64_t gy1 = std::min<int64_t>(g.rows, v1 - top), gx1 = std::min<int64_t>(g.width, u1 - left);
      for (int64_t gy = std::max<int64_t>(0, v0 - top); gy < gy1; ++gy) {
        const uint8_t* cov = g.coverage.get() + static_cast<size_t>(gy) * g.width;
        for (int64_t gx = std::max<int64_t>(0, u0 - left); gx < gx1; ++gx) {
          if (!cov[gx]) continue;
          int64_t px, py;
          map(left + gx, top + gy, &px, &py);
          put(px, py, cov[gx], false);
        }
      }
      // The pen moves by both units of a surrogate pair, so dx entries for either unit count.
      for (size_t k = 0; k < n; ++k) pen += adv[i + k];
      i += n;
    }
    auto rule = [&](int64_t from, int32_t thickness) {
      for (int64_t v = std::max(from, v0); v < std::min(from + thickness, v1); ++v) {
        for (int64_t u = std::max<int64_t>(0, u0); u < std::min(width, u1); ++u) {
          int64_t px, py;
          map(u, v, &px, &py);
          put(px, py, 255, false);
        }
      }
    };
    if (font.logfont().underline) {
      // The underline is held inside the cell: with height 15, thickness 1 and ascent plus offset
      // 16, it is drawn at row 14.
      rule(std::min<int64_t>(tm.ascent + font.underline_offset(), tm.height - font.underline_thickness()),
           font.underline_thickness());
    }
    // Strike-out sits a third of the ascent above the baseline: ascent 12 gives row 8.
    if (font.logfont().strike_out) rule(tm.ascent - tm.ascent / 3, font.underline_thickness());
  });
  return drawn;
}

}  // namespace gfx
