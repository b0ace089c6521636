/*
 * Builds the file in one pass, a 44-byte header and then the samples, splitting each number into
 * bytes lowest first so that the result does not depend on the host's byte order.
 */
#pragma once
// Test helper: writes 16-bit mono PCM samples as a WAV file, the form the wave-in file
// device plays.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

inline bool WriteWaveFile(const std::string& path, const std::vector<int16_t>& samples,
                          uint32_t rate_hz = 8000) {
  auto le32 = [](std::ofstream& out, uint32_t v) {
    const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    out.write(bytes, 4);
  };
  auto le16 = [](std::ofstream& out, uint16_t v) {
    const char bytes[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
    out.write(bytes, 2);
  };
  std::ofstream out(path, std::ios::binary);
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size leaves out its own 8 bytes: 44 - 8 = 36 header bytes plus the data, so 80
  // samples give 196.
  le32(out, 36 + data_bytes);
  out.write("WAVEfmt ", 8);
  le32(out, 16);
  le16(out, 1);  // PCM
  le16(out, 1);  // mono
  le32(out, rate_hz);
  le32(out, rate_hz * 2);
  le16(out, 2);
  le16(out, 16);
  out.write("data", 4);
  le32(out, data_bytes);
  for (int16_t sample : samples) le16(out, static_cast<uint16_t>(sample));
  return static_cast<bool>(out);
}
