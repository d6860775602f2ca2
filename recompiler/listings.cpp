#include "listings.h"

#include <cstdio>

#include "ppc/decoder.h"

namespace tessel {

namespace {

// Lower-case hexadecimal without leading zeros, the form every listing uses.
struct Hex {
  std::uint32_t value;
};

std::ostream& operator<<(std::ostream& out, Hex h) {
  char text[9];
  int n = std::snprintf(text, sizeof text, "%x", h.value);
  return out.write(text, n);
}

void print_inspect(const rpx::RpxModule& m, std::ostream& out) {
  out << "Module: " << m.name << "\nEntry point: 0x" << Hex{m.entry_point} << "\nSDA: 0x" << Hex{m.sda_base}
      << "\nSDA2: 0x" << Hex{m.sda2_base} << "\nSections: " << m.sections.size() << "\nSymbols: " << m.symbols.size()
      << "\nImports: " << m.imports.size() << "\nExports: " << m.exports.size() << "\nRelocations: " << m.relocs.size()
      << "\n";
}

}  // namespace

void print_listing(cli::Command command, const rpx::RpxModule& module, std::ostream& out) {
  switch (command) {
    case cli::Command::Inspect: print_inspect(module, out); break;
    case cli::Command::Symbols:
      for (const rpx::RpxSymbol& s : module.symbols) out << Hex{s.value} << "  " << s.name << "\n";
      break;
    case cli::Command::Sections:
      for (const rpx::RpxSection& s : module.sections) {
        out << s.name << "  addr=0x" << Hex{s.addr} << "  size=0x" << Hex{s.size} << "\n";
      }
      break;
    case cli::Command::Exports:
      for (const rpx::RpxExport& e : module.exports) out << Hex{e.value} << "  " << e.name << "\n";
      break;
    case cli::Command::Imports:
      for (const rpx::RpxImport& i : module.imports) {
        out << i.module << "!" << i.name << "  stub=0x" << Hex{i.stub} << "\n";
      }
      break;
    default: break;
  }
}

bool print_disassembly(const rpx::RpxModule& module, std::uint32_t start, std::uint32_t end, std::ostream& out,
                       std::string& error) {
  // The whole range is checked first, so that a range that runs into a gap prints nothing.
  for (std::uint64_t address = start; address < end; address += 4) {
    if (!module.read_word(static_cast<std::uint32_t>(address))) {
      char text[64];
      std::snprintf(text, sizeof text, "no section of the module has bytes at 0x%08x", static_cast<unsigned>(address));
      error = text;
      return false;
    }
  }
  for (std::uint64_t address = start; address < end; address += 4) {
    const auto at = static_cast<std::uint32_t>(address);
    const ppc::Instruction instruction = ppc::decode(*module.read_word(at), at);
    out << ppc::disassemble(instruction) << "  " << ppc::mnemonic_name(instruction.mnemonic) << "\n";
  }
  return true;
}

}  // namespace tessel
