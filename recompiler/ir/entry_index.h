// The module's function entries, for the look-ups made once per branch target and per call:
// a bit per word between the lowest and the highest entry, with the count of entries before
// each 64-word stretch, so that "is this an entry" and "which entry is it" cost one or two
// memory reads instead of a probe of a hash table with hundreds of thousands of nodes. Entries
// that are not word-aligned with the others, or spread too thinly for the bits to pay (which
// only hand-made modules have), are found by binary search instead.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessel::ir {

class EntryIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  EntryIndex() = default;
  explicit EntryIndex(std::vector<std::uint32_t> entries);  // any order, repeats allowed

  // The entry's number in ascending address order; npos when `address` is no entry. Inline:
  // building a function asks it for every word.
  std::size_t find(std::uint32_t address) const {
    if (bits_.empty()) return search(address);
    if (address < low_ || (address - low_) % 4 != 0) return npos;
    const std::uint32_t w = (address - low_) / 4;
    if (w / 64 >= bits_.size()) return npos;
    const std::uint64_t stretch = bits_[w / 64];
    const std::uint64_t bit = std::uint64_t{1} << (w % 64);
    if ((stretch & bit) == 0) return npos;
    return below_[w / 64] + static_cast<std::size_t>(std::popcount(stretch & (bit - 1)));
  }
  bool contains(std::uint32_t address) const { return find(address) != npos; }
  std::size_t size() const { return sorted_.size(); }
  std::uint32_t operator[](std::size_t k) const { return sorted_[k]; }

 private:
  std::size_t search(std::uint32_t address) const;  // find without the bits

  std::vector<std::uint32_t> sorted_;
  std::uint32_t low_ = 0;
  std::vector<std::uint64_t> bits_;   // empty: binary search in sorted_
  std::vector<std::uint32_t> below_;  // entries before each element of bits_
};

}  // namespace tessel::ir
