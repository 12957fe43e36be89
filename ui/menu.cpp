/*
 * Holds a skin menu's elements in three owning lists (children, sub-menus and sequences) and walks
 * them for the toolkit's broadcast, enable, check, search and state-saving calls. Skin loading
 * fills the lists through CreateChild and AddChild, and each new element gets this menu as parent.
 * A file-clip sequence's control part is held in both children_ and sequences_, which the
 * destructor untangles. The Find methods look inside container children (drop-down menus, item
 * groups, popup boxes) before testing the container itself. SaveState writes length-prefixed
 * records keyed by type and title, and LoadState matches them back by title.
 */
#include "ui/menu.h"

#include "ui/drop_down_menu.h"
#include "ui/ui_host.h"

namespace ui {
namespace {

// True for "y" or "yes" in any case, or exactly "1"; any other text is false.
bool IsYesOne(const ov::String& v) { return v.EqualsNoCase(u"y") || v.EqualsNoCase(u"yes") || v == ov::String(u"1"); }

}  // namespace

Menu::Menu() { type_ = kTypeMenu; }
// A file-clip sequence's control part is also held in children_. That copy is released without
// being deleted, which leaves the part to its sequence when sequences_ is cleared.
Menu::~Menu() {
  for (auto& s : sequences_) {
    Element* part = s->ControlPart();
    if (!part) continue;
    for (auto& c : children_) {
      if (c.get() == part) (void)c.release();
    }
  }
  children_.clear();
  sub_menus_.clear();
  sequences_.clear();
}

// Elements of these types are searched into by the Find methods before the element itself is
// tested.
bool Menu::IsContainer(const Element* e) {
  const int32_t t = e->GetType();
  return t == kTypeDropDownMenu || t == kTypeItemGroup || t == kTypePopupMessageBox;
}

// The sub-menu is owned by sub_menus_, not children_, so the broadcast and search methods reach it
// in their second loop. The returned pointer lives as long as this menu.
Menu* Menu::CreateSubMenu() {
  auto menu = std::make_unique<Menu>();
  menu->set_parent(this);
  sub_menus_.push_back(std::move(menu));
  return sub_menus_.back().get();
}

Element* Menu::AddChild(std::unique_ptr<Element> child) {
  child->set_parent(this);
  children_.push_back(std::move(child));
  return children_.back().get();
}

// CreateElement's kinds go to children_. "MQ"/"MOVEMENTSEQUENCE" and "FS"/"FILECLIPSEQUENCE", in
// any case, make sequences, and any other keyword gives nullptr. Example: "fs" makes a
// FileClipSequence whose control part also joins children_, so the part is searched and sent
// actions like any other child.
SkinItem* Menu::CreateChild(const ov::String& keyword) {
  if (std::unique_ptr<Element> e = CreateElement(keyword)) return AddChild(std::move(e));
  if (keyword.EqualsNoCase(u"MQ") || keyword.EqualsNoCase(u"MOVEMENTSEQUENCE")) {
    sequences_.push_back(std::make_unique<MovementSequence>());
    sequences_.back()->set_parent(this);
    return sequences_.back().get();
  }
  if (keyword.EqualsNoCase(u"FS") || keyword.EqualsNoCase(u"FILECLIPSEQUENCE")) {
    auto sequence = std::make_unique<FileClipSequence>();
    sequence->set_parent(this);
    Element* part = sequence->ControlPart();
    part->set_parent(this);
    // children_ takes the part's raw pointer; the destructor releases it again before clearing
    // children_.
    children_.emplace_back(part);
    sequences_.push_back(std::move(sequence));
    return sequences_.back().get();
  }
  return nullptr;
}

// Names not handled here fall to Control::LoadAttribute. The two inhibit flags can only be turned
// on: a later "no" leaves them set, while showOk follows each value given.
void Menu::LoadAttribute(const ov::String& name, const ov::String& value) {
  if (NameIs(name, u"backgroundImage", u"bi")) {
    background_ = value;
  } else if (NameIs(name, u"inhibitBack", u"ib")) {
    if (IsYesOne(value)) inhibit_back_ = true;
  } else if (NameIs(name, u"showOk")) {
    show_ok_ = IsYesOne(value);
  } else if (NameIs(name, u"inhibitHome", u"ih")) {
    if (IsYesOne(value)) inhibit_home_ = true;
  } else if (NameIs(name, u"title", u"ti")) {
    title_ = value;
  } else if (NameIs(name, u"timeout")) {
    timeout_ = ParseDecimal(value);
  } else if (NameIs(name, u"manualNav", u"mv")) {
    // "h" gives 4, "v" gives 2, and "hv" or "vh" gives 6, the sum of the two. Any other value
    // keeps the previous setting.
    if (value.EqualsNoCase(u"h")) manual_nav_ = 4;
    else if (value.EqualsNoCase(u"v")) manual_nav_ = 2;
    else if (value.EqualsNoCase(u"hv") || value.EqualsNoCase(u"vh")) manual_nav_ = 6;
  } else if (NameIs(name, u"winTitle", u"wt")) {
    window_title_ = value;
  } else {
    Control::LoadAttribute(name, value);
  }
}

// Resets only the direct children in group to state 0; sub-menus and the contents of nested menus
// are untouched.
void Menu::ResetChildren(int32_t group) {
  for (auto& c : children_) {
    if (c->group() == group) c->SetState(0);
  }
}

// The position in children_ only; -1 when the element is not a direct child.
int Menu::IndexOf(const Element* child) const {
  for (size_t i = 0; i < children_.size(); ++i) {
    if (children_[i].get() == child) return static_cast<int>(i);
  }
  return -1;
}

// The menu itself is told first, with depth 0. Then, unless depth is already 0, each child and
// sub-menu is told with depth one less. Depth 1 therefore reaches direct children only, and a
// negative depth never reaches 0, so it runs through the whole tree.
int Menu::OnAction(int32_t code, const ov::String& argument, int32_t depth) {
  Control::OnAction(code, argument, 0);
  if (depth != 0) {
    // Index loops: a handler may append to nothing here, but may change the
    // current menu; the lists themselves only grow while the skin is read.
    for (size_t i = 0; i < children_.size(); ++i) children_[i]->OnAction(code, argument, depth - 1);
    for (size_t i = 0; i < sub_menus_.size(); ++i) sub_menus_[i]->OnAction(code, argument, depth - 1);
  }
  return 0;
}

// Plain children keep the depth, while nested menus and sub-menus use one up, so depth counts menu
// levels. Depth 1 reaches this menu's controls but not the controls of the menus inside it.
int Menu::EnableIfAttribute(bool on, const ov::String& name, int32_t depth) {
  if (depth == 0) return 0;
  for (auto& c : children_) c->EnableIfAttribute(on, name, c->GetType() == kTypeMenu ? depth - 1 : depth);
  for (auto& m : sub_menus_) m->EnableIfAttribute(on, name, depth - 1);
  return 0;
}

int Menu::EnableAction(bool on, int32_t code, int32_t depth) {
  if (depth == 0) return 0;
  for (auto& c : children_) c->EnableAction(on, code, c->GetType() == kTypeMenu ? depth - 1 : depth);
  for (auto& m : sub_menus_) m->EnableAction(on, code, depth - 1);
  return 0;
}

int Menu::CheckAction(bool on, int32_t code, int32_t depth) {
  if (depth == 0) return 0;
  for (auto& c : children_) c->CheckAction(on, code, c->GetType() == kTypeMenu ? depth - 1 : depth);
  for (auto& m : sub_menus_) m->CheckAction(on, code, depth - 1);
  return 0;
}

// Sums the values returned by every element reached, counting menu levels as EnableIfAttribute
// does.
int Menu::ShowIfTitle(bool on, const ov::String& name, int32_t depth) {
  if (depth == 0) return 0;
  int count = 0;
  for (auto& c : children_) count += c->ShowIfTitle(on, name, c->GetType() == kTypeMenu ? depth - 1 : depth);
  for (auto& m : sub_menus_) count += m->ShowIfTitle(on, name, depth - 1);
  return count;
}

// Within each child, a container's contents are searched before the container itself is tested,
// and children come before sub-menus; the first match in that order wins. recurse governs only
// nested menus and sub-menus, since containers are searched whatever its value.
Element* Menu::FindByType(int32_t type, bool recurse) {
  for (auto& c : children_) {
    if (IsContainer(c.get())) {
      if (Element* e = c->FindByType(type, recurse)) return e;
    }
    if (c->GetType() == type) return c.get();
    if (recurse && c->GetType() == kTypeMenu) {
      if (Element* e = c->FindByType(type, recurse)) return e;
    }
  }
  for (auto& m : sub_menus_) {
    if (m->GetType() == type) return m.get();
    if (recurse) {
      if (Element* e = m->FindByType(type, recurse)) return e;
    }
  }
  return nullptr;
}

// Only menu items and slider controls can match, through HasAction. Nested menus and sub-menus are
// not searched.
Element* Menu::FindByAction(int32_t code) {
  for (auto& c : children_) {
    if (IsContainer(c.get())) {
      if (Element* e = c->FindByAction(code)) return e;
    }
    const int32_t t = c->GetType();
    if ((t == kTypeMenuItem || t == kTypeSliderControl) && static_cast<Control*>(c.get())->HasAction(code)) {
      return c.get();
    }
  }
  return nullptr;
}

// Compares each direct child's attribute exactly, searching containers' contents first; nested
// menus are not searched.
Element* Menu::FindByAttribute(const ov::String& name) {
  for (auto& c : children_) {
    if (IsContainer(c.get())) {
      if (Element* e = c->FindByAttribute(name)) return e;
    }
    if (c->attribute() == name) return c.get();
  }
  return nullptr;
}

// Checks this menu's own title first, then each child (containers through FindByTitle, nested
// menus only when recurse is set), then the sub-menus. LoadState calls it with recurse false, so
// records are matched against direct children, containers' contents and direct sub-menus.
Element* Menu::FindDescendant(const ov::String& name, bool recurse) {
  if (title_ == name) return this;
  for (auto& c : children_) {
    if (IsContainer(c.get())) {
      if (Element* e = c->FindByTitle(name)) return e;
    }
    if (c->title() == name) return c.get();
    if (recurse && c->GetType() == kTypeMenu) {
      if (Element* e = static_cast<Menu*>(c.get())->FindDescendant(name, recurse)) return e;
    }
  }
  for (auto& m : sub_menus_) {
    if (m->title() == name) return m.get();
    if (recurse) {
      if (Element* e = m->FindDescendant(name, recurse)) return e;
    }
  }
  return nullptr;
}

// Follows nested menus in children_ and every sub-menu to any depth; there is no recurse switch
// here.
Menu* Menu::FindMenu(const ov::String& name) {
  if (title_ == name) return this;
  for (auto& c : children_) {
    if (c->GetType() == kTypeMenu) {
      if (Menu* m = static_cast<Menu*>(c.get())->FindMenu(name)) return m;
    }
  }
  for (auto& m : sub_menus_) {
    if (Menu* found = m->FindMenu(name)) return found;
  }
  return nullptr;
}

// Each record is prefixed with its byte length, so a record whose element
// has gone is skipped whole and the rest of the state still reads right.
void Menu::SaveState(ov::Archive* archive) {
  // The menu's own strings come first, because LoadState reads them before any record.
  SaveStrings(archive);
  // Writes each record as type, title, body length and body. The body goes into its own archive
  // first so that its length is known before it is copied in.
  auto record = [&](Element* e) {
    ov::Archive body;
    e->SaveState(&body);
    // An element that could not save its part fails the whole state.
    if (!body.ok()) archive->Refuse(body.error());
    archive->WriteI32(e->GetType());
    archive->WriteString(e->title().View());
    archive->WriteU32(static_cast<uint32_t>(body.Bytes().size()));
    archive->WriteBytes(body.Bytes().data(), body.Bytes().size());
  };
  for (auto& c : children_) {
    // Only titled children with backup() set, and only titled sub-menus, are saved. LoadState
    // finds elements by title, so an untitled element could not be matched.
    if (!c->title().IsEmpty() && c->backup()) record(c.get());
  }
  for (auto& m : sub_menus_) {
    if (!m->title().IsEmpty()) record(m.get());
  }
  // End marker: LoadState reads these bytes as the type -1 and stops.
  archive->WriteU32(0xFFFFFFFFu);
}

// Reads records until the -1 marker, a short read, or a length past what remains. Each body gets
// its own archive, so an unmatched title or an element that reads less than was written still
// leaves the next record where it belongs. Example: a record with length 12 and an unknown title
// consumes exactly its 12 body bytes.
void Menu::LoadState(ov::Archive* archive) {
  LoadStrings(archive);
  for (;;) {
    int32_t type = 0;
    if (!archive->ReadI32(&type) || type == -1) return;
    ov::String title;
    uint32_t length = 0;
    // The length is checked against what remains before the vector is sized, so a damaged length
    // cannot ask for more than the archive holds.
    if (!archive->ReadString(&title) || !archive->ReadU32(&length) || length > archive->Remaining()) return;
    std::vector<uint8_t> body(length);
    if (!archive->ReadBytes(body.data(), length)) return;
    if (Element* e = FindDescendant(title, false)) {
      ov::Archive reader(std::move(body));
      e->LoadState(&reader);
    }
  }
}

}  // namespace ui
