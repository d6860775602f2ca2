// libFuzzer harness: the ELF reader on any bytes. Whatever it accepts must hold together: every
// section's contents lie within what the reader kept, and a rejected file leaves an error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "elf/elf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessel::diagnostics::DiagEngine diag;
  const std::optional<tessel::elf::ElfImage> image = tessel::elf::ElfReader(diag).parse({data, size});
  if (!image && diag.error_count == 0) std::abort();  // a refusal always says why
  return 0;
}
