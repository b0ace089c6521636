/*
 * Turns text and VARIANT values into JSON fragments, with strings inside a VARIANT going through
 * the same escaping as plain text.
 */
#include "host/json_writer.h"

#include <cmath>
#include <cstdio>

namespace host {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  // Unsigned bytes matter: with a signed char, UTF-8 bytes from 0x80 up would be negative and fall
  // into the control-character branch.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string JsonValue(const VARIANT& value) {
  switch (value.vt) {
    case VT_I2:
      return std::to_string(value.iVal);
    case VT_I4:
      return std::to_string(value.lVal);
    case VT_R8: {
      // JSON has no NaN or infinity.
      if (!std::isfinite(value.dblVal)) return "null";
      char text[64];
      // Seventeen significant digits let a double read back exactly; 0.1 becomes
      // 0.10000000000000001.
      std::snprintf(text, sizeof text, "%.17g", value.dblVal);
      return text;
    }
    case VT_BOOL:
      return value.boolVal != 0 ? "true" : "false";
    case VT_BSTR:
      return JsonString(com::Utf8FromBstr(value.bstrVal));
    default:
      return "null";
  }
}

}  // namespace host
