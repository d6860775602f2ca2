// Register names and the statements between locals and CPUState, each made once.
#include "codegen/register_text.h"

#include <vector>

namespace tessel::codegen {
namespace {

// Slot ranges are tested in order: below kFprSlot is "r<slot>", below kCrSlot is "f" and below
// kLrSlot is "cr", each numbered from its range's start. Then ca, then ps1. Any other slot is lr,
// ctr or else xer. For example, slot kFprSlot + 1 gives "f1".
std::string local_of(std::size_t slot) {
  if (slot < kFprSlot) return "r" + std::to_string(slot);
  if (slot < kCrSlot) return "f" + std::to_string(slot - kFprSlot);
  if (slot < kLrSlot) return "cr" + std::to_string(slot - kCrSlot);
  if (slot == kCaSlot) return "ca";
  if (slot >= kPs1Slot) return "ps1_" + std::to_string(slot - kPs1Slot);
  return slot == kLrSlot ? "lr" : slot == kCtrSlot ? "ctr" : "xer";
}

// Mirrors local_of branch for branch, so a slot's local and its field always name the same
// register.
std::string field_of(std::size_t slot) {
  if (slot < kFprSlot) return "cpu->r[" + std::to_string(slot) + "]";
  if (slot < kCrSlot) return "cpu->f[" + std::to_string(slot - kFprSlot) + "]";
  if (slot < kLrSlot) return "cpu->cr[" + std::to_string(slot - kCrSlot) + "]";
  if (slot == kCaSlot) return "cpu->ca";
  if (slot >= kPs1Slot) return "cpu->ps1[" + std::to_string(slot - kPs1Slot) + "]";
  return slot == kLrSlot ? "cpu->lr" : slot == kCtrSlot ? "cpu->ctr" : "cpu->xer";
}

// Each slot's texts, made once: every statement names registers, and exits and calls print the
// write-backs and reloads by the million.
struct SlotTexts {
  std::vector<std::string> local, field, store, load;

  // store and load are built from the local and field just pushed, and each ends in "; " so that
  // joined statements need no separator.
  SlotTexts() {
    for (std::size_t slot = 0; slot < kRegisterSlots; ++slot) {
      local.push_back(local_of(slot));
      field.push_back(field_of(slot));
      store.push_back("TSL_PUT(" + field.back() + ", " + local.back() + "); ");
      load.push_back(local.back() + " = TSL_GET(" + field.back() + "); ");
    }
  }
  // Built on the first call, with thread-safe initialization as C++ guarantees for function-local
  // statics; later calls share it.
  static const SlotTexts& get() {
    static const SlotTexts texts;
    return texts;
  }
};

// Joins the chosen text of each slot that for_each_slot visits, in its order; an empty set yields
// an empty string.
std::string statements_of(const RegisterSet& set, const std::vector<std::string>& texts) {
  std::string text;
  for_each_slot(set, [&](std::size_t slot) { text += texts[slot]; });
  return text;
}

}  // namespace

// The slot must be below kRegisterSlots: vector indexing is unchecked.
const std::string& register_local(std::size_t slot) { return SlotTexts::get().local[slot]; }
const std::string& register_field(std::size_t slot) { return SlotTexts::get().field[slot]; }

std::string store_text(const RegisterSet& set) { return statements_of(set, SlotTexts::get().store); }

std::string load_text(const RegisterSet& set) { return statements_of(set, SlotTexts::get().load); }

}  // namespace tessel::codegen
