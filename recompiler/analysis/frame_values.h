// What one function does with its stack frame and with the values its registers held at entry,
// read from its IR alone: the local half of the proofs that let callers keep registers in host
// locals across a call, and let a function drop the saves and restores of registers it only
// preserves (frame_join.h joins these over the module and decides).
//
// The analysis follows every value a function computes from its registers' entry values, forward
// over its blocks until nothing changes:
//   - pointers: a GPR's entry value plus a constant, exactly, or derived from one or more entry
//     values in a way that loses the offset. The stack pointer r1 is one such pointer; its entry
//     value minus the frame size is the frame. Accesses through r1-based pointers at known offsets
//     are frame slots; slots hold what was stored in them, so that a value reloaded from one is
//     the value saved there.
//   - entry values: a register, or a slot, holding exactly what a register held at entry (GPRs,
//     FPRs, LR, and the CR fields, which mfcr packs into an image and mtcrf unpacks).
// Everything else is plain. A plain value is not derived from any entry value: nothing the
// function can reach holds one of its pointers unless one escaped (was stored outside its frame,
// handed to code of unknown effect, or mangled by arithmetic the analysis does not follow), and
// an escape is recorded.
//
// Calls are where the local view ends. At each one the analysis records what the callee is
// handed (r1, pointers in other registers, entry values held) and assumes the calling
// convention: the callee preserves r1, r2, r13-r31, f14-f31 and CR2-CR4, and touches this
// frame only through what it is handed. The module pass checks those assumptions against the
// callee's own summary (FrameCall::keeps) and drops whatever rests on one that fails.
#pragma once

#include <bitset>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ir/ir.h"
#include "ir/register_slots.h"

namespace tessel::analysis {

// Registers whose entry values the analysis follows, in the register slots' numbering
// (ir/register_slots.h): the GPRs, FPRs, CR fields and LR.
inline constexpr std::size_t kEntryFpr = ir::kFprSlot;
inline constexpr std::size_t kEntryCr = ir::kCrSlot;
inline constexpr std::size_t kEntryLr = ir::kLrSlot;
inline constexpr std::size_t kEntryRegisters = ir::kLrSlot + 1;
using EntrySet = std::bitset<kEntryRegisters>;

// The registers the calling convention keeps across a call: r1, r2, r13-r31, f14-f31, CR2-CR4.
const EntrySet& nonvolatile_registers();

// The bytes a function may touch through the value one of its registers held at entry: [lo, hi)
// from that value, or anywhere.
struct Reach {
  std::int64_t lo = 0, hi = 0;
  bool anywhere = false;

  bool empty() const { return !anywhere && lo >= hi; }
  void add(std::int64_t from, std::int64_t to);
  void add(const Reach& other, std::int64_t shift);  // other's bytes moved by shift
  bool overlaps(std::int64_t from, std::int64_t to) const;
  void settle() {  // anywhere has no bounds
    if (anywhere) lo = hi = 0;
  }
  friend bool operator==(const Reach&, const Reach&) = default;
};

struct BaseReach {
  std::uint8_t base = 0;  // a GPR
  Reach reach;
  friend bool operator==(const BaseReach&, const BaseReach&) = default;
};

// A register holding entry values that are not its own at a call or a return: a copy of another
// register's (mflr r0, mr r0,r31), or a CR image (mfcr r12). If anything reads the register
// there, those entry values are used.
struct EntryCopy {
  std::uint8_t reg = 0;  // register numbering of EntrySet
  EntrySet values;
};

// The calls of the function to one target at one r1 (calls, or branches that leave it: tail
// calls or dispatches): what any of them hands over, keeps or copies.
struct FrameCall {
  static constexpr std::uint32_t kUnknown = 0;
  std::uint32_t callee = kUnknown;  // the target's address; kUnknown through CTR, LR or a register
  bool tail = false;
  std::int32_t sp = 0;  // r1 at the call, from r1 at entry
  // GPRs other than r1 holding pointers (other than their own entry value, which `intact`
  // tells): register k = base's entry value + offset (or, after a call, maybe something else),
  // or derived from the bases in `inexact` in a way whose offset is lost.
  struct Pointer {
    std::uint8_t reg = 0, base = 0;
    std::int32_t offset = 0;
  };
  std::vector<Pointer> pointers;
  std::vector<std::pair<std::uint8_t, std::uint32_t>> inexact;  // (register, bases)
  EntrySet keeps;   // nonvolatile registers whose values the function relies on after the call
  EntrySet intact;  // registers holding their own entry value at a call
  std::vector<EntryCopy> copies;
  // Frame slots (offsets from r1 at entry) holding pointers or entry values the function relies
  // on after the call: a callee that reaches one may change it.
  std::vector<std::pair<std::int32_t, std::uint8_t>> kept_slots;  // (offset, size)
};

// A group of frame slots: `size` bytes at `offset` from r1 at entry.
struct SlotGroup {
  std::int32_t offset = 0;
  std::uint8_t size = 0;
  bool local = false;    // it could be a host local, as far as the function itself tells
  bool doubles = false;  // every access to it is an lfd or stfd of the whole group
};

// What an instruction does with entry values or frame slots, for the emitter to drop the ones a
// decision makes useless and to print slot accesses of the groups in host locals.
struct FrameMark {
  enum Role : std::uint8_t {
    kNone,
    kSave,     // stores an entry value into a frame slot
    kRestore,  // loads an entry value back from a slot
    kCopy,     // moves an entry value between registers
    kCrPiece,  // builds a CR image (mfcr), saves or reloads it, or takes it apart (mtcrf)
  };
  static constexpr std::uint8_t kNoValue = 0xFF;
  static constexpr std::int32_t kNoSlot = INT32_MIN;
  std::uint32_t index = 0;  // the instruction, counted block after block
  Role role = kNone;
  std::uint8_t value = kNoValue;  // kSave, kRestore, kCopy: the entry value it moves
  std::int32_t slot = kNoSlot;    // a load or store of a frame slot at this offset from r1 at entry
};

// A frame slot the function saves entry values in: offset from r1 at entry, size.
struct SaveSlot {
  std::int32_t offset = 0;
  std::uint8_t size = 0;
  EntrySet values;  // the entry values saved there
};

struct FrameSummary {
  std::uint32_t entry = 0;
  // r1 is known exactly (entry value plus a constant) everywhere, and every return restores it.
  // Without it nothing else here holds.
  bool tracked = false;
  // A pointer into the frame escaped, or the frame was reached at an offset the analysis lost:
  // any slot may be read or changed by anyone.
  bool frame_escapes = false;
  std::vector<BaseReach> reach;  // per GPR with a non-empty reach; r1's covers offsets >= 0 only
  std::vector<FrameCall> calls;
  EntrySet intact_at_returns;  // registers holding their own entry value at every return
  // Entry values used other than by being saved, restored and copied: computed on, compared,
  // used as an address, stored outside the frame, or left where the runtime reads them.
  EntrySet used;
  std::vector<EntryCopy> return_copies;
  std::vector<SaveSlot> saves;
  // Registers the function reads or writes itself, not counting the instructions that only save,
  // restore or copy entry values (see FrameMark); all of them when it meets the runtime (a trap,
  // a paired-single instruction) or calls something unknown.
  EntrySet mentions;
  EntrySet role_mentions;  // those the saving, restoring and copying instructions name
  // CR fields restored from a CR image (mtcrf of an mfcr's value), and whether an image is used
  // any other way (then no image instruction may be dropped).
  EntrySet cr_restored;
  bool cr_image_used = false;
  // Registers the function's own calls and runtime helpers write in CPUState: LR (every call
  // writes it), CR0 (stwcx.), CR1 (a recording fctiw), everything (paired singles).
  EntrySet runtime_writes;
  // The frame's slots: the bytes below r1's entry value that the function reaches at known
  // offsets, in groups of overlapping accesses, by offset. A group can live in a host local
  // when it is 4 or 8 bytes, every access to it is a plain load or store, and every path writes
  // it whole before anything reads it (the module pass adds: no callee reaches it, and the
  // frame's address does not escape).
  std::vector<SlotGroup> groups;
  std::vector<FrameMark> marks;  // by instruction, in order
};

// The local analysis.
FrameSummary summarize_frame(const ir::IRFunction& function);

}  // namespace tessel::analysis
