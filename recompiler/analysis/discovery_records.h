// Records shared by function discovery, the frame audit, the driver and the audit inventory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tessel::analysis {

struct FunctionHint {
  std::uint32_t address = 0;
  std::string name;    // may be empty
  bool force = false;  // accepted at any address, not only at code addresses
};

struct FunctionBoundary {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // always 0: the CFG builder bounds functions
  std::string name;       // empty when no source named the entry
};

// One decision of the frame audit of a post-stack prologue.
struct FrameAudit {
  std::uint32_t entry = 0;  // the function start being proved (the mflr)
  std::uint32_t stack = 0;  // the stack-allocating stwu
  std::uint32_t pc = 0;     // where the decision was taken
  std::string reason;
  bool accepted = false;
};

// One decision about a backward leaf thunk reached through a pointer.
struct ThunkAudit {
  std::uint32_t entry = 0;
  std::uint32_t pointer_pc = 0;  // the code that takes the thunk's address
  std::uint32_t pc = 0;
  std::string reason;
  bool accepted = false;
};

// One decision about a code address that a lis/addi (lis/ori) pair builds, made by the pass
// that gives every such address an entry unless it is a label inside a function.
struct PointerEntryAudit {
  std::uint32_t entry = 0;
  std::uint32_t pointer_pc = 0;  // the lis of the pair
  std::string reason;            // "pointer_pair_entry", "inner_branch_target", "inline_branch_table" or "not_code"
  bool accepted = false;
};

using FrameAuditCallback = std::function<void(const FrameAudit&)>;
using ThunkAuditCallback = std::function<void(const ThunkAudit&)>;
using PointerEntryAuditCallback = std::function<void(const PointerEntryAudit&)>;

}  // namespace tessel::analysis
