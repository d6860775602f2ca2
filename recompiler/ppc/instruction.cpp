#include "ppc/instruction.h"

#include <array>

namespace tessel::ppc {
namespace {

struct MnemonicEntry {
  std::uint16_t number;
  std::string_view name;
};

constexpr std::array<MnemonicEntry, kMnemonicCount> kMnemonics = {{
#define TESSEL_PPC_ENTRY(number, id, text, family, facts) {number, text},
    TESSEL_PPC_MNEMONICS(TESSEL_PPC_ENTRY)
#undef TESSEL_PPC_ENTRY
}};

// The table is indexed by number, so each row must sit at its own number.
constexpr bool numbered_in_order() {
  for (std::size_t i = 0; i < kMnemonics.size(); ++i) {
    if (kMnemonics[i].number != i) return false;
  }
  return true;
}
static_assert(numbered_in_order());

}  // namespace

std::string_view mnemonic_name(std::uint16_t mnemonic) {
  return mnemonic < kMnemonics.size() ? kMnemonics[mnemonic].name : std::string_view();
}

std::string_view mnemonic_name(Mnemonic mnemonic) { return mnemonic_name(static_cast<std::uint16_t>(mnemonic)); }

}  // namespace tessel::ppc
