#include "analysis/address_set.h"
#include "analysis/ordered_address_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace tessel::analysis {
namespace {

// Against std::set over a mix of word-aligned addresses, clustered and spread, with repeats and
// the all-ones address the table uses for its free slots.
TEST(AddressSet, BehavesLikeAnOrderedSet) {
  std::mt19937 random(7);
  AddressSet set;
  std::set<std::uint32_t> reference;
  for (int i = 0; i < 20000; ++i) {
    std::uint32_t address = i % 3 == 0 ? static_cast<std::uint32_t>(random()) : 0x02000000u + (random() % 8192) * 4;
    if (i == 500 || i == 9000) address = 0xFFFFFFFFu;
    EXPECT_EQ(set.insert(address), reference.insert(address).second) << address;
    EXPECT_TRUE(set.contains(address));
  }
  EXPECT_EQ(set.size(), reference.size());
  for (int i = 0; i < 20000; ++i) {
    const std::uint32_t probe = 0x02000000u + static_cast<std::uint32_t>(i) * 2;
    EXPECT_EQ(set.contains(probe), reference.contains(probe)) << probe;
  }
  EXPECT_EQ(set.sorted(), std::vector<std::uint32_t>(reference.begin(), reference.end()));

  const AddressSet empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_FALSE(empty.contains(0));
  EXPECT_FALSE(empty.contains(0xFFFFFFFFu));
}

// Against std::set: members on the grid of two dense ranges (one of them overlapped by a third,
// which is left out), off the grid, between and outside the ranges; ordered walks and bounds
// from every probe, including across long empty stretches.
TEST(OrderedAddressSet, BehavesLikeAnOrderedSet) {
  OrderedAddressSet set({{0x02000000, 0x40000}, {0x02100000, 0x200000}, {0x02100010, 0x100}});
  std::set<std::uint32_t> reference;
  std::mt19937 random(11);
  const auto value = [&](OrderedAddressSet::Iterator it) {
    return it == set.end() ? OrderedAddressSet::kNone : std::uint64_t{*it};
  };
  const auto expected = [&](std::set<std::uint32_t>::const_iterator it) {
    return it == reference.end() ? OrderedAddressSet::kNone : std::uint64_t{*it};
  };
  const auto check = [&] {
    ASSERT_EQ(set.size(), reference.size());
    ASSERT_TRUE(std::equal(set.begin(), set.end(), reference.begin(), reference.end()));
    for (const std::uint32_t probe : {0u, 0x01FFFFFFu, 0x02000000u, 0x0203FFFCu, 0x02040000u, 0x020FFFFEu, 0x02100001u,
                                      0x022FFFFCu, 0x02300000u, 0xFFFFFFFFu}) {
      EXPECT_EQ(set.contains(probe), reference.contains(probe)) << probe;
      EXPECT_EQ(value(set.lower_bound(probe)), expected(reference.lower_bound(probe))) << probe;
      EXPECT_EQ(value(set.upper_bound(probe)), expected(reference.upper_bound(probe))) << probe;
    }
  };
  check();  // empty
  for (const std::uint32_t a : {0x022FFFFCu, 0x02000000u, 0xFFFFFFFFu, 0x0u}) {
    EXPECT_EQ(set.insert(a), reference.insert(a).second);
    check();  // a few members far apart
  }
  for (int i = 0; i < 5000; ++i) {
    const std::uint32_t base = i % 2 ? 0x02000000u : 0x02100000u;
    std::uint32_t a = base + (random() % 0x80000) * 4;
    if (i % 7 == 0) a += 2;                                     // off the grid
    if (i % 11 == 0) a = static_cast<std::uint32_t>(random());  // anywhere
    EXPECT_EQ(set.insert(a), reference.insert(a).second) << a;
    EXPECT_TRUE(set.contains(a));
  }
  check();
}

}  // namespace
}  // namespace tessel::analysis
