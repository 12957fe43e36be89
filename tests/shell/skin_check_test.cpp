// Checks every shipped skin package: the XML parses, every element and
// action keyword is known, every JUMP_TO and SHOW_POPUP target exists where
// the shell looks for it, every menu an element names for its editors and
// sub-menus exists, every picture is in a package, and every font face is
// the bundled font or a font file beside the skin. On each screen, the
// faces of its buttons keep apart, lie above the soft-key bar, and have a
// disabled face where they carry an action.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/file.h"
#include "platform/xml/xml_document.h"
#include "shell/pak_archive.h"
#include "ui/action_keywords.h"
#include "ui/menu.h"

namespace {

const std::string kBin = OVMIX_BIN_DIR;

struct Checker {
  shell::PakArchive skin;
  shell::PakArchive common;
  std::set<std::u16string> menus;
  std::vector<std::string> problems;

  void Problem(const std::string& what) { problems.push_back(what); }
  static std::string U8(const ov::String& s) { return s.ToUtf8Lossy(); }

  bool HasPicture(const ov::String& name) {
    uint32_t size = 0;
    return skin.ReadEntryByName(name, &size) || common.ReadEntryByName(name, &size);
  }

  static bool IsActionAttribute(const ov::String& name) {
    return name.Left(2).EqualsNoCase(u"ac") || name.EqualsNoCase(u"menuAction") ||
           name.Left(14).EqualsNoCase(u"menuItemAction");
  }

  static bool IsPictureAttribute(const ov::String& name) {
    static const char16_t* const kNames[] = {u"il", u"idleImage", u"fi", u"focusImage", u"di", u"disabledImage",
                                             u"il2", u"idleImage2", u"fi2", u"focusImage2", u"di2",
                                             u"disabledImage2", u"bi", u"backgroundImage", u"startSplash",
                                             u"shutdownSplash", u"al", u"ar", u"al2", u"ar2", u"bitmap",
                                             u"image", u"folderIcon", u"idleSelectedIcon", u"focusSelectedIcon",
                                             u"unselectedIcon"};
    for (const char16_t* n : kNames) {
      if (name.EqualsNoCase(n)) return true;
    }
    return false;
  }

  // Attributes whose value names a menu that an element jumps to.
  static bool IsMenuNameAttribute(const ov::String& name) {
    static const char16_t* const kNames[] = {u"audioEditMenu",    u"imageEditMenu",    u"videoEditMenu",
                                             u"imageEffectMenu",  u"imageOverlayMenu", u"panzoomMenu",
                                             u"imageTextMenu",    u"credits_overlay_menu"};
    for (const char16_t* n : kNames) {
      if (name.EqualsNoCase(n)) return true;
    }
    return false;
  }

  void CollectMenus(const xml::Node& node) {
    for (const auto& c : node.children()) {
      if (c->name().EqualsNoCase(u"MENU") || c->name().EqualsNoCase(u"MN")) {
        for (const auto& a : c->attributes()) {
          if (a.name.EqualsNoCase(u"ti") || a.name.EqualsNoCase(u"title")) menus.insert(std::u16string(a.value.View()));
        }
      }
      CollectMenus(*c);
    }
  }

  // Popup names directly in this menu (and inside its containers).
  static void CollectPopups(const xml::Node& menu, std::set<std::u16string>* popups) {
    for (const auto& c : menu.children()) {
      if (c->name().EqualsNoCase(u"PM") || c->name().EqualsNoCase(u"POPUPMESSAGEBOX")) {
        for (const auto& a : c->attributes()) {
          if (a.name.EqualsNoCase(u"ti") || a.name.EqualsNoCase(u"title")) popups->insert(std::u16string(a.value.View()));
        }
      }
    }
  }

  // The media browser's own pictures; a channel cell's audioIcon names an
  // element, so these count on the browser alone.
  static bool IsBrowserPictureAttribute(const xml::Node& node, const ov::String& name) {
    const bool browser = node.name().EqualsNoCase(u"MEDIABROWSER") || node.name().EqualsNoCase(u"PB");
    return browser && (name.EqualsNoCase(u"audioIcon") || name.EqualsNoCase(u"projectIcon") ||
                       name.EqualsNoCase(u"tempoImage"));
  }

  void CheckAction(std::u16string_view action, const std::set<std::u16string>& popups) {
    ov::String arg;
    const int32_t code = ui::ParseAction(action, &arg);
    if (code == ui::kActionUnknown) Problem("unknown action " + U8(ov::String(action)));
    if (code == ui::kActionJumpTo && !menus.count(std::u16string(arg.View()))) {
      Problem("JUMP_TO to a missing menu " + U8(arg));
    }
    if (code == ui::kActionShowPopup && !popups.count(std::u16string(arg.View()))) {
      Problem("SHOW_POPUP of a popup not in its menu " + U8(arg));
    }
  }

  void CheckNode(const xml::Node& node, const std::set<std::u16string>& popups, bool root) {
    const std::string where = U8(node.name());
    if (!root && !node.name().StartsWith(u"#") && !node.name().EqualsNoCase(u"MENU") &&
        !node.name().EqualsNoCase(u"MN") && !ui::IsElementKeyword(node.name())) {
      Problem("unknown element keyword " + where);
    }
    for (const auto& a : node.attributes()) {
      if (IsActionAttribute(a.name)) {
        // A soft-key menu's item runs its actions one after another, split
        // at ";"; other elements take one.
        const std::u16string_view all = a.value.View();
        const bool list = a.name.StartsWith(u"menuItemAction");
        for (size_t start = 0; start <= all.size();) {
          size_t end = list ? all.find(u';', start) : std::u16string_view::npos;
          if (end == std::u16string_view::npos) end = all.size();
          CheckAction(all.substr(start, end - start), popups);
          start = end + 1;
        }
      } else if (IsMenuNameAttribute(a.name)) {
        if (!menus.count(std::u16string(a.value.View()))) {
          Problem(U8(a.name) + " names a missing menu " + U8(a.value));
        }
      } else if ((IsPictureAttribute(a.name) || IsBrowserPictureAttribute(node, a.name)) && !HasPicture(a.value)) {
        Problem("picture not in a package: " + U8(a.value));
      } else if (a.name.EqualsNoCase(u"font") || a.name.EqualsNoCase(u"ft")) {
        // The bundled font answers the platform's default face names.
        if (!a.value.EqualsNoCase(u"Tahoma") && !HasPicture(a.value + u".ttf")) {
          Problem("font face without a font file: " + U8(a.value));
        }
      }
    }
  }

  // The size of a PNG picture in a package, from its header; 0 x 0 when
  // missing or not a PNG.
  std::pair<int, int> PictureSize(const ov::String& name) {
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> data = skin.ReadEntryByName(name, &size);
    if (!data) data = common.ReadEntryByName(name, &size);
    if (!data || size < 24) return {0, 0};
    auto be32 = [&](int at) {
      return int(uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3]);
    };
    return {be32(16), be32(20)};
  }

  static const xml::Attribute* Find(const xml::Node& node, const char16_t* name) {
    for (const auto& a : node.attributes()) {
      if (a.name.EqualsNoCase(name)) return &a;
    }
    return nullptr;
  }
  static int Number(const xml::Node& node, const char16_t* name) {
    const xml::Attribute* a = Find(node, name);
    return a ? std::atoi(U8(a->value).c_str()) : 0;
  }

  // The buttons of one screen (its own, not those of its popups, which lie
  // over it): each face is drawn at its picture's size where the element
  // puts its second image, so no two may overlap, each must end above the
  // soft-key bar (the screen's height), and one that acts needs a disabled
  // face, or a disabled button draws nothing but its text.
  void CheckFaces(const xml::Node& menu, int width, int height) {
    struct Face {
      std::string name;
      int x, y, w, h;
    };
    std::vector<Face> faces;
    for (const auto& c : menu.children()) {
      const xml::Attribute* idle = Find(*c, u"il2");
      if (!idle || c->name().EqualsNoCase(u"PM") || c->name().EqualsNoCase(u"POPUPMESSAGEBOX")) continue;
      const xml::Attribute* title = Find(*c, u"ti");
      const xml::Attribute* text = Find(*c, u"tx");
      const std::string name = U8(menu_name_) + "/" + (title ? U8(title->value) : text ? U8(text->value) : "?");
      const auto [w, h] = PictureSize(idle->value);
      Face f{name, Number(*c, u"xP2"), Number(*c, u"yP2"), w, h};
      if (f.x < 0 || f.y < 0 || f.x + f.w > width || f.y + f.h > height) {
        Problem(name + " reaches out of the screen or under the soft-key bar");
      }
      if (Find(*c, u"action") && !Find(*c, u"di2")) Problem(name + " acts but has no disabled face");
      for (const Face& o : faces) {
        if (f.x < o.x + o.w && o.x < f.x + f.w && f.y < o.y + o.h && o.y < f.y + f.h) {
          Problem(name + " overlaps " + o.name);
        }
      }
      faces.push_back(f);
    }
  }

  void CheckScreens(const xml::Node& root, int width, int height) {
    for (const auto& c : root.children()) {
      if (!c->name().EqualsNoCase(u"MENU") && !c->name().EqualsNoCase(u"MN")) continue;
      const xml::Attribute* title = Find(*c, u"ti");
      menu_name_ = title ? title->value : ov::String();
      CheckFaces(*c, width, height);
    }
  }
  ov::String menu_name_;

  void Walk(const xml::Node& node, const std::set<std::u16string>& popups, bool root) {
    CheckNode(node, popups, root);
    for (const auto& c : node.children()) {
      if (c->name().StartsWith(u"#")) continue;
      if (c->name().EqualsNoCase(u"MENU") || c->name().EqualsNoCase(u"MN")) {
        std::set<std::u16string> inner;
        CollectPopups(*c, &inner);
        Walk(*c, inner, false);
      } else {
        Walk(*c, popups, false);
      }
    }
  }
};

class SkinCheck : public ::testing::TestWithParam<const char*> {};

TEST_P(SkinCheck, PackageIsConsistent) {
  Checker check;
  ASSERT_TRUE(check.skin.Open(ov::String::FromUtf8Lossy(kBin + GetParam())));
  ASSERT_TRUE(check.common.Open(ov::String::FromUtf8Lossy(kBin + "vex_common.pak")));
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> text = check.skin.ReadEntryByName(u"#default.xml", &size);
  ASSERT_TRUE(text) << "no #default.xml";
  xml::Document doc;
  ASSERT_TRUE(doc.Parse(text.get(), size)) << doc.error().reason.ToUtf8Lossy() << " at line " << doc.error().line;
  check.CollectMenus(*doc.root());
  EXPECT_TRUE(check.menus.count(u"main_menu"));
  EXPECT_TRUE(check.menus.count(u"splash_screen"));
  check.Walk(*doc.root(), {}, true);
  const bool portrait = std::strstr(GetParam(), "240_320") != nullptr;
  check.CheckScreens(*doc.root(), portrait ? 240 : 320, portrait ? 320 : 240);
  for (const std::string& p : check.problems) ADD_FAILURE() << GetParam() << ": " << p;
}

INSTANTIATE_TEST_SUITE_P(Shipped, SkinCheck, ::testing::Values("Vex_240_320.pak", "Vex_320_240.pak"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           std::string n = p.param;
                           for (char& c : n) {
                             if (c == '.') c = '_';
                           }
                           return n;
                         });

}  // namespace
