#pragma once
// PCM WAV files for the engine's tests: any interleaved PCM, and a mono ramp
// whose samples tell where they came from (what a mix plays back then shows
// the clip position it was read at).

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace ovtest {

// The value of sample i of RampWav: i + 1 for 16-bit (0 is silence), and for
// 8-bit a ramp of 1 to 127 around the silence value 128, which never
// reaches 128 itself, so that silence padding shows.
inline int32_t RampValue(uint32_t i, uint32_t bits) {
  return bits == 8 ? int32_t(1 + i % 127) : int32_t(i + 1);
}

// Interleaved PCM at `rate` Hz as a WAV file: `channels` sides, 8- or
// 16-bit samples (8-bit values are written as they stand, 0 to 255).
inline void WritePcmWav(const std::string& path, const std::vector<int32_t>& samples, uint32_t channels,
                        uint32_t rate, uint32_t bits) {
  std::vector<uint8_t> b;
  const auto put = [&b](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  const auto tag = [&b](const char* t) { b.insert(b.end(), t, t + 4); };
  const uint32_t width = bits / 8;
  const auto dataBytes = uint32_t(samples.size() * width);
  tag("RIFF");
  put(36 + dataBytes, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);
  put(channels, 2);
  put(rate, 4);
  put(rate * width * channels, 4);
  put(width * channels, 2);
  put(bits, 2);
  tag("data");
  put(dataBytes, 4);
  for (int32_t v : samples) put(uint32_t(v), int(width));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// `samples` of mono PCM at `rate` Hz, 8- or 16-bit, sample i holding
// RampValue(i, bits) (16-bit: at most 32767 samples).
inline void WriteRampWav(const std::string& path, uint32_t samples, uint32_t rate = 8000, uint32_t bits = 16) {
  std::vector<int32_t> values(samples);
  for (uint32_t i = 0; i < samples; ++i) values[i] = RampValue(i, bits);
  WritePcmWav(path, values, 1, rate, bits);
}

// The 16-bit sample a mix plays for RampValue(i, bits) at full volume.
inline int16_t RampHeard(uint32_t i, uint32_t bits) {
  return bits == 8 ? int16_t((RampValue(i, bits) - 128) * 256) : int16_t(RampValue(i, bits));
}

}  // namespace ovtest
