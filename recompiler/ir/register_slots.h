// How the plans and the frame analysis number the guest registers: one slot each, in one
// numbering, so that their register sets can be read against each other.
#pragma once

#include <cstddef>

#include "ir/ir.h"

namespace tessel::ir {

// Slots: GPRs 0-31, FPRs 32-63, CR fields 64-71, LR 72, CTR 73, XER 74, 75-106 the second
// paired-single slots, which only CopyPs1 writes here and only the runtime reads, and XER.CA 107.
inline constexpr std::size_t kFprSlot = 32;
inline constexpr std::size_t kCrSlot = 64;
inline constexpr std::size_t kLrSlot = 72;
inline constexpr std::size_t kCtrSlot = 73;
inline constexpr std::size_t kXerSlot = 74;
inline constexpr std::size_t kPs1Slot = 75;
inline constexpr std::size_t kCaSlot = 107;
inline constexpr std::size_t kRegisterSlots = 108;

// The slot of a guest register, -1 for temporaries and unknown classes. Inline: planning and
// printing ask it for every operand.
inline int register_slot(VReg reg) {
  const auto n = static_cast<int>(reg.index);
  switch (reg.cls) {
    case RegClass::GPR: return reg.index < 32 ? n : -1;
    case RegClass::FPR: return reg.index < 32 ? static_cast<int>(kFprSlot) + n : -1;
    case RegClass::CR: return reg.index < 8 ? static_cast<int>(kCrSlot) + n : -1;
    case RegClass::LR: return static_cast<int>(kLrSlot);
    case RegClass::CTR: return static_cast<int>(kCtrSlot);
    case RegClass::XER: return static_cast<int>(kXerSlot);
    case RegClass::CA: return static_cast<int>(kCaSlot);
    case RegClass::Temp: return -1;
  }
  return -1;
}

}  // namespace tessel::ir
