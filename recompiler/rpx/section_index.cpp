#include "rpx/section_index.h"

#include <algorithm>

#include "elf/byte_order.h"

namespace tessel::rpx {

SectionIndex::SectionIndex(const ModuleData& module) {
  // Cut the address space at every section boundary; each elementary piece belongs to the
  // first section in list order that covers it. Modules have a few dozen sections, so the
  // quadratic build is nothing next to the lookups it saves.
  std::vector<std::uint64_t> cuts;
  for (const RpxSection& s : module.sections) {
    cuts.push_back(s.addr);
    cuts.push_back(std::uint64_t{s.addr} + s.size);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    for (const RpxSection& s : module.sections) {
      if (s.addr <= cuts[i] && cuts[i] < std::uint64_t{s.addr} + s.size) {
        if (!ranges_.empty() && ranges_.back().section == &s && ranges_.back().end == cuts[i]) {
          ranges_.back().end = cuts[i + 1];
        } else {
          ranges_.push_back({cuts[i], cuts[i + 1], &s});
        }
        break;
      }
    }
  }
}

const SectionIndex::Range* SectionIndex::range_of(std::uint32_t address) const {
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), address,
                             [](std::uint32_t a, const Range& r) { return a < r.start; });
  if (it == ranges_.begin()) return nullptr;
  --it;
  return address < it->end ? &*it : nullptr;
}

const RpxSection* SectionIndex::find(std::uint32_t address) const {
  const Range* range = range_of(address);
  return range != nullptr ? range->section : nullptr;
}

std::optional<std::uint32_t> SectionIndex::read_word(std::uint32_t address) const {
  const RpxSection* section = find(address);
  if (!section) return std::nullopt;
  return word_in(*section, address);
}

}  // namespace tessel::rpx
