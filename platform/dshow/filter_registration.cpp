/*
 * Registers and unregisters the in-process servers of a span of factory templates. For a template
 * with a filter record, it also writes the filter's key under the classes root with its merit,
 * pins and their media types. AMovieDllGetClassObject hands out a TemplateFactory for a template's
 * class id, which makes objects through that template's creation function. Each factory holds a
 * module reference from its creation to its deletion, and AMovieDllCanUnloadNow reports unload
 * only when no such reference or server lock is left.
 */
#include "platform/dshow/filter_registration.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/com/class_table.h"
#include "platform/os/library.h"
#include "platform/os/registry.h"

namespace dshow {
namespace {

constexpr auto kRoot = ov::RegistryRoot::kClassesRoot;

ov::String FilterKey(const GUID& clsid) { return u"Filter\\" + com::GuidToString(clsid); }

// The number n of a value named "Type<n>", or -1.
int TypeNumber(const ov::String& name) {
  // Example: "Type12" gives 12 and "type3" gives 3, since the prefix check ignores case; "Type",
  // "TypeA" and "Type1x" give -1.
  if (name.Length() <= 4 || name.Left(4).CompareNoCase(u"Type") != 0) return -1;
  int n = 0;
  for (int i = 4; i < name.Length(); ++i) {
    // Reading stops once n passes 100000, before another digit could overflow an int.
    if (name[i] < u'0' || name[i] > u'9' || n > 100000) return -1;
    n = n * 10 + (name[i] - u'0');
  }
  return n;
}

// Writes the filter's record over what is registered, then removes the
// pins and types the record no longer has. The key never goes away in
// between: a render beside this one that registers or reads the same
// filter at the same time always finds it whole.
HRESULT RegisterFilter(const AMOVIESETUP_FILTER& f) {
  const ov::String key = FilterKey(*f.clsID);
  const ov::String pins_key = key + u"\\Pins";
  bool ok = ov::RegistrySetString(kRoot, key, u"", f.strName ? f.strName : u"") &&
            ov::RegistrySetDword(kRoot, key, u"Merit", f.dwMerit);
  // The names written are kept so that the registered pin keys to remove can be found below.
  std::vector<ov::String> pin_names;
  for (uint32_t p = 0; ok && p < f.nPins; ++p) {
    const AMOVIESETUP_PIN& pin = f.lpPin[p];
    pin_names.emplace_back(pin.strName ? pin.strName : u"");
    const ov::String pin_key = pins_key + u"\\" + pin_names.back();
    ok = ov::RegistrySetDword(kRoot, pin_key, u"Output", pin.bOutput) &&
         ov::RegistrySetDword(kRoot, pin_key, u"Rendered", pin.bRendered) &&
         ov::RegistrySetDword(kRoot, pin_key, u"ZeroAllowed", pin.bZero) &&
         ov::RegistrySetDword(kRoot, pin_key, u"Many", pin.bMany);
    for (uint32_t t = 0; ok && t < pin.nMediaTypes; ++t) {
      const AMOVIESETUP_MEDIATYPE& mt = pin.lpMediaType[t];
      const ov::String value = com::GuidToString(mt.clsMajorType ? *mt.clsMajorType : com::GUID_NULL) + u" " +
                               com::GuidToString(mt.clsMinorType ? *mt.clsMinorType : com::GUID_NULL);
      // Types are written as Type0 up to Type<n-1>, each holding the major and minor type ids
      // separated by a space; a null id is written as GUID_NULL.
      ok = ov::RegistrySetString(kRoot, pin_key, ov::String::Format(u"Type%d", static_cast<int>(t)), value);
    }
    std::vector<ov::String> values;
    if (ok && ov::RegistryListValues(kRoot, pin_key, &values)) {
      for (const ov::String& name : values) {
        // Values numbered at or past the new count are removed: a pin that had three types and now
        // has two loses Type2. Names that are not Type<n> give -1 and stay.
        if (TypeNumber(name) >= static_cast<int>(pin.nMediaTypes)) ov::RegistryDeleteValue(kRoot, pin_key, name);
      }
    }
  }
  std::vector<ov::String> registered;
  // Removal runs only when every write succeeded; a pin key whose name matches no pin of the
  // record, ignoring case, is removed.
  if (ok && ov::RegistryListSubKeys(kRoot, pins_key, &registered)) {
    for (const ov::String& name : registered) {
      const bool kept = std::any_of(pin_names.begin(), pin_names.end(),
                                    [&](const ov::String& p) { return p.CompareNoCase(name) == 0; });
      if (!kept) ov::RegistryDeleteKey(kRoot, pins_key + u"\\" + name);
    }
  }
  return ok ? com::S_OK : com::E_FAIL;
}

struct TemplateFactory final : public com::IClassFactory {
  // The module reference taken here is dropped in the destructor, so a live factory keeps the
  // module from unloading.
  explicit TemplateFactory(const CFactoryTemplate& t) : templ(t) { com::ModuleAddRef(); }
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    return com::QuerySingleInterface<com::IClassFactory>(this, com::IID_IClassFactory, iid, object);
  }
  uint32_t AddRef() override { return refs.Increment(); }
  uint32_t Release() override {
    const uint32_t left = refs.Decrement();
    if (left == 0) delete this;
    return left;
  }
  HRESULT CreateInstance(com::IUnknown* outer, const GUID& iid, void** object) override {
    if (!object) return com::E_POINTER;
    *object = nullptr;
    if (outer) return com::CLASS_E_NOAGGREGATION;
    HRESULT hr = com::S_OK;
    // No outer object is passed, since an aggregating caller was refused above; a null result with
    // a success code is reported as out of memory.
    com::IUnknown* made = templ.m_lpfnNew(nullptr, &hr);
    if (!made) return com::Failed(hr) ? hr : com::E_OUTOFMEMORY;
    if (com::Failed(hr)) {
      made->Release();
      return hr;
    }
    hr = made->QueryInterface(iid, object);
    // The reference the creation function handed back is released after QueryInterface, so what
    // remains is the caller's reference from QueryInterface.
    made->Release();
    return hr;
  }
  HRESULT LockServer(bool lock) override {
    if (lock) {
      com::ModuleAddRef();
    } else {
      com::ModuleRelease();
    }
    return com::S_OK;
  }
  ~TemplateFactory() { com::ModuleRelease(); }

  com::RefCount refs;
  // This refers into the caller's template span, which must outlive the factory.
  const CFactoryTemplate& templ;
};

}  // namespace

HRESULT AMovieDllRegisterServer2(bool do_register, std::span<const CFactoryTemplate> templates,
                                 const void* module_address) {
  const ov::String path = ov::ModulePathOf(module_address);
  // The module path is needed only to register; unregistering works without it.
  if (do_register && path.IsEmpty()) return com::E_FAIL;
  for (const CFactoryTemplate& t : templates) {
    // Templates without a class id are skipped; the first failure stops the loop and leaves
    // earlier templates as already done.
    if (!t.m_ClsID) continue;
    HRESULT hr = do_register ? com::RegisterInprocServer(*t.m_ClsID, t.m_Name ? t.m_Name : u"", path, u"Both")
                             : com::UnregisterInprocServer(*t.m_ClsID);
    if (com::Failed(hr)) return hr;
    if (t.m_pAMovieSetup_Filter) {
      const ov::String key = FilterKey(*t.m_pAMovieSetup_Filter->clsID);
      if (do_register) {
        hr = RegisterFilter(*t.m_pAMovieSetup_Filter);
      } else if (ov::RegistryKeyExists(kRoot, key) && !ov::RegistryDeleteKey(kRoot, key)) {
        hr = com::E_FAIL;
      }
      if (com::Failed(hr)) return hr;
    }
  }
  return com::S_OK;
}

HRESULT AMovieDllGetClassObject(std::span<const CFactoryTemplate> templates, const GUID& clsid, const GUID& iid,
                                void** object) {
  if (!object) return com::E_POINTER;
  *object = nullptr;
  if (!(iid == com::IID_IUnknown || iid == com::IID_IClassFactory)) return com::E_NOINTERFACE;
  for (const CFactoryTemplate& t : templates) {
    // The first template with this class id and a creation function wins; one without a creation
    // function is passed over.
    if (t.m_ClsID && *t.m_ClsID == clsid && t.m_lpfnNew) {
      auto* factory = new (std::nothrow) TemplateFactory(t);
      if (!factory) return com::E_OUTOFMEMORY;
      *object = static_cast<com::IClassFactory*>(factory);
      return com::S_OK;
    }
  }
  return com::CLASS_E_CLASSNOTAVAILABLE;
}

// The count holds each live factory and each LockServer(true) not yet undone.
HRESULT AMovieDllCanUnloadNow() { return com::ModuleLockCount() == 0 ? com::S_OK : com::S_FALSE; }

}  // namespace dshow
