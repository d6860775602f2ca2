// A set of guest addresses for the discovery passes, which insert and test millions of them
// (every branch target, every relocation target): open addressing in one power-of-two table
// with linear probing, instead of a heap node per address. Iteration order is unspecified;
// `sorted` gives the members in ascending order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessel::analysis {

class AddressSet {
 public:
  AddressSet() = default;
  template <typename Iterator>
  AddressSet(Iterator first, Iterator last) {
    insert(first, last);
  }

  // True when `address` was not in the set.
  bool insert(std::uint32_t address);
  template <typename Iterator>
  void insert(Iterator first, Iterator last) {
    for (; first != last; ++first) insert(*first);
  }
  bool contains(std::uint32_t address) const;
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::vector<std::uint32_t> sorted() const;

 private:
  // Free slots hold kFree; the address kFree itself is kept aside.
  static constexpr std::uint32_t kFree = 0xFFFFFFFFu;
  std::size_t slot_of(std::uint32_t address) const {
    return static_cast<std::size_t>((address * 0x9E3779B1u) >> shift_);
  }
  void grow();

  std::vector<std::uint32_t> slots_;
  unsigned shift_ = 32;
  std::size_t size_ = 0;
  bool has_free_value_ = false;
};

}  // namespace tessel::analysis
