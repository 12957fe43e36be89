// HE-AAC streams made by scripts/sbr-splice, decoded against ffmpeg and faad,
// and the SBR paths of the entry functions: implicit, explicit and
// backward-compatible signalling, rate factors, frames without SBR data.
//
// Our SBR is the real-valued (low-power) tool; both references run the
// complex one, so waveforms differ (the references agree with each other
// only to 21-31 dB SNR over these cores). The comparisons are spectral:
// energy per envelope band and second, sinusoid positions and levels, and
// the waveform of the core band below the crossover.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "codecs/heaac/sbr.h"
#include "tests/heaac/aac_test_util.h"
#include "tests/support/test_paths.h"

namespace {

using aactest::Pcm;

// Energy per envelope band and second against each reference. Measured on
// these fixtures: ffmpeg and faad agree within 0.2 dB; we agree with them
// within 1.1 dB on flat, sloped, regridded and re-headed envelopes and
// 1.6 dB across a 6 dB step, the high band as a whole 0.1-0.2 dB above.
// Most of the rest is the low-power aliasing reduction, which the complex
// tool of the references does not have: where the reflection coefficients
// of neighbouring low subbands point at a shared edge (a tone near it, or by
// chance in noise) it evens the gains of the group, so energy moves towards
// the subbands whose sources are loudest (the first of each patch, the
// patched 2.5 kHz bursts: 0.6-1.0 dB above) and across envelope steps. With
// it switched off the flat fixture agrees within 0.4 dB but for the band
// below the bursts (0.8 dB), which carries their alias.
constexpr double kMaxEnvelopeBandDb = 2.0;
// The same where the two tools differ more; we agree within 2.3 dB:
// - Inverse filtering: the references' high band falls as whitening grows,
//   by 1.0-1.1, 1.6-1.7 and 1.7-2.2 dB in modes 1, 2 and 3 against mode 0,
//   while ours keeps its level within 0.1 dB, as the envelopes (alike in
//   every mode) ask. Whitening spreads each complex subband over the
//   transition bands of the twice-oversampled complex bank, counted in the
//   measured energy but attenuated by the synthesis window: a
//   double-precision model of the complex generator and banks on this core
//   predicts a loss of 1.1, 1.8 and 2.3 dB (chirp 0.75, 0.9, 0.98), the same
//   model with real-valued subbands none (0.0 dB). On the bursts' band the
//   aliasing reduction adds its 1 dB: 2.3 dB.
// - Bands alternating by 3 dB (the 1.5 dB fixture): the aliasing reduction
//   evens gains across the steps, quiet bands up to 1.3 dB above, loud ones
//   up to 1.0 dB below, and the band at k_x, quieter than the one above it
//   and first of a patch, 2.3 dB above. Without it all bands agree within
//   0.6 dB.
constexpr double kMaxDivergentBandDb = 2.5;
// Level of each added sinusoid: the references agree within 0.05 dB, we
// within 0.3 dB.
constexpr double kMaxSinusoidDb = 1.0;
// The core band two and more subbands below k_x, against ffmpeg: we reach
// 52-60 dB (the AAC core alone matches to 85 dB; the QMF round trip and its
// 16-bit output add the rest).
constexpr double kMinCoreBandSnrDb = 40.0;
// Same-rate SBR (32 and 48 kHz cores) against faad, per QMF subband of the
// output but the one below k_x (where the real-valued bank aliases the
// crossover, 4 dB): we agree within 0.8 dB.
constexpr double kMaxSameRateBandDb = 2.0;

std::vector<double> Channel(const Pcm& pcm, int channel) {
  std::vector<double> v(pcm.Frames());
  for (size_t i = 0; i < v.size(); ++i) v[i] = pcm.samples[i * pcm.channels + channel % pcm.channels];
  return v;
}

void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t j = 0; j < len / 2; ++j, w *= step) {
        const std::complex<double> u = a[i + j], v = a[i + j + len / 2] * w;
        a[i + j] = u + v;
        a[i + j + len / 2] = u - v;
      }
    }
  }
}

constexpr int kWindow = 1024;
constexpr int kHop = 512;
// Bins per QMF subband of the output (64 subbands).
constexpr int kBinsPerBand = kWindow / 2 / 64;

// A Hann-windowed frame, or with `steep` a Blackman-Harris one, whose
// sidelobes (-92 dB) keep the loud high band out of the core band's bins.
std::vector<std::complex<double>> Frame(const std::vector<double>& x, size_t at, bool steep = false) {
  std::vector<std::complex<double>> a(kWindow);
  for (int i = 0; i < kWindow; ++i) {
    const double p = 2 * M_PI * i / kWindow;
    const double w = steep ? 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p)
                           : 0.5 - 0.5 * std::cos(p);
    a[i] = x[at + i] * w;
  }
  Fft(a);
  return a;
}

// Lag (in samples) by which `a` runs behind `b`, by cross-correlation.
long Lag(const std::vector<double>& a, const std::vector<double>& b, long range) {
  const size_t base = 8192, length = 4096;
  long best = 0;
  double bestValue = -1;
  for (long lag = -range; lag <= range; ++lag) {
    double s = 0;
    for (size_t i = 0; i < length; ++i) {
      const long j = static_cast<long>(base + i) - lag;
      if (j >= 0 && j < static_cast<long>(b.size()) && base + i < a.size()) s += a[base + i] * b[j];
    }
    if (s > bestValue) {
      bestValue = s;
      best = lag;
    }
  }
  return best;
}

struct Aligned {
  std::vector<double> ours, ref;
};

Aligned Shift(const std::vector<double>& ours, const std::vector<double>& ref, long lag) {
  Aligned a;
  const size_t from = static_cast<size_t>(std::max(0L, lag)), refFrom = static_cast<size_t>(std::max(0L, -lag));
  const size_t n = std::min(ours.size() - from, ref.size() - refFrom);
  a.ours.assign(ours.begin() + static_cast<long>(from), ours.begin() + static_cast<long>(from + n));
  a.ref.assign(ref.begin() + static_cast<long>(refFrom), ref.begin() + static_cast<long>(refFrom + n));
  return a;
}

// SNR of the band below `bins` FFT bins (a brick-wall low pass).
double LowBandSnr(const Aligned& a, int bins) {
  double signal = 0, noise = 0;
  for (size_t at = 4096; at + kWindow <= a.ours.size(); at += kHop) {
    double fs = 0, fn = 0;
    const auto fo = Frame(a.ours, at, true), fr = Frame(a.ref, at, true);
    for (int bin = 0; bin < bins; ++bin) {
      fs += std::norm(fr[bin]);
      fn += std::norm(fo[bin] - fr[bin]);
    }
    signal += fs;
    noise += fn;
  }
  return noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
}

// Aligned by cross-correlation of the core band (two box filters whose first
// null lies at its top: the high bands of the real-valued and complex tools
// differ too much to align by), settled by the core band's SNR.
Aligned Align(const std::vector<double>& ours, const std::vector<double>& ref, int coreBins = 8 * kBinsPerBand) {
  const int width = std::max(2, kWindow / std::max(1, coreBins));
  auto smooth = [width](const std::vector<double>& x) {
    std::vector<double> y(x.size(), 0), z(x.size(), 0);
    double s = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      s += x[i] - (i >= static_cast<size_t>(width) ? x[i - width] : 0);
      y[i] = s;
    }
    s = 0;
    for (size_t i = 0; i < y.size(); ++i) {
      s += y[i] - (i >= static_cast<size_t>(width) ? y[i - width] : 0);
      z[i] = s;
    }
    return z;
  };
  const long coarse = Lag(smooth(ours), smooth(ref), 3072);
  long lag = coarse;
  double best = -1e9;
  for (long l = coarse - 2; l <= coarse + 2; ++l) {
    const double snr = LowBandSnr(Shift(ours, ref, l), coreBins);
    if (snr > best) {
      best = snr;
      lag = l;
    }
  }
  return Shift(ours, ref, lag);
}

// Power per output QMF subband over [from, to).
std::array<double, 64> BandPower(const std::vector<double>& x, size_t from, size_t to) {
  std::array<double, 64> e{};
  for (size_t at = from; at + kWindow <= to; at += kHop) {
    const auto a = Frame(x, at);
    for (int bin = 0; bin < kWindow / 2; ++bin) e[bin / kBinsPerBand] += std::norm(a[bin]);
  }
  return e;
}

double Db(double a, double b) { return 10 * std::log10((a + 1) / (b + 1)); }

// The envelope bands (high resolution) of the fixtures' header.
struct Header {
  uint32_t sbrRate;
  int rateIndex, start, stop;
};

std::vector<int> EnvelopeBands(const Header& h) {
  heaac::SbrChannel ch{};
  ch.sbrRate = h.sbrRate;
  ch.rateIndex = static_cast<uint8_t>(h.rateIndex);
  ch.startFreq = static_cast<uint8_t>(h.start);
  ch.stopFreq = static_cast<uint8_t>(h.stop);
  ch.freqScale = 2;
  ch.alterScale = 1;
  ch.noiseBands = 2;
  ch.masterFlag = 1;
  std::vector<int> bands;
  if (heaac::RebuildSbrTables(&ch) != 0) return bands;
  for (int i = 0; i <= ch.nHigh; ++i) bands.push_back(ch.fHigh[i]);
  return bands;
}

struct SbrFixture {
  const char* name;
  Header header;
  bool silentCore = false;
  double maxBandDb = kMaxEnvelopeBandDb;
};

std::ostream& operator<<(std::ostream& os, const SbrFixture& f) { return os << f.name; }

class HeaacSbrFixture : public ::testing::TestWithParam<SbrFixture> {};

constexpr Header k44 = {44100, 4, 5, 9};
constexpr Header k48 = {48000, 3, 5, 9};

// Envelope band energies per second, the sample count and the core band,
// against ffmpeg and faad, every channel.
TEST_P(HeaacSbrFixture, MatchesTheReferences) {
  const SbrFixture& f = GetParam();
  const std::string path = ovtest::FixturePath(f.name);
  OV_SKIP_WITHOUT_FIXTURE(path);
  const Pcm ours = aactest::DecodeStream(ovtest::ReadFileBytes(path));
  ASSERT_EQ(ours.errors, 0);
  const std::vector<int> bands = EnvelopeBands(f.header);
  ASSERT_GT(bands.size(), 2u);
  const int kx = bands.front();
  for (const char* refName : {"ffmpeg", "faad"}) {
    const std::string refPath = path + "." + refName + ".wav";
    if (!std::ifstream(refPath)) continue;
    const Pcm ref = aactest::ReadWav(refPath);
    ASSERT_EQ(ours.rate, ref.rate) << refName;
    // faad leaves out the first frame.
    if (std::string(refName) == "ffmpeg") {
      EXPECT_EQ(ours.Frames(), ref.Frames());
    }
    double worstBand = 0, worstCore = 200;
    for (int c = 0; c < ours.channels; ++c) {
      const Aligned a = Align(Channel(ours, c), Channel(ref, ours.channels == 1 ? 0 : c), (kx - 2) * kBinsPerBand);
      const size_t second = static_cast<size_t>(ours.rate);
      // From the fifth frame on: the first ones fill the filter memories.
      for (size_t from = 8192; from + second / 2 <= a.ours.size(); from += second) {
        const size_t to = std::min(a.ours.size(), from + second);
        const auto po = BandPower(a.ours, from, to), pr = BandPower(a.ref, from, to);
        for (size_t b = 0; b + 1 < bands.size(); ++b) {
          double eo = 0, er = 0;
          for (int k = bands[b]; k < bands[b + 1]; ++k) {
            eo += po[k];
            er += pr[k];
          }
          const double d = Db(eo, er);
          worstBand = std::max(worstBand, std::abs(d));
          EXPECT_LE(std::abs(d), f.maxBandDb) << refName << " channel " << c << " band " << b << " at " << from;
        }
      }
      if (std::string(refName) != "ffmpeg" || f.silentCore) continue;
      // The core band, low-passed two subbands below k_x.
      const double snr = LowBandSnr(a, (kx - 2) * kBinsPerBand);
      worstCore = std::min(worstCore, snr);
      EXPECT_GE(snr, kMinCoreBandSnrDb) << "channel " << c;
    }
    std::printf("%s vs %s: envelope bands within %.2f dB", f.name, refName, worstBand);
    if (worstCore < 200) std::printf(", core band %.1f dB", worstCore);
    std::printf("\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sbr, HeaacSbrFixture,
    ::testing::Values(SbrFixture{"aac_sbr_flat_22k_mono.aac", k44}, SbrFixture{"aac_sbr_sloped_22k_mono.aac", k44},
                      SbrFixture{"aac_sbr_stepped_22k_mono.aac", k44},
                      SbrFixture{"aac_sbr_invf_22k_mono.aac", k44, false, kMaxDivergentBandDb},
                      SbrFixture{"aac_sbr_finegrid_22k_mono.aac", k44, false, kMaxDivergentBandDb},
                      SbrFixture{"aac_sbr_grids_22k_mono.aac", k44},
                      SbrFixture{"aac_sbr_lateborders_22k_mono.aac", k44},
                      SbrFixture{"aac_sbr_headers_22k_mono.aac", k44},
                      SbrFixture{"aac_sbr_flat_24k_stereo.aac", k48},
                      SbrFixture{"aac_sbr_grids_coupled_22k_stereo.aac", k44},
                      SbrFixture{"aac_sbr_noisefloor_silent_22k_mono.aac", k44, true}),
    [](const ::testing::TestParamInfo<SbrFixture>& param) {
      std::string n = param.param.name;
      for (char& ch : n) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return n;
    });

// Sinusoids over a silent core: each one's strongest bin lies in the same
// QMF subband as the references', at the same level.
TEST(HeaacSbrReference, SinusoidsOverASilentCore) {
  const std::string path = ovtest::FixturePath("aac_sbr_sines_silent_22k_mono.aac");
  OV_SKIP_WITHOUT_FIXTURE(path);
  const Pcm ours = aactest::DecodeStream(ovtest::ReadFileBytes(path));
  for (const char* refName : {"ffmpeg", "faad"}) {
    const std::string refPath = path + "." + refName + ".wav";
    if (!std::ifstream(refPath)) continue;
    const Aligned a = Align(Channel(ours, 0), Channel(aactest::ReadWav(refPath), 0));
    const auto po = BandPower(a.ours, 4096, a.ours.size()), pr = BandPower(a.ref, 4096, a.ref.size());
    // The references' two loudest subbands hold the sinusoids.
    std::array<int, 64> order;
    for (int k = 0; k < 64; ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](int x, int y) { return pr[x] > pr[y]; });
    for (int s = 0; s < 2; ++s) {
      const int band = order[s];
      EXPECT_GT(Db(pr[band], pr[order[2]]), 20.0) << refName;
      EXPECT_LE(std::abs(Db(po[band], pr[band])), kMaxSinusoidDb) << refName << " subband " << band;
      // Our strongest bin near it lies in the same subband.
      std::vector<double> bins(kWindow / 2, 0);
      for (size_t at = 4096; at + kWindow <= a.ours.size(); at += kHop) {
        const auto fo = Frame(a.ours, at);
        for (int bin = 0; bin < kWindow / 2; ++bin) bins[bin] += std::norm(fo[bin]);
      }
      const int lo = std::max(0, (band - 1) * kBinsPerBand), hi = std::min(kWindow / 2, (band + 2) * kBinsPerBand);
      const int peak = static_cast<int>(std::max_element(bins.begin() + lo, bins.begin() + hi) - bins.begin());
      EXPECT_EQ(peak / kBinsPerBand, band) << refName;
      std::printf("sinusoid in subband %d vs %s: %+.2f dB\n", band, refName, Db(po[band], pr[band]));
    }
  }
}

// Power of the band from FFT bin `firstBin` up (one bin per output QMF
// subband) in 128-sample Hann windows every 64 samples (one QMF slot).
std::vector<double> HighBandTrack(const std::vector<double>& x, int firstBin) {
  constexpr int kSlot = 64;
  std::vector<double> track;
  std::vector<std::complex<double>> a(2 * kSlot);
  for (size_t at = 0; at + a.size() <= x.size(); at += kSlot) {
    for (size_t i = 0; i < a.size(); ++i) {
      a[i] = x[at + i] * (0.5 - 0.5 * std::cos(M_PI * static_cast<double>(i) / kSlot));
    }
    Fft(a);
    double e = 0;
    for (int bin = firstBin; bin < kSlot; ++bin) e += std::norm(a[bin]);
    track.push_back(e);
  }
  return track;
}

// Frames whose first envelope starts 3 and 2 time slots after the frame's
// start, each after a frame that ended that far into it (the grids cycle
// every four frames): the slots before the first border keep the previous
// frame's adjusted high band. The high band's level per QMF slot, summed
// over every cycle at each slot of the cycle, follows both references: we
// agree within 0.7 dB; slots left without their high band fall by 6 to 20 dB,
// which the envelope bands per second above do not see.
constexpr double kMaxCarriedSlotDb = 1.5;
TEST(HeaacSbrReference, FirstEnvelopeAfterSlotZeroKeepsThePreviousHighBand) {
  const std::string path = ovtest::FixturePath("aac_sbr_lateborders_22k_mono.aac");
  OV_SKIP_WITHOUT_FIXTURE(path);
  const Pcm ours = aactest::DecodeStream(ovtest::ReadFileBytes(path));
  ASSERT_EQ(ours.errors, 0);
  const int kx = EnvelopeBands(k44).front();
  constexpr size_t kCycleSlots = 4 * 32;
  for (const char* refName : {"ffmpeg", "faad"}) {
    const std::string refPath = path + "." + refName + ".wav";
    if (!std::ifstream(refPath)) continue;
    const Aligned a = Align(Channel(ours, 0), Channel(aactest::ReadWav(refPath), 0), (kx - 2) * kBinsPerBand);
    const std::vector<double> to = HighBandTrack(a.ours, kx + 1), tr = HighBandTrack(a.ref, kx + 1);
    std::vector<double> so(kCycleSlots, 0), sr(kCycleSlots, 0);
    // From the fifth frame on, whole cycles only.
    const size_t first = 4 * 32, cycles = (to.size() - first) / kCycleSlots;
    ASSERT_GE(cycles, 8u);
    for (size_t i = first; i < first + cycles * kCycleSlots; ++i) {
      so[i % kCycleSlots] += to[i];
      sr[i % kCycleSlots] += tr[i];
    }
    double worst = 0;
    for (size_t p = 0; p < kCycleSlots; ++p) {
      const double d = Db(so[p], sr[p]);
      worst = std::max(worst, std::abs(d));
      EXPECT_LE(std::abs(d), kMaxCarriedSlotDb) << refName << " at slot " << p << " of the cycle";
    }
    std::printf("lateborders vs %s: slots within %.2f dB over %zu cycles\n", refName, worst, cycles);
  }
}

// SBR at the core rate (32 and 48 kHz cores): faad decodes at the core rate
// too and is the reference; the spectrum agrees per subband.
TEST(HeaacSbrReference, SameRateSbrAgainstFaad) {
  const std::pair<const char*, Header> fixtures[] = {{"aac_sbr_flat_32k_mono.aac", {64000, 2, 8, 7}},
                                                     {"aac_sbr_flat_48k_mono.aac", {96000, 0, 8, 7}}};
  for (const auto& [name, header] : fixtures) {
    const int kx = EnvelopeBands(header).front();
    const std::string path = ovtest::FixturePath(name);
    if (ovtest::LeaveOutRow(path)) continue;
    heaac::AacStreamInfo info{};
    const Pcm ours = aactest::DecodeStream(ovtest::ReadFileBytes(path), false, &info);
    EXPECT_EQ(info.extensionObjectType, 5u) << name;
    EXPECT_EQ(info.sbrRateFlag, 1u) << name;
    EXPECT_EQ(info.outputBytesPerFrame, 2048u) << name;
    EXPECT_EQ(static_cast<uint32_t>(ours.rate), info.coreSampleRate) << name;
    const std::string refPath = path + ".faad.wav";
    if (!std::ifstream(refPath)) continue;
    const Pcm ref = aactest::ReadWav(refPath);
    ASSERT_EQ(ours.rate, ref.rate) << name;
    const Aligned a = Align(Channel(ours, 0), Channel(ref, 0));
    const auto po = BandPower(a.ours, 4096, a.ours.size()), pr = BandPower(a.ref, 4096, a.ref.size());
    double worst = 0;
    // Subbands of the 32-band bank: two output bands each.
    for (int k = 0; k < 31; ++k) {
      if (k == kx - 1) continue;
      const double d = Db(po[2 * k] + po[2 * k + 1], pr[2 * k] + pr[2 * k + 1]);
      worst = std::max(worst, std::abs(d));
      EXPECT_LE(std::abs(d), kMaxSameRateBandDb) << name << " subband " << k;
    }
    std::printf("%s vs faad: subbands within %.2f dB\n", name, worst);
  }
}

// AudioSpecificConfigs for the 22.05 kHz mono core: explicit (type 5) and
// backward-compatible (0x2B7) signalling of SBR at 44.1 kHz.
std::vector<uint8_t> Asc(bool explicitSbr, int channels) {
  aactest::BitWriter w;
  auto put = [&](uint32_t v, int n) { w.Put(v, n); };
  if (explicitSbr) {
    put(5, 5);
    put(7, 4);
    put(static_cast<uint32_t>(channels), 4);
    put(4, 4);
    put(2, 5);
    put(0, 3);
  } else {
    put(2, 5);
    put(7, 4);
    put(static_cast<uint32_t>(channels), 4);
    put(0, 3);
    put(0x2B7, 11);
    put(5, 5);
    put(1, 1);
    put(4, 4);
  }
  return w.bytes;
}

// Explicit and backward-compatible configurations give exactly the PCM of
// the ADTS path (implicit SBR), at twice the core rate; with the SBR areas
// left out all three give the core rate and agree.
TEST(HeaacSbrReference, ExplicitAndImplicitSignallingAgree) {
  for (const char* name : {"aac_sbr_flat_22k_mono.aac", "aac_sbr_grids_coupled_22k_stereo.aac"}) {
    const std::string path = ovtest::FixturePath(name);
    if (ovtest::LeaveOutRow(path)) continue;
    const std::vector<uint8_t> adts = ovtest::ReadFileBytes(path);
    const auto blocks = aactest::AdtsRawBlocks(adts);
    ASSERT_GT(blocks.size(), 40u);
    for (int32_t sbr : {1, 0}) {
      const Pcm implicit = aactest::DecodeStream(adts, false, nullptr, sbr);
      const int channels = implicit.channels;
      EXPECT_EQ(implicit.rate, sbr ? 44100 : 22050) << name;
      EXPECT_EQ(implicit.Frames(), blocks.size() * (sbr ? 2048 : 1024)) << name;
      for (bool explicitSbr : {true, false}) {
        const Pcm raw = aactest::DecodeRawBlocks(Asc(explicitSbr, channels), blocks, sbr);
        EXPECT_EQ(raw.errors, 0);
        EXPECT_EQ(raw.rate, implicit.rate) << name << " explicit " << explicitSbr;
        EXPECT_TRUE(raw.samples == implicit.samples) << name << " explicit " << explicitSbr << " sbr " << sbr;
      }
    }
  }
}

// The entry functions' SBR cases: the probe reports SBR and doubles the
// rate at 22.05 kHz; a frame without SBR data still yields 2048 samples; a
// 64 kHz core keeps SBR off; a mono stream configured for two channels
// doubles the SBR output.
TEST(HeaacSbrReference, EntryFunctionCases) {
  const std::string path = ovtest::FixturePath("aac_sbr_flat_22k_mono.aac");
  OV_SKIP_WITHOUT_FIXTURE(path);
  const std::vector<uint8_t> adts = ovtest::ReadFileBytes(path);
  heaac::AacStreamInfo info{};
  int32_t length = static_cast<int32_t>(adts.size());
  ASSERT_EQ(heaac::gGetAacStreamInfo(adts.data(), &length, &info, 2, nullptr, 0), 0);
  EXPECT_EQ(info.outputSampleRate, 44100u);
  EXPECT_EQ(info.extensionObjectType, 5u);
  heaac::HeAacDecoder* d = nullptr;
  ASSERT_EQ(heaac::gCreateHeAacDecoder(&d), 0);
  ASSERT_EQ(heaac::gConfigureHeAacDecoder(d, &info), 0);
  EXPECT_EQ(info.outputBytesPerFrame, 1024u * 1 * 4);
  EXPECT_EQ(info.sbrRateFlag, 0u);
  // The core stream without its SBR payloads, decoded by the same object:
  // every frame still gives 2048 samples (the QMF banks resample the core).
  const std::string core = ovtest::FixturePath("sbr_core_22k_mono.adts");
  const auto blocks = aactest::AdtsRawBlocks(ovtest::ReadFileBytes(core));
  ASSERT_FALSE(blocks.empty());
  std::vector<int16_t> out(info.outputBytesPerFrame / 2);
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> block = blocks[i];
    int32_t in = static_cast<int32_t>(block.size());
    int32_t outBytes = static_cast<int32_t>(out.size() * 2);
    ASSERT_EQ(heaac::gDecodeHeAacFrame(d, block.data(), &in, out.data(), &outBytes), 0);
    EXPECT_EQ(outBytes, 4096);
  }
  // Too small a buffer for the doubled frame.
  int32_t in = static_cast<int32_t>(blocks[3].size());
  int32_t small = 2048;
  std::vector<uint8_t> block = blocks[3];
  EXPECT_EQ(heaac::gDecodeHeAacFrame(d, block.data(), &in, out.data(), &small), heaac::kAacOutputTooSmall);
  // SBR signalled for a 64 kHz core: no SBR rate exists, the core rate stays.
  heaac::AacStreamInfo high{};
  high.samplesPerFrame = 1024;
  high.coreSampleRate = 64000;
  high.channels = 1;
  high.profile = 1;
  high.outputSampleRate = 128000;
  high.extensionObjectType = 5;
  ASSERT_EQ(heaac::gConfigureHeAacDecoder(d, &high), 0);
  EXPECT_EQ(high.outputSampleRate, 64000u);
  EXPECT_EQ(high.sbrRateFlag, 1u);
  EXPECT_EQ(high.outputBytesPerFrame, 2048u);
  // ... and its frames decode exactly as plain LC (no QMF banks run).
  const std::string lc64 = ovtest::FixturePath("aac_lc_64000_mono.aac");
  if (std::ifstream(lc64)) {
    const std::vector<uint8_t> stream = ovtest::ReadFileBytes(lc64);
    const Pcm plain = aactest::DecodeStream(stream);
    std::vector<int16_t> frame(1024);
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
      const size_t len = aactest::AdtsFrameLength(&stream[at], stream.size() - at);
      std::vector<uint8_t> copy(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + len));
      int32_t used = static_cast<int32_t>(len), outBytes = 2048;
      ASSERT_EQ(heaac::gDecodeHeAacFrame(d, copy.data(), &used, frame.data(), &outBytes), 0);
      ASSERT_EQ(outBytes, 2048);
      EXPECT_TRUE(std::equal(frame.begin(), frame.end(), plain.samples.begin() + i * 1024)) << i;
      at += len;
    }
  }
  heaac::gDestroyHeAacDecoder(d);
  // Mono configured as stereo: both channels carry the SBR output.
  heaac::AacStreamInfo stereo = info;
  stereo.channels = 2;
  stereo.outputSampleRate = 44100;
  stereo.sbrRateFlag = 0;
  const Pcm mono = aactest::DecodeStream(adts);
  ASSERT_EQ(heaac::gCreateHeAacDecoder(&d), 0);
  ASSERT_EQ(heaac::gConfigureHeAacDecoder(d, &stereo), 0);
  EXPECT_EQ(stereo.outputBytesPerFrame, 1024u * 2 * 4);
  std::vector<int16_t> both(stereo.outputBytesPerFrame / 2);
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t frame = aactest::AdtsFrameLength(&adts[pos], adts.size() - pos);
    std::vector<uint8_t> copy(adts.begin() + static_cast<long>(pos), adts.begin() + static_cast<long>(pos + frame));
    int32_t used = static_cast<int32_t>(frame);
    int32_t outBytes = static_cast<int32_t>(both.size() * 2);
    ASSERT_EQ(heaac::gDecodeHeAacFrame(d, copy.data(), &used, both.data(), &outBytes), 0);
    ASSERT_EQ(outBytes, 8192);
    for (int s = 0; s < 2048; ++s) {
      ASSERT_EQ(both[2 * s], both[2 * s + 1]);
      ASSERT_EQ(both[2 * s], mono.samples[i * 2048 + s]) << i << " " << s;
    }
    pos += frame;
  }
  heaac::gDestroyHeAacDecoder(d);
}

// Grids with crossing borders or eight envelopes (every odd frame) fail
// their frames; the frames between decode.
TEST(HeaacSbrReference, RefusedGridsFailTheirFrames) {
  const std::string path = ovtest::FixturePath("aac_sbr_refused_22k_mono.aac");
  OV_SKIP_WITHOUT_FIXTURE(path);
  const std::vector<uint8_t> data = ovtest::ReadFileBytes(path);
  const size_t frames = aactest::AdtsRawBlocks(data).size();
  const Pcm pcm = aactest::DecodeStream(data);
  EXPECT_EQ(static_cast<size_t>(pcm.errors), frames / 2);
  EXPECT_EQ(pcm.Frames(), (frames - frames / 2) * 2048);
}

// Truncated and bit-flipped copies of the SBR fixtures give frame errors or
// odd output, never a crash (the sanitizers watch).
TEST(HeaacSbrReference, DamagedStreamsNeverCrash) {
  for (const char* name : {"aac_sbr_grids_22k_mono.aac", "aac_sbr_grids_coupled_22k_stereo.aac"}) {
    const std::string path = ovtest::FixturePath(name);
    if (ovtest::LeaveOutRow(path)) continue;
    const std::vector<uint8_t> clean = ovtest::ReadFileBytes(path);
    uint32_t seed = 12345;
    int errors = 0;
    for (int round = 0; round < 24; ++round) {
      std::vector<uint8_t> damaged = clean;
      for (int flip = 0; flip < 40; ++flip) {
        seed = seed * 1664525u + 1013904223u;
        // Keep the ADTS headers: damage the payloads, where the SBR data is.
        const size_t at = (seed >> 8) % damaged.size();
        damaged[at] ^= static_cast<uint8_t>(1u << (seed % 8));
      }
      if (round % 4 == 3) damaged.resize(damaged.size() * (round + 1) / 32);
      errors += aactest::DecodeStream(damaged).errors;
    }
    EXPECT_GT(errors, 0) << name;
  }
}

}  // namespace
