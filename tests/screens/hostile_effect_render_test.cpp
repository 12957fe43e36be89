// Effect and overlay files whose headers lie, rendered by the program in its
// render mode as a scripting user runs it: each costs what the 3 s mix can
// show of it, so the render fits under a file-size limit just above that
// cost and shows the effect; a mask that cannot be used is left out with one
// line on stderr.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/environment.h"
#include "platform/os/thread.h"
#include "tests/screens/render_process.h"
#include "tests/support/hostile_effects.h"
#include "tests/support/test_paths.h"
#include "tools/qbt_encoder.h"

namespace {

using rendertest::Quote;

constexpr uint32_t kW = 176, kH = 144;
constexpr char kMp4At10[] = "96000,22050,16,2,0,4,2,256000,10,144,176";

class HostileEffectRender : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ovtest::ScratchDir();
    ov::SetEnvironmentValue("OVMIX_IPC_SCOPE", "he" + std::to_string(ov::GetCurrentProcessId()));
    ov::SetEnvironmentValue("XDG_DATA_HOME", dir_ + "/data");
    photo_ = ovtest::FixturePath("gfx_photo.jpg");
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    return ovtest::WriteBytes(Path(name), bytes);
  }
  // A 3 s project of the photo with `line` (a script line at 0 ms, or none)
  // and the project item `item`.
  bool Project(const std::string& name, const std::string& line, const std::string& item) {
    const std::string script = "0 load 16 " + photo_ + "\n0 play 16\n" + line + "3000 stop 16\n";
    if (FILE* f = std::fopen(Path(name + ".txt").c_str(), "w")) {
      std::fputs(script.c_str(), f);
      std::fclose(f);
    }
    std::string command = std::string(OVMIX_BIN_DIR) + "ovtool project " + Quote(Path(name + ".mix"));
    command.append(" ").append(Quote("0=" + photo_));
    if (!item.empty()) command.append(" ").append(Quote(item));
    command.append(" ").append(Quote("script=" + Path(name + ".txt"))).append(" >/dev/null");
    return std::system(command.c_str()) == 0;
  }
  // The render of `name`.mix to `name`.mp4 under `blocks` x 512 bytes of
  // file-size limit (0: none): its exit code, stderr in `err`.
  int Render(const std::string& name, uint64_t blocks, std::string* err) {
    std::string command =
        "env -u DISPLAY " + std::string(OVMIX_BIN_DIR) + "ovmix " + Quote("-p\"" + Path(name + ".mix") + "\"") + " " +
        Quote("-o\"" + Path(name + ".mp4") + "\"") + " " + Quote("-e\"" + std::string(kMp4At10) + "\"");
    if (blocks != 0) command = "ulimit -f " + std::to_string(blocks) + "; " + command;
    command = "sh -c " + Quote(command) + " 2>" + Quote(Path("stderr.txt"));
    const int status = std::system(command.c_str());
    const std::vector<uint8_t> bytes = ovtest::ReadFileBytes(Path("stderr.txt"));
    err->assign(bytes.begin(), bytes.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The MD5 of the movie's pictures as ffmpeg decodes them; empty without
  // ffmpeg or a file.
  static std::string Pictures(const std::string& movie) {
    FILE* f = ::popen(("ffmpeg -v error -i " + Quote(movie) + " -map 0:v -f md5 - 2>/dev/null").c_str(), "r");
    if (!f) return "";
    char line[128] = {};
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    ::pclose(f);
    return got ? std::string(line) : "";
  }

  // The pictures of the photo's 3 s render without effect; empty when it
  // failed.
  std::string PlainPictures() {
    std::string err;
    if (!Project("plain", "", "") || Render("plain", 0, &err) != 0 || !err.empty()) return "";
    return Pictures(Path("plain.mp4"));
  }

  std::string dir_, photo_;
};

TEST_F(HostileEffectRender, EachCostsWhatTheMixShows) {
  OV_SKIP_WITHOUT_FIXTURE(photo_);
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not on PATH";
  std::string err;
  const std::string plain = PlainPictures();
  ASSERT_FALSE(plain.empty());

  std::vector<uint16_t> half(size_t(kW) * kH);
  for (size_t i = 0; i < half.size(); ++i) half[i] = i % kW < kW / 2 ? 0xFFFF : 0x0000;
  const std::vector<uint8_t> mp4 = ovtest::Mp4Claiming50Days();
  ASSERT_FALSE(mp4.empty());
  // The most an effect may cost: the 30 frames of the 3 s mix at 10 fps
  // plus one, each a whole frame of the 176 x 144 mix.
  const uint64_t bound = 31 * uint64_t(kW) * kH * 2;
  const struct {
    const char* name;
    std::string file;
    bool overlay;
    bool shows;  // the overlay's frames cannot decode: it shows nothing
  } cases[] = {
      {"mask of 54,000 frames of 100 ms",
       Write("long.qbt", ovtest::RepeatQbtFrames(ovtool::QbtEncodeFile({half}, kW, kH, 100), 54000)), false, true},
      {"MPEG-4 clip claiming 49.7 days", Write("lying.mp4", mp4), false, true},
      {"overlay claiming 4096 x 4096",
       Write("huge.qbt", ovtest::QbtClaiming4096(ovtool::QbtEncodeFile({half}, kW, kH, 40))), true, false},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "hostile" + std::to_string(k++);
    const std::string verb = c.overlay ? "overlay" : "effect";
    ASSERT_TRUE(Project(name, "0 " + verb + " 16 " + c.file + "\n", verb + "0=" + c.file));
    EXPECT_EQ(Render(name, bound / 512 + 2, &err), 0);
    // An overlay that shows nothing says so; an effect says nothing.
    EXPECT_EQ(err, c.shows ? "" : "ovmix: " + c.file + ": no picture can be read from its start\n");
    const std::string movie = Pictures(Path(name + ".mp4"));
    ASSERT_FALSE(movie.empty());
    if (c.shows)
      EXPECT_NE(movie, plain);
    else
      EXPECT_EQ(movie, plain);
  }
}

// A mask with frames of 0 ms, one whose size lies and one without frames:
// each transition is left out (the picture shows at once, as without it) and
// the render says so in one line.
TEST_F(HostileEffectRender, AMaskThatCannotBeUsedIsLeftOutWithOneLine) {
  OV_SKIP_WITHOUT_FIXTURE(photo_);
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not on PATH";
  std::string err;
  const std::string plain = PlainPictures();
  ASSERT_FALSE(plain.empty());
  const std::vector<uint16_t> white(size_t(kW) * kH, 0xFFFF);
  const std::vector<uint8_t> good = ovtool::QbtEncodeFile({white, white}, kW, kH, 100);
  std::vector<uint8_t> zero = good;
  zero[16] = 0;  // the frame duration
  const std::vector<uint8_t> header(good.begin(), good.begin() + ovtest::kQbtHeader);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"frames of 0 ms", zero},
      {"a size that lies", ovtest::QbtClaiming4096(good)},
      {"no frames", header},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "unusable" + std::to_string(k++);
    const std::string mask = Write(name + ".qbt", c.bytes);
    ASSERT_TRUE(Project(name, "0 effect 16 " + mask + "\n", "effect0=" + mask));
    EXPECT_EQ(Render(name, 0, &err), 0);
    EXPECT_EQ(err, "ovmix: the effect " + mask + " has no frame to show: the transition at 0 ms is left out\n");
    EXPECT_EQ(Pictures(Path(name + ".mp4")), plain);
  }
}

}  // namespace
