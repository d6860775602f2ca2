// Constant-time-ish lookup of "the section of an address": the first section, in the module's
// list order, whose range holds the address. Built once per module; the module's section list
// must not change while the index is in use.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "elf/byte_order.h"
#include "rpx/rpx_module.h"

namespace tessel::rpx {

class SectionIndex {
 public:
  explicit SectionIndex(const ModuleData& module);

  // The section of `address`, or null.
  const RpxSection* find(std::uint32_t address) const;
  // The big-endian word at `address` when its section holds bytes for the whole word.
  std::optional<std::uint32_t> read_word(std::uint32_t address) const;

 private:
  // Disjoint ranges [start, end), sorted, each owned by the first section covering it.
  struct Range {
    std::uint64_t start;
    std::uint64_t end;
    const RpxSection* section;
  };
  const Range* range_of(std::uint32_t address) const;
  // Inline: the walks through the code read every word with it.
  static std::optional<std::uint32_t> word_in(const RpxSection& section, std::uint32_t address) {
    const std::uint64_t offset = address - section.addr;
    if (offset + 4 > section.data.size()) return std::nullopt;
    return elf::load_be32(section.data.data() + offset);
  }
  std::vector<Range> ranges_;

 public:
  // read_word for a walk through the code: it remembers the range of the last address, so the
  // words after it need no search. One reader per thread.
  class Reader {
   public:
    explicit Reader(const SectionIndex& index) : index_(index) {}
    std::optional<std::uint32_t> word(std::uint32_t address) {
      if (range_ == nullptr || address < range_->start || address >= range_->end) {
        range_ = index_.range_of(address);
        if (range_ == nullptr) return std::nullopt;
      }
      return word_in(*range_->section, address);
    }

   private:
    const SectionIndex& index_;
    const Range* range_ = nullptr;
  };
};

}  // namespace tessel::rpx
