// Big-endian access to guest bytes. Wii U files and guest memory are big-endian; the host
// running the recompiler is not assumed to be.
#pragma once

#include <bit>
#include <cstdint>

namespace tessel::elf {

inline std::uint16_t load_be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

inline std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

inline void store_be16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

inline void store_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Converts a header field stored in file (big-endian) order to host order, and back: the
// operation is its own inverse.
inline std::uint16_t swap_be(std::uint16_t v) {
  if constexpr (std::endian::native == std::endian::big) return v;
  return __builtin_bswap16(v);
}

inline std::uint32_t swap_be(std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) return v;
  return __builtin_bswap32(v);
}

}  // namespace tessel::elf
