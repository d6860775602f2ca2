// What the loader harnesses check of a module they loaded: each section's bytes are its size or
// none, every listing prints it without throwing, and the start of its first code section
// disassembles.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "cli/cli_options.h"
#include "listings.h"
#include "rpx/rpx_module.h"

namespace tessel::fuzz {

inline constexpr cli::Command kListings[] = {cli::Command::Inspect, cli::Command::Sections, cli::Command::Symbols,
                                             cli::Command::Imports, cli::Command::Exports};

inline void check_listings(const rpx::RpxModule& module) {
  for (const rpx::RpxSection& section : module.sections) {
    if (!section.data.empty() && section.data.size() != section.size) std::abort();
  }
  for (const cli::Command command : kListings) {
    std::ostringstream out;
    try {
      print_listing(command, module, out);
    } catch (...) {
      std::abort();
    }
    if (!out) std::abort();
  }
  // The words of the first code section's start disassemble, since the loader gave it bytes.
  for (const rpx::RpxSection& section : module.sections) {
    if (!(section.flags & rpx::SHF_EXECINSTR) || section.data.size() < 4) continue;
    const std::uint32_t words = static_cast<std::uint32_t>(std::min<std::size_t>(section.data.size() / 4, 64));
    if (std::uint64_t{section.addr} + 4 * words > 0x100000000u) break;
    for (std::uint32_t k = 0; k < words; ++k) {
      if (module.section_of(section.addr + 4 * k) != &section) return;  // an earlier section covers it
    }
    std::ostringstream out;
    std::string error;
    if (!print_disassembly(module, section.addr, section.addr + 4 * words, out, error)) std::abort();
    break;
  }
}

}  // namespace tessel::fuzz
