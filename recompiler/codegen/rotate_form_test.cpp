// The shift forms of rotate-and-mask: every count and mask against the PowerPC definition.
#include <gtest/gtest.h>

#include "codegen/rotate_form.h"

namespace tessel::codegen {
namespace {

// rotl(x, sh) & MASK(mb, me), bit by bit: bit i (0 the most significant) of the mask is set
// when i lies from mb to me, going round past 31 when mb > me.
std::uint32_t reference(std::uint32_t x, std::uint32_t sh, std::uint32_t mb, std::uint32_t me) {
  std::uint32_t result = 0;
  for (std::uint32_t i = 0; i < 32; ++i) {
    const bool in_mask = mb <= me ? (i >= mb && i <= me) : (i >= mb || i <= me);
    const std::uint32_t from = (i + sh) % 32;  // rotating left by sh brings bit i+sh to bit i
    if (in_mask && (x >> (31 - from) & 1) != 0) result |= 1u << (31 - i);
  }
  return result;
}

TEST(RotateForm, AgreesWithTheDefinitionForEveryCountAndMask) {
  const std::uint32_t values[] = {0xFFFFFFFFu, 0x80000001u, 0x12345678u, 0xA5C3F00Fu};
  for (std::uint32_t sh = 0; sh < 32; ++sh) {
    for (std::uint32_t mb = 0; mb < 32; ++mb) {
      for (std::uint32_t me = 0; me < 32; ++me) {
        const RotateForm form = rotate_form(sh, mb, me);
        for (const std::uint32_t x : values) {
          ASSERT_EQ(form.apply(x), reference(x, sh, mb, me)) << sh << " " << mb << " " << me << " " << std::hex << x;
        }
      }
    }
  }
}

TEST(RotateForm, ShiftsWhereTheMaskAllows) {
  struct Case {
    std::uint32_t sh, mb, me;
    RotateForm::Kind kind;
    std::uint32_t count, mask;
  };
  const Case cases[] = {
      {2, 0, 29, RotateForm::Left, 2, 0xFFFFFFFFu},      // slwi 2
      {18, 14, 31, RotateForm::Right, 14, 0xFFFFFFFFu},  // srwi 14
      {18, 0, 13, RotateForm::Left, 18, 0xFFFFFFFFu},    // rlwimi's part of a 64-bit rotate
      {0, 24, 31, RotateForm::Left, 0, 0x000000FFu},     // clrlwi 24
      {28, 24, 27, RotateForm::Right, 4, 0x000000F0u},   // the field of bits 24-27 of rotl 28
      {2, 0, 28, RotateForm::Left, 2, 0xFFFFFFF8u},      // a shift with bits cleared after it
      {5, 0, 31, RotateForm::Rotate, 5, 0xFFFFFFFFu},    // rotlwi
      {8, 20, 3, RotateForm::Rotate, 8, 0xF0000FFFu},    // a wrapped mask over both halves
  };
  for (const Case& c : cases) {
    const RotateForm form = rotate_form(c.sh, c.mb, c.me);
    EXPECT_EQ(form.kind, c.kind) << c.sh << " " << c.mb << " " << c.me;
    EXPECT_EQ(form.count, c.count) << c.sh << " " << c.mb << " " << c.me;
    EXPECT_EQ(form.mask, c.mask) << c.sh << " " << c.mb << " " << c.me;
  }
}

}  // namespace
}  // namespace tessel::codegen
