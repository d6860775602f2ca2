// The quantised loads and stores of paired singles and the GQR moves.
//
// Hardware facts (750CL user manual):
// - psq_l frD,d(rA),W,I reads one or two values at EA = (rA|0) + d, one value's size apart,
//   and converts each by GQR I's LD_TYPE/LD_SCALE: a float is read as a single; an integer type
//   is read, sign- or zero-extended, and divided by 2^LD_SCALE. W = 1 reads one value into ps0
//   and sets ps1 to 1.0. The update forms write EA back to rA; the indexed forms use rA|0 + rB.
// - psq_st converts by ST_TYPE/ST_SCALE: a float is stored as a single (scale ignored); an
//   integer type is multiplied by 2^ST_SCALE and saturated to the type's range. W = 1 stores
//   ps0 only.
// Choices where the manual leaves the detail open: the scaled value is truncated toward zero
// before saturation, a NaN quantises to 0, and the reserved types 1-3 behave as float.
#include <cmath>

#include "paired_single.h"

namespace tessel::runtime::paired {
namespace {

constexpr std::uint32_t kFloat = 0;
constexpr std::uint32_t kU8 = 4;
constexpr std::uint32_t kU16 = 5;
constexpr std::uint32_t kS8 = 6;
constexpr std::uint32_t kS16 = 7;

int signed_scale(std::uint32_t bits) { return static_cast<int>((bits & 0x3F) ^ 0x20) - 0x20; }

std::int32_t saturate(double scaled, std::int32_t low, std::int32_t high) {
  if (std::isnan(scaled)) return 0;
  const double t = std::trunc(scaled);
  if (t <= low) return low;
  if (t >= high) return high;
  return static_cast<std::int32_t>(t);
}

}  // namespace

Quantisation load_quantisation(std::uint32_t gqr) { return {gqr >> 16 & 7, signed_scale(gqr >> 24)}; }
Quantisation store_quantisation(std::uint32_t gqr) { return {gqr & 7, signed_scale(gqr >> 8)}; }

std::uint32_t quantised_size(std::uint32_t type) {
  switch (type) {
    case kU8:
    case kS8: return 1;
    case kU16:
    case kS16: return 2;
    default: return 4;
  }
}

double dequantise(const std::uint8_t* mem, std::uint32_t addr, Quantisation q) {
  std::int32_t value;
  switch (q.type) {
    case kU8: value = static_cast<std::int32_t>(tsl_read8(mem, addr)); break;
    case kU16: value = static_cast<std::int32_t>(tsl_read16(mem, addr)); break;
    case kS8: value = static_cast<std::int8_t>(tsl_read8(mem, addr)); break;
    case kS16: value = static_cast<std::int16_t>(tsl_read16(mem, addr)); break;
    default: return tsl_read_f32(mem, addr);
  }
  // A 16-bit integer times 2^-32..2^31 is exact in single precision: no rounding step.
  return std::ldexp(static_cast<double>(value), -q.scale);
}

void quantise(std::uint8_t* mem, std::uint32_t addr, double value, Quantisation q) {
  if (q.type == kU8 || q.type == kU16 || q.type == kS8 || q.type == kS16) {
    const double scaled = std::ldexp(value, q.scale);
    switch (q.type) {
      case kU8: tsl_write8(mem, addr, static_cast<std::uint8_t>(saturate(scaled, 0, 0xFF))); break;
      case kU16: tsl_write16(mem, addr, static_cast<std::uint16_t>(saturate(scaled, 0, 0xFFFF))); break;
      case kS8: tsl_write8(mem, addr, static_cast<std::uint8_t>(saturate(scaled, -0x80, 0x7F))); break;
      default: tsl_write16(mem, addr, static_cast<std::uint16_t>(saturate(scaled, -0x8000, 0x7FFF))); break;
    }
    return;
  }
  tsl_write_f32(mem, addr, value);
}

bool execute_quantised_access(CPUState* cpu, std::uint32_t word) {
  const std::uint32_t primary = word >> 26;
  const std::uint32_t d = field_d(word);
  const std::uint32_t a = field_a(word);
  bool store, update, one;
  std::uint32_t gqr_index;
  std::uint32_t address;
  if (primary == 56 || primary == 57 || primary == 60 || primary == 61) {
    store = primary >= 60;
    update = primary == 57 || primary == 61;
    one = (word >> 15 & 1) != 0;
    gqr_index = word >> 12 & 7;
    const std::int32_t displacement = static_cast<std::int32_t>(word << 20) >> 20;
    address = (a == 0 && !update ? 0 : cpu->r[a]) + static_cast<std::uint32_t>(displacement);
  } else if (primary == 4) {
    const std::uint32_t xo = word >> 1 & 0x3F;
    if (xo != 6 && xo != 7 && xo != 38 && xo != 39) return false;
    store = (xo & 1) != 0;
    update = xo >= 38;
    one = (word >> 10 & 1) != 0;
    gqr_index = word >> 7 & 7;
    address = (a == 0 && !update ? 0 : cpu->r[a]) + cpu->r[field_b(word)];
  } else {
    return false;
  }

  const std::uint32_t gqr = cpu->gqr[gqr_index];
  if (store) {
    const Quantisation q = store_quantisation(gqr);
    quantise(cpu->mem, address, cpu->f[d], q);
    if (!one) quantise(cpu->mem, address + quantised_size(q.type), cpu->ps1[d], q);
  } else {
    const Quantisation q = load_quantisation(gqr);
    const double first = dequantise(cpu->mem, address, q);
    const double second = one ? 1.0 : dequantise(cpu->mem, address + quantised_size(q.type), q);
    cpu->f[d] = first;
    cpu->ps1[d] = second;
  }
  if (update) cpu->r[a] = address;
  return true;
}

bool execute_gqr_move(CPUState* cpu, std::uint32_t word) {
  if (word >> 26 != 31) return false;
  const std::uint32_t xo = word >> 1 & 0x3FF;
  const std::uint32_t spr = field_a(word) | field_b(word) << 5;
  const bool gqr = (spr >= 912 && spr <= 919) || (spr >= 896 && spr <= 903);
  if (!gqr || (xo != 467 && xo != 339)) return false;
  if (xo == 467) {
    cpu->gqr[spr & 7] = cpu->r[field_d(word)];  // mtspr
  } else {
    cpu->r[field_d(word)] = cpu->gqr[spr & 7];  // mfspr
  }
  return true;
}

}  // namespace tessel::runtime::paired
