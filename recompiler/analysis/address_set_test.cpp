#include "analysis/address_set.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tessel::analysis
