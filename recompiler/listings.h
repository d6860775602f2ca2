// The module listings of tessel's inspect, symbols, sections, exports and imports commands, and
// disasm's words.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "cli/cli_options.h"
#include "rpx/rpx_module.h"

namespace tessel {

// Prints the listing of a listing command (cli::is_listing) for `module`.
void print_listing(cli::Command command, const rpx::RpxModule& module, std::ostream& out);

// disasm: one line per word from `start` up to, not including, `end` ("aaaaaaaa: wwwwwwww" and
// the decoder's mnemonic). When a word of the range lies in no section with bytes (outside every
// section, in a gap between two, or in one without file bytes) nothing is printed: false, with
// the message, naming the first such address, in `error`.
bool print_disassembly(const rpx::RpxModule& module, std::uint32_t start, std::uint32_t end, std::ostream& out,
                       std::string& error);

}  // namespace tessel
