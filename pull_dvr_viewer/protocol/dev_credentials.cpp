/*
 * SplitDev cuts the text at its separators and hands both hexadecimal parts to
 * DecodeDevCredentials. The shift depends on a byte's position and on the part's length, so each
 * part has to be decoded whole.
 */
#include "pull_dvr_viewer/protocol/dev_credentials.h"

#include <cstdint>

namespace kavrin {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kSeparator = "**&";

}  // namespace

std::string DecodeDevCredentials(std::string_view hex) {
  const size_t n = hex.size() / 2;
  std::string bytes;
  bytes.reserve(n);
  for (size_t i = 1; i <= n; ++i) {
    int value = 0;
    for (size_t k = 0; k < 2; ++k) {
      const int digit = HexValue(hex[2 * (i - 1) + k]);
      // Digits read before a bad one still count: "4G" gives 4, "G4" gives 0.
      if (digit < 0) break;
      value = value * 16 + digit;
    }
    const int shift = static_cast<int>(i % 256);
    // For "4142", n is 2: 0x41 + 1 gives 'B', then 0x42 - 2 gives '@'.
    const int shifted = ((i + n) % 2 == 1) ? value + shift : value - shift;
    bytes.push_back(static_cast<char>(static_cast<uint8_t>(shifted & 0xFF)));
  }
  return bytes;
}

DevCredentials SplitDev(std::string_view dev) {
  DevCredentials result;
  // NN: the leading decimal digits of the first two characters.
  size_t skip_pairs = 0;
  for (size_t k = 0; k < 2 && k < dev.size() && dev[k] >= '0' && dev[k] <= '9'; ++k) {
    skip_pairs = skip_pairs * 10 + static_cast<size_t>(dev[k] - '0');
  }
  // "03" skips 2 + 6 = 8 characters.
  const size_t skip = 2 + 2 * skip_pairs;
  // The password follows the first separator of the whole text; the user ID ends at the first one
  // after the skip.
  const size_t separator = dev.find(kSeparator);
  if (separator == std::string_view::npos) return result;
  // NOTE: a skip past the end leaves nothing to read rather than failing.
  const std::string_view rest = skip < dev.size() ? dev.substr(skip) : std::string_view();
  const size_t user_end = rest.find(kSeparator);
  if (user_end != std::string_view::npos)
    result.user_id = DecodeDevCredentials(rest.substr(0, user_end));
  result.password = DecodeDevCredentials(dev.substr(separator + kSeparator.size()));
  return result;
}

}  // namespace kavrin
