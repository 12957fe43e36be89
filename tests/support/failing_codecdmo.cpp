// A stand-in for the codecdmo plug-in, built as "codecdmo.so" in a folder
// of its own: tests put it beside a copy of the program, whose renders then
// get the real encoder objects, each failing from the input buffer that
// OVMIX_TEST_ENCODER_FAILS_AT names (1 the first; unset or 0 never).
#include <atomic>
#include <cstdlib>

#include "filters/codecdmo/codecdmo.h"
#include "tests/support/failing_media_object.h"

#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int>& FailAt() {
  static std::atomic<int> at{[] {
    const char* value = std::getenv("OVMIX_TEST_ENCODER_FAILS_AT");
    return value ? std::atoi(value) : 0;
  }()};
  return at;
}

template <com::HRESULT (*Real)(const com::GUID&, void**)>
com::HRESULT CreateFailing(const com::GUID& iid, void** object) {
  return ovtest::CreateFailingMediaObject(Real, &FailAt(), iid, object);
}

}  // namespace

STAND_IN_EXPORT com::HRESULT DllRegisterServer();
STAND_IN_EXPORT com::HRESULT DllGetClassObject(const com::GUID& clsid, const com::GUID& iid, void** object);
STAND_IN_EXPORT com::HRESULT DllCanUnloadNow();

// Registers this file for the four classes, as the real plug-in registers
// itself.
STAND_IN_EXPORT com::HRESULT DllRegisterServer() {
  return codecdmo::RegisterServer(reinterpret_cast<const void*>(&DllRegisterServer));
}

STAND_IN_EXPORT com::HRESULT DllGetClassObject(const com::GUID& clsid, const com::GUID& iid, void** object) {
  com::CreateInstanceFunction create = nullptr;
  if (clsid == codecdmo::CLSID_CH263EncDmo) create = CreateFailing<codecdmo::CreateH263EncDmo>;
  if (clsid == codecdmo::CLSID_CMpeg4EncDmo) create = CreateFailing<codecdmo::CreateMpeg4EncDmo>;
  if (clsid == codecdmo::CLSID_CAacEncDmo) create = CreateFailing<codecdmo::CreateAacEncDmo>;
  if (clsid == codecdmo::CLSID_CAmrNbEncDmo) create = CreateFailing<codecdmo::CreateAmrNbEncDmo>;
  if (!create) return codecdmo::GetClassObject(clsid, iid, object);
  auto* factory = new com::ClassFactory(create);
  const com::HRESULT hr = factory->QueryInterface(iid, object);
  factory->Release();
  return hr;
}

STAND_IN_EXPORT com::HRESULT DllCanUnloadNow() { return codecdmo::CanUnloadNow(); }
