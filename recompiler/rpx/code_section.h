// An executable .text section holding guest words from `base`, as the analysis and lowering
// tests and fuzzers build their code.
#pragma once

#include <cstdint>
#include <span>

#include "elf/byte_order.h"
#include "rpx/rpx_module.h"

namespace tessel::rpx {

inline RpxSection code_section(std::uint32_t base, std::span<const std::uint32_t> words) {
  RpxSection text;
  text.name = ".text";
  text.addr = base;
  text.size = static_cast<std::uint32_t>(4 * words.size());
  text.flags = SHF_ALLOC | SHF_EXECINSTR;
  text.data.resize(text.size);
  for (std::size_t i = 0; i < words.size(); ++i) elf::store_be32(text.data.data() + 4 * i, words[i]);
  return text;
}

}  // namespace tessel::rpx
