#pragma once
// One-line JSON for the container's results and events.

#include <string>
#include <string_view>

#include "platform/com/variant.h"

namespace host {

// A JSON string literal, quotes included (RFC 8259, 7); control characters are escaped
// and invalid UTF-8 is passed through unchanged.
std::string JsonString(std::string_view text);
// A VARIANT as a JSON value: numbers, true/false, a string, or null for VT_EMPTY.
std::string JsonValue(const VARIANT& value);

}  // namespace host
