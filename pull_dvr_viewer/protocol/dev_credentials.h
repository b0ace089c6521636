#pragma once
// The page's encoded credentials (`Dev`): "NN" + 2 x NN characters to skip + the user ID in
// hexadecimal + "**&" + the password in hexadecimal, each hex byte shifted by its position.

#include <string>
#include <string_view>

namespace kavrin {

// The n = length / 2 bytes of a hexadecimal text: the i-th pair (i = 1 .. n) read as one
// byte v (its leading hexadecimal digits, at most two; 0 when it starts with none) becomes
// v + i when i + n is odd and v - i when i + n is even, modulo 256.
std::string DecodeDevCredentials(std::string_view hex);

struct DevCredentials {
  std::string user_id;
  std::string password;
};

// Both empty when the text holds no "**&"; a skip past the end leaves an empty user ID.
DevCredentials SplitDev(std::string_view dev);

}  // namespace kavrin
