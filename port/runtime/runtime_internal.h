// What the runtime's own files share and generated code never sees: fatal errors, the arena
// layout, the host side of imports and start-up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tessel_runtime.h"

struct TslModule;

namespace tessel::runtime {

// Guest memory layout. Code and data sit where the module's sections say (0x02000000 and
// 0x10000000 for Cafe executables); the runtime adds the stack and the heap above them and
// keeps the first 64 KiB unmapped so a guest null pointer faults.
inline constexpr std::uint32_t kNullGuardSize = 0x10000;
inline constexpr std::uint32_t kStackTop = 0x70000000;  // the stack grows down from here
inline constexpr std::uint32_t kHeapBase = 0x40000000;
inline constexpr std::uint32_t kHeapLimit = 0x60000000;
// Host functions that guest code reaches through a pointer (data imports such as
// MEMAllocFromDefaultHeap) get dispatch addresses in this range, which holds no guest code.
inline constexpr std::uint32_t kHostThunkBase = 0xFFFF0000;
// LR of the entry point: returning there hands control back to the host.
inline constexpr std::uint32_t kReturnToHost = 0xFFFFFFF0;

// Prints "fatal: <message>" to standard error (after flushing guest output) and exits with 1.
[[noreturn]] void fatal(const std::string& message);
std::string hex32(std::uint32_t value);  // "0x%08x"

// The 4 GiB arena plus a tail page, reserved once and zero-filled on first touch.
std::uint8_t* reserve_arena();
// Makes [begin, begin + size) inaccessible (guard pages); both page aligned.
void protect_guest_range(std::uint8_t* arena, std::uint32_t begin, std::uint32_t size);
// A simple first-fit guest heap in [kHeapBase, kHeapLimit); returns 0 when exhausted.
std::uint32_t guest_alloc(std::uint32_t size, std::uint32_t align);
void guest_free(std::uint32_t address);

// Dispatch table set-up and the names used in messages.
void init_dispatch();
void name_function(std::uint32_t address, std::string name);  // from the module's symbols
// "name at 0x...", or "0x..." when unnamed, of the registered function nearest below address.
std::string describe_nearest_function(std::uint32_t address);

// Host implementations of imported functions, by "library!symbol". Like any callee of the
// calling convention, an import reads no register it leaves undefined at a call (r0, r11, r12,
// f0, f9-f13, CR0, CR5-CR7, CTR, XER.CA) before writing it, and changes none it keeps across
// one (r1, r2, r13-r31, f14-f31, CR2-CR4): the generated code may leave stale values in the
// first when it calls one, and keeps the second in its locals. The recompiler's
// recompiler/ppc/abi.h defines these sets; the runtime builds without its headers, so they are
// restated here. No import, and nothing else in the runtime, sets XER.SO: a module whose own code
// never writes XER compares as if it were clear.
struct HostImport {
  std::string_view library;
  std::string_view symbol;
  TslGuestFunction function;
};
const HostImport* find_host_import(std::string_view library, std::string_view symbol);
// Records which import lives at a stub, for the message when an unimplemented one is called.
void note_import_stub(std::uint32_t stub, std::string library, std::string symbol);
const std::string* import_at(std::uint32_t stub);  // "library!symbol" or null

// Guest output: the text OSReport writes. Flushed before fatal messages and at exit.
void write_guest_output(std::string_view text);
void flush_guest_output();
[[noreturn]] void exit_guest(int status);

// The printf-style formatting of OSReport. `next32` yields the next 32-bit argument word as
// the guest ABI passes it, `next64` the next 64-bit (register-pair aligned) one, and `string`
// reads a NUL-terminated guest string.
struct ReportArgs {
  std::function<std::uint32_t()> next32;
  std::function<std::uint64_t()> next64;
  std::function<std::string(std::uint32_t)> string;
};
std::string format_report(std::string_view format, const ReportArgs& args);

// Whether tw/twi `word` traps with the registers in `cpu`.
bool trap_taken(const CPUState* cpu, std::uint32_t word);

// Writes the coverage file when coverage is on (called at exit).
void write_coverage();

// Image mode: runs the module's image loader on its blob, or ends the program saying why that
// failed (ppc_image_start.cpp). Does nothing for a module built without an image.
void load_ppc_image(CPUState* cpu, int argc, char** argv, const TslModule& module);

}  // namespace tessel::runtime
