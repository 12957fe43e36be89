// The H.264 decoder through its VideoDecoder function table: the factory,
// both framings, the one-NAL-unit decode slot and the parameter queries.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "codecs/videodec/h264/h264_annexb.h"
#include "codecs/videodec/h264/h264_decoder.h"
#include "tests/support/md5.h"
#include "tests/support/test_paths.h"

namespace {

using videodec::DecodedPicture;
using videodec::H264StreamInfo;
using videodec::VideoDecoder;

using Nal = std::vector<uint8_t>;

// Walks the buffer with NextAnnexBNal and copies each unit's [b, e) range into its own vector, so
// every element begins at the NAL header byte that IsSlice and the parameter-set filter read.
// Searching again from e keeps units in stream order, and no unit is returned twice.
std::vector<Nal> SplitNals(const std::vector<uint8_t>& data) {
  std::vector<Nal> out;
  size_t pos = 0, b = 0, e = 0;
  while (videodec::h264::NextAnnexBNal(data.data(), data.size(), pos, &b, &e)) {
    // Empty ranges are dropped so that every returned unit has an n[0] to read.
    if (e > b) out.emplace_back(data.begin() + long(b), data.begin() + long(e));
    pos = e;
  }
  return out;
}

// The NAL unit type is in the low five bits of the header: 1 is a non-IDR slice and 5 is an IDR
// slice. For example, 0x65 & 31 = 5. The unit must not be empty.
bool IsSlice(const Nal& n) { return (n[0] & 31) == 1 || (n[0] & 31) == 5; }

// Access units as NextAnnexBAccessUnit finds them, each split into its units.
std::vector<std::vector<Nal>> AccessUnits(const std::vector<uint8_t>& data) {
  // Each access unit range is copied out and split again, so the result nests units inside
  // pictures. That is the shape that LengthPrefixed and AnnexB take to build one sample per
  // picture.
  std::vector<std::vector<Nal>> aus;
  size_t pos = 0, b = 0, e = 0;
  while (videodec::h264::NextAnnexBAccessUnit(data.data(), data.size(), pos, &b, &e)) {
    aus.push_back(SplitNals(std::vector<uint8_t>(data.begin() + long(b), data.begin() + long(e))));
    pos = e;
  }
  return aus;
}

// Writes each unit's size as a big-endian number of prefix bytes, then the unit itself. A size too
// large for prefix bytes keeps only its low bytes, and a prefix of 0 writes no length at all.
std::vector<uint8_t> LengthPrefixed(const std::vector<Nal>& nals, int prefix) {
  std::vector<uint8_t> out;
  for (const Nal& n : nals) {
    // Counting i down from prefix - 1 puts the most significant byte first. A 300-byte unit with
    // prefix 4 gets 00 00 01 2C, and a 6-byte unit with prefix 2 gets 00 06.
    for (int i = prefix - 1; i >= 0; --i) out.push_back(uint8_t(n.size() >> (8 * i)));
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}

std::vector<uint8_t> AnnexB(const std::vector<Nal>& nals) {
  std::vector<uint8_t> out;
  for (const Nal& n : nals) {
    // A four-byte start code goes before every unit, including the first.
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}

// Returns the last comma-separated field of each line, with leading spaces removed, and skips
// blank and '#' lines. From "0, 0, 0, 1, 38016, abc" it keeps "abc". A line with no comma is kept
// whole, because rfind gives npos and npos + 1 is 0. A file that cannot be opened yields an empty
// list.
std::vector<std::string> ReadFrameMd5(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::string md5 = line.substr(line.rfind(',') + 1);
    md5.erase(0, md5.find_first_not_of(' '));
    out.push_back(md5);
  }
  return out;
}

// Hashes only the display window, so padding outside the crop never reaches the digest. The stride
// is p.width, and chroma uses half the width, height and crop offsets. With p.width 32, crop_left
// 2 and crop_top 4, luma row y starts at (y + 4) * 32 + 2 and chroma row y at (y + 2) * 16 + 1.
std::string CroppedMd5(const DecodedPicture& p, const H264StreamInfo& info) {
  ovtest::Md5 md5;
  const int w = info.display_width, h = info.display_height;
  for (int y = 0; y < h; ++y) md5.Update(p.y + (y + info.crop_top) * p.width + info.crop_left, size_t(w));
  for (const uint8_t* plane : {p.u, p.v})
    for (int y = 0; y < h / 2; ++y)
      md5.Update(plane + (y + info.crop_top / 2) * (p.width / 2) + info.crop_left / 2, size_t(w / 2));
  return md5.HexDigest();
}

// mode selects the framing passed to the factory; prefix is the length size used to build each
// sample and is also passed to the factory.
struct Framing {
  const char* name;
  uint32_t mode;
  int prefix;  // NAL length size of the samples
};

struct FixtureCase {
  const char* fixture;
  Framing framing;
};

class H264DecoderFixtures : public ::testing::TestWithParam<FixtureCase> {};

// The calling contract of the video-track source: the factory takes the
// parameter sets, then one access unit per DecodeFrameOut, then the picture.
TEST_P(H264DecoderFixtures, DecodeFrameOutPerAccessUnitMatchesTheReference) {
  // Runs the factory on the leading parameter sets, then feeds one sample per access unit and
  // compares each fetched picture's cropped digest with the reference list, in order.
  const FixtureCase& c = GetParam();
  const std::string path = ovtest::FixturePath(c.fixture);
  OV_SKIP_WITHOUT_FIXTURE(path);
  const std::vector<std::string> ref = ReadFrameMd5(path + ".framemd5");
  const std::vector<uint8_t> data = ovtest::ReadFileBytes(path);
  const std::vector<Nal> nals = SplitNals(data);
  std::vector<Nal> params;
  // Only SPS (7) and PPS (8) units before the first slice go into the configuration. Parameter
  // sets that come later reach the decoder inside the samples.
  for (const Nal& n : nals)
    if ((n[0] & 31) == 7 || (n[0] & 31) == 8) params.push_back(n);
    else if (IsSlice(n)) break;
  const bool prefixed = c.framing.mode == videodec::H264_FRAMING_LENGTH_PREFIXED;
  // The configuration always uses two-byte lengths, matching the 2 passed to the factory, even
  // when the samples use four.
  std::vector<uint8_t> config = prefixed ? LengthPrefixed(params, 2) : AnnexB(params);
  // length is in and out: on success it must come back as the whole configuration size.
  uint32_t length = uint32_t(config.size());
  H264StreamInfo info{};
  VideoDecoder* d = nullptr;
  ASSERT_EQ(videodec::gCreateH264VideoDecoder(&d, config.data(), &length, &info, uint32_t(c.framing.prefix), 2,
                                              c.framing.mode),
            videodec::VDEC_OK);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(length, config.size());
  std::vector<std::string> got;
  const std::vector<std::vector<Nal>> aus = AccessUnits(data);
  // One access unit per coded picture, each holding its slices whole.
  ASSERT_EQ(aus.size(), ref.size());
  for (const std::vector<Nal>& au : aus) {
    std::vector<uint8_t> sample = prefixed ? LengthPrefixed(au, c.framing.prefix) : AnnexB(au);
    uint32_t n = uint32_t(sample.size());
    // Each call must consume the whole sample, so n must return unchanged.
    ASSERT_EQ(d->DecodeFrameOut(d, sample.data(), &n, nullptr), videodec::VDEC_OK);
    EXPECT_EQ(n, sample.size());
    DecodedPicture* pic = nullptr;
    // A picture is collected only when the query succeeds. Any picture that is missing or extra
    // shows up in the final comparison against ref.
    if (d->GetDecoderParam(d, videodec::VDEC_H264_PARAM_OUTPUT_PICTURE, &pic) == videodec::VDEC_OK) {
      ASSERT_NE(pic, nullptr);
      // The picture's width is the coded width, which CroppedMd5 relies on as the luma stride.
      EXPECT_EQ(pic->width, info.coded_width);
      got.push_back(CroppedMd5(*pic, info));
    }
  }
  EXPECT_EQ(got, ref);
  EXPECT_EQ(d->DestroyDecoder(d), videodec::VDEC_OK);
}

const Framing kMp4{"Mp4", videodec::H264_FRAMING_LENGTH_PREFIXED, 4};
const Framing kMp4Short{"Mp4Prefix2", videodec::H264_FRAMING_LENGTH_PREFIXED, 2};
// Annex B samples carry start codes, so no length size applies.
const Framing kAnnexB{"AnnexB", videodec::H264_FRAMING_ANNEX_B, 0};

INSTANTIATE_TEST_SUITE_P(
    X264, H264DecoderFixtures,
    ::testing::Values(FixtureCase{"h264_base_1ref.264", kMp4}, FixtureCase{"h264_base_3ref.264", kMp4Short},
                      FixtureCase{"h264_base_16ref.264", kMp4}, FixtureCase{"h264_base_slices.264", kMp4},
                      FixtureCase{"h264_base_crop.264", kMp4}, FixtureCase{"h264_base_intra.264", kMp4},
                      FixtureCase{"h264_base_aud.264", kAnnexB}, FixtureCase{"h264_base_slices.264", kAnnexB},
                      FixtureCase{"h264_base_cif.264", kAnnexB}),
    [](const ::testing::TestParamInfo<FixtureCase>& p) {
      // Drops the ten-character "h264_base_" and the extension: "h264_base_1ref.264" with kMp4
      // becomes "1ref_Mp4". The slices fixture appears twice but gets distinct names through its
      // framing.
      std::string n = std::string(p.param.fixture).substr(10);
      n = n.substr(0, n.find('.'));
      return n + "_" + p.param.framing.name;
    });

// DecodeFrame takes one NAL unit per call and hands back a unit that starts
// a new picture until the finished picture has been fetched.
TEST(H264Decoder, DecodeFrameOneNalUnitPerCall) {
  const std::string path = ovtest::FixturePath("h264_base_slices.264");
  OV_SKIP_WITHOUT_FIXTURE(path);
  const std::vector<std::string> ref = ReadFrameMd5(path + ".framemd5");
  const std::vector<uint8_t> data = ovtest::ReadFileBytes(path);
  uint32_t length = uint32_t(data.size());
  H264StreamInfo info{};
  VideoDecoder* d = nullptr;
  // The whole file is given as the configuration, with both size arguments 0 for Annex B.
  ASSERT_EQ(videodec::gCreateH264VideoDecoder(&d, data.data(), &length, &info, 0, 0, videodec::H264_FRAMING_ANNEX_B),
            videodec::VDEC_OK);
  std::vector<std::string> got;
  auto fetch = [&] {
    DecodedPicture* pic = nullptr;
    if (d->GetDecoderParam(d, videodec::VDEC_H264_PARAM_OUTPUT_PICTURE, &pic) == videodec::VDEC_OK)
      got.push_back(CroppedMd5(*pic, info));
  };
  size_t pos = 0;
  int guard = 0;
  // guard caps the loop in case the decoder keeps returning 0 and pos never moves.
  while (pos < data.size() && ++guard < 10000) {
    uint32_t n = uint32_t(data.size() - pos);
    ASSERT_EQ(d->DecodeFrame(d, data.data() + pos, &n), videodec::VDEC_OK);
    // n == 0 means the unit was handed back because it starts a new picture. The finished picture
    // is fetched, and the same position is fed again on the next pass.
    if (n == 0) fetch();
    pos += n;
  }
  uint32_t zero = 0;
  // No unit follows the last picture to hand back, so this zero-length call precedes the final
  // fetch.
  EXPECT_EQ(d->DecodeFrame(d, data.data(), &zero), videodec::VDEC_OK);
  fetch();
  EXPECT_EQ(got, ref);
  d->DestroyDecoder(d);
}

Nal Bytes(std::initializer_list<uint8_t> b) { return Nal(b); }

// A 16x16 Baseline sequence parameter set and its picture parameter set.
const Nal kSps = Bytes({0x67, 0x42, 0x00, 0x1e, 0xda, 0x79});  // id 0, POC type 2, 1 ref, 1x1 MB
const Nal kPps = Bytes({0x68, 0xce, 0x3c, 0x80});
const Nal kAud = Bytes({0x09, 0xf0});

struct FactoryCase {
  const char* name;
  std::vector<Nal> config;
  int32_t expected;
};

class H264Factory : public ::testing::TestWithParam<FactoryCase> {};

TEST_P(H264Factory, LengthPrefixedConfiguration) {
  std::vector<uint8_t> config = LengthPrefixed(GetParam().config, 2);
  uint32_t length = uint32_t(config.size());
  H264StreamInfo info{};
  // d starts non-null so that the failure branch proves the factory clears it; it is never used as
  // a decoder.
  VideoDecoder* d = reinterpret_cast<VideoDecoder*>(&info);  // must be cleared
  const int32_t r = videodec::gCreateH264VideoDecoder(&d, config.data(), &length, &info, 4, 2,
                                                      videodec::H264_FRAMING_LENGTH_PREFIXED);
  EXPECT_EQ(r, GetParam().expected);
  if (r == videodec::VDEC_OK) {
    ASSERT_NE(d, nullptr);
    // 16 follows from the one-macroblock-wide kSps.
    EXPECT_EQ(info.coded_width, 16);
    EXPECT_EQ(info.num_ref_frames, 1);
    d->DestroyDecoder(d);
  } else {
    EXPECT_EQ(d, nullptr);
    // A refused configuration also sets the consumed length to 0.
    EXPECT_EQ(length, 0u);
  }
}

// Order matters: a PPS before any SPS is a stream error, while an AUD ahead of the sets is
// skipped. A lone AUD reports a missing SPS, and a three-byte SPS is a stream error.
INSTANTIATE_TEST_SUITE_P(Configs, H264Factory,
                         ::testing::Values(FactoryCase{"SpsPps", {kSps, kPps}, videodec::VDEC_OK},
                                           FactoryCase{"AudFirst", {kAud, kSps, kPps}, videodec::VDEC_OK},
                                           FactoryCase{"PpsFirst", {kPps, kSps}, videodec::VDEC_ERR_STREAM},
                                           FactoryCase{"AudOnly", {kAud}, videodec::VDEC_H264_NO_SPS},
                                           // Beyond Baseline is told apart from damage: the
                                           // same set as Main (77) or High (100) profile, and
                                           // a picture set asking for CABAC.
                                           FactoryCase{"MainProfile",
                                                       {Bytes({0x67, 0x4d, 0x00, 0x1e, 0xda, 0x79}), kPps},
                                                       videodec::VDEC_PROFILE_UNSUPPORTED},
                                           FactoryCase{"HighProfile",
                                                       {Bytes({0x67, 0x64, 0x00, 0x1e, 0xda, 0x79}), kPps},
                                                       videodec::VDEC_PROFILE_UNSUPPORTED},
                                           FactoryCase{"Cabac", {kSps, Bytes({0x68, 0xee, 0x3c, 0x80})},
                                                       videodec::VDEC_PROFILE_UNSUPPORTED},
                                           FactoryCase{"SpsCut", {Bytes({0x67, 0x42, 0x00})},
                                                       videodec::VDEC_ERR_STREAM}),
                         [](const ::testing::TestParamInfo<FactoryCase>& p) { return std::string(p.param.name); });

TEST(H264Decoder, FactoryArguments) {
  std::vector<uint8_t> config = LengthPrefixed({kSps, kPps}, 2);
  H264StreamInfo info{};
  VideoDecoder* d = nullptr;
  uint32_t length = uint32_t(config.size());
  // Each call below changes one argument and must be refused with an argument error: a null out
  // pointer, null data, null info, a first size argument of 0, or a zero length.
  EXPECT_EQ(videodec::gCreateH264VideoDecoder(nullptr, config.data(), &length, &info, 4, 2, 1),
            videodec::VDEC_ERR_H264_ARGUMENT);
  EXPECT_EQ(videodec::gCreateH264VideoDecoder(&d, nullptr, &length, &info, 4, 2, 1), videodec::VDEC_ERR_H264_ARGUMENT);
  EXPECT_EQ(videodec::gCreateH264VideoDecoder(&d, config.data(), &length, nullptr, 4, 2, 1),
            videodec::VDEC_ERR_H264_ARGUMENT);
  EXPECT_EQ(videodec::gCreateH264VideoDecoder(&d, config.data(), &length, &info, 0, 2, 1),
            videodec::VDEC_ERR_H264_ARGUMENT);
  uint32_t zero = 0;
  EXPECT_EQ(videodec::gCreateH264VideoDecoder(&d, config.data(), &zero, &info, 4, 2, 1),
            videodec::VDEC_ERR_H264_ARGUMENT);
  // A configuration length with its upper 16 bits set counts by its low 16 bits.
  std::vector<uint8_t> wide = LengthPrefixed({kSps, kPps}, 4);
  // kSps is 6 bytes, so its four-byte length 00 00 00 06 becomes 12 34 00 06. Its low 16 bits
  // still read 6, so the factory must succeed.
  wide[0] = 0x12;
  wide[1] = 0x34;
  length = uint32_t(wide.size());
  ASSERT_EQ(videodec::gCreateH264VideoDecoder(&d, wide.data(), &length, &info, 4, 4, 1), videodec::VDEC_OK);
  d->DestroyDecoder(d);
  // Truncated: the length runs past the data.
  std::vector<uint8_t> cut(config.begin(), config.end() - 1);
  length = uint32_t(cut.size());
  EXPECT_EQ(videodec::gCreateH264VideoDecoder(&d, cut.data(), &length, &info, 4, 2, 1), videodec::VDEC_ERR_STREAM);
}

TEST(H264Decoder, SlotsOnBadInput) {
  std::vector<uint8_t> config = LengthPrefixed({kSps, kPps}, 2);
  uint32_t length = uint32_t(config.size());
  H264StreamInfo info{};
  VideoDecoder* d = nullptr;
  ASSERT_EQ(videodec::gCreateH264VideoDecoder(&d, config.data(), &length, &info, 4, 2, 1), videodec::VDEC_OK);
  // Nothing decoded yet: no picture.
  DecodedPicture* pic = reinterpret_cast<DecodedPicture*>(&info);
  EXPECT_EQ(d->GetDecoderParam(d, videodec::VDEC_H264_PARAM_OUTPUT_PICTURE, &pic), videodec::VDEC_ERR_STREAM);
  EXPECT_EQ(pic, nullptr);
  EXPECT_EQ(d->GetDecoderParam(d, videodec::VDEC_H264_PARAM_OUTPUT_PICTURE, nullptr), videodec::VDEC_ERR_H264_ARGUMENT);
  int32_t word = 5;
  // An unknown parameter id and SetDecoderParam both return ERR_STREAM and leave the decoder
  // usable for the steps below.
  EXPECT_EQ(d->GetDecoderParam(d, 7, &word), videodec::VDEC_ERR_STREAM);
  EXPECT_EQ(d->SetDecoderParam(d, 0, 1), videodec::VDEC_ERR_STREAM);
  // A length prefix larger than the sample.
  std::vector<uint8_t> sample = {0, 0, 0, 9, 0x65, 0x88};
  uint32_t n = uint32_t(sample.size());
  EXPECT_EQ(d->DecodeFrameOut(d, sample.data(), &n, nullptr), videodec::VDEC_ERR_STREAM);
  // A zero length and null data are argument errors, distinct from stream errors.
  n = 0;
  EXPECT_EQ(d->DecodeFrameOut(d, sample.data(), &n, nullptr), videodec::VDEC_ERR_H264_ARGUMENT);
  EXPECT_EQ(d->DecodeFrameOut(d, nullptr, &n, nullptr), videodec::VDEC_ERR_H264_ARGUMENT);
  // A slice naming picture parameter set 3, which never arrived: ue(3) = 00100.
  std::vector<uint8_t> orphan = LengthPrefixed({Bytes({0x65, 0x88, 0x24})}, 4);
  n = uint32_t(orphan.size());
  EXPECT_EQ(d->DecodeFrameOut(d, orphan.data(), &n, nullptr), videodec::VDEC_H264_NO_PPS);
  // After these errors, reset and destroy still report success.
  EXPECT_EQ(d->ResetDecoder(d), videodec::VDEC_OK);
  EXPECT_EQ(d->DestroyDecoder(d), videodec::VDEC_OK);
}

TEST(H264Decoder, MainProfileIsRefused) {
  const std::string path = ovtest::FixturePath("h264_main.264");
  OV_SKIP_WITHOUT_FIXTURE(path);
  const std::vector<uint8_t> data = ovtest::ReadFileBytes(path);
  uint32_t length = uint32_t(data.size());
  H264StreamInfo info{};
  VideoDecoder* d = nullptr;
  // A whole Main profile set is refused as a profile, not as a damaged stream.
  EXPECT_EQ(videodec::gCreateH264VideoDecoder(&d, data.data(), &length, &info, 0, 0, videodec::H264_FRAMING_ANNEX_B),
            videodec::VDEC_PROFILE_UNSUPPORTED);
  EXPECT_EQ(d, nullptr);
}

}  // namespace
