// libFuzzer harness: the executable loader on any bytes, then every listing of what it loaded.
// A refusal always says why; a module it accepts holds together (each section's bytes are its
// size or none, relocations name symbols or are dropped before they are kept) and every listing
// prints it without throwing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "cli/cli_options.h"
#include "listings.h"
#include "rpx/rpx_loader.h"

namespace {

constexpr tessel::cli::Command kListings[] = {tessel::cli::Command::Inspect, tessel::cli::Command::Sections,
                                              tessel::cli::Command::Symbols, tessel::cli::Command::Imports,
                                              tessel::cli::Command::Exports};

void check_listings(const tessel::rpx::RpxModule& module) {
  for (const tessel::rpx::RpxSection& section : module.sections) {
    if (!section.data.empty() && section.data.size() != section.size) std::abort();
  }
  for (const tessel::cli::Command command : kListings) {
    std::ostringstream out;
    try {
      tessel::print_listing(command, module, out);
    } catch (...) {
      std::abort();
    }
    if (!out) std::abort();
  }
  // The words of the first code section's start disassemble, since the loader gave it bytes.
  for (const tessel::rpx::RpxSection& section : module.sections) {
    if (!(section.flags & tessel::rpx::SHF_EXECINSTR) || section.data.size() < 4) continue;
    const std::uint32_t words = static_cast<std::uint32_t>(std::min<std::size_t>(section.data.size() / 4, 64));
    if (std::uint64_t{section.addr} + 4 * words > 0x100000000u) break;
    for (std::uint32_t k = 0; k < words; ++k) {
      if (module.section_of(section.addr + 4 * k) != &section) return;  // an earlier section covers it
    }
    std::ostringstream out;
    std::string error;
    if (!tessel::print_disassembly(module, section.addr, section.addr + 4 * words, out, error)) std::abort();
    break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessel::diagnostics::DiagEngine diag(false);
  tessel::rpx::RpxLoader loader(diag);
  const std::optional<tessel::rpx::RpxModule> module = loader.load({data, size}, "fuzz");
  if (!module) {
    if (diag.error_count == 0) std::abort();  // a refusal always says why
    return 0;
  }
  check_listings(*module);
  return 0;
}
