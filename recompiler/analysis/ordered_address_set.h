// The ordered set of function candidates: inserted, tested and walked in address order
// (the next candidate after a branch bounds a scan) hundreds of thousands of times during
// discovery. Addresses on the word grid of the dense ranges it is built with (the executable
// sections) are bits, with a second level of bits marking the non-zero words, so insertion and
// membership are one read and finding the next member skips empty code 4 KiB (then 1 MiB) at a
// time; any other address, which only forced hints give, goes to a small ordered tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

namespace tessel::analysis {

class OrderedAddressSet {
 public:
  // The end of the address space stands for "no member".
  static constexpr std::uint64_t kNone = std::uint64_t{1} << 32;

  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::uint32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::uint32_t*;
    using reference = std::uint32_t;

    Iterator() = default;
    std::uint32_t operator*() const { return static_cast<std::uint32_t>(at_); }
    Iterator& operator++() {
      at_ = set_->next_from(at_ + 1);
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }

   private:
    friend class OrderedAddressSet;
    Iterator(const OrderedAddressSet* set, std::uint64_t at) : set_(set), at_(at) {}
    const OrderedAddressSet* set_ = nullptr;
    std::uint64_t at_ = kNone;
  };

  OrderedAddressSet() = default;
  // `dense` lists [first, first + size) ranges whose word-grid addresses are kept as bits;
  // ranges that overlap an earlier one are left out.
  explicit OrderedAddressSet(std::vector<std::pair<std::uint32_t, std::uint32_t>> dense);

  // True when `address` was not in the set.
  bool insert(std::uint32_t address);
  bool contains(std::uint32_t address) const;
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  Iterator begin() const { return {this, next_from(0)}; }
  Iterator end() const { return {this, kNone}; }
  Iterator lower_bound(std::uint32_t address) const { return {this, next_from(address)}; }
  Iterator upper_bound(std::uint32_t address) const { return {this, next_from(std::uint64_t{address} + 1)}; }

 private:
  struct Stretch {
    std::uint32_t first = 0;
    std::uint64_t words = 0;              // addresses first, first + 4, ... below first + 4 * words
    std::vector<std::uint64_t> bits;      // one per word of code
    std::vector<std::uint64_t> occupied;  // one per element of bits: set when it is not zero
  };
  // The stretch and word of an address on a dense grid, or false.
  bool locate(std::uint32_t address, std::size_t& stretch, std::uint64_t& word) const;
  // The least member at or after `from` (kNone when there is none).
  std::uint64_t next_from(std::uint64_t from) const;
  static std::uint64_t next_in(const Stretch& s, std::uint64_t word);  // a word index or s.words

  std::vector<Stretch> stretches_;  // disjoint, ascending
  std::set<std::uint32_t> others_;
  std::size_t size_ = 0;
};

}  // namespace tessel::analysis
