#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rtsp {

// RFC 4648, 4: the standard alphabet with "=" padding.
std::string Base64Encode(std::span<const uint8_t> bytes);
// Decodes standard base64 (padding optional, no blanks); nullopt on any other character.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);

}  // namespace rtsp
