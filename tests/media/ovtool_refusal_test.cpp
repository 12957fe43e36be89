// ovtool on inputs it cannot use: every command ends with one line on stderr
// that names the reason, and a non-zero exit; none aborts. The inputs are
// missing files, folders, random bytes under each media extension, a cut
// package, a 3GP whose video samples decode to nothing, a damaged picture in
// a mix script and an AMR-WB file under dump. Outputs are written as the
// render writes its file: a name that leads to no regular file is refused
// in its words and left as it was, a link is written through, and a full
// disk leaves no cut file. A sound of hours from a small file decoded into a
// pipe is not held whole: its WAV goes out as it comes, and an AAC stream
// decoded straight through the decoder is written as it decodes.
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/media/mp4_builder.h"
#include "tests/support/test_paths.h"

namespace {

struct Result {
  int exit_code = -1;  // -1: the process did not exit (a signal, an abort)
  std::string out, last_error_line;
};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Noise(size_t n) {
  std::vector<uint8_t> b(n);
  uint32_t x = 12345;
  for (uint8_t& v : b) {
    x = x * 1103515245u + 12345u;
    v = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

class OvtoolRefusal : public testing::Test {
 protected:
  void SetUp() override { dir_ = ovtest::ScratchDir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Each run is bounded: a command that blocks or runs on ends with 124.
  // The bound only tells a hang: a loaded machine may take many seconds to
  // start the tool at all.
  Result Run(const std::string& args) {
    const std::string tool = std::string(OVMIX_BIN_DIR) + "ovtool";
    const int status = std::system(("timeout 120 '" + tool + "' " + args + " > '" + Path("out.txt") + "' 2> '" +
                                    Path("err.txt") + "'").c_str());
    Result r;
    if (status != -1 && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    const std::vector<uint8_t> out = ovtest::ReadFileBytes(Path("out.txt"));
    r.out.assign(out.begin(), out.end());
    const std::vector<uint8_t> err = ovtest::ReadFileBytes(Path("err.txt"));
    std::string text(err.begin(), err.end());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t cut = text.rfind('\n');
    r.last_error_line = cut == std::string::npos ? text : text.substr(cut + 1);
    return r;
  }

  void ExpectRefused(const std::string& args, const std::string& reason) {
    const Result r = Run(args);
    EXPECT_EQ(r.exit_code, 1) << args;
    EXPECT_NE(r.last_error_line.find(reason), std::string::npos)
        << args << "\n  last line: " << r.last_error_line << "\n  wanted: " << reason;
  }

  std::string dir_;
};

TEST_F(OvtoolRefusal, MissingFilesFoldersAndRandomBytes) {
  std::filesystem::create_directories(Path("folder.mp4"));
  std::filesystem::create_directories(Path("folder.264"));
  for (const char* ext : {".mp4", ".amr", ".aac", ".mp3", ".wma", ".bin"}) WriteFile(Path(std::string("r") + ext), Noise(3000));
  struct Case {
    std::string args, reason;
  };
  const Case cases[] = {
      {"info " + Path("missing.mp4"), "no such file"},
      {"info " + Path("folder.mp4"), "a folder, not a file"},
      {"info " + Path("r.mp4"), "no track in an MP4/3GP box tree"},
      {"info " + Path("r.amr"), "not a single-channel AMR-NB file"},
      {"info " + Path("r.aac"), "not an ADTS AAC file"},
      {"info " + Path("r.mp3"), "no MPEG audio frame"},
      {"info " + Path("r.wma"), "not an ASF file"},
      {"info " + Path("r.bin"), "no media information for this kind of file"},
      {"vdec " + Path("folder.264") + " " + Path("o.yuv"), "a folder, not a file"},
      {"vdec " + Path("folder.mp4") + " " + Path("o.yuv"), "a folder, not a file"},
      {"dump " + Path("folder.mp4"), "a folder, not a file"},
      {"mix " + Path("folder.mp4") + " " + Path("o.wav"), "a folder, not a file"},
      {"pak list " + Path("folder.mp4"), "a folder, not a file"},
      {"asrc " + Path("folder.mp4") + " " + Path("o.wav"), "a folder, not a file"},
      {"adec " + Path("folder.mp4") + " " + Path("o.wav"), "a folder, not a file"},
      {"adec " + Path("r.mp3") + " " + Path("o.wav"), "no MPEG audio frame the MP3 source can play"},
      {"adec " + Path("missing.mp3") + " " + Path("o.wav"), "no such file"},
      {"vsrc " + Path("folder.mp4") + " " + Path("o.rgb"), "a folder, not a file"},
      {"vsrc " + Path("r.mp4") + " " + Path("o.rgb"), "has no video source"},
      {"bufread " + Path("missing.mp4"), "no such file"},
      {"imgconv i420 rgb565 16x16 " + Path("folder.mp4") + " " + Path("o.png"), "a folder, not a file"},
  };
  for (const Case& c : cases) ExpectRefused(c.args, c.reason);
}

TEST_F(OvtoolRefusal, CutPackage) {
  std::filesystem::create_directories(Path("in"));
  WriteFile(Path("in/a.bin"), Noise(200));
  ASSERT_EQ(Run("pak create " + Path("t.pak") + " " + Path("in")).exit_code, 0);
  ASSERT_EQ(Run("pak list " + Path("t.pak")).exit_code, 0);
  std::vector<uint8_t> pak = ovtest::ReadFileBytes(Path("t.pak"));
  ASSERT_GT(pak.size(), 100u);
  pak.resize(pak.size() - 100);
  WriteFile(Path("t.pak"), pak);
  ExpectRefused("pak list " + Path("t.pak"), "cut package: entry a.bin runs past the end");
  ExpectRefused("pak extract " + Path("t.pak") + " " + Path("out"), "cut package");
  pak.resize(6);  // the directory itself cut
  WriteFile(Path("t.pak"), pak);
  ExpectRefused("pak list " + Path("t.pak"), "cut package: its directory runs past the end");
}

TEST_F(OvtoolRefusal, VideoTrackWithoutADecodableFrame) {
  const std::string fixture = ovtest::FixturePath("media_h263_amr.3gp");
  OV_SKIP_WITHOUT_FIXTURE(fixture);
  ASSERT_EQ(Run("vdec " + fixture + " " + Path("o.yuv")).exit_code, 0);
  // The same file with the bytes of its "mdat" zeroed: the boxes stand, no
  // sample holds a picture.
  std::vector<uint8_t> file = ovtest::ReadFileBytes(fixture);
  const std::string text(file.begin(), file.end());
  const size_t type = text.find("mdat");
  ASSERT_NE(type, std::string::npos);
  ASSERT_GE(type, 4u);
  const size_t size = size_t(file[type - 4]) << 24 | size_t(file[type - 3]) << 16 | size_t(file[type - 2]) << 8 |
                      file[type - 1];
  ASSERT_LE(type - 4 + size, file.size());
  std::fill(file.begin() + long(type + 4), file.begin() + long(type - 4 + size), 0);
  WriteFile(Path("z.3gp"), file);
  ExpectRefused("vdec " + Path("z.3gp") + " " + Path("o.yuv"),
                "the H.263 track cannot be decoded: no picture of the clip can be decoded");
}

TEST_F(OvtoolRefusal, MixNamesTheImagingReasonAndDumpRefusesOnStderr) {
  // A PNG cut after 100 bytes: the imaging library's own reason is named.
  WriteFile(Path("y.yuv"), std::vector<uint8_t>(384, 0));
  ASSERT_EQ(Run("imgconv i420 png 16x16 " + Path("y.yuv") + " " + Path("p.png")).exit_code, 0);
  std::vector<uint8_t> png = ovtest::ReadFileBytes(Path("p.png"));
  png.resize(100);
  WriteFile(Path("cut.png"), png);
  std::ofstream(Path("mix.txt")) << "0 load 16 " << Path("cut.png") << "\n0 play 16\n";
  ExpectRefused("mix " + Path("mix.txt") + " " + Path("o.wav"), "cut.png: picture data cut short");

  // An AMR-WB file: dump refuses it on stderr and prints nothing on stdout.
  const std::string wb = "#!AMR-WB\n";
  std::vector<uint8_t> amr(wb.begin(), wb.end());
  amr.resize(200, 0x7C);
  WriteFile(Path("wb.amr"), amr);
  const Result r = Run("dump " + Path("wb.amr"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.last_error_line.find("not a single-channel AMR-NB file (header=9 rate=16000"), std::string::npos)
      << r.last_error_line;
}

// Where a command expects a file, a FIFO without a writer, a device and a
// folder are refused at once with the reason: none blocks in its open or
// reads on without end. A script is bounded as a file.
TEST_F(OvtoolRefusal, InputsThatAreNoRegularFiles) {
  for (const char* name : {"fifo.mp4", "fifo.264", "fifo.wav", "fifo.mix", "fifo.txt", "fifo.pak", "fifo.so"}) {
    ASSERT_EQ(::mkfifo(Path(name).c_str(), 0600), 0) << name;
  }
  const std::string not_regular = "not a regular file (a FIFO, socket or device)";
  const std::string venc = "venc --codec mpeg4 --size 16x16 --fps 10 --kbps 64 ";
  struct Case {
    std::string args, reason;
  };
  const Case cases[] = {
      {"info " + Path("fifo.mp4"), not_regular},
      {"dump " + Path("fifo.mp4"), not_regular},
      {"vdec " + Path("fifo.264") + " " + Path("o.yuv"), not_regular},
      {"mix " + Path("fifo.txt") + " " + Path("o.wav"), not_regular},
      {"mix /dev/zero " + Path("o.wav"), "/dev/zero: " + not_regular},
      {"asrc " + Path("fifo.wav") + " " + Path("o.wav"), not_regular},
      {"adec " + Path("fifo.mp4") + " " + Path("o.wav"), not_regular},
      {"bufread " + Path("fifo.mp4"), not_regular},
      {"bufread /dev/zero", "/dev/zero: " + not_regular},
      {venc + Path("fifo.mp4") + " " + Path("o.m4v"), not_regular},
      {venc + "/dev/zero " + Path("o.m4v"), not_regular},
      {"imgconv i420 png 16x16 " + Path("fifo.mp4") + " " + Path("o.png"), not_regular},
      {"dmo --codec aac " + Path("fifo.wav") + " " + Path("o.aac"), not_regular},
      {"cache " + Path("fifo.mix"), not_regular},
      {"pak list " + Path("fifo.pak"), not_regular},
      {"skin dump " + Path("fifo.pak"), not_regular},
      {"regsvr " + Path("fifo.so"), not_regular},
      {"project " + Path("p.mix") + " script=" + Path("fifo.txt"), Path("fifo.txt") + ": " + not_regular},
      {"project " + Path("p.mix") + " script=/dev/zero", "/dev/zero: " + not_regular},
      {"project " + Path("p.mix") + " script=" + dir_, dir_ + ": a folder, not a script"},
  };
  for (const Case& c : cases) ExpectRefused(c.args, c.reason);
  EXPECT_FALSE(std::filesystem::exists(Path("p.mix")));
  // A folder given as a package entry, with a FIFO among its files.
  std::filesystem::create_directories(Path("in"));
  ASSERT_EQ(::mkfifo(Path("in/f.bin").c_str(), 0600), 0);
  ExpectRefused("pak create " + Path("t.pak") + " " + Path("in"), "f.bin: " + not_regular);
}

// A failing command names its file and leaves no output behind.
TEST_F(OvtoolRefusal, FailuresNameTheFileAndLeaveNoOutput) {
  WriteFile(Path("r.264"), Noise(3000));
  ExpectRefused("vdec " + Path("r.264") + " " + Path("o.yuv") + " --rgb565 " + Path("o.rgb"),
                "no H.264 sequence parameter set");
  EXPECT_FALSE(std::filesystem::exists(Path("o.yuv")));
  EXPECT_FALSE(std::filesystem::exists(Path("o.rgb")));
  WriteFile(Path("r.mp4"), Noise(3000));
  ExpectRefused("dump " + Path("r.mp4"), "dump: " + Path("r.mp4") + ": no tracks");
  WriteFile(Path("r.wav"), Noise(3000));
  ExpectRefused("dump " + Path("r.wav"), "dump: " + Path("r.wav") + ": not a WAVE file we read");
  // A package whose skin XML is damaged.
  std::filesystem::create_directories(Path("skin"));
  std::ofstream(Path("skin/#default.xml")) << "<skin><menu";
  ASSERT_EQ(Run("pak create " + Path("s.pak") + " " + Path("skin")).exit_code, 0);
  ExpectRefused("skin dump " + Path("s.pak"),
                "skin: " + Path("s.pak") + ": XML Error b at line 1 Reason : Error parsing start element tag");
}

// What lstat says of a special file, to tell it was left as it was.
struct Kept {
  ino_t inode = 0;
  mode_t mode = 0;
  dev_t rdev = 0;
  bool operator==(const Kept&) const = default;
};

Kept Look(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return Kept{};
  return Kept{st.st_ino, st.st_mode, st.st_rdev};
}

// The outputs of "ovtool mix", "ovtool asrc" and "ovtool project" onto
// names that lead to no regular file: refused with the render's words, the
// special file untouched and nothing else left in the folder; onto a link:
// written through, the link kept and its target holding what a plain name
// gets.
TEST_F(OvtoolRefusal, OutputsThatLeadToNoRegularFileAreRefusedAndLinksWrittenThrough) {
  std::ofstream(Path("silence.txt")) << "0 master 65535\n500 master 65535\n";
  ASSERT_EQ(Run("mix " + Path("silence.txt") + " " + Path("clip.wav")).exit_code, 0);
  std::filesystem::create_directories(Path("out"));
  const std::string out = Path("out/");
  ASSERT_EQ(::mkfifo((out + "fifo").c_str(), 0600), 0);
  std::filesystem::create_directories(out + "folder");
  std::filesystem::create_symlink("loop", out + "loop");
  // A device node of a number no driver takes (char 60, for local
  // experiments); never a device of the machine.
  const bool device = ::mknod((out + "device").c_str(), S_IFCHR | 0600, makedev(60, 0)) == 0;
  if (!device) std::printf("note: no device node can be made here (%s): its rows are left out\n", std::strerror(errno));
  const struct Command {
    const char* name;
    std::string args;  // before the output
    std::string after; // after it
  } commands[] = {
      {"mix", "mix " + Path("silence.txt") + " ", ""},
      {"asrc", "asrc " + Path("clip.wav") + " ", ""},
      {"project", "project ", " 0=" + Path("clip.wav")},
  };
  const std::vector<std::string> before = ovtest::NamesIn(out);
  for (const Command& c : commands) {
    for (const auto& [name, words] : {std::pair<std::string, std::string>{"fifo", "not a regular file"},
                                      {"folder", "not a regular file"},
                                      {"device", "not a regular file"},
                                      {"loop", "a link that loops"}}) {
      if (name == "device" && !device) continue;
      SCOPED_TRACE(std::string(c.name) + " onto " + name);
      const Kept kept = Look(out + name);
      const Result r = Run(c.args + out + name + c.after);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.last_error_line, std::string(c.name) + ": cannot write " + out + name + ": " + words);
      EXPECT_EQ(Look(out + name), kept);
      EXPECT_EQ(ovtest::NamesIn(out), before);
    }
    EXPECT_TRUE(std::filesystem::is_empty(out + "folder"));
    // A link, dangling at first and then to the file it made, into
    // another folder: the target gets what a plain name gets.
    SCOPED_TRACE(std::string(c.name) + " through a link");
    std::filesystem::create_directories(Path("target"));
    std::filesystem::create_symlink("../target/made", out + "link");
    ASSERT_EQ(Run(c.args + Path("plain") + c.after).exit_code, 0);
    const std::vector<uint8_t> plain = ovtest::ReadFileBytes(Path("plain"));
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_EQ(Run(c.args + out + "link" + c.after).exit_code, 0);
      EXPECT_TRUE(std::filesystem::is_symlink(out + "link"));
      EXPECT_EQ(std::filesystem::read_symlink(out + "link"), "../target/made");
      EXPECT_EQ(ovtest::ReadFileBytes(Path("target/made")), plain);
      EXPECT_EQ(ovtest::NamesIn(Path("target")), std::vector<std::string>{"made"});
    }
    std::filesystem::remove(out + "link");
    std::filesystem::remove_all(Path("target"));
  }
}

// On a full disk "ovtool mix" and "ovtool asrc" say so in the render's
// words and leave no cut file: the older file under the name stays. A
// small file system of its own, mounted on the scratch folder (as root).
TEST_F(OvtoolRefusal, AFullDiskLeavesNoCutFile) {
  // Two seconds of stereo 22050 Hz sound: 176 KB, more than the disk holds.
  std::ofstream(Path("two.txt")) << "0 master 65535\n2000 master 65535\n";
  ASSERT_EQ(Run("mix " + Path("two.txt") + " " + Path("clip.wav")).exit_code, 0);
  const std::string disk = Path("disk");
  std::filesystem::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
    GTEST_SKIP() << "no small file system can be mounted here: " << std::strerror(errno);
  }
  const std::string older = "an older file";
  for (const auto& [name, args] : {std::pair<std::string, std::string>{"mix", "mix " + Path("two.txt") + " "},
                                   {"asrc", "asrc " + Path("clip.wav") + " "}}) {
    SCOPED_TRACE(name);
    const std::string out = disk + "/out.wav";
    std::ofstream(out) << older;
    const Result r = Run(args + out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.last_error_line, name + ": writing " + out + " failed: the disk is full");
    const std::vector<uint8_t> kept = ovtest::ReadFileBytes(out);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), older);
    EXPECT_EQ(ovtest::NamesIn(disk), std::vector<std::string>{"out.wav"});
  }
  EXPECT_EQ(::umount2(disk.c_str(), MNT_DETACH), 0);
}

// A FIFO, a socket and links that loop as a clip of a mix script, and as a
// file a command reads: each called what it is, as an output is.
TEST_F(OvtoolRefusal, ClipsThatAreNoRegularFilesAreCalledWhatTheyAre) {
  ASSERT_EQ(::mkfifo(Path("fifo.wav").c_str(), 0600), 0);
  std::filesystem::create_symlink("loop.wav", Path("loop.wav"));
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const int folder = ::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/sock.wav", folder);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  const std::string not_regular = "not a regular file (a FIFO, socket or device)";
  for (const auto& [name, words] : {std::pair<std::string, std::string>{"fifo.wav", not_regular},
                                    {"sock.wav", not_regular},
                                    {"loop.wav", "a link that loops"}}) {
    SCOPED_TRACE(name);
    std::ofstream(Path("mix.txt")) << "0 load 0 " << Path(name) << "\n0 play 0\n";
    ExpectRefused("mix " + Path("mix.txt") + " " + Path("o.wav"), Path(name) + ": " + words);
    ExpectRefused("asrc " + Path(name) + " " + Path("o.wav"), Path(name) + ": " + words);
    EXPECT_FALSE(std::filesystem::exists(Path("o.wav")));
  }
  ::close(sock);
  ::close(folder);
}

// An AMR file of no-data frames holds hours of sound in a few bytes a frame:
// adec into a pipe (where the header cannot be written last) holds a short
// sound to give its header the sizes, and streams a long one behind a
// header of unknown sizes instead of holding it all.
TEST_F(OvtoolRefusal, AdecIntoAPipeHoldsOnlyAShortSound) {
  struct Case {
    uint32_t frames;
    bool sized;  // the header gives the sizes
  };
  for (const Case c : {Case{1000, true}, Case{60000, false}}) {
    std::vector<uint8_t> amr = {'#', '!', 'A', 'M', 'R', '\n'};
    amr.resize(amr.size() + c.frames, 0x7C);  // type 15, quality bit set
    WriteFile(Path("nodata.amr"), amr);
    const std::string tool = std::string(OVMIX_BIN_DIR) + "ovtool";
    const std::string command = "{ timeout 120 '" + tool + "' adec '" + Path("nodata.amr") + "' /dev/stdout 2> '" +
                                Path("err.txt") + "'; echo $? > '" + Path("rc.txt") + "'; } | cat > '" +
                                Path("out.wav") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<uint8_t> rc = ovtest::ReadFileBytes(Path("rc.txt"));
    EXPECT_EQ(std::string(rc.begin(), rc.end()), "0\n") << c.frames;
    const std::vector<uint8_t> wav = ovtest::ReadFileBytes(Path("out.wav"));
    const uint32_t data = c.frames * 320;  // 160 samples of 16 bits a frame
    ASSERT_EQ(wav.size(), 44u + data) << c.frames;
    auto u32 = [&](size_t at) { return uint32_t(wav[at]) | uint32_t(wav[at + 1]) << 8 | uint32_t(wav[at + 2]) << 16 | uint32_t(wav[at + 3]) << 24; };
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(u32(4), c.sized ? 36 + data : UINT32_MAX) << c.frames;
    EXPECT_EQ(u32(40), c.sized ? data : UINT32_MAX) << c.frames;
    EXPECT_EQ(u32(24), 8000u) << c.frames;
  }
}

// A silent AAC LC stream at 44.1 kHz in two channels holds 2,048 samples in
// 14 bytes a frame (an ADTS header, then a pair of channels with no bands):
// 16,384 frames are 64 MB of sound in a file of 224 KB. adec writes it as it
// decodes on each of its paths straight through the decoder (ADTS frame by
// frame, the whole file as raw blocks, blocks configured from an
// AudioSpecificConfig, the AAC track of an MP4), so what it holds does not
// grow with the sound: decoding the long stream takes no more memory than
// decoding 16 frames of it. The memory is the tool's own peak, as the
// system counts it.
TEST_F(OvtoolRefusal, AdecWritesAnAacStreamAsItDecodes) {
  const std::vector<uint8_t> adts_header = {0xFF, 0xF1, 0x50, 0x80, 0x01, 0xDF, 0xFC};
  const std::vector<uint8_t> block = {0x20, 0x64, 0x00, 0x01, 0x90, 0x00, 0x0E};
  auto adts = [&](uint32_t frames) {
    std::vector<uint8_t> data;
    for (uint32_t k = 0; k < frames; ++k) {
      data.insert(data.end(), adts_header.begin(), adts_header.end());
      data.insert(data.end(), block.begin(), block.end());
    }
    return data;
  };
  // The AAC track of an MP4, under a name no audio source opens, so adec
  // reads it with the MP4 reader itself.
  auto mp4 = [&](uint32_t frames) {
    mediatest::Bytes data;
    for (uint32_t k = 0; k < frames; ++k) data.insert(data.end(), block.begin(), block.end());
    mediatest::TrackSpec t;
    t.timescale = 44100;
    t.duration = frames * 1024;
    t.stts = {{frames, 1024}};
    t.stsc = {{1, frames, 1}};
    t.sizes.assign(frames, static_cast<uint32_t>(block.size()));
    t.chunks = {24};
    t.sound_entry = "mp4a";
    // ES_Descriptor, DecoderConfigDescriptor (AAC, audio), DecoderSpecificInfo:
    // AAC LC, 44.1 kHz, two channels.
    t.entry_children = mediatest::Box("esds", {0, 0, 0, 0, 3, 25, 0, 1, 0, 4, 17, 0x40, 0x15, 0, 0, 0, 0, 0, 0, 0,
                                               0, 0, 0, 0, 5, 2, 0x12, 0x10});
    return mediatest::Movie({t}, data);
  };
  struct Case {
    const char* name;
    std::string options;
    bool adts;  // else the MP4
  };
  const Case cases[] = {{"ADTS frame by frame", "", true},
                        {"raw blocks", "--raw", true},
                        {"an AudioSpecificConfig", "--raw --asc 1210", true},
                        {"an MP4's AAC track", "", false}};
  const std::string tool = std::string(OVMIX_BIN_DIR) + "ovtool";
  // The tool's peak memory in bytes, its exit code and its output's size.
  auto decode = [&](const Case& c, uint32_t frames, long* peak, int* code, uintmax_t* wav) {
    WriteFile(Path("long.bin"), c.adts ? adts(frames) : mp4(frames));
    std::vector<std::string> args = {tool, "adec"};
    if (!c.options.empty()) {
      for (size_t at = 0; at != std::string::npos;) {
        const size_t space = c.options.find(' ', at);
        args.push_back(c.options.substr(at, space == std::string::npos ? space : space - at));
        at = space == std::string::npos ? space : space + 1;
      }
    }
    args.push_back(Path("long.bin"));
    args.push_back(Path("out.wav"));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string err = Path("err.txt");
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || ::dup2(fd, 2) < 0) ::_exit(126);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    rusage usage{};
    ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    *peak = usage.ru_maxrss * 1024;
    *wav = std::filesystem::exists(Path("out.wav")) ? std::filesystem::file_size(Path("out.wav")) : 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    long small_peak = 0, long_peak = 0;
    int code = -1;
    uintmax_t wav = 0;
    decode(c, 16, &small_peak, &code, &wav);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(wav, 44u + 16u * 4096u);
    constexpr uint32_t kFrames = 16384;
    decode(c, kFrames, &long_peak, &code, &wav);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(wav, 44u + uintmax_t{kFrames} * 4096u);
    // A quarter of the sound's 64 MB: what the tool would hold were it
    // keeping the sound until the end.
    EXPECT_LT(long_peak - small_peak, 16L << 20) << small_peak << " then " << long_peak;
  }
}

}  // namespace
