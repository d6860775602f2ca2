// The pieces of the executable image (ppc_image.cpp) that stand on their own: the fingerprint
// the generated loader recomputes, and the range check that keeps every code range inside the
// 32-bit guest address space. FileSetWriter::emit_ppc_image puts them together.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tessel::codegen {

inline constexpr const char* kImageRangeOverflowError = "Executable image range overflows PPC32 address space";

// FNV-1a, 64 bits: h starts at the offset basis; per byte h = (h ^ byte) * prime mod 2^64.
inline constexpr std::uint64_t kFnv1aOffsetBasis = 14695981039346656037ull;
inline constexpr std::uint64_t kFnv1aPrime = 1099511628211ull;
std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes);

// The exclusive end of the guest range [address, address + size), or nothing when that end
// lies beyond 0xFFFFFFFF (a range ending exactly at 0xFFFFFFFF still fits).
std::optional<std::uint32_t> image_range_end(std::uint32_t address, std::uint64_t size);

}  // namespace tessel::codegen
