#pragma once
// An encoder media object that fails on demand, for the tests of failing
// renders: in this process (registered over an encoder's class) and in the
// stand-in codecdmo plug-in that tests put beside a copy of the program.

#include <atomic>
#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/dshow/media_object.h"

namespace ovtest {

using com::GUID;
using com::HRESULT;
using dshow::IMediaObject;
using dshow::REFERENCE_TIME;

// *fail_at for an object whose input all goes in and whose ProcessOutput
// fails with E_FAIL once the input has ended (the drain at the end).
inline constexpr int kFailAtEnd = -1;
// *fail_at for an object that refuses the input type it is set to (a type it
// said it takes), so that the graph cannot connect it.
inline constexpr int kFailAtInputType = -2;
// The code such an object refuses its input type with.
inline constexpr HRESULT kInputTypeRefused = com::MakeHresult(0x80040204u);

// An encoder object that is the real one until its *fail_at-th input
// buffer (1 the first; 0 never), from which ProcessInput fails with E_FAIL;
// or, for kFailAtEnd, until the end of its input; or, for kFailAtInputType,
// none at all.
class FailingMediaObject final : public IMediaObject {
 public:
  FailingMediaObject(IMediaObject* real, const std::atomic<int>* fail_at) : real_(real), fail_at_(fail_at) {}
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    if (!object) return com::E_POINTER;
    if (iid == dshow::IID_IMediaObject || iid == com::IID_IUnknown) {
      *object = static_cast<IMediaObject*>(this);
      AddRef();
      return com::S_OK;
    }
    return real_->QueryInterface(iid, object);  // the property bag, the settings
  }
  uint32_t AddRef() override { return refs_.Increment(); }
  uint32_t Release() override {
    const uint32_t left = refs_.Decrement();
    if (left == 0) {
      real_->Release();
      delete this;
    }
    return left;
  }
  HRESULT GetStreamCount(uint32_t* i, uint32_t* o) override { return real_->GetStreamCount(i, o); }
  HRESULT GetInputStreamInfo(uint32_t s, uint32_t* f) override { return real_->GetInputStreamInfo(s, f); }
  HRESULT GetOutputStreamInfo(uint32_t s, uint32_t* f) override { return real_->GetOutputStreamInfo(s, f); }
  HRESULT GetInputType(uint32_t s, uint32_t p, dshow::DMO_MEDIA_TYPE* t) override {
    return real_->GetInputType(s, p, t);
  }
  HRESULT GetOutputType(uint32_t s, uint32_t p, dshow::DMO_MEDIA_TYPE* t) override {
    return real_->GetOutputType(s, p, t);
  }
  HRESULT SetInputType(uint32_t s, const dshow::DMO_MEDIA_TYPE* t, uint32_t f) override {
    if (t && f == 0 && fail_at_->load() == kFailAtInputType) return kInputTypeRefused;
    return real_->SetInputType(s, t, f);
  }
  HRESULT SetOutputType(uint32_t s, const dshow::DMO_MEDIA_TYPE* t, uint32_t f) override {
    return real_->SetOutputType(s, t, f);
  }
  HRESULT GetInputCurrentType(uint32_t s, dshow::DMO_MEDIA_TYPE* t) override { return real_->GetInputCurrentType(s, t); }
  HRESULT GetOutputCurrentType(uint32_t s, dshow::DMO_MEDIA_TYPE* t) override {
    return real_->GetOutputCurrentType(s, t);
  }
  HRESULT GetInputSizeInfo(uint32_t s, uint32_t* size, uint32_t* look, uint32_t* align) override {
    return real_->GetInputSizeInfo(s, size, look, align);
  }
  HRESULT GetOutputSizeInfo(uint32_t s, uint32_t* size, uint32_t* align) override {
    return real_->GetOutputSizeInfo(s, size, align);
  }
  HRESULT GetInputMaxLatency(uint32_t s, REFERENCE_TIME* l) override { return real_->GetInputMaxLatency(s, l); }
  HRESULT SetInputMaxLatency(uint32_t s, REFERENCE_TIME l) override { return real_->SetInputMaxLatency(s, l); }
  HRESULT Flush() override { return real_->Flush(); }
  HRESULT Discontinuity(uint32_t s) override {
    ended_ = true;
    return real_->Discontinuity(s);
  }
  HRESULT AllocateStreamingResources() override { return real_->AllocateStreamingResources(); }
  HRESULT FreeStreamingResources() override { return real_->FreeStreamingResources(); }
  HRESULT GetInputStatus(uint32_t s, uint32_t* f) override { return real_->GetInputStatus(s, f); }
  HRESULT ProcessInput(uint32_t s, dshow::IMediaBuffer* b, uint32_t f, REFERENCE_TIME t, REFERENCE_TIME l) override {
    const int at = fail_at_->load();
    if (at > 0 && ++inputs_ >= at) return com::E_FAIL;
    return real_->ProcessInput(s, b, f, t, l);
  }
  HRESULT ProcessOutput(uint32_t f, uint32_t n, dshow::DMO_OUTPUT_DATA_BUFFER* b, uint32_t* st) override {
    if (ended_ && fail_at_->load() == kFailAtEnd) return com::E_FAIL;
    return real_->ProcessOutput(f, n, b, st);
  }
  HRESULT Lock(int32_t lock) override { return real_->Lock(lock); }

 private:
  ~FailingMediaObject() = default;
  IMediaObject* real_;
  const std::atomic<int>* fail_at_;
  com::RefCount refs_;
  int inputs_ = 0;
  bool ended_ = false;  // Discontinuity was called
};

// A new FailingMediaObject over an object made by `real`, answering iid.
inline HRESULT CreateFailingMediaObject(HRESULT (*real)(const GUID&, void**), const std::atomic<int>* fail_at,
                                        const GUID& iid, void** object) {
  IMediaObject* made = nullptr;
  const HRESULT hr = real(dshow::IID_IMediaObject, reinterpret_cast<void**>(&made));
  if (com::Failed(hr)) return hr;
  auto* failing = new FailingMediaObject(made, fail_at);
  const HRESULT got = failing->QueryInterface(iid, object);
  failing->Release();
  return got;
}

}  // namespace ovtest
