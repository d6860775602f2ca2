// The audit inventory: a read-only JSON account of one analysis run, "inventory.json", for a
// reviewer to judge discovery and CFG construction without reading generated code.
//
// The document lists the built functions and their block ranges, every decision of the frame
// prover, of the backward-leaf-thunk proof and of the entries given to pair-built code
// addresses (collected through the discovery callbacks into `frames`, `thunks` and
// `pointer_entries`), and the results of one linear sweep over the allocated sections:
// a mnemonic histogram, every bcctr/bcctrl with the inline-table verdict, reachable words
// whose lowering deserves review, reachable words the decoder does not recognise (which stop
// the program if it gets there), and data words that point into code. Relocations that point
// into code and the imports follow. Everything is a static candidate, not a runtime fact.
//
// The inventory is the driver's own type, outside the tessel namespaces.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "analysis/cfg_builder.h"
#include "analysis/discovery_records.h"
#include "audit_sweep.h"
#include "ir/ir.h"
#include "rpx/rpx_module.h"

class AuditInventory {
 public:
  std::vector<tessel::analysis::FrameAudit> frames;  // in the order discovery reported them
  std::vector<tessel::analysis::ThunkAudit> thunks;
  std::vector<tessel::analysis::PointerEntryAudit> pointer_entries;

  // Keeps what the document needs of one built function, in build order: its block ranges and
  // the reviews of its words' lowering. The function itself may be dropped afterwards.
  void add_function(const tessel::ir::IRFunction& function, const tessel::analysis::CodeView& code);

  // The whole document; `cfg` answers the inline-table audit of each indirect branch.
  nlohmann::json document(const tessel::rpx::RpxModule& module, const tessel::analysis::CFGBuilder& cfg) const;

  // Writes dir/"inventory.json", creating `dir` with its parents. False on failure; `error`
  // (when given) then says why if the reason is ours to name: a name that is not valid UTF-8,
  // or a directory that cannot be created. A failing file stream leaves it empty.
  bool write(const tessel::rpx::RpxModule& module, const tessel::analysis::CFGBuilder& cfg,
             const std::filesystem::path& dir, std::string* error = nullptr) const;

 private:
  struct Function {
    std::uint32_t entry = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks;  // start, end
  };
  std::vector<Function> functions_;
  audit::Reviews reviews_;
};
