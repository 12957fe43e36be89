// Exports of the framesource plug-in: the only names it makes visible.
#include <span>
#include <type_traits>

#include "filters/framesource/frame_filter.h"
#include "filters/framesource/framesource.h"

// extern "C" keeps these names unmangled and default visibility exports them, so a loader can find
// them by name even if the module's other symbols are hidden.
#define FRAMESOURCE_EXPORT extern "C" __attribute__((visibility("default")))

// Declared ahead of their definitions so that the static_assert below can take Initialize's
// address.
FRAMESOURCE_EXPORT int Initialize(FrameCallback callback, FrameFilterConfig config);
FRAMESOURCE_EXPORT com::HRESULT DllRegisterServer();
FRAMESOURCE_EXPORT com::HRESULT DllUnregisterServer();
FRAMESOURCE_EXPORT com::HRESULT DllGetClassObject(const com::GUID& clsid, const com::GUID& iid, void** object);
FRAMESOURCE_EXPORT com::HRESULT DllCanUnloadNow();
FRAMESOURCE_EXPORT int GetDeliveredTime();

// The engine calls Initialize through this type: a change on either side
// that the other does not share stops the build here.
static_assert(std::is_same_v<decltype(&Initialize), FramesourceInitializeFunction>);

// Exports the filter's class id as a data symbol, a copy of framesource's constant.
FRAMESOURCE_EXPORT const com::GUID CLSID_FrameFilter = framesource::CLSID_FrameFilter;

FRAMESOURCE_EXPORT int Initialize(FrameCallback callback, FrameFilterConfig config) {
  return framesource::InitializeModule(callback, config);
}

FRAMESOURCE_EXPORT com::HRESULT DllRegisterServer() {
  // Registration and unregistration both hand over the same factory templates and
  // DllRegisterServer's own address.
  return dshow::AMovieDllRegisterServer2(true, framesource::kFactoryTemplates,
                                         reinterpret_cast<const void*>(&DllRegisterServer));
}

FRAMESOURCE_EXPORT com::HRESULT DllUnregisterServer() {
  // The only difference from DllRegisterServer is the false flag.
  return dshow::AMovieDllRegisterServer2(false, framesource::kFactoryTemplates,
                                         reinterpret_cast<const void*>(&DllRegisterServer));
}

FRAMESOURCE_EXPORT com::HRESULT DllGetClassObject(const com::GUID& clsid, const com::GUID& iid, void** object) {
  // Class objects come from the same templates that registration uses.
  return dshow::AMovieDllGetClassObject(framesource::kFactoryTemplates, clsid, iid, object);
}

FRAMESOURCE_EXPORT com::HRESULT DllCanUnloadNow() { return dshow::AMovieDllCanUnloadNow(); }

FRAMESOURCE_EXPORT int GetDeliveredTime() { return framesource::DeliveredTimeMs(); }
