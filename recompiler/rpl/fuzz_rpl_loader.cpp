// libFuzzer harness: the library loader on any bytes, then the listings that apply to a library
// (inspect, sections, symbols, imports, exports; it has no entry point). A refusal always says
// why; a library it accepts holds together and lists without throwing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "cli/cli_options.h"
#include "listings.h"
#include "rpl/rpl_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessel::diagnostics::DiagEngine diag(false);
  tessel::rpl::RplLoader loader(diag);
  std::optional<tessel::rpl::RplModule> library = loader.load({data, size}, "fuzz");
  if (!library) {
    if (diag.error_count == 0) std::abort();  // a refusal always says why
    return 0;
  }
  for (const tessel::rpx::RpxSection& section : library->sections) {
    if (!section.data.empty() && section.data.size() != section.size) std::abort();
  }
  // The listings read a module's records; a library's are the same records without an entry.
  tessel::rpx::RpxModule module;
  static_cast<tessel::rpx::ModuleData&>(module) = std::move(*library);
  for (const tessel::cli::Command command :
       {tessel::cli::Command::Inspect, tessel::cli::Command::Sections, tessel::cli::Command::Symbols,
        tessel::cli::Command::Imports, tessel::cli::Command::Exports}) {
    std::ostringstream out;
    try {
      tessel::print_listing(command, module, out);
    } catch (...) {
      std::abort();
    }
    if (!out) std::abort();
  }
  return 0;
}
