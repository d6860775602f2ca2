// lwarx/stwcx., tw/twi and the words the recompiler could not decode.
//
// The reservation is one granule (32 bytes, the 750CL's cache line). The runtime runs one guest
// thread, so nothing else breaks a reservation: stwcx. succeeds when a lwarx reserved the same
// granule and no stwcx. consumed it since.
#include <cstdio>

#include "runtime_internal.h"

namespace {
constexpr std::uint32_t kGranuleMask = ~31u;
}

uint32_t tsl_lwarx(CPUState* cpu, uint32_t addr) {
  cpu->reservation_valid = true;
  cpu->reservation_address = addr & kGranuleMask;
  return tsl_read32(cpu->mem, addr);
}

void tsl_stwcx(CPUState* cpu, uint32_t addr, uint32_t value) {
  const bool stored = cpu->reservation_valid && cpu->reservation_address == (addr & kGranuleMask);
  cpu->reservation_valid = false;
  if (stored) tsl_write32(cpu->mem, addr, value);
  cpu->cr[0] = (stored ? TSL_CR_EQ : 0) | cpu->xer >> 31;
}

// tw TO,rA,rB (primary 31) and twi TO,rA,SIMM (primary 3): TO bits 16 8 4 2 1 trap on signed
// less, signed greater, equal, unsigned less, unsigned greater.
namespace tessel::runtime {
bool trap_taken(const CPUState* cpu, uint32_t word) {
  const uint32_t to = word >> 21 & 31;
  const uint32_t a = cpu->r[word >> 16 & 31];
  const uint32_t b =
      (word >> 26) == 3 ? static_cast<uint32_t>(static_cast<int16_t>(word & 0xFFFF)) : cpu->r[word >> 11 & 31];
  const int32_t sa = static_cast<int32_t>(a);
  const int32_t sb = static_cast<int32_t>(b);
  return ((to & 16) && sa < sb) || ((to & 8) && sa > sb) || ((to & 4) && a == b) || ((to & 2) && a < b) ||
         ((to & 1) && a > b);
}
}  // namespace tessel::runtime

void tsl_trap(CPUState* cpu, uint32_t word, uint32_t address) {
  if (!tessel::runtime::trap_taken(cpu, word)) return;
  char text[96];
  std::snprintf(text, sizeof text, "trap 0x%08x taken at 0x%08x (LR 0x%08x)", word, address, cpu->lr);
  tessel::runtime::fatal(text);
}

void tsl_illegal(CPUState* cpu, uint32_t word, uint32_t address) {
  char text[96];
  std::snprintf(text, sizeof text, "illegal instruction 0x%08x at 0x%08x (LR 0x%08x)", word, address, cpu->lr);
  tessel::runtime::fatal(text);
}
