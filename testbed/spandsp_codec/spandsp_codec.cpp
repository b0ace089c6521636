// spandsp-codec: spandsp's G.711 u-law and G.726 as a filter, the reference codec for tests.
//
//   spandsp-codec ulaw-encode|ulaw-decode|g726-encode|g726-decode
//                 [--rate 16000|24000|32000|40000] [--packing left|right|none]
//
// Reads standard input to its end and writes standard output: 16-bit little-endian samples
// (8000 Hz mono) on the linear side, codes on the other (G.726 packed as --packing says;
// default 32000 and left, the first code in the most significant bits). Exit status 0, or 2
// for bad arguments.

#include <spandsp.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Converts the whole of standard input between linear samples and codec codes, in one pass held in
// memory. The arguments are checked first, apart from the mode name, which is matched only once
// the input has been read. The chosen branch turns bytes into samples or codes, runs the codec
// over them and hands the result to a single write at the end. That write's success decides
// between exit status 0 and 1.
std::vector<uint8_t> ReadAll() {
  std::vector<uint8_t> data;
  uint8_t buffer[65536];
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
    data.insert(data.end(), buffer, buffer + got);
    if (got < sizeof buffer) break;
  }
  return data;
}

// The flush is part of the result because fwrite may only fill the stdio buffer, so a failed write
// can first show there. Zero bytes count as success.
bool WriteAll(const void* data, size_t bytes) {
  return std::fwrite(data, 1, bytes, stdout) == bytes && std::fflush(stdout) == 0;
}

// Assembles each sample from its bytes, so the host's byte order does not matter: 0x34 0xFE gives
// 0xFE34, which is -460. An odd last byte is dropped by the division.
std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return samples;
}

bool WriteSamples(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>((samples[i] >> 8) & 0xFF);
  }
  return WriteAll(bytes.data(), bytes.size());
}

int Usage() {
  std::fputs(
      "usage: spandsp-codec ulaw-encode|ulaw-decode|g726-encode|g726-decode "
      "[--rate 16000|24000|32000|40000] [--packing left|right|none]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  int rate = 32000;
  int packing = G726_PACKING_LEFT;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    // Every option takes a value, so a trailing option without one is refused before its name is
    // looked at.
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (option == "--rate") {
      rate = std::atoi(value.c_str());
      // Text that is not a number becomes 0 in atoi and is refused here too.
      if (rate != 16000 && rate != 24000 && rate != 32000 && rate != 40000) return Usage();
    } else if (option == "--packing") {
      if (value == "left") {
        packing = G726_PACKING_LEFT;
      } else if (value == "right") {
        packing = G726_PACKING_RIGHT;
      } else if (value == "none") {
        packing = G726_PACKING_NONE;
      } else {
        return Usage();
      }
    } else {
      return Usage();
    }
  }

  const std::vector<uint8_t> input = ReadAll();
  bool written = false;
  if (mode == "ulaw-encode") {
    const std::vector<int16_t> samples = Samples(input);
    std::vector<uint8_t> codes(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) codes[i] = linear_to_ulaw(samples[i]);
    written = WriteAll(codes.data(), codes.size());
  } else if (mode == "ulaw-decode") {
    std::vector<int16_t> samples(input.size());
    for (size_t i = 0; i < input.size(); ++i) samples[i] = ulaw_to_linear(input[i]);
    written = WriteSamples(samples);
  } else if (mode == "g726-encode") {
    std::vector<int16_t> samples = Samples(input);
    g726_state_t* state = g726_init(nullptr, rate, G726_ENCODING_LINEAR, packing);
    // No code is wider than 5 bits (40000 / 8000), so one byte per sample is enough even unpacked,
    // where each code has its own byte.
    std::vector<uint8_t> codes(samples.size() + 1);
    const int bytes =
        g726_encode(state, codes.data(), samples.data(), static_cast<int>(samples.size()));
    g726_free(state);
    written = WriteAll(codes.data(), static_cast<size_t>(bytes));
  } else if (mode == "g726-decode") {
    g726_state_t* state = g726_init(nullptr, rate, G726_ENCODING_LINEAR, packing);
    // An upper bound for every rate and packing: the narrowest code is 2 bits (16000 / 8000), so a
    // packed byte yields about 4 samples, below the 8 reserved.
    std::vector<int16_t> samples(input.size() * 8 + 8);
    const int count =
        g726_decode(state, samples.data(), input.data(), static_cast<int>(input.size()));
    g726_free(state);
    // Cuts the oversized buffer to what was decoded, or the unused zeros would be written as
    // silence.
    samples.resize(static_cast<size_t>(count));
    written = WriteSamples(samples);
  } else {
    return Usage();
  }
  return written ? 0 : 1;
}
