// Function discovery: the entry addresses of the functions of an executable module.
//
// The module has no complete symbol table for its code, so entries come from sources of
// different strength, all feeding one ordered candidate set: the entry point, exports,
// function symbols, hints, stack-frame prologues, direct calls, code addresses that relocations
// store in data, and relocation-driven heuristics that prove the shape of the code at an
// address-taken target (relocation_heuristics.cpp). Only the program's own sections are scanned
// (rpx::is_program_data). The weakest source, a stwu taken as its own entry, is withdrawn again
// once the calls are followed where an earlier entry's body runs into it. `discover` runs every
// pass once, in a fixed order, and returns one boundary per candidate in ascending address
// order. Discovery decides entries only; the CFG builder bounds each function.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/code_view.h"
#include "analysis/discovery_records.h"
#include "analysis/frame_audit.h"  // AddressSet
#include "analysis/ordered_address_set.h"
#include "ppc/instruction.h"
#include "rpx/rpx_module.h"
#include "rpx/section_index.h"

namespace tessel::analysis {

// Values keyed by address, built once and then only read: one sorted run of values per key,
// found through a hash look-up. Used for "relocations at an offset" and "sources of a branch
// target", which have millions of entries in a real module.
class AddressMultiMap {
 public:
  struct Run {
    const std::uint32_t* first = nullptr;
    std::size_t count = 0;
    const std::uint32_t* begin() const { return first; }
    const std::uint32_t* end() const { return first + count; }
    bool empty() const { return count == 0; }
  };

  void add(std::uint32_t key, std::uint32_t value) { pairs_.push_back(std::uint64_t{key} << 32 | value); }
  // Sorts by key, keeping values of one key in ascending order, and builds the run index.
  void finish();
  Run find(std::uint32_t key) const;
  bool contains(std::uint32_t key) const { return std::binary_search(keys_.begin(), keys_.end(), key); }

 private:
  std::vector<std::uint64_t> pairs_;   // key in the high half: sorting orders by key, then value
  std::vector<std::uint32_t> keys_;    // ascending, each once
  std::vector<std::uint32_t> starts_;  // the first value of each key, then the end of values_
  std::vector<std::uint32_t> values_;
};

class FunctionDiscovery {
 public:
  struct Config {
    bool follow_calls = true;                  // run the call-target fixpoint
    bool use_symbols = true;                   // every function symbol is a candidate
    bool use_exports = true;                   // every code export is a candidate
    std::vector<FunctionHint> hints;           // offered during `discover`
    std::set<std::uint32_t> analyzer_entries;  // outside analyzer's entries, corroboration only
    // After the shape-proving passes, give every other code address a lis/addi pair builds an
    // entry (off only to look at those passes alone).
    bool enter_pointer_pairs = true;
    FrameAuditCallback on_frame_audit;
    ThunkAuditCallback on_thunk_audit;
    PointerEntryAuditCallback on_pointer_audit;
    unsigned jobs = 1;  // threads for the passes whose walks are independent; the result is the same
  };

  struct Counters {
    std::uint32_t exports_added = 0;
    std::uint32_t symbols_added = 0;
    std::uint32_t call_targets = 0;
    std::uint32_t hints = 0;
    std::uint32_t prologue_candidates = 0;
    std::uint32_t pre_stack_prologues = 0;
    std::uint32_t post_stack_prologues = 0;
    std::uint32_t data_pointers = 0;
    std::uint32_t isolated_leaves = 0;
    std::uint32_t tail_callbacks = 0;
    std::uint32_t backward_leaf_thunks = 0;
    std::uint32_t corroborated_entries = 0;
    std::uint32_t pointer_entries = 0;
    std::uint32_t inner_frames = 0;  // frame-only entries dropped inside an earlier entry's body
    std::uint32_t boundaries = 0;
  };

  FunctionDiscovery(const rpx::RpxModule& module, Config config);

  // Adds the hint at once, as a candidate offer; the hints counter is not touched.
  void add_hint(const FunctionHint& hint);
  // Runs every pass once and returns one boundary per candidate, ascending. Call it once: the
  // names go to the boundaries.
  std::vector<FunctionBoundary> discover();
  // True for a multiple of 4 whose section is executable.
  bool is_valid_code_addr(std::uint32_t address) const;

  const Counters& counters() const { return counters_; }
  const OrderedAddressSet& candidates() const { return candidates_; }
  const std::set<std::uint32_t>& corroborated() const { return corroborated_; }

 private:
  // The one way into the candidate set: drops non-code addresses unless forced; the first
  // non-empty name offered for an address stays.
  void add_candidate(std::uint32_t address, const std::string& name, bool force);
  // The passes, in the order `discover` runs them (relocation-driven ones from
  // scan_code_pointer_relocations on, in relocation_heuristics.cpp).
  void scan_prologues();
  void scan_data_pointers();
  void drop_inner_frames();
  void scan_calls(std::uint32_t start, std::uint32_t stop);
  void scan_code_pointer_relocations();
  bool is_isolated_leaf(std::uint32_t address, const AddressSet& branch_targets) const;
  void scan_frameless_callbacks();
  void scan_address_taken_tail_callbacks();
  void scan_address_taken_backward_leaf_thunks();
  void scan_corroborated_entries();
  // After the shape-proving passes: every remaining pair-built code address (pointer_entries.cpp).
  void scan_pointer_pairs();
  std::optional<std::uint32_t> follow_pair(std::uint32_t lis_at, std::uint32_t target);
  bool is_inner_branch_target(std::uint32_t target);
  bool reads_as_code(std::uint32_t target) const;

  void follow_calls_to_fixpoint();
  std::optional<std::uint32_t> pre_stack_start(std::uint32_t stwu, const rpx::RpxSection& section,
                                               const OrderedAddressSet& snapshot) const;
  std::optional<std::uint32_t> dynamic_frame_start(const ppc::Instruction& stwux, const rpx::RpxSection& section) const;

  // Shared look-ups; the code-derived indexes are built once, on first use.
  std::optional<std::uint32_t> read(std::uint32_t address) const { return code_.word(address); }
  std::optional<ppc::Instruction> decode_at(std::uint32_t address) const { return code_.decode(address); }
  std::optional<std::uint32_t> reloc_target(const rpx::RpxReloc& reloc) const;
  bool is_candidate(std::uint32_t address) const { return candidates_.contains(address); }
  bool is_function_end_at(std::uint32_t address) const;
  const AddressSet& branch_targets();
  const AddressMultiMap& branch_sources();
  const AddressMultiMap& lo_relocs();  // LO relocation offset -> its target
  // Code addresses the program's data holds, each as often as a word holds it.
  std::vector<std::uint32_t> data_pointer_targets() const;
  AddressSet address_taken_data_words() const;

  const rpx::RpxModule& module_;
  Config config_;
  CodeView code_;

  OrderedAddressSet candidates_;
  // Every name offered with a candidate, in the order offered; the first for an address wins.
  std::vector<std::pair<std::uint32_t, std::string>> names_;
  std::set<std::uint32_t> corroborated_;
  AddressSet call_scanned_;
  std::vector<std::uint32_t> added_;       // candidates inserted since the call fixpoint last looked
  std::vector<std::uint32_t> frame_only_;  // stwu entries the prologue scan alone offered
  Counters counters_;

  std::optional<AddressSet> branch_targets_;
  std::optional<AddressMultiMap> branch_sources_;
  std::optional<AddressMultiMap> lo_relocs_;
};

}  // namespace tessel::analysis
