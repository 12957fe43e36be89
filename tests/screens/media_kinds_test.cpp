// Every place that decides by a file's name what it is, asked about the same
// names: the sound and picture sources, the media information and clip
// length readers, the media browser's file types, the effect browser (with
// its two show flags both ways) and the render's choice of job. Each name is
// given a file of the content its extension stands for, so a source that
// takes the name opens it. The answers are recorded: a change to what a name
// means anywhere shows here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/export_job.h"
#include "engine/media_decompressor.h"
#include "engine/video_source_factory.h"
#include "media/decoder_source.h"
#include "media/media_info.h"
#include "media/media_package.h"
#include "screens/browsers/effect_browser.h"
#include "screens/browsers/media_file_record.h"
#include "tests/screens/screens_host.h"
#include "tests/support/test_paths.h"
#include "tools/qbt_encoder.h"
#include "ui/menu.h"

namespace {

ov::String U(const std::string& s) { return ov::String::FromUtf8Lossy(s); }

// A mono 16-bit PCM WAV of 8000 samples at 8000 Hz.
std::vector<uint8_t> Wav() {
  const uint32_t data = 16000;
  std::vector<uint8_t> f(44 + data, 0);
  auto put = [&f](size_t at, uint32_t v, int bytes) {
    for (int b = 0; b < bytes; ++b) f[at + size_t(b)] = uint8_t(v >> (8 * b));
  };
  std::copy_n("RIFF", 4, f.begin());
  put(4, 36 + data, 4);
  std::copy_n("WAVEfmt ", 8, f.begin() + 8);
  put(16, 16, 4);
  put(20, 1, 2);
  put(22, 1, 2);
  put(24, 8000, 4);
  put(28, 16000, 4);
  put(32, 2, 2);
  put(34, 16, 2);
  std::copy_n("data", 4, f.begin() + 36);
  put(40, data, 4);
  for (uint32_t i = 0; i < data / 2; ++i) put(44 + 2 * i, (i * 97) & 0x3FFF, 2);
  return f;
}

// Three 16x16 frames of 100 ms.
std::vector<uint8_t> Qbt() {
  std::vector<std::vector<uint16_t>> frames(3, std::vector<uint16_t>(256, 0x07E0));
  return ovtool::QbtEncodeFile(frames, 16, 16, 100);
}

// The content each name is given: a fixture, or bytes made here.
struct Name {
  const char* name;
  const char* fixture;  // "wav", "qbt", "none" (a few bytes of text) or a fixture file
};

constexpr Name kNames[] = {
    {"a.wma", "media_wmav2.wma"},      {"a.wmv", "media_wmv2.wmv"},        {"a.mp3", "media_cbr.mp3"},
    {"a.mid", "wav"},                  {"a.wav", "wav"},                   {"a.qvs", "wav"},
    {"a.amr", "media_122.amr"},        {"a.aac", "media_22k_mono.aac"},    {"a.3gpp", "media_h263_amr.3gp"},
    {"a.3g2", "media_mpeg4_aac.3g2"},  {"a.mp4", "media_mpeg4_aac.mp4"},   {"a.mpa", "media_aac.m4a"},
    {"a.m4a", "media_aac.m4a"},        {"a.3gp", "media_h263_amr.3gp"},    {"a.mov", "media_aac.mov"},
    {"a.raw", "none"},                 {"a.gif", "gfx_palette.gif"},       {"a.jpg", "gfx_photo.jpg"},
    {"a.bmp", "gfx_rgb24.bmp"},        {"a.png", "gfx_alpha.png"},         {"a.qbt", "qbt"},
    {"a.mix", "none"},                 {"a.jpeg", "gfx_photo.jpg"},        {"a.mp2", "media_cbr.mp3"},
    {"a.MP4", "media_mpeg4_aac.mp4"},  {"a.3GPP", "media_h263_amr.3gp"},   {".mp3", "media_cbr.mp3"},
    {".gif", "gfx_palette.gif"},       {".wmv", "media_wmv2.wmv"},         {"clip", "media_cbr.mp3"},
};

// What the effect browser lists a name as under one pair of show flags:
// "-" none, "p" a picture, "v" a video.
std::string EffectListing(ovtest::ScreensHost* host, const char* name, bool pictures, bool videos) {
  media::MemoryPackage pak;
  pak.Add(U(name), {1});
  media::ScopedMediaPackage installed(&pak);
  ui::Menu menu;
  auto e = std::make_unique<screens::EffectBrowser>();
  e->LoadAttribute(u"title", u"fx_list");
  e->LoadAttribute(u"showPicures", pictures ? u"y" : u"n");
  e->LoadAttribute(u"showVideos", videos ? u"y" : u"n");
  auto* browser = static_cast<screens::EffectBrowser*>(menu.AddChild(std::move(e)));
  host->menu = &menu;
  browser->OnAction(ui::kActionInitialise, ov::String(), 0);
  browser->OnAction(ui::kActionMenuShown, ov::String(), 0);
  std::string listed = "-";
  for (const screens::EffectItem& item : browser->items()) {
    if (item.name.IsEmpty()) continue;  // the "no overlay" row
    listed = item.kind == screens::kEffectPicture ? "p" : item.kind == screens::kEffectVideo ? "v" : "?";
  }
  host->menu = nullptr;
  return listed;
}

class MediaKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ovtest::ScratchDir();
    ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "/app' '" + dir_ + "/data'").c_str()), 0);
    host_ = std::make_unique<AppHost>(dir_ + "/data", dir_ + "/app");
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // A host whose application folder is `app`, where the effect browser looks.
  class AppHost : public ovtest::ScreensHost {
   public:
    AppHost(const std::string& data, const std::string& app) : ScreensHost(data), app_(app) {}
    ov::String ApplicationFolder() override { return U(app_ + "/"); }
    ov::String SkinFolder() override { return U(app_); }

   private:
    std::string app_;
  };

  std::string dir_;
  std::unique_ptr<AppHost> host_;
};

TEST_F(MediaKinds, EverySiteAnswersAsRecorded) {
  for (const char* f : {"media_wmav2.wma", "media_wmv2.wmv", "media_h263_amr.3gp", "media_mpeg4_aac.3g2"}) {
    if (ovtest::LeaveOutRow(ovtest::FixturePath(f))) continue;
  }
  // Each answer: sound source, picture source, media information length,
  // clip length, MP4 family; browser file type, kind and name; the effect
  // browser with both flags, pictures only, videos only, neither; the
  // render's job.
  const std::map<std::string, std::string> kRecorded = {
      {"a.wma", "S- I1 L1 -  t9 k1 MS-WMA | ---- | -"},
      {"a.wmv", "SP I1 L1 -  t4 k3 MS-WMV | vvvv | R"},
      {"a.mp3", "S- I1 L1 -  t8 k1 MPEG Layer3 | ---- | -"},
      {"a.mid", "-- I0 L0 -  t0 k0 Unknown | ---- | -"},
      {"a.wav", "S- I0 L1 -  t10 k1 MS-WAV | ---- | R"},
      {"a.qvs", "S- I0 L1 -  t0 k0 Unknown | ---- | -"},
      {"a.amr", "S- I1 L1 -  t12 k1 AMR | ---- | R"},
      {"a.aac", "S- I1 L1 -  t11 k1 AAC | ---- | R"},
      {"a.3gpp", "SP I1 L1 M  t6 k3 3GP | vvvv | -"},
      {"a.3g2", "SP I1 L1 M  t6 k3 3GP | vvvv | -"},
      {"a.mp4", "SP I1 L1 M  t5 k3 MPEG-4 | vvvv | R"},
      {"a.mpa", "S- I1 L1 M  t13 k1 MPEG-4 | ---- | -"},
      {"a.m4a", "S- I1 L1 M  t14 k1 MPEG-4 | ---- | -"},
      {"a.3gp", "SP I1 L1 M  t6 k3 3GP | vvvv | R"},
      {"a.mov", "S- I1 L1 M  t7 k3 MOV | v-v- | -"},
      {"a.raw", "-- I0 L0 -  t0 k0 Unknown | ---- | -"},
      {"a.gif", "-P I0 L0 -  t2 k2 GIF | pppp | -"},
      {"a.jpg", "-P I0 L0 -  t1 k2 JPEG | pppp | -"},
      {"a.bmp", "-P I0 L0 -  t3 k2 Bitmap | pp-- | -"},
      {"a.png", "-P I0 L0 -  t0 k0 Unknown | ---- | -"},
      {"a.qbt", "-P I0 L1 -  t0 k0 Unknown | ---- | -"},
      {"a.mix", "-- I0 L0 -  t15 k4 vEX project | ---- | -"},
      {"a.jpeg", "-- I0 L0 -  t0 k0 Unknown | ---- | -"},
      {"a.mp2", "-- I0 L0 -  t0 k0 Unknown | ---- | -"},
      {"a.MP4", "SP I1 L1 M  t5 k3 MPEG-4 | vvvv | R"},
      {"a.3GPP", "SP I1 L1 M  t6 k3 3GP | vvvv | -"},
      {".mp3", "-- I1 L1 -  t8 k1 MPEG Layer3 | ---- | -"},
      {".gif", "-- I0 L0 -  t2 k2 GIF | pppp | -"},
      {".wmv", "-- I1 L1 -  t4 k3 MS-WMV | vvvv | -"},
      {"clip", "-- I0 L0 -  t0 k0 Unknown | ---- | -"},
  };
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  for (const Name& n : kNames) {
    // The bare name, relative to the scratch folder: a 4-character name is
    // then the whole path, as the sources' length rule sees it.
    std::vector<uint8_t> bytes;
    const std::string content = n.fixture;
    if (content == "wav") {
      bytes = Wav();
    } else if (content == "qbt") {
      bytes = Qbt();
    } else if (content == "none") {
      bytes = {'n', 'o', 'n', 'e'};
    } else {
      bytes = ovtest::ReadFileBytes(ovtest::FixturePath(content));
    }
    std::ofstream(n.name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const ov::String path = U(n.name);

    std::string a;
    a += media::OpenAudioSource(path) ? "S" : "-";
    a += engine::OpenVideoSource(path, nullptr, -1, 0) ? "P" : "-";
    media::MediaInfo info;
    info.ReadMediaInfo(path, 0);
    a += info.durationMs > 0 ? " I1" : " I0";
    a += engine::ClipDurationMs(path) > 0 ? " L1" : " L0";
    a += media::HasMp4FamilyExtension(path) ? " M " : " - ";
    int32_t kind = -1;
    const int32_t type = screens::FileTypeOfPath(path, &kind);
    a += " t" + std::to_string(type) + " k" + std::to_string(kind) + " " +
         ov::String(screens::FileTypeName(type)).ToUtf8Lossy();
    a += " | ";
    for (const auto& [pictures, videos] : {std::pair{true, true}, {true, false}, {false, true}, {false, false}}) {
      a += EffectListing(host_.get(), n.name, pictures, videos);
    }
    a += engine::ExportJobRenders(path) ? " | R" : " | -";
    EXPECT_EQ(a, kRecorded.at(n.name)) << n.name;
  }
  ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
