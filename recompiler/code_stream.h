// The per-function stream of recompile. Every function is built and summarised (plan/), the
// summaries join into the module plan while the header, data and registration files are written,
// then every function is built again, planned and printed (codegen/) into its part file. Each
// body is dropped once used, so one function's IR is alive at a time per worker.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "codegen/file_set.h"
#include "codegen/naming_context.h"
#include "ir/ir.h"
#include "rpx/rpx_module.h"

namespace tessel {

// The functions of one file set, in module order. Entries and names are known before any body
// exists (they fix the header, the registration and every direct call); `body(i, refs[i])`
// builds the i-th body, once for its summary and once more to print it.
struct FunctionList {
  std::vector<ir::FunctionRef> refs;
  std::function<ir::IRFunction(std::size_t, const ir::FunctionRef&)> body;
  std::function<void()> on_printed;  // after each function's text, when set (progress)

  // The functions an IR module already holds, bodies copied on demand.
  static FunctionList of(const ir::IRModule& module);
};

class CodeStream {
 public:
  // `module` gives the name, the symbols and the data sections; the functions are `functions`.
  CodeStream(const ir::IRModule& module, FunctionList functions, const rpx::RpxModule& rpx,
             codegen::NamingContext naming, codegen::EmitConfig config);
  // The functions of `module` itself.
  CodeStream(const ir::IRModule& module, const rpx::RpxModule& rpx, codegen::NamingContext naming,
             codegen::EmitConfig config);

  // Writes the file set into `out` (created with its parents). A body that cannot be built
  // throws, after the header, data and registration files.
  bool emit(const std::filesystem::path& out);
  const std::string& error() const { return files_.error(); }
  // The same text in one string, the files one after another (header, data, registration,
  // then every function under one prologue), on this thread and without touching the disk: for
  // the analysis harness, which generates a module per input.
  std::string emit_text();

 private:
  const rpx::RpxModule& rpx_;
  codegen::FileSetWriter files_;  // holds the functions' entries and names
  FunctionList functions_;        // their bodies (refs moved into files_)
};

}  // namespace tessel
