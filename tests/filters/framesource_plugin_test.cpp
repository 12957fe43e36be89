// The framesource plug-in as the program loads it: its exports, its
// registration in the class table and creation by class id.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "filters/framesource/framesource.h"
#include "platform/com/class_table.h"
#include "platform/dshow/interfaces.h"
#include "platform/os/environment.h"
#include "platform/os/library.h"
#include "platform/os/registry.h"
#include "platform/os/thread.h"
#include "tests/support/test_paths.h"

namespace {

using com::ComPtr;
using com::S_OK;

// Returns 0 at once, so the source gets a non-null callback that never hands over a frame.
int Frames(unsigned char**, unsigned char**, int*, int*) { return 0; }

// The plug-in stays loaded until the process ends, as in the program: once
// unloaded, its thread-local block leaves a stale entry that the leak
// checker's walk over the threads' storage at exit trips on.
ov::Library& Plugin() {
  // The library is made with new and never deleted, so its destructor never runs and nothing
  // unloads the plug-in at exit. Being a function-local static, one instance is shared by every
  // test in the suite.
  static ov::Library* library = new ov::Library;
  return *library;
}

class FramesourcePlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scope carries this process's id, so names built from it differ between test processes
    // that run at the same time.
    ov::SetEnvironmentValue("OVMIX_IPC_SCOPE", "fp" + std::to_string(ov::GetCurrentProcessId()));
    ov::SetEnvironmentValue("XDG_DATA_HOME", ovtest::ScratchDir());
    // Only the first test to run loads the plug-in. Later tests reuse it. A failed load stops the
    // test and prints the loader's error text.
    if (!lib_.IsLoaded()) {
      ASSERT_TRUE(lib_.Load(ov::String::FromUtf8Lossy(OV_FRAMESOURCE_PLUGIN))) << lib_.Error();
    }
  }
  // This member is bound when the fixture is constructed, which is before SetUp runs, so SetUp can
  // already check and load it.
  ov::Library& lib_ = Plugin();
};

TEST_F(FramesourcePlugin, ExportsItsEntriesAndClassId) {
  auto* clsid = static_cast<const com::GUID*>(lib_.Symbol("CLSID_FrameFilter"));
  ASSERT_NE(clsid, nullptr);
  EXPECT_EQ(com::GuidToString(*clsid), ov::String(u"{09B59437-38E2-4486-92EE-930456BC2C28}"));
  auto initialize = lib_.Function<FramesourceInitializeFunction>("Initialize");
  ASSERT_NE(initialize, nullptr);
  const FrameFilterConfig good{96000, 22050, 16, 2, 1024, 4, 2, 128000, 15, 144, 176};
  FrameFilterConfig no_rate = good;
  no_rate.fps = 0;
  FrameFilterConfig no_sound_rate = good;
  no_sound_rate.sampleRate = 0;
  FrameFilterConfig huge = good;
  huge.width = 65536;
  huge.height = 65536;
  // A null callback, a zero frame rate, a zero sample rate and a 65536 by 65536 picture are each
  // refused with 0. Only the good config returns 1.
  EXPECT_EQ(initialize(nullptr, good), 0);
  EXPECT_EQ(initialize(Frames, no_rate), 0);
  EXPECT_EQ(initialize(Frames, no_sound_rate), 0);
  EXPECT_EQ(initialize(Frames, huge), 0);
  EXPECT_EQ(initialize(Frames, good), 1);
  EXPECT_EQ(initialize(Frames, good), 1);  // the mutex is opened by name again
  for (const char* name :
       {"DllRegisterServer", "DllUnregisterServer", "DllGetClassObject", "DllCanUnloadNow", "GetDeliveredTime"}) {
    EXPECT_NE(lib_.Symbol(name), nullptr) << name;
  }
  // Nothing else of what the plug-in links is visible.
  EXPECT_EQ(lib_.Symbol("_ZN2ov12DebugOutputEPKcz"), nullptr);
}

TEST_F(FramesourcePlugin, RegistersItselfAndIsCreatedByClassId) {
  auto register_server = lib_.Function<com::DllRegisterServerFunction>("DllRegisterServer");
  auto unregister_server = lib_.Function<com::DllRegisterServerFunction>("DllUnregisterServer");
  auto can_unload = lib_.Function<com::DllCanUnloadNowFunction>("DllCanUnloadNow");
  // Registration writes the class entry and the filter key that FindInprocServer and the registry
  // queries below read.
  ASSERT_EQ(register_server(), S_OK);
  ov::String path, model;
  ASSERT_TRUE(com::FindInprocServer(framesource::CLSID_FrameFilter, &path, &model));
  EXPECT_TRUE(path.EndsWithNoCase(u"framesource.so"));
  EXPECT_EQ(model, ov::String(u"Both"));
  const ov::String filter_key = u"Filter\\{09B59437-38E2-4486-92EE-930456BC2C28}";
  ov::String name, type;
  uint32_t merit = 0, output = 0;
  EXPECT_TRUE(ov::RegistryQueryString(ov::RegistryRoot::kClassesRoot, filter_key, u"", &name));
  EXPECT_EQ(name, ov::String(u"Frame Filter Pin"));
  EXPECT_TRUE(ov::RegistryQueryDword(ov::RegistryRoot::kClassesRoot, filter_key, u"Merit", &merit));
  EXPECT_EQ(merit, 0x00200000u);
  EXPECT_TRUE(ov::RegistryQueryDword(ov::RegistryRoot::kClassesRoot, filter_key + u"\\Pins\\Audio output", u"Output",
                                     &output));
  EXPECT_EQ(output, 1u);
  EXPECT_TRUE(ov::RegistryQueryString(ov::RegistryRoot::kClassesRoot, filter_key + u"\\Pins\\Output", u"Type0", &type));
  EXPECT_EQ(type, ov::String(u"{73646976-0000-0010-8000-00AA00389B71} {E436EB7B-524F-11CE-9F53-0020AF0BA770}"));

  auto initialize = lib_.Function<FramesourceInitializeFunction>("Initialize");
  // The module is initialized before creation with a good config and the empty Frames feed.
  ASSERT_EQ(initialize(Frames, FrameFilterConfig{96000, 22050, 16, 2, 1024, 4, 2, 128000, 15, 144, 176}), 1);
  {
    ComPtr<dshow::IBaseFilter> filter;
    ASSERT_EQ(com::CoCreateInstance(framesource::CLSID_FrameFilter, nullptr, com::CLSCTX_INPROC_SERVER,
                                    dshow::IID_IBaseFilter, filter.ReceiveVoid()),
              S_OK);
    // While this filter object is alive, the plug-in reports S_FALSE and so may not be unloaded.
    // Once the block below ends and the filter is released, it reports S_OK.
    EXPECT_EQ(can_unload(), com::S_FALSE);
    // The live pins, video first.
    ComPtr<dshow::IEnumPins> pins;
    ASSERT_EQ(filter->EnumPins(pins.Receive()), S_OK);
    const char16_t* names[] = {u"FrameFilter Video Output", u"FrameFilter Audio Output"};
    for (const char16_t* expected : names) {
      // Next hands back a referenced pin, and QueryPinInfo hands back a referenced filter in
      // info.pFilter. Both are released on each pass, so no reference outlives the block and the
      // S_OK check after it holds.
      dshow::IPin* pin = nullptr;
      uint32_t got = 0;
      // The pins must come in the order of names: video first, then audio.
      ASSERT_EQ(pins->Next(1, &pin, &got), S_OK);
      dshow::PIN_INFO info{};
      ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
      EXPECT_EQ(std::u16string_view(info.achName), std::u16string_view(expected));
      EXPECT_EQ(info.dir, dshow::PinDirection::kOutput);
      info.pFilter->Release();
      pin->Release();
    }
    com::GUID clsid{};
    ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(clsid == framesource::CLSID_FrameFilter);
  }
  EXPECT_EQ(can_unload(), S_OK);
  // Unregistering removes both the class entry and the whole filter key.
  ASSERT_EQ(unregister_server(), S_OK);
  EXPECT_FALSE(com::FindInprocServer(framesource::CLSID_FrameFilter, &path));
  EXPECT_FALSE(ov::RegistryKeyExists(ov::RegistryRoot::kClassesRoot, filter_key));
}

// Registering again while another reader (here this test's own copy of the
// registry code, as another process has) reads the filter's key: the key is
// whole at every read, and what the record no longer has (a stale pin, a
// stale type) is gone afterwards while the record's own values stay.
TEST_F(FramesourcePlugin, RegisteringAgainKeepsTheKeyWholeForAReader) {
  auto register_server = lib_.Function<com::DllRegisterServerFunction>("DllRegisterServer");
  ASSERT_EQ(register_server(), S_OK);
  const auto root = ov::RegistryRoot::kClassesRoot;
  const ov::String filter_key = u"Filter\\{09B59437-38E2-4486-92EE-930456BC2C28}";
  // These seed an extra pin and a second type, entries that registration itself never writes.
  // Registering again must remove them.
  ASSERT_TRUE(ov::RegistrySetDword(root, filter_key + u"\\Pins\\Old pin", u"Output", 1));
  ASSERT_TRUE(ov::RegistrySetString(root, filter_key + u"\\Pins\\Output", u"Type1", u"stale"));
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0}, missing{0};
  // The reader keeps reading the name and the merit until stopped. Any read that fails counts as
  // missing.
  std::thread reader([&] {
    while (!stop) {
      ov::String name;
      uint32_t merit = 0;
      if (!ov::RegistryQueryString(root, filter_key, u"", &name) || !ov::RegistryQueryDword(root, filter_key, u"Merit", &merit)) {
        ++missing;
      }
      ++reads;
    }
  });
  // Thirty registrations run while the reader runs. Stop is set only after they finish, and join
  // waits for the reader's last pass.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(register_server(), S_OK);
  stop = true;
  reader.join();
  // Zero misses means that every read found both values, however the registrations interleaved
  // with it.
  EXPECT_EQ(missing.load(), 0) << "of " << reads.load() << " reads";
  EXPECT_FALSE(ov::RegistryKeyExists(root, filter_key + u"\\Pins\\Old pin"));
  ov::String type;
  EXPECT_FALSE(ov::RegistryQueryString(root, filter_key + u"\\Pins\\Output", u"Type1", &type));
  // The values the record itself writes survive re-registration: the first type and the audio
  // pin's Output flag.
  EXPECT_TRUE(ov::RegistryQueryString(root, filter_key + u"\\Pins\\Output", u"Type0", &type));
  uint32_t output = 0;
  EXPECT_TRUE(ov::RegistryQueryDword(root, filter_key + u"\\Pins\\Audio output", u"Output", &output));
}

}  // namespace
