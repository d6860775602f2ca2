// The linear sweep behind the audit inventory: every word of every allocated section, once.
// Code words are decoded and counted, indirect branches get the inline-table verdict, and
// reachable words whose lowering deserves a second look (judged from the IR the pipeline built)
// are listed; data words that point into code become references.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/cfg_builder.h"
#include "analysis/code_view.h"
#include "ir/ir.h"
#include "rpx/rpx_module.h"
#include "rpx/section_index.h"

namespace audit {

// The word addresses covered by the built blocks: start, start + 4, ... below each block's
// end. Kept as merged runs rather than one entry per word, since a real module's blocks cover
// millions of words. Blocks of an entry that is not 4-aligned cover words of another residue,
// so each residue modulo 4 has its own runs.
class CoveredWords {
 public:
  void add_block(std::uint32_t start, std::uint32_t end);
  // Sorts and merges; call once, after the last add_block and before contains.
  void finish();
  bool contains(std::uint32_t address) const;

 private:
  struct Run {
    std::uint64_t first;
    std::uint64_t last;  // the last covered word, inclusive
  };
  std::array<std::vector<Run>, 4> runs_;
};

// Why the lowering of one reachable word deserves a review, read from the IR the pipeline
// built for it: "lowering_returns_false", "undefined_ir" or "nop_lowering_review".
using Reviews = std::unordered_map<std::uint32_t, const char*>;

// The reviews of every word of `function`'s blocks, added to `reviews`. `code` reads the words.
void review_lowering(const tessel::ir::IRFunction& function, const tessel::analysis::CodeView& code, Reviews& reviews);

struct SweepInputs {
  const tessel::rpx::RpxModule& module;
  const tessel::rpx::SectionIndex& sections;
  const tessel::analysis::CFGBuilder& cfg;
  const CoveredWords& reachable;
  const std::unordered_set<std::uint32_t>& entries;  // entries of the built functions
  const Reviews& reviews;
};

// The inventory arrays the sweep fills, each in sweep order except the histogram, which is
// in ascending mnemonic number.
struct SweepResult {
  nlohmann::json histogram = nlohmann::json::array();
  nlohmann::json indirect = nlohmann::json::array();
  nlohmann::json semantics = nlohmann::json::array();
  nlohmann::json data_words = nlohmann::json::array();
  nlohmann::json undecodable = nlohmann::json::array();  // reachable words that stop the program
};

SweepResult sweep(const SweepInputs& in);

}  // namespace audit
