/*
 * Builds the index declared in the header. Entries are sorted and deduplicated, and a bitmap with
 * per-word prefix counts is added only when every entry lies a multiple of 4 above the lowest one
 * and the bitmap stays small.
 */
#include "ir/entry_index.h"

#include <algorithm>
#include <bit>

namespace tessel::ir {

EntryIndex::EntryIndex(std::vector<std::uint32_t> entries) : sorted_(std::move(entries)) {
  std::sort(sorted_.begin(), sorted_.end());
  sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
  if (sorted_.empty()) return;
  low_ = sorted_.front();
  const bool aligned =
      std::all_of(sorted_.begin(), sorted_.end(), [&](std::uint32_t e) { return (e - low_) % 4 == 0; });
  const std::size_t words = (sorted_.back() - low_) / 4 / 64 + 1;
  // Example: entries 0x1000 and 0x1400 lie 256 words apart, giving 256/64+1 = 5 bitmap words, well
  // under the floor of 1024.
  if (!aligned || words > std::max<std::size_t>(1024, 4 * sorted_.size())) return;
  bits_.assign(words, 0);
  for (const std::uint32_t e : sorted_) {
    const std::uint32_t w = (e - low_) / 4;
    bits_[w / 64] |= std::uint64_t{1} << (w % 64);
  }
  below_.resize(words);
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < words; ++i) {
    below_[i] = count;
    count += static_cast<std::uint32_t>(std::popcount(bits_[i]));
  }
}

std::size_t EntryIndex::search(std::uint32_t address) const {
  const auto it = std::lower_bound(sorted_.begin(), sorted_.end(), address);
  return it != sorted_.end() && *it == address ? static_cast<std::size_t>(it - sorted_.begin()) : npos;
}

}  // namespace tessel::ir
