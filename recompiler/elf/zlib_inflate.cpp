#include "elf/zlib_inflate.h"

#include <zlib.h>

namespace tessel::elf {

std::optional<std::vector<std::uint8_t>> zlib_inflate(std::span<const std::uint8_t> stream,
                                                      std::uint32_t declared_size) {
  constexpr std::uint64_t kMaxRatio = 1032;
  if (declared_size > kMaxInflatedSection || declared_size > stream.size() * kMaxRatio + 64) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out(declared_size);
  uLongf produced = declared_size;
  // zlib wants a non-null destination even for an empty result.
  std::uint8_t empty = 0;
  int status =
      uncompress(out.empty() ? &empty : out.data(), &produced, stream.data(), static_cast<uLong>(stream.size()));
  if (status != Z_OK) return std::nullopt;
  out.resize(produced);
  return out;
}

}  // namespace tessel::elf
