/*
 * Wraps a media object as a two-pin filter. Init creates the object and both pins, and the pins'
 * type calls go to the object's SetInputType, SetOutputType and GetOutputType. Samples flow from
 * WrapperInputPin::Receive through Process into the object, then out through DrainOutput to the
 * output pin. At end of stream, EndStream drains the object before passing the end on. A per-run
 * buffer count and the first failure of the object's own calls are kept under stream_lock_ and are
 * reset when a stopped filter pauses; a failure while running also aborts the graph through Abort.
 */
#include "platform/dshow/dmo_wrapper_filter.h"

#include <memory>
#include <mutex>
#include <new>

#include "platform/com/class_table.h"
#include "platform/dshow/base_filter.h"
#include "platform/dshow/media_buffer.h"
#include "platform/dshow/media_object.h"

namespace dshow {
namespace {

using com::ComPtr;
using com::S_OK;

class DmoWrapperFilter;

// Both pins reach the object through owner_, which works only because Init creates the pins after
// the object exists.
class WrapperInputPin final : public BaseInputPin {
 public:
  WrapperInputPin(DmoWrapperFilter* filter);
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT BreakConnect() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;

 private:
  DmoWrapperFilter* owner_;
};

class WrapperOutputPin final : public BaseOutputPin {
 public:
  WrapperOutputPin(DmoWrapperFilter* filter);
  HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override;
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT BreakConnect() override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

 private:
  DmoWrapperFilter* owner_;
};

class DmoWrapperFilter final : public BaseFilter, public IDMOWrapperFilter, public IFilterFailure {
 public:
  DmoWrapperFilter() : BaseFilter(u"DMO Wrapper Filter", CLSID_DMOWrapperFilter) {}

  HRESULT QueryInterface(const GUID& iid, void** object) override {
    if (!object) return com::E_POINTER;
    if (iid == IID_IDMOWrapperFilter) {
      *object = static_cast<IDMOWrapperFilter*>(this);
      AddRef();
      return S_OK;
    }
    if (iid == IID_IFilterFailure) {
      *object = static_cast<IFilterFailure*>(this);
      AddRef();
      return S_OK;
    }
    const HRESULT hr = BaseFilter::QueryInterface(iid, object);
    // Only an interface the base filter lacks is asked of the object, and only once Init has
    // created it.
    if (hr != com::E_NOINTERFACE || !object_) return hr;
    // The object's own interfaces (property bag, settings).
    return object_->QueryInterface(iid, object);
  }
  uint32_t AddRef() override { return BaseFilter::AddRef(); }
  uint32_t Release() override { return BaseFilter::Release(); }

  HRESULT Init(const GUID& clsid, const GUID& category) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // A second Init fails, so the object and pins are made once per filter.
    if (object_) return com::E_UNEXPECTED;
    category_ = category;
    HRESULT hr = com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, IID_IMediaObject, object_.ReceiveVoid());
    if (com::Failed(hr)) return hr;
    // The pins are made only after the object, so a failed CoCreateInstance leaves the filter with
    // neither object nor pins.
    input_ = std::make_unique<WrapperInputPin>(this);
    output_ = std::make_unique<WrapperOutputPin>(this);
    return S_OK;
  }

  HRESULT GetFailure(FILTER_FAILURE* failure) override {
    if (!failure) return com::E_POINTER;
    std::lock_guard<std::mutex> hold(stream_lock_);
    *failure = failure_;
    // S_FALSE, with a record whose step is kNone, means nothing failed in this run; S_OK means the
    // record holds the first failed call.
    return failure_.step == FailedStep::kNone ? com::S_FALSE : S_OK;
  }

  // Zero pins until Init succeeds.
  int GetPinCount() override { return input_ ? 2 : 0; }
  BasePin* GetPin(int n) override {
    if (!input_) return nullptr;
    return n == 0 ? static_cast<BasePin*>(input_.get()) : n == 1 ? static_cast<BasePin*>(output_.get()) : nullptr;
  }

  HRESULT Pause() override {
    // Only a pause out of stopped resets; a pause from running keeps the current run's count and
    // failure.
    if (State() == FilterState::kStopped) {
      // A new run: its buffers are counted from 1 and its failure is its own.
      std::lock_guard<std::mutex> hold(stream_lock_);
      inputs_ = 0;
      failure_ = FILTER_FAILURE{FailedStep::kNone, 0, S_OK, 0};
    }
    return BaseFilter::Pause();
  }

  HRESULT Stop() override {
    const HRESULT hr = BaseFilter::Stop();
    // Taking stream_lock_ after the base stop waits for any Process or EndStream in flight, so
    // Flush and FreeStreamingResources never run beside a streaming call.
    std::lock_guard<std::mutex> hold(stream_lock_);
    if (object_) {
      object_->Flush();
      object_->FreeStreamingResources();
    }
    return hr;
  }

  IMediaObject* Object() const { return object_.Get(); }

  HRESULT Process(IMediaSample* sample) {
    std::lock_guard<std::mutex> hold(stream_lock_);
    if (State() == FilterState::kStopped) return VFW_E_WRONG_STATE;
    ComPtr<IMediaBuffer> in = ComPtr<IMediaBuffer>::Adopt(SampleBuffer::Create(sample));
    if (!in) return com::E_OUTOFMEMORY;
    uint32_t flags = sample->IsSyncPoint() == S_OK ? DMO_INPUT_DATA_BUFFERF_SYNCPOINT : 0u;
    REFERENCE_TIME start = 0, stop = 0;
    // Without times, start and stop stay 0, so the object is given a length of 0 and no time
    // flags.
    if (sample->GetTime(&start, &stop) == S_OK) flags |= DMO_INPUT_DATA_BUFFERF_TIME | DMO_INPUT_DATA_BUFFERF_TIMELENGTH;
    // The buffer is counted before ProcessInput, so a refusal notes this buffer's number: a
    // refused third buffer of a run notes 3.
    ++inputs_;
    HRESULT hr = object_->ProcessInput(0, in.Get(), flags, start, stop - start);
    // An object that is full first gives out what it holds, and then the same buffer is tried once
    // more; a second refusal is noted as an input failure.
    if (hr == DMO_E_NOTACCEPTING) {
      hr = DrainOutput(FailedStep::kOutput);
      if (com::Failed(hr)) return hr;
      hr = object_->ProcessInput(0, in.Get(), flags, start, stop - start);
    }
    if (com::Failed(hr)) {
      Note(FailedStep::kInput, hr);
      return hr;
    }
    if (hr == com::S_FALSE) return S_OK;  // nothing to process in this buffer
    return DrainOutput(FailedStep::kOutput);
  }

  HRESULT EndStream() {
    HRESULT hr = S_OK;
    {
      std::lock_guard<std::mutex> hold(stream_lock_);
      // When the filter is stopped, the object is left alone and the end is still passed on.
      if (State() != FilterState::kStopped) {
        hr = object_->Discontinuity(0);
        if (hr == DMO_E_NOTACCEPTING) {
          // Output still held: take it, then mark the end.
          hr = DrainOutput(FailedStep::kEnd);
          if (com::Succeeded(hr)) hr = object_->Discontinuity(0);
        }
        if (com::Failed(hr)) Note(FailedStep::kEnd, hr);
        // After Discontinuity, the object's remaining output is taken; an object failure there is
        // noted by DrainOutput as kEnd.
        if (com::Succeeded(hr)) hr = DrainOutput(FailedStep::kEnd);
      }
    }
    // An object that fails on the last of its input ends the graph with the
    // abort: an end of stream would complete a file without that sound.
    if (com::Failed(hr)) {
      Abort(hr);
      return hr;
    }
    // This runs outside stream_lock_, because the scope above has ended.
    return output_->DeliverEndOfStream();
  }

  // The object or what follows it failed on a sample while running: the
  // graph ends with EC_ERRORABORT, so that the render fails rather than
  // waiting for an end of stream that will not come.
  void Abort(HRESULT hr) {
    // No event is sent when the graph is not running.
    if (State() != FilterState::kStopped) NotifyEvent(EC_ERRORABORT, hr, 0);
  }

 private:
  ~DmoWrapperFilter() override {
    // The pins go first, while the object they reach through owner_ is still held.
    input_.reset();
    output_.reset();
  }

  // Notes the object's first failure, under stream_lock_. Only the object's
  // own calls are noted: a delivery that fails is the failure of a filter
  // downstream, which notes its own.
  void Note(FailedStep step, HRESULT hr) {
    // Later failures leave the first one in place; the buffer number is the count at that moment,
    // which is 0 for a failure before any input.
    if (failure_.step == FailedStep::kNone) failure_ = FILTER_FAILURE{step, inputs_, hr, 0};
  }

  // ProcessOutput into fresh samples while the object has something; a
  // failure of the object is noted as `step`.
  HRESULT DrainOutput(FailedStep step) {
    // With nothing connected, the object's output is not asked for at all.
    if (!output_->IsConnected()) return S_OK;
    for (;;) {
      IMediaSample* raw = nullptr;
      HRESULT hr = output_->GetDeliveryBuffer(&raw, 0);
      // A buffer that cannot be got is returned unnoted, since it is not the object's call.
      if (com::Failed(hr)) return hr;
      ComPtr<IMediaSample> sample = ComPtr<IMediaSample>::Adopt(raw);
      ComPtr<IMediaBuffer> buffer = ComPtr<IMediaBuffer>::Adopt(SampleBuffer::Create(raw));
      if (!buffer) return com::E_OUTOFMEMORY;
      // The object writes through this wrapper into the sample's memory, and its status, timestamp
      // and length come back in out.
      DMO_OUTPUT_DATA_BUFFER out{buffer.Get(), 0, 0, 0};
      uint32_t status = 0;
      hr = object_->ProcessOutput(0, 1, &out, &status);
      if (com::Failed(hr)) {
        Note(step, hr);
        return hr;
      }
      // A filled buffer is delivered with the object's times and sync flag; S_FALSE or an empty
      // buffer is dropped. For example, S_OK with data and INCOMPLETE delivers and loops, while
      // S_FALSE without INCOMPLETE returns S_OK.
      if (hr == S_OK && sample->GetActualDataLength() > 0) {
        if (out.dwStatus & DMO_OUTPUT_DATA_BUFFERF_TIME) {
          REFERENCE_TIME start = out.rtTimestamp;
          REFERENCE_TIME stop = out.rtTimestamp + out.rtTimelength;
          // The stop time is set only when the object gave a length.
          sample->SetTime(&start, (out.dwStatus & DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH) ? &stop : nullptr);
        }
        sample->SetSyncPoint((out.dwStatus & DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT) != 0);
        hr = output_->Deliver(sample.Get());
        // Any delivery answer other than S_OK, S_FALSE included, stops the drain and goes back to
        // the caller.
        if (hr != S_OK) return hr;
      } else if (!(out.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE)) {
        return S_OK;
      }
      if (!(out.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE)) return S_OK;
    }
  }

  ComPtr<IMediaObject> object_;
  GUID category_{};
  std::unique_ptr<WrapperInputPin> input_;
  std::unique_ptr<WrapperOutputPin> output_;
  std::mutex stream_lock_;  // the object's streaming calls, and the two below
  uint32_t inputs_ = 0;     // input buffers of this run
  // The first noted failure of this run: its step is kNone until one is noted, and it is reset
  // only by a pause from stopped.
  FILTER_FAILURE failure_{FailedStep::kNone, 0, S_OK, 0};
};

WrapperInputPin::WrapperInputPin(DmoWrapperFilter* filter) : BaseInputPin(filter, u"in0"), owner_(filter) {}

HRESULT WrapperInputPin::CheckMediaType(const AM_MEDIA_TYPE* type) {
  if (!type) return com::E_POINTER;
  // This is a test-only set; any answer other than S_OK, errors included, becomes S_FALSE, the
  // pin's refusal.
  return owner_->Object()->SetInputType(0, type, DMO_SET_TYPEF_TEST_ONLY) == S_OK ? S_OK : com::S_FALSE;
}

HRESULT WrapperInputPin::SetMediaType(const AM_MEDIA_TYPE* type) {
  // The object takes the type first; the pin records it only if the object accepted it.
  const HRESULT hr = owner_->Object()->SetInputType(0, type, 0);
  if (com::Failed(hr)) return hr;
  return BaseInputPin::SetMediaType(type);
}

// The object's input type is cleared along with the connection.
HRESULT WrapperInputPin::BreakConnect() { return owner_->Object()->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR); }

HRESULT WrapperInputPin::Receive(IMediaSample* sample) {
  // The base check runs first; any answer other than S_OK is returned without touching the object.
  HRESULT hr = BaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  hr = owner_->Process(sample);
  // A failure aborts the graph as well as going back upstream.
  if (com::Failed(hr)) owner_->Abort(hr);
  return hr;
}

HRESULT WrapperInputPin::EndOfStream() {
  // The base pin's result is not used; the object's end decides what is returned.
  BaseInputPin::EndOfStream();
  return owner_->EndStream();
}

WrapperOutputPin::WrapperOutputPin(DmoWrapperFilter* filter) : BaseOutputPin(filter, u"out0"), owner_(filter) {}

HRESULT WrapperOutputPin::GetMediaType(int position, AM_MEDIA_TYPE* type) {
  if (position < 0) return com::E_INVALIDARG;
  const HRESULT hr = owner_->Object()->GetOutputType(0, static_cast<uint32_t>(position), type);
  // The object's own codes become the pin's: one for the end of the list, and one for no output
  // type before an input type is set.
  if (hr == DMO_E_NO_MORE_ITEMS) return VFW_S_NO_MORE_ITEMS;
  if (hr == DMO_E_TYPE_NOT_SET) return VFW_E_NOT_CONNECTED;
  return hr;
}

HRESULT WrapperOutputPin::CheckMediaType(const AM_MEDIA_TYPE* type) {
  if (!type) return com::E_POINTER;
  return owner_->Object()->SetOutputType(0, type, DMO_SET_TYPEF_TEST_ONLY) == S_OK ? S_OK : com::S_FALSE;
}

HRESULT WrapperOutputPin::SetMediaType(const AM_MEDIA_TYPE* type) {
  const HRESULT hr = owner_->Object()->SetOutputType(0, type, 0);
  if (com::Failed(hr)) return hr;
  return BaseOutputPin::SetMediaType(type);
}

HRESULT WrapperOutputPin::BreakConnect() { return owner_->Object()->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR); }

HRESULT WrapperOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  uint32_t size = 0, alignment = 0;
  HRESULT hr = owner_->Object()->GetOutputSizeInfo(0, &size, &alignment);
  if (com::Failed(hr)) return hr;
  // A size of 0, and sizes that do not fit the allocator's signed 32-bit fields, are refused.
  if (size == 0 || size > 0x7FFFFFFFu) return com::E_FAIL;
  // Example: a request for 0 buffers of 4096 bytes, with the object giving 8192 bytes aligned to
  // 16, asks for 1 buffer of 8192 bytes aligned to 16; a larger requested size is kept.
  ALLOCATOR_PROPERTIES want = *request;
  if (want.cBuffers < 1) want.cBuffers = 1;
  if (want.cbBuffer < static_cast<int32_t>(size)) want.cbBuffer = static_cast<int32_t>(size);
  if (alignment > 1) want.cbAlign = static_cast<int32_t>(alignment);
  ALLOCATOR_PROPERTIES granted{};
  hr = allocator->SetProperties(&want, &granted);
  if (com::Failed(hr)) return hr;
  // The allocator may grant less than asked, and a buffer smaller than the object's size fails the
  // connection.
  return granted.cbBuffer < static_cast<int32_t>(size) ? com::E_FAIL : S_OK;
}

}  // namespace

HRESULT CreateDmoWrapperFilter(const GUID& iid, void** object) {
  // The filter comes with no object and no pins; Init must be called before it is connected.
  return com::CreateObjectAs<DmoWrapperFilter>(iid, object);
}

}  // namespace dshow
