// The host form of a rotate-and-mask with a constant count and mask (rlwinm, rlwimi's rotated
// part): rotl(x, sh) & MASK(mb, me). A mask that keeps only bits the left shift brought in is
// a left shift, one that keeps only bits the right shift brought in is a right shift, and the
// mask is dropped where the shift already clears every bit outside it. The host compiler sees
// plain shifts then: it can merge them (a 64-bit rotate done on two 32-bit halves, rlwinm and
// rlwimi into one register, is a shift and an or per half) and knows which bits are clear.
#pragma once

#include <cstdint>

namespace tessel::codegen {

struct RotateForm {
  enum Kind { Left, Right, Rotate } kind = Rotate;  // x << count, x >> count, rotl(x, count)
  std::uint32_t count = 0;                          // 0-31; Left by 0 is x itself
  std::uint32_t mask = 0xFFFFFFFFu;                 // ANDed after the shift; all ones: no AND

  std::uint32_t apply(std::uint32_t x) const {
    const std::uint32_t shifted = kind == Left    ? x << count
                                  : kind == Right ? x >> count
                                                  : (x << count | x >> ((32 - count) & 31));
    return shifted & mask;
  }
};

// MASK(mb, me) in the PowerPC's bit numbering (bit 0 the most significant), wrapping around
// when mb > me.
inline std::uint32_t ppc_mask(std::uint32_t mb, std::uint32_t me) {
  const std::uint32_t from = 0xFFFFFFFFu >> (mb & 31);
  const std::uint32_t to = 0xFFFFFFFFu << (31 - (me & 31));
  return (mb & 31) <= (me & 31) ? (from & to) : (from | to);
}

inline RotateForm rotate_form(std::uint32_t sh, std::uint32_t mb, std::uint32_t me) {
  const std::uint32_t n = sh & 31;
  const std::uint32_t mask = ppc_mask(mb, me);
  const std::uint32_t from_left = 0xFFFFFFFFu << n;  // the bits x << n can set
  if ((mask & ~from_left) == 0) return {RotateForm::Left, n, mask == from_left ? 0xFFFFFFFFu : mask};
  const std::uint32_t from_right = ~from_left;  // n > 0 here: the bits x >> (32 - n) can set
  if ((mask & ~from_right) == 0) return {RotateForm::Right, 32 - n, mask == from_right ? 0xFFFFFFFFu : mask};
  return {RotateForm::Rotate, n, mask};
}

}  // namespace tessel::codegen
