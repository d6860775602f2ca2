#include "rpx/section_index.h"

#include <gtest/gtest.h>

namespace tessel::rpx {
namespace {

RpxSection section(std::uint32_t addr, std::uint32_t size, std::vector<std::uint8_t> data = {}) {
  RpxSection s;
  s.addr = addr;
  s.size = size;
  s.data = std::move(data);
  return s;
}

// The index must answer exactly what a scan in list order answers, overlaps included.
TEST(SectionIndex, AgreesWithTheFirstSectionInListOrder) {
  ModuleData m;
  m.sections = {section(0x1000, 0x100), section(0x1080, 0x100),     section(0x1000, 0x40),
                section(0x3000, 0),     section(0xFFFFFF00, 0x100), section(0x2000, 0x10)};
  SectionIndex index(m);
  for (std::uint64_t a :
       {0x0ull, 0xFFFull, 0x1000ull, 0x103Full, 0x1040ull, 0x10FFull, 0x1100ull, 0x117Full, 0x1180ull, 0x1FFFull,
        0x2000ull, 0x200Full, 0x2010ull, 0x3000ull, 0xFFFFFEFFull, 0xFFFFFF00ull, 0xFFFFFFFFull}) {
    auto address = static_cast<std::uint32_t>(a);
    EXPECT_EQ(index.find(address), m.section_of(address)) << std::hex << address;
  }
}

TEST(SectionIndex, ReadsWholeWordsOnly) {
  ModuleData m;
  m.sections = {section(0x1000, 8, {1, 2, 3, 4, 5, 6, 7, 8}), section(0x2000, 0x10)};
  SectionIndex index(m);
  EXPECT_EQ(index.read_word(0x1004), 0x05060708u);
  EXPECT_EQ(index.read_word(0x1002), 0x03040506u);
  EXPECT_FALSE(index.read_word(0x1006).has_value());
  EXPECT_FALSE(index.read_word(0x2000).has_value());  // no bytes
  EXPECT_FALSE(index.read_word(0x5000).has_value());
}

}  // namespace
}  // namespace tessel::rpx
