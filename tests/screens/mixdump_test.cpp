// tools/mixdump, the tests' independent reader of the ".mix" file, accepts
// and refuses what ReadProject does. Damaged copies of one valid project
// (words, bytes, lengths and the captions' descriptors changed, the file cut
// or lengthened) go to both; every verdict must match, except where
// ReadProject refuses for a clip's file that is not there (mixdump reads the
// layout alone).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/action_processor.h"
#include "platform/os/file.h"
#include "screens/browsers/media_file_record.h"
#include "screens/project/channel_selection.h"
#include "screens/project/project_file.h"
#include "tests/support/test_paths.h"

namespace {

using screens::ChannelSelection;

// Loads tools/mixdump as a module and runs it on each file listed, one
// process for them all: per file a line with its exit code and its message,
// or "crash" when it raised, then a line with what it printed of the
// channels: per channel its clip count and per clip the kind, the crop as
// the program reads it (the whole picture while cropOn is 0) and the
// caption's text as hexadecimal UTF-8.
constexpr char kDriver[] = R"py(import ast, contextlib, importlib.machinery, importlib.util, io, re, sys
loader = importlib.machinery.SourceFileLoader("mixdump", sys.argv[1])
module = importlib.util.module_from_spec(importlib.util.spec_from_loader("mixdump", loader))
loader.exec_module(module)
def channels(printed):
    out = []
    for line in printed.split("\n"):
        m = re.match(r"(channel \d|start credits|end credits): (\d+) clip", line)
        if m:
            out.append("%s=%s" % (m.group(1), m.group(2)))
        m = re.match(r" +kind=(-?\d+) .*cropRect=0x([0-9a-f]+) cropOn=(-?\d+)", line)
        if m:
            crop = m.group(2) if m.group(3) != "0" else "00ff00ff"
            out.append("k%s c%s" % (m.group(1), crop))
        m = re.match(r" +caption: text=('(?:[^'\\]|\\.)*'|\"(?:[^\"\\]|\\.)*\")", line)
        if m:
            out.append("t" + ast.literal_eval(m.group(1)).encode("utf-8").hex())
    return " ".join(out)
for name in open(sys.argv[2]).read().split("\n"):
    if not name:
        continue
    out, err = io.StringIO(), io.StringIO()
    try:
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            code = module.main(["mixdump", name])
    except Exception as e:
        code, err = "crash", io.StringIO(repr(e))
    print(code, err.getvalue().strip().replace("\n", " | "))
    print(channels(out.getvalue()))
)py";

// The same summary of the channels as ReadProject read them.
std::string Channels(const screens::MixProject& project) {
  static const char* const kNames[] = {"channel 0", "channel 1", "channel 2",     "channel 3",
                                       "channel 4", "channel 5", "start credits", "end credits"};
  std::string out;
  char hex[16];
  for (size_t n = 0; n < std::size(kNames); ++n) {
    const ChannelSelection& ch = project.channels[n];
    out += std::string(n ? " " : "") + kNames[n] + "=" + std::to_string(ch.ClipCount());
    for (int i = 0; i < ch.ClipCount(); ++i) {
      std::snprintf(hex, sizeof(hex), "%08x", ch.GetClipCropRect(i));
      out += " k" + std::to_string(ch.GetKind()) + " c" + hex + " t";
      for (unsigned char b : ch.clip(i)->clipText.textString.ToUtf8Lossy()) {
        std::snprintf(hex, sizeof(hex), "%02x", b);
        out += hex;
      }
    }
  }
  return out;
}

std::string MixdumpPath() {
  const std::string data = ovtest::TestDataPath("");
  return data.substr(0, data.rfind("/tests/")) + "/tools/mixdump";
}

void PutU32At(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + size_t(i)] = uint8_t(v >> (8 * i));
}

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The byte offsets of the stored descriptor strings: each one's unit count
// (4 bytes before the marker) and its units up to the terminator.
struct Caption {
  size_t count_at, units_at, units;
};

std::vector<Caption> FindCaptions(const std::vector<uint8_t>& b) {
  const std::string marker("*\0*\0T\0E\0X\0T\0*\0*\0", 16);
  std::vector<Caption> out;
  for (auto it = std::search(b.begin(), b.end(), marker.begin(), marker.end()); it != b.end();
       it = std::search(it + 1, b.end(), marker.begin(), marker.end())) {
    const size_t at = size_t(it - b.begin());
    out.push_back({at - 4, at, U32At(b, at - 4) - 1});
  }
  return out;
}

// The byte offset of word `word` (0 = kind) of clip `clip` of channel
// `channel` in a whole project, walking the stored layout: the version and
// nine settings, then per channel its count, per clip four strings, eleven
// words and the caption, and behind the clips three words and the channel's
// effect (two strings, eight words).
size_t ClipWordAt(const std::vector<uint8_t>& b, int channel, int clip, int word) {
  size_t at = 40;
  auto skip_string = [&] { at += 4 + 2 * size_t(U32At(b, at)); };
  for (int n = 0;; ++n) {
    const uint32_t count = U32At(b, at);
    at += 4;
    for (uint32_t i = 0; i < count; ++i) {
      for (int k = 0; k < 4; ++k) skip_string();
      if (n == channel && int(i) == clip) return at + 4 * size_t(word);
      at += 11 * 4;
      skip_string();
    }
    at += 3 * 4;
    skip_string();
    skip_string();
    at += 8 * 4;
  }
}

class MixdumpAgreement : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = ovtest::ScratchDir(); }
  ov::String Touch(const char* name) {
    const std::string p = dir_ + "/" + name;
    std::ofstream(p) << "x";
    return ov::String::FromUtf8Lossy(p);
  }

  // Photos with captions (one holding a comma and a character outside the
  // basic plane, a surrogate pair), a cut sound clip, a channel effect, both
  // credits and a recorded mix with its flags.
  std::vector<uint8_t> ValidProject() {
    ChannelSelection ch[screens::kMaxEntries];
    for (const char* name : {"a.jpg", "b.jpg"}) {
      ch[0].AddClip(screens::kKindImage, screens::kFileTypeJpeg, Touch(name), ov::String(), ov::String(),
                    screens::kWholePicture, screens::kWholePicture, 500, 3000, 1, 0, 0, 0x10204080, 1, nullptr);
    }
    ch[1].AddClip(screens::kKindImage, screens::kFileTypeJpeg, Touch("d.jpg"), ov::String(), ov::String(),
                  screens::kWholePicture, screens::kWholePicture, 500, 3000, 0, 0, 0, 0, 0, nullptr);
    ch[0].GetClipText(0)->textString = u"Sun, \U0001F31E";
    ch[0].GetClipText(0)->fontName = u"Sans, Bold";
    ch[0].GetClipText(1)->textString = u"b";
    ch[0].channel_effect() = engine::MakeCommand(engine::CMD_FADE, 0, 2000, 4);
    ch[0].set_effect_on(1);
    ch[2].AddClip(screens::kKindAudio, screens::kFileTypeAac, Touch("c.aac"), ov::String(), ov::String(),
                  screens::kWholePicture, screens::kWholePicture, 500, 0, 0, 100, 900, 0, 0, nullptr);
    ch[2].set_loop_on(1);
    ch[screens::kStartCreditsEntry].AddEmptyTextClip();
    ch[screens::kStartCreditsEntry].GetClipText(0)->textString = u"Opening";
    ch[screens::kEndCreditsEntry].AddEmptyTextClip();
    engine::ActionProcessor record;
    for (uint32_t t : {0u, 1500u, 4000u}) {
      auto c = std::make_unique<engine::EngineCommand>(engine::MakeCommand(engine::CMD_PLAY, 16, 1));
      c->timeMs = t;
      c->flag = t == 0;
      record.Append(std::move(c));
    }
    std::vector<uint8_t> engine_record, bytes;
    record.Serialize(&engine_record);
    std::vector<ChannelSelection*> table;
    for (ChannelSelection& c : ch) table.push_back(&c);
    screens::OutputSettings settings = screens::DefaultOutputSettings();
    settings[screens::kWizardMediaFps] = 15;
    screens::WriteProject(settings, table, engine_record, &bytes);
    return bytes;
  }

  // mixdump's verdict line for each file ("0 ", "1 damaged: ...").
  std::vector<std::string> Verdicts(const std::vector<std::string>& files) {
    const std::string driver = dir_ + "/driver.py", list = dir_ + "/files.txt";
    std::ofstream(driver) << kDriver;
    {
      std::ofstream out(list);
      for (const std::string& f : files) out << f << "\n";
    }
    std::FILE* pipe = popen(("python3 " + driver + " " + MixdumpPath() + " " + list).c_str(), "r");
    if (!pipe) return {};
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) text.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << text;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line, printed; std::getline(in, line) && std::getline(in, printed);) {
      lines.push_back(line);
      printed_.push_back(printed);
    }
    return lines;
  }

  // What mixdump printed of the channels, by file, once Verdicts has run.
  std::vector<std::string> printed_;

  std::string dir_;
};

// Every one-place change a damaged file is likely to show: the version and
// the counts, a word anywhere, a byte, the file cut or lengthened, and, most
// of them, the captions' descriptors: a character of a number field or a
// marker replaced (non-hexadecimal letters, blanks, signs, "x", a NUL, a lone
// surrogate), a unit added or taken away with the string's count kept true.
TEST_F(MixdumpAgreement, DamagedCopiesOfAProjectReadTheSameInBoth) {
  const std::vector<uint8_t> valid = ValidProject();
  const std::vector<Caption> captions = FindCaptions(valid);
  ASSERT_EQ(captions.size(), 6u);  // four clips, two credits
  constexpr uint32_t kSeed = 59;
  std::cout << "mutation seed " << kSeed << "\n";
  std::mt19937 rng(kSeed);
  auto pick = [&](size_t n) { return size_t(rng() % n); };
  const char16_t kCaptionUnits[] = {u'Z', u'g', u'G', u' ', u'\t', u'-', u'+', u'x', u'X', u'0', u'9', u'f',
                                    u'F', u'*', u',', u'/', u't', 0,    0xD800, 0x00E9, u'E', u'8'};
  const uint32_t kWords[] = {0, 1, 2, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 109, 110, 111, 0x47414C46,
                             engine::ActionProcessor::kMaxMixMs, engine::ActionProcessor::kMaxMixMs + 1,
                             uint32_t(valid.size())};

  struct Mutation {
    std::string what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Mutation> cases;
  cases.push_back({"valid", valid});
  for (uint32_t version : {0u, 109u, 111u, 0x6E000000u}) {
    Mutation m{"version " + std::to_string(version), valid};
    PutU32At(&m.bytes, 0, version);
    cases.push_back(m);
  }
  // The last recorded command's time: behind it stand its five parameters,
  // the trailer's tag and count and three flag bytes.
  for (uint32_t t : {engine::ActionProcessor::kMaxMixMs, engine::ActionProcessor::kMaxMixMs + 1}) {
    Mutation m{"last command at " + std::to_string(t), valid};
    PutU32At(&m.bytes, valid.size() - 3 - 8 - 5 * 4 - 4, t);
    cases.push_back(m);
  }
  // Its type and channel word: a play beyond channel 31 is damaged, a
  // master volume acts on no channel and keeps any word.
  for (uint32_t type : {uint32_t{engine::CMD_PLAY}, uint32_t{engine::CMD_MASTER_VOLUME}}) {
    for (uint32_t channel : {31u, 32u, 0x40010u}) {
      Mutation m{"last command of type " + std::to_string(type) + " on channel " + std::to_string(channel), valid};
      PutU32At(&m.bytes, valid.size() - 3 - 8 - 5 * 4 - 12, type);
      PutU32At(&m.bytes, valid.size() - 3 - 8 - 5 * 4 - 8, channel);
      cases.push_back(m);
    }
  }
  // One number field of the start credits' descriptor ("Opening": its text
  // length at unit 8, size, colour, background and font-name length from
  // unit 26 on, 11 units apart) written otherwise in its ten units: with a
  // blank or a sign before it, negative where it is read signed or
  // unsigned, past 32 bits, stopped early by a character that is no digit.
  const struct {
    size_t unit;
    const char* text;
  } kFields[] = {{8, " 0x0000007"}, {8, "+0x0000007"}, {8, "\t00000007"}, {8, "7,00000000"}, {8, "0x0000007Z"},
                 {26, "-0x0000001"}, {26, "0xFFFFFFFF"}, {26, "0x1FFFFFFF"}, {26, "Z000000001"}, {48, "-0x0000001"},
                 {59, "-0x0000000"}, {59, "-0x0000001"}, {59, " 0x0000000"}};
  for (const auto& f : kFields) {
    Mutation m{std::string("start credits' field at unit ") + std::to_string(f.unit) + " = " + f.text, valid};
    for (size_t i = 0; i < 10; ++i) m.bytes[captions[4].units_at + 2 * (f.unit + i)] = uint8_t(f.text[i]);
    cases.push_back(m);
  }
  while (cases.size() < 307 + std::size(kFields)) {
    Mutation m{"", valid};
    std::vector<uint8_t>& b = m.bytes;
    const Caption& c = captions[pick(captions.size())];
    const size_t unit = c.units_at + 2 * pick(c.units);
    switch (pick(8)) {
      case 0:
      case 1:
      case 2: {
        const char16_t u = kCaptionUnits[pick(std::size(kCaptionUnits))];
        m.what = "caption unit at byte " + std::to_string(unit) + " = " + std::to_string(u);
        b[unit] = uint8_t(u);
        b[unit + 1] = uint8_t(u >> 8);
        break;
      }
      case 3: {
        const bool add = rng() & 1;
        m.what = std::string(add ? "unit added" : "unit taken") + " at byte " + std::to_string(unit);
        if (add) b.insert(b.begin() + long(unit), {'0', 0});
        else b.erase(b.begin() + long(unit), b.begin() + long(unit) + 2);
        PutU32At(&b, c.count_at, U32At(b, c.count_at) + (add ? 1 : -1));
        break;
      }
      case 4: {
        const size_t at = pick(b.size() - 3);
        const uint32_t w = kWords[pick(std::size(kWords))];
        m.what = "word at byte " + std::to_string(at) + " = " + std::to_string(w);
        PutU32At(&b, at, w);
        break;
      }
      case 5: {
        const size_t at = pick(b.size());
        m.what = "byte " + std::to_string(at) + " = ";
        b[at] = uint8_t(rng());
        m.what += std::to_string(b[at]);
        break;
      }
      case 6:
        b.resize(pick(b.size()));
        m.what = "cut to " + std::to_string(b.size()) + " bytes";
        break;
      default: {
        const size_t at = pick(b.size() + 1), n = 1 + pick(8);
        m.what = std::to_string(n) + " bytes put in at " + std::to_string(at);
        for (size_t i = 0; i < n; ++i) b.insert(b.begin() + long(at), uint8_t(rng()));
        break;
      }
    }
    if (b != valid) cases.push_back(m);
  }

  std::vector<std::string> files;
  for (size_t i = 0; i < cases.size(); ++i) {
    files.push_back(dir_ + "/m" + std::to_string(i) + ".mix");
    ASSERT_TRUE(ov::WriteWholeFile(ov::String::FromUtf8Lossy(files.back()), cases[i].bytes.data(),
                                   cases[i].bytes.size()));
  }
  const std::vector<std::string> verdicts = Verdicts(files);
  ASSERT_EQ(verdicts.size(), cases.size());
  int accepted = 0, refused = 0, missing = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    auto project = std::make_unique<screens::MixProject>();
    screens::ProjectReadError error;
    const bool read = screens::ReadProject(cases[i].bytes, false, project.get(), &error);
    if (!read && error.kind == screens::ProjectReadError::Kind::kMissingClip) {
      ++missing;
      continue;
    }
    (read ? accepted : refused)++;
    const std::string& v = verdicts[i];
    EXPECT_EQ(v.substr(0, 2), read ? "0 " : "1 ")
        << cases[i].what << ": ReadProject " << (read ? "accepts" : "refuses (" + error.text.ToUtf8Lossy() + ")")
        << ", mixdump says " << v;
    if (read && v.substr(0, 2) == "0 ") {
      EXPECT_EQ(printed_[i], Channels(*project)) << cases[i].what;
    }
  }
  std::cout << accepted << " accepted, " << refused << " refused, " << missing << " with a clip missing\n";
  EXPECT_EQ(verdicts[0], "0 ");
}

// Blocks no writer makes, which both readers refuse as damaged rather than
// keep some clips and drop others: a channel whose clips' kinds differ, a
// kind that no channel holds, more than one clip of a kind other than
// photos, and a caption without its descriptor's marker.
TEST_F(MixdumpAgreement, BlocksNoWriterMakesAreRefusedByBoth) {
  const std::vector<uint8_t> valid = ValidProject();
  const std::vector<Caption> captions = FindCaptions(valid);
  ASSERT_EQ(captions.size(), 6u);
  const struct {
    const char* what;
    std::vector<std::pair<size_t, uint32_t>> words;
  } rows[] = {
      {"two photos, the second's kind 3", {{ClipWordAt(valid, 0, 1, 0), screens::kKindVideo}}},
      {"one photo of kind 0xFFFF0002", {{ClipWordAt(valid, 1, 0, 0), 0xFFFF0002u}}},
      {"two clips of kind 3",
       {{ClipWordAt(valid, 0, 0, 0), screens::kKindVideo}, {ClipWordAt(valid, 0, 1, 0), screens::kKindVideo}}},
      {"start credits' marker damaged", {}},
  };
  ASSERT_EQ(U32At(valid, ClipWordAt(valid, 1, 0, 0)), uint32_t(screens::kKindImage));
  std::vector<std::string> files;
  std::vector<std::vector<uint8_t>> bytes;
  for (const auto& row : rows) {
    bytes.push_back(valid);
    for (const auto& [at, v] : row.words) PutU32At(&bytes.back(), at, v);
    if (row.words.empty()) bytes.back()[captions[4].units_at + 2 * 5] = 'X';  // "**TEXX**"
    files.push_back(dir_ + "/r" + std::to_string(files.size()) + ".mix");
    ASSERT_TRUE(ov::WriteWholeFile(ov::String::FromUtf8Lossy(files.back()), bytes.back().data(), bytes.back().size()));
  }
  const std::vector<std::string> verdicts = Verdicts(files);
  ASSERT_EQ(verdicts.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    auto project = std::make_unique<screens::MixProject>();
    screens::ProjectReadError error;
    EXPECT_FALSE(screens::ReadProject(bytes[i], false, project.get(), &error)) << rows[i].what;
    EXPECT_EQ(error.kind, screens::ProjectReadError::Kind::kDamaged) << rows[i].what;
    EXPECT_EQ(verdicts[i].substr(0, 2), "1 ") << rows[i].what << ": mixdump says " << verdicts[i];
  }
}

}  // namespace
