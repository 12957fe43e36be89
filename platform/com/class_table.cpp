/*
 * Finds a class object by class id for CoGetClassObject and CoCreateInstance, and reads and writes
 * the registry entries of in-process servers. Classes registered in the process come first, then
 * libraries named with UseInprocServer, then the InprocServer32 entry of the registry. All
 * process-wide state lives in one ProcessClasses behind one mutex; libraries it loads are kept by
 * path and never freed. CoInitializeEx and CoUninitialize only keep a per-thread count.
 */
#include "platform/com/class_table.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/os/library.h"
#include "platform/os/registry.h"

namespace com {
namespace {

// Counts CoInitializeEx calls on this thread, held at zero or above.
thread_local int t_init_count = 0;

ov::String ClassKey(const GUID& clsid) { return u"CLSID\\" + GuidToString(clsid); }

struct GuidLess {
  // Plain byte order gives std::map a consistent ordering of GUIDs.
  bool operator()(const GUID& a, const GUID& b) const {
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
  }
};

struct ProcessClasses {
  std::mutex lock;
  std::map<GUID, CreateInstanceFunction, GuidLess> local;
  // Libraries this process creates classes from, whatever the table says.
  std::map<GUID, ov::String, GuidLess> chosen;
  // Libraries loaded for creation stay loaded: objects from them may live
  // until the process ends.
  std::map<std::u16string, ov::Library*> libraries;
};

ProcessClasses& Classes() {
  // Never deleted, so the table stays usable during static destruction.
  static ProcessClasses* classes = new ProcessClasses;
  return *classes;
}

}  // namespace

// Post-increment: only the first call on a thread sees 0 and gets S_OK.
HRESULT CoInitializeEx(void*, uint32_t) { return t_init_count++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  // Extra calls leave the count at zero.
  if (t_init_count > 0) --t_init_count;
}

HRESULT RegisterInprocServer(const GUID& clsid, const ov::String& description, const ov::String& library_path,
                             const ov::String& threading_model) {
  const ov::String key = ClassKey(clsid);
  const ov::String server = key + u"\\InprocServer32";
  const auto root = ov::RegistryRoot::kClassesRoot;
  // Stops at the first failed write; values written before it stay in the registry.
  if (!ov::RegistrySetString(root, key, u"", description) || !ov::RegistrySetString(root, server, u"", library_path) ||
      !ov::RegistrySetString(root, server, u"ThreadingModel", threading_model)) {
    return SELFREG_E_CLASS;
  }
  return S_OK;
}

HRESULT UnregisterInprocServer(const GUID& clsid) {
  const ov::String key = ClassKey(clsid);
  // A key that is absent counts as removed.
  if (ov::RegistryKeyExists(ov::RegistryRoot::kClassesRoot, key) &&
      !ov::RegistryDeleteKey(ov::RegistryRoot::kClassesRoot, key)) {
    return SELFREG_E_CLASS;
  }
  return S_OK;
}

bool FindInprocServer(const GUID& clsid, ov::String* library_path, ov::String* threading_model) {
  const ov::String server = ClassKey(clsid) + u"\\InprocServer32";
  ov::String path;
  // An entry with an empty path counts as no entry.
  if (!ov::RegistryQueryString(ov::RegistryRoot::kClassesRoot, server, u"", &path) || path.IsEmpty()) return false;
  if (library_path) *library_path = path;
  if (threading_model) {
    // Emptied first, so a missing ThreadingModel value yields an empty string.
    threading_model->Empty();
    ov::RegistryQueryString(ov::RegistryRoot::kClassesRoot, server, u"ThreadingModel", threading_model);
  }
  return true;
}

void RegisterClassObject(const GUID& clsid, CreateInstanceFunction create) {
  ProcessClasses& c = Classes();
  std::lock_guard<std::mutex> hold(c.lock);
  c.local[clsid] = create;
}

void RevokeClassObject(const GUID& clsid) {
  ProcessClasses& c = Classes();
  std::lock_guard<std::mutex> hold(c.lock);
  c.local.erase(clsid);
}

void UseInprocServer(const GUID& clsid, const ov::String& library_path) {
  ProcessClasses& c = Classes();
  std::lock_guard<std::mutex> hold(c.lock);
  c.chosen[clsid] = library_path;
}

HRESULT CoGetClassObject(const GUID& clsid, uint32_t, const GUID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  ProcessClasses& c = Classes();
  {
    std::lock_guard<std::mutex> hold(c.lock);
    auto it = c.local.find(clsid);
    if (it != c.local.end()) {
      // A new factory for each call; Release balances the reference held here, leaving the caller
      // only what QueryInterface handed out.
      auto* factory = new ClassFactory(it->second);
      const HRESULT hr = factory->QueryInterface(iid, object);
      factory->Release();
      return hr;
    }
  }
  // The lock is taken again for each step, so no registry read or library load of another class
  // waits behind the first lookup.
  ov::String path;
  {
    std::lock_guard<std::mutex> hold(c.lock);
    auto it = c.chosen.find(clsid);
    if (it != c.chosen.end()) path = it->second;
  }
  // A chosen library is used without looking at the registry.
  if (path.IsEmpty() && !FindInprocServer(clsid, &path)) return REGDB_E_CLASSNOTREG;
  DllGetClassObjectFunction get = nullptr;
  {
    std::lock_guard<std::mutex> hold(c.lock);
    // operator[] inserts an empty slot; a failed load erases it so a later call tries again.
    ov::Library*& lib = c.libraries[std::u16string(path.View())];
    if (!lib) {
      auto* loaded = new ov::Library;
      if (!loaded->Load(path)) {
        delete loaded;
        c.libraries.erase(std::u16string(path.View()));
        return CO_E_DLLNOTFOUND;
      }
      lib = loaded;
    }
    get = lib->Function<DllGetClassObjectFunction>("DllGetClassObject");
  }
  if (!get) return CO_E_ERRORINDLL;
  // Called outside the lock, since the library's code may come back into this table.
  return get(clsid, iid, object);
}

HRESULT CoCreateInstance(const GUID& clsid, IUnknown* outer, uint32_t context, const GUID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  ComPtr<IClassFactory> factory;
  // The class factory first, then the object with the caller's outer object and interface.
  HRESULT hr = CoGetClassObject(clsid, context, IID_IClassFactory, factory.ReceiveVoid());
  if (Failed(hr)) return hr;
  return factory->CreateInstance(outer, iid, object);
}

}  // namespace com
