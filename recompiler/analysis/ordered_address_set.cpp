/*
 * Keeps 32-bit addresses as one bit per word over disjoint ranges fixed at construction, and any
 * address off those grids in the ordered std::set others_. insert and contains both go through
 * locate, and fall back to others_ when it fails. next_from merges the two stores in address
 * order. Nothing here clears a bit, so every occupied mark points at a non-zero element of bits.
 */
#include "analysis/ordered_address_set.h"

#include <algorithm>
#include <bit>

namespace tessel::analysis {

OrderedAddressSet::OrderedAddressSet(std::vector<std::pair<std::uint32_t, std::uint32_t>> dense) {
  std::sort(dense.begin(), dense.end());
  std::uint64_t covered = 0;  // the end of the last stretch kept
  for (const auto& [first, size] : dense) {
    const std::uint64_t words = size / 4;
    // A range shorter than one word is dropped, and so is one starting inside the last kept range.
    // Sorting first keeps covered increasing.
    if (words == 0 || first < covered) continue;
    Stretch s;
    s.first = first;
    s.words = words;
    s.bits.assign((words + 63) / 64, 0);
    s.occupied.assign((s.bits.size() + 63) / 64, 0);
    covered = std::uint64_t{first} + 4 * words;
    stretches_.push_back(std::move(s));
  }
}

bool OrderedAddressSet::locate(std::uint32_t address, std::size_t& stretch, std::uint64_t& word) const {
  const auto after = std::upper_bound(stretches_.begin(), stretches_.end(), address,
                                      [](std::uint32_t a, const Stretch& s) { return a < s.first; });
  if (after == stretches_.begin()) return false;
  const Stretch& s = *std::prev(after);
  const std::uint32_t offset = address - s.first;
  // An address inside a stretch but off its 4-byte grid is not located, so it goes to others_.
  if (offset % 4 != 0 || offset / 4 >= s.words) return false;
  stretch = static_cast<std::size_t>(std::prev(after) - stretches_.begin());
  word = offset / 4;
  return true;
}

bool OrderedAddressSet::insert(std::uint32_t address) {
  std::size_t k = 0;
  std::uint64_t w = 0;
  if (!locate(address, k, w)) {
    const bool fresh = others_.insert(address).second;
    size_ += fresh ? 1 : 0;
    return fresh;
  }
  Stretch& s = stretches_[k];
  const std::uint64_t bit = std::uint64_t{1} << (w % 64);
  if ((s.bits[w / 64] & bit) != 0) return false;
  s.bits[w / 64] |= bit;
  // Word w is in element w/64, which is marked by bit w/64%64 of group w/64/64. For example, word
  // 4200 is element 65, marked by bit 1 of group 1.
  s.occupied[w / 64 / 64] |= std::uint64_t{1} << (w / 64 % 64);
  ++size_;
  return true;
}

bool OrderedAddressSet::contains(std::uint32_t address) const {
  std::size_t k = 0;
  std::uint64_t w = 0;
  if (!locate(address, k, w)) return others_.contains(address);
  return (stretches_[k].bits[w / 64] >> (w % 64) & 1) != 0;
}

std::uint64_t OrderedAddressSet::next_in(const Stretch& s, std::uint64_t word) {
  if (word >= s.words) return s.words;
  std::uint64_t element = word / 64;
  // The rest of the element that holds `word`, then the next occupied element.
  const std::uint64_t here = s.bits[element] & (~std::uint64_t{0} << (word % 64));
  if (here != 0) return element * 64 + static_cast<std::uint64_t>(std::countr_zero(here));
  ++element;
  for (std::uint64_t group = element / 64; group < s.occupied.size(); ++group) {
    std::uint64_t marks = s.occupied[group];
    // Only in the first group are elements below `element` masked off.
    if (group == element / 64) marks &= ~std::uint64_t{0} << (element % 64);
    if (marks == 0) continue;
    const std::uint64_t e = group * 64 + static_cast<std::uint64_t>(std::countr_zero(marks));
    return e * 64 + static_cast<std::uint64_t>(std::countr_zero(s.bits[e]));
  }
  return s.words;
}

std::uint64_t OrderedAddressSet::next_from(std::uint64_t from) const {
  std::uint64_t best = kNone;
  if (from < kNone) {
    if (const auto it = others_.lower_bound(static_cast<std::uint32_t>(from)); it != others_.end()) best = *it;
  }
  // The stretches that end after `from`, in order; the first member found in one is their least.
  auto s = std::upper_bound(stretches_.begin(), stretches_.end(), from,
                            [](std::uint64_t a, const Stretch& x) { return a < x.first; });
  if (s != stretches_.begin()) --s;
  for (; s != stretches_.end() && s->first < best; ++s) {
    // Rounds up to the next grid word: from = first + 5 gives word 2, which is address first + 8.
    // A stretch lying wholly before `from` yields a word past its end and is passed over.
    const std::uint64_t word = from <= s->first ? 0 : (from - s->first + 3) / 4;
    const std::uint64_t found = next_in(*s, word);
    // A stretch that starts below best may still hold its first member above best, hence the min.
    if (found < s->words) return std::min(best, std::uint64_t{s->first} + 4 * found);
  }
  return best;
}

}  // namespace tessel::analysis
