// Internal pieces of the frame audit shared by its two files: the frame layout proved by the
// prologue, the abstract state of one path through the body, the decoded code window, and the
// two backward-branch forms the audit knows how to summarise (frame_loops.cpp).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>

#include "analysis/code_view.h"
#include "analysis/frame_audit.h"
#include "ppc/abi.h"
#include "ppc/decoder.h"
#include "rpx/rpx_module.h"

namespace tessel::analysis::frame {

// The audit only looks at the first 512 bytes from the candidate start.
constexpr std::uint32_t kWindowBytes = 512;
constexpr std::uint32_t kWindowWords = kWindowBytes / 4;
// Bounds on the work of one audit: visited path keys, and nodes of one counted-loop graph.
constexpr std::uint32_t kMaxVisitedKeys = 128;
constexpr std::uint32_t kMaxLoopNodes = 128;

constexpr std::uint32_t bit(unsigned reg) { return 1u << reg; }
// A register a loop may use as a moving pointer: a volatile one other than r0, which reads as
// zero as a base (the argument and scratch registers r3 to r12).
constexpr bool is_scratch_pointer(unsigned reg) { return reg != 0 && ppc::abi::is_volatile_gpr(reg); }

constexpr const char* kFrameStructure = "frame_structure_or_unwind";
constexpr const char* kUnsavedFpr = "unsaved_fpr_write";
constexpr const char* kFpStoreOverlap = "fp_store_save_slot_overlap";
constexpr const char* kUnmodelled = "body_instruction_unmodelled";
constexpr const char* kUnsafeGpr = "unsafe_gpr_write";
constexpr const char* kCountedLoop = "counted_loop_effect_or_control";
constexpr const char* kNoReturn = "no_proved_return";
constexpr const char* kFrameSafe = "frame_safe";

// What the prologue proved about the frame.
struct FrameLayout {
  std::uint32_t entry = 0;              // the mflr
  std::uint32_t stack = 0;              // the stwu
  std::uint32_t body = 0;               // first address after the prologue
  std::uint32_t frame_size = 0;         // F: the stwu allocates F bytes; the LR lives at F + 4
  unsigned lr_register = 0;             // the register mflr wrote
  std::uint32_t saved = 0;              // mask of registers with a save slot
  std::array<std::int32_t, 32> slot{};  // offset from r1, valid where `saved` has the bit

  bool is_saved(unsigned reg) const { return (saved & bit(reg)) != 0; }
  // A write that could leak out of the function: the stack pointer, or a callee-saved
  // register whose caller value was not put aside first.
  bool unsafe_write(unsigned reg) const {
    return reg == ppc::abi::kStackPointer || (ppc::abi::is_kept_gpr(reg) && !is_saved(reg));
  }
  bool offset_used(std::int32_t offset) const {
    for (std::uint32_t rest = saved; rest != 0; rest &= rest - 1) {
      if (slot[static_cast<unsigned>(std::countr_zero(rest))] == offset) return true;
    }
    return false;
  }
  // Whether [offset, offset + size) from r1 touches the LR slot or any save slot.
  bool overlaps_slots(std::int32_t offset, std::uint32_t size) const {
    const std::int64_t begin = offset;
    const std::int64_t end = begin + size;
    const auto touches = [&](std::int64_t slot_begin) { return begin < slot_begin + 4 && slot_begin < end; };
    if (touches(std::int64_t{frame_size} + 4)) return true;
    for (std::uint32_t rest = saved; rest != 0; rest &= rest - 1) {
      if (touches(slot[static_cast<unsigned>(std::countr_zero(rest))])) return true;
    }
    return false;
  }
};

// The abstract state of one path. Unknown registers always hold value 0 so that states can be
// compared word for word.
struct PathState {
  std::uint32_t pc = 0;
  std::uint32_t known = 0;       // registers holding a known constant
  std::uint32_t lr_holders = 0;  // registers holding the value loaded from the LR slot
  std::uint32_t restored = 0;    // saved registers reloaded from their own slot
  std::uint32_t ctr = 0;         // a known loop count in CTR, 0 when unknown
  bool lr_restored = false;      // mtlr has put the saved LR back
  std::array<std::uint32_t, 32> values{};

  std::optional<std::uint32_t> value(unsigned reg) const {
    if (known & bit(reg)) return values[reg];
    return std::nullopt;
  }
  void set(unsigned reg, std::uint32_t v) {
    known |= bit(reg);
    values[reg] = v;
  }
  void forget(unsigned reg) {
    known &= ~bit(reg);
    values[reg] = 0;
  }
  void forget_all(std::uint32_t mask) {
    known &= ~mask;
    for (std::uint32_t rest = mask; rest != 0; rest &= rest - 1)
      values[static_cast<unsigned>(std::countr_zero(rest))] = 0;
  }
};

// The decoded words of one audit. Words of the 512-byte window are read from the module once
// and kept; the few words outside it (epilogue look-ahead) are read on demand.
class CodeWindow {
 public:
  CodeWindow(const CodeView& module, std::uint32_t entry) : module_(module), entry_(entry) {}

  // The instruction at `address`, or false when the word cannot be read.
  bool fetch(std::uint32_t address, ppc::Instruction& out) {
    const std::uint32_t index = (address - entry_) / 4;
    if (address % 4 != 0 || address - entry_ >= kWindowBytes) {
      const auto word = module_.word(address);
      if (!word) return false;
      out = ppc::decode(*word, address);
      return true;
    }
    if (status_[index] == kUnread) {
      const auto word = module_.word(address);
      status_[index] = word ? kReadable : kUnreadable;
      if (word) words_[index] = *word;
    }
    if (status_[index] == kUnreadable) return false;
    out = ppc::decode(words_[index], address);
    return true;
  }

 private:
  static constexpr std::uint8_t kUnread = 0;
  static constexpr std::uint8_t kReadable = 1;
  static constexpr std::uint8_t kUnreadable = 2;

  const CodeView& module_;
  std::uint32_t entry_;
  std::array<std::uint8_t, kWindowWords> status_{};
  std::array<std::uint32_t, kWindowWords> words_;  // valid where status_ is kReadable
};

// Everything the loop forms read besides the path state.
struct AuditContext {
  const FrameLayout& frame;
  CodeWindow& code;
  const AddressSet& relocation_targets;
};

// The bne search loop over a linked list that the module's address-taken functions use:
//   T-12: lwz rN,d(rC)   T-8: cmplw rC,rK   T-4: beq L+4   T: ...   L-12: mr rC,rN
//   L-8: cmplw rC,rK     L-4: lwz rN,d(rN)  L: bne T
// True when the backward `branch` at the state's pc has exactly that shape.
bool is_search_loop(const AuditContext& context, const PathState& state, const ppc::Instruction& branch);

// The effect of a bdnz-style loop from `head` to the `latch` branch: the registers its body
// may write and the addresses control can leave it for.
struct LoopSummary {
  std::uint32_t written = 0;
  std::uint32_t exit_count = 0;
  std::array<std::uint32_t, 2 * kMaxLoopNodes + 1> exits;  // the first exit_count are set
};

// Summarises the counted loop; false when its body is outside what the summary models.
bool summarise_counted_loop(const AuditContext& context, std::uint32_t head, std::uint32_t latch, LoopSummary& summary);

}  // namespace tessel::analysis::frame
