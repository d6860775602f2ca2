// Builds one function's control-flow graph: finds the block leaders by following control flow
// from the entry, cuts the code into basic blocks and lowers every instruction into IR. The
// edges are the branch operands themselves (block ids or guest addresses of blocks) and the
// function's jump tables. It also recognises inline branch tables: a bcctr that jumps into a
// run of `b` instructions placed directly behind it, guarded by a bound check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/code_view.h"
#include "ir/entry_index.h"
#include "ir/ir.h"
#include "rpx/rpx_module.h"

namespace tessel::analysis {

struct InlineBranchAudit {
  std::vector<std::uint32_t> targets;  // slot addresses in table order; empty unless accepted
  std::string reason;                  // "accepted" or why the sequence is not a table
};

class CFGBuilder {
 public:
  struct Config {
    // Bounds the instructions decoded while finding one function's leaders, and the length of
    // its last block (max_instructions words).
    std::uint32_t max_instructions = 50000;
    // Entries of the module's other functions, when known. A branch to one of them is a tail
    // call: it leaves this function (through dispatch) instead of pulling that function's code
    // into this graph. Without it every function would carry a copy of each function it
    // branches to, transitively (over ten times the module's code on real compiler output).
    const ir::EntryIndex* function_entries = nullptr;
  };

  CFGBuilder(const rpx::RpxModule& module, Config config);

  // Nothing on failure, with last_error() set.
  std::optional<ir::IRFunction> build(std::uint32_t entry, std::string_view name);
  // build() for an entry whose build_error() is nothing. Changes nothing in the builder, so
  // several threads may call it at once.
  ir::IRFunction build_checked(std::uint32_t entry, std::string_view name) const;
  // Why build(entry) would fail, or nothing: a function builds exactly when its entry is a
  // non-zero address in a code section, so the outcome is known before any block is made.
  const char* build_error(std::uint32_t entry) const;
  // The name build gives a function: `name`, or "fn_" and the entry in 8 upper-case hex digits.
  static std::string function_name(std::uint32_t entry, std::string_view name);

  InlineBranchAudit audit_inline_branch(std::uint32_t bcctr) const;
  std::vector<std::uint32_t> inline_branch_targets(std::uint32_t bcctr) const;

  bool is_code_addr(std::uint32_t address) const;
  std::optional<std::uint32_t> read_word(std::uint32_t address) const { return code_.word(address); }
  const CodeView& code() const { return code_; }
  const std::string& last_error() const { return last_error_; }

 private:
  // The block starts, ascending, from the entry on; jump tables found on the way go into
  // `function`.
  std::vector<std::uint32_t> find_leaders(std::uint32_t entry, std::uint64_t end, ir::IRFunction& function) const;
  void build_blocks(ir::IRFunction& function, const std::vector<std::uint32_t>& leaders, std::uint64_t end) const;
  // `address` starts a known function other than the one at `entry`.
  bool other_entry(std::uint32_t address, std::uint32_t entry) const;

  Config config_;
  CodeView code_;
  std::string last_error_;
};

}  // namespace tessel::analysis
