// libFuzzer harness: the library loader on any bytes, then what the executable's harness checks of a
// module: a refusal always says why; a library it accepts holds together, lists without
// throwing and disassembles.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_listings.h"
#include "rpl/rpl_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessel::diagnostics::DiagEngine diag(false);
  tessel::rpl::RplLoader loader(diag);
  std::optional<tessel::rpl::RplModule> library = loader.load({data, size}, "fuzz");
  if (!library) {
    if (diag.error_count == 0) std::abort();  // a refusal always says why
    return 0;
  }
  // The listings read a module's records; a library's are the same records without an entry.
  tessel::rpx::RpxModule module;
  static_cast<tessel::rpx::ModuleData&>(module) = std::move(*library);
  tessel::fuzz::check_listings(module);
  return 0;
}
