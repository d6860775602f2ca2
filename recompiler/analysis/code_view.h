// The module's code as every analysis reads it: the section of an address, the big-endian word
// at it and the instruction that word decodes to. Section look-ups go through one index built
// with the view, never through a walk of the section list.
#pragma once

#include <cstdint>
#include <optional>

#include "ppc/decoder.h"
#include "rpx/rpx_module.h"
#include "rpx/section_index.h"

namespace tessel::analysis {

class CodeView {
 public:
  explicit CodeView(const rpx::ModuleData& module) : sections_(module) {}

  const rpx::RpxSection* find(std::uint32_t address) const { return sections_.find(address); }
  std::optional<std::uint32_t> word(std::uint32_t address) const { return sections_.read_word(address); }
  // For walks through the code: word() without a search per word (one per thread).
  rpx::SectionIndex::Reader reader() const { return rpx::SectionIndex::Reader(sections_); }
  std::optional<ppc::Instruction> decode(std::uint32_t address) const {
    const std::optional<std::uint32_t> w = word(address);
    if (!w) return std::nullopt;
    return ppc::decode(*w, address);
  }
  // True when `address` lies in an executable section.
  bool is_code(std::uint32_t address) const {
    const rpx::RpxSection* s = find(address);
    return s != nullptr && (s->flags & rpx::SHF_EXECINSTR) != 0;
  }

 private:
  rpx::SectionIndex sections_;
};

}  // namespace tessel::analysis
