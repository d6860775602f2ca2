/*
 * Implements the address set. Insert and contains probe linearly from a multiplicative hash of the
 * address, and the table is kept at most half full, so a free slot always ends a probe. Grow
 * doubles the table and re-inserts every member. The all-ones address marks free slots, so it is
 * tracked by a flag instead.
 */
#include "analysis/address_set.h"

#include <algorithm>

namespace tessel::analysis {

bool AddressSet::insert(std::uint32_t address) {
  if (address == kFree) {
    const bool fresh = !has_free_value_;
    has_free_value_ = true;
    size_ += fresh ? 1 : 0;
    return fresh;
  }
  // Growing before the table passes half full leaves a free slot for the probe loop to stop on.
  // The first insert grows the empty table to 16 slots.
  if (2 * (size_ + 1) > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = slot_of(address);; i = (i + 1) & mask) {
    if (slots_[i] == address) return false;
    if (slots_[i] == kFree) {
      slots_[i] = address;
      ++size_;
      return true;
    }
  }
}

bool AddressSet::contains(std::uint32_t address) const {
  if (address == kFree) return has_free_value_;
  // An empty table has no mask to probe with, since slots_.size() - 1 would wrap.
  if (slots_.empty()) return false;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = slot_of(address);; i = (i + 1) & mask) {
    if (slots_[i] == address) return true;
    if (slots_[i] == kFree) return false;
  }
}

void AddressSet::grow() {
  std::vector<std::uint32_t> old(slots_.empty() ? 16 : 2 * slots_.size(), kFree);
  old.swap(slots_);
  shift_ = 32;
  // This makes shift_ equal 32 minus log2 of the slot count. For example, 16 slots give 28, so
  // slot_of keeps the top 4 bits of the product.
  for (std::size_t n = slots_.size(); n > 1; n /= 2) --shift_;
  const std::size_t mask = slots_.size() - 1;
  for (const std::uint32_t address : old) {
    if (address == kFree) continue;
    std::size_t i = slot_of(address);
    while (slots_[i] != kFree) i = (i + 1) & mask;
    slots_[i] = address;
  }
}

std::vector<std::uint32_t> AddressSet::sorted() const {
  std::vector<std::uint32_t> members;
  members.reserve(size_);
  for (const std::uint32_t address : slots_) {
    if (address != kFree) members.push_back(address);
  }
  // kFree is the largest value, so it sorts last.
  if (has_free_value_) members.push_back(kFree);
  std::sort(members.begin(), members.end());
  return members;
}

}  // namespace tessel::analysis
