// Hexadecimal text of 32-bit values for the generated code. The emitter prints several numbers
// per guest instruction, so this skips printf's format parsing; the text fits a short string's
// inline buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessel::codegen {

// The digits of a value without a string of their own, for printing straight into text.
struct HexDigits {
  char text[8];
  std::uint8_t size;
  operator std::string_view() const { return {text + 8 - size, size}; }
};

// `width` 0 prints as few digits as the value needs (at least one); otherwise exactly `width`
// digits with leading zeros.
inline HexDigits hex_digits(std::uint32_t value, bool upper, int width = 0) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  HexDigits out;
  int n = 0;
  do {
    out.text[7 - n++] = digits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (n < width) out.text[7 - n++] = '0';
  out.size = static_cast<std::uint8_t>(n);
  return out;
}

inline std::string hex_text(std::uint32_t value, bool upper, int width = 0) {
  return std::string(hex_digits(value, upper, width));
}

inline std::string lower_hex(std::uint32_t value) { return hex_text(value, false); }
inline std::string upper_hex(std::uint32_t value) { return hex_text(value, true); }
inline std::string lower_hex8(std::uint32_t value) { return hex_text(value, false, 8); }
inline std::string upper_hex8(std::uint32_t value) { return hex_text(value, true, 8); }

}  // namespace tessel::codegen
