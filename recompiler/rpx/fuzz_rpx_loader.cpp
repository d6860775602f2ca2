// libFuzzer harness: the executable loader on any bytes, then every listing of what it loaded.
// A refusal always says why; a module it accepts holds together (each section's bytes are its
// size or none, relocations name symbols or are dropped before they are kept) and every listing
// prints it without throwing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_listings.h"
#include "rpx/rpx_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessel::diagnostics::DiagEngine diag(false);
  tessel::rpx::RpxLoader loader(diag);
  const std::optional<tessel::rpx::RpxModule> module = loader.load({data, size}, "fuzz");
  if (!module) {
    if (diag.error_count == 0) std::abort();  // a refusal always says why
    return 0;
  }
  tessel::fuzz::check_listings(*module);
  return 0;
}
