// The text of the guest registers held in locals (plan/register_plan.h numbers them): each
// local's name, its CPUState field, and the statements that move a set of them between the two.
#pragma once

#include <cstddef>
#include <string>

#include "plan/register_plan.h"

namespace tessel::codegen {

using plan::for_each_slot;
using plan::FrameView;
using plan::kCaSlot;
using plan::kCrSlot;
using plan::kCtrSlot;
using plan::kFprSlot;
using plan::kLrSlot;
using plan::kPs1Slot;
using plan::kRegisterSlots;
using plan::kXerSlot;
using plan::register_slot;
using plan::RegisterPlan;
using plan::RegisterSet;
using plan::StateTraffic;

// The local's name ("r3", "f1", "cr0", "lr", "ctr", "xer", "ps1_3", "ca") and its CPUState field.
const std::string& register_local(std::size_t slot);
const std::string& register_field(std::size_t slot);

// "TSL_PUT(cpu->r[3], r3); TSL_PUT(cpu->f[1], f1); " and "r3 = TSL_GET(cpu->r[3]); ", each
// slot in order (tessel_runtime.h says what the two macros are).
std::string store_text(const RegisterSet& set);
std::string load_text(const RegisterSet& set);

}  // namespace tessel::codegen
