// The frame audit on hand-assembled code: every decision it can take, with the exact records.
// Each row is a small executable section at 0x02000000; word indexes stand for addresses.
#include "analysis/frame_audit.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace tessel::analysis {
namespace {
// The instruction listings below keep one instruction a line, with their index comments.
// clang-format off

constexpr std::uint32_t kBase = 0x02000000;

struct Word {
  std::uint32_t word;
  const char* text;  // what the assembler was given
};
using Code = std::vector<Word>;

Code join(std::initializer_list<Code> parts) {
  Code code;
  for (const Code& part : parts) code.insert(code.end(), part.begin(), part.end());
  return code;
}

Code nops(int count) { return Code(static_cast<std::size_t>(count), Word{0x60000000, "nop"}); }

// The smallest frame: 16 bytes, LR saved at 20(r1); the body starts at index 4.
const Code kHead16 = {
    {0x4e800020, "blr"},              // 0: end of the previous function
    {0x7c0802a6, "mflr r0"},          // 1: E
    {0x9421fff0, "stwu r1,-16(r1)"},  // 2: S
    {0x90010014, "stw r0,20(r1)"},    // 3
};
const Code kTail16 = {
    {0x80010014, "lwz r0,20(r1)"},
    {0x7c0803a6, "mtlr r0"},
    {0x38210010, "addi r1,r1,16"},
    {0x4e800020, "blr"},
};
// A 32-byte frame saving r31 at 28(r1), LR at 36(r1); the body starts at index 5.
const Code kHead32 = {
    {0x4e800020, "blr"},
    {0x7c0802a6, "mflr r0"},
    {0x9421ffe0, "stwu r1,-32(r1)"},
    {0x93e1001c, "stw r31,28(r1)"},
    {0x90010024, "stw r0,36(r1)"},
};
const Code kTail32 = {
    {0x80010024, "lwz r0,36(r1)"},
    {0x83e1001c, "lwz r31,28(r1)"},
    {0x7c0803a6, "mtlr r0"},
    {0x38210020, "addi r1,r1,32"},
    {0x4e800020, "blr"},
};

// Five diamonds that each may or may not load another register from the LR slot: every
// combination is a distinct visited key. With `prefix_nops` = 1 the exploration stores exactly
// 128 keys (2 prefix words + 126 in the diamonds and the tails); one more nop makes 129.
Code state_limit_code(int prefix_nops) {
  Code code = join({kHead16, {{0x80010014, "lwz r0,20(r1)"}}, nops(prefix_nops)});
  const Code diamonds = {
      {0x41820008, "beq .+8"}, {0x80610014, "lwz r3,20(r1)"},
      {0x41820008, "beq .+8"}, {0x80810014, "lwz r4,20(r1)"},
      {0x41820008, "beq .+8"}, {0x80a10014, "lwz r5,20(r1)"},
      {0x41820008, "beq .+8"}, {0x80c10014, "lwz r6,20(r1)"},
      {0x41820008, "beq .+8"}, {0x80e10014, "lwz r7,20(r1)"},
      {0x7c0803a6, "mtlr r0"}, {0x38210010, "addi r1,r1,16"}, {0x4e800020, "blr"},
  };
  return join({code, diamonds});
}

// The merge test: two paths load r9 before joining at a bdnz loop counted by r9.
Code join_code(const Word& other_path_count) {
  return join({kHead16,
               {
                   {0x2c030000, "cmpwi r3,0"},         // 4
                   {0x4182000c, "beq 1f"},             // 5
                   {0x39200004, "li r9,4"},            // 6
                   {0x48000008, "b 2f"},               // 7
                   other_path_count,                   // 8: 1:
                   {0x7d2903a6, "2: mtctr r9"},        // 9: the join
                   {0x9c040001, "3: stbu r0,1(r4)"},   // 10
                   {0x4200fffc, "bdnz 3b"},            // 11
               },
               kTail16});
}

// A list search of an address-taken function: rC = r3, rN = r30, rK = r31.
const Code kSearchLoop = {
    {0x4e800020, "blr"},               // 0
    {0x7c0802a6, "mflr r0"},           // 1
    {0x9421ffe0, "stwu r1,-32(r1)"},   // 2
    {0x93c10018, "stw r30,24(r1)"},    // 3
    {0x93e1001c, "stw r31,28(r1)"},    // 4
    {0x90010024, "stw r0,36(r1)"},     // 5
    {0x83c30000, "lwz r30,0(r3)"},     // 6: T - 12
    {0x7c03f840, "cmplw r3,r31"},      // 7
    {0x4182001c, "beq 2f"},            // 8
    {0x48000401, "1: bl .+0x400"},     // 9: T
    {0x60000000, "nop"},               // 10
    {0x7fc3f378, "mr r3,r30"},         // 11: L - 12
    {0x7c03f840, "cmplw r3,r31"},      // 12
    {0x83de0000, "lwz r30,0(r30)"},    // 13
    {0x4082ffec, "bne 1b"},            // 14: L
    {0x80010024, "2: lwz r0,36(r1)"},  // 15
    {0x83c10018, "lwz r30,24(r1)"},    // 16
    {0x83e1001c, "lwz r31,28(r1)"},    // 17
    {0x7c0803a6, "mtlr r0"},           // 18
    {0x38210020, "addi r1,r1,32"},     // 19
    {0x4e800020, "blr"},               // 20
};

struct Record {
  int pc;  // word index
  const char* reason;
  bool accepted;
};

struct AuditCase {
  const char* name;
  Code code;
  int stwu;  // word index of the audited stwu
  std::vector<int> relocation_targets;
  std::vector<int> branch_targets;
  bool proves_entry;  // the start returned is the mflr before the stwu
  std::vector<Record> records;
};

constexpr std::uint32_t at(int index) { return kBase + 4 * static_cast<std::uint32_t>(index); }

rpx::RpxModule module_of(const Code& code) {
  rpx::RpxSection text;
  text.name = ".text";
  text.addr = kBase;
  text.flags = rpx::SHF_ALLOC | rpx::SHF_EXECINSTR;
  for (const Word& w : code) {
    for (int shift = 24; shift >= 0; shift -= 8) text.data.push_back(static_cast<std::uint8_t>(w.word >> shift));
  }
  text.size = static_cast<std::uint32_t>(text.data.size());
  rpx::RpxModule module;
  module.sections.push_back(text);
  return module;
}

AddressSet addresses(const std::vector<int>& indexes) {
  AddressSet set;
  for (int index : indexes) set.insert(at(index));
  return set;
}

const char* const kStructure = "frame_structure_or_unwind";
const char* const kSafe = "frame_safe";

std::vector<AuditCase> cases() {
  return {
      // Accepted functions.
      {"saves, locals next to the slots, a call and a full epilogue",
       join({kHead32,
             {{0x7c7f1b78, "mr r31,r3"},       // 5
              {0x90610018, "stw r3,24(r1)"},   // 6: just below r31's slot
              {0xd8210010, "stfd f1,16(r1)"},  // 7: up to r3's local
              {0x48000401, "bl .+0x400"},      // 8
              {0x7c63fa14, "add r3,r3,r31"}},  // 9
             kTail32}),  // 10-14
       2, {}, {}, true, {{14, kSafe, true}}},
      {"stmw in the window, lmw, moves into r3/r4 after the pop",
       {{0x4e800020, "blr"},
        {0x7c0802a6, "mflr r0"},
        {0x9421ffe0, "stwu r1,-32(r1)"},
        {0xbfa10014, "stmw r29,20(r1)"},
        {0x90010024, "stw r0,36(r1)"},
        {0x7c9e2378, "mr r30,r4"},
        {0x48000401, "bl .+0x400"},
        {0xbba10014, "lmw r29,20(r1)"},
        {0x80010024, "lwz r0,36(r1)"},
        {0x7c0803a6, "mtlr r0"},
        {0x38210020, "addi r1,r1,32"},
        {0x38600000, "li r3,0"},
        {0x60000000, "nop"},
        {0x7c641b78, "mr r4,r3"},
        {0x4e800020, "blr"}},  // 14
       2, {}, {}, true, {{14, kSafe, true}}},
      {"stmw right after the LR save",
       {{0x4e800020, "blr"},
        {0x7c0802a6, "mflr r0"},
        {0x9421ffe0, "stwu r1,-32(r1)"},
        {0x90010024, "stw r0,36(r1)"},
        {0xbfc10018, "stmw r30,24(r1)"},
        {0x7c7f1b78, "mr r31,r3"},
        {0x80010024, "lwz r0,36(r1)"},
        {0xbbc10018, "lmw r30,24(r1)"},
        {0x7c0803a6, "mtlr r0"},
        {0x38210020, "addi r1,r1,32"},
        {0x4e800020, "blr"}},  // 10
       2, {}, {}, true, {{10, kSafe, true}}},
      {"li r3 between the pop and the blr",
       join({kHead16, {{0x80010014, "lwz r0,20(r1)"}, {0x7c0803a6, "mtlr r0"}, {0x38210010, "addi r1,r1,16"},
                       {0x38600000, "li r3,0"}, {0x4e800020, "blr"}}}),
       2, {}, {}, true, {{8, kSafe, true}}},

      // No candidate: nothing is recorded.
      {"mflr into r2",
       join({{{0x4e800020, "blr"}, {0x7c4802a6, "mflr r2"}, {0x9421fff0, "stwu r1,-16(r1)"},
              {0x90410014, "stw r2,20(r1)"}},
             kTail16}),
       2, {}, {}, false, {}},
      {"stwu at the section start", join({{{0x9421fff0, "stwu r1,-16(r1)"}, {0x90010014, "stw r0,20(r1)"}}, kTail16}),
       0, {}, {}, false, {}},

      // Start context, frame size and prologue.
      {"mflr not after a return",
       join({{{0x60000000, "nop"}, {0x7c0802a6, "mflr r0"}, {0x9421fff0, "stwu r1,-16(r1)"},
              {0x90010014, "stw r0,20(r1)"}},
             kTail16}),
       2, {}, {}, false, {{1, kStructure, false}}},
      {"mflr not after a return but address-taken",
       join({{{0x60000000, "nop"}, {0x7c0802a6, "mflr r0"}, {0x9421fff0, "stwu r1,-16(r1)"},
              {0x90010014, "stw r0,20(r1)"}},
             kTail16}),
       2, {1}, {}, true, {{7, kSafe, true}}},
      {"frame smaller than 8 bytes",
       {{0x4e800020, "blr"}, {0x7c0802a6, "mflr r0"}, {0x9421fffa, "stwu r1,-6(r1)"}}, 2, {}, {}, false,
       {{2, kStructure, false}}},
      {"frame size not a multiple of 4",
       join({{{0x4e800020, "blr"}, {0x7c0802a6, "mflr r0"}, {0x9421ffee, "stwu r1,-18(r1)"}}, kTail16}), 2, {}, {},
       false, {{2, kStructure, false}}},
      {"LR save beyond the seven-word window",
       join({{{0x4e800020, "blr"}, {0x7c0802a6, "mflr r0"}, {0x9421fff0, "stwu r1,-16(r1)"}}, nops(7),
             {{0x90010014, "stw r0,20(r1)"}}, kTail16}),
       2, {}, {}, false, {{9, kStructure, false}}},
      {"callee-saved register written in the prologue before its save",
       join({{{0x4e800020, "blr"}, {0x7c0802a6, "mflr r0"}, {0x9421ffe0, "stwu r1,-32(r1)"},
              {0x7c7f1b78, "mr r31,r3"}, {0x93e1001c, "stw r31,28(r1)"}, {0x90010024, "stw r0,36(r1)"}},
             kTail32}),
       2, {}, {}, false, {{3, kStructure, false}}},
      {"branch into the prologue", join({kHead16, kTail16}), 2, {}, {3}, false, {{3, kStructure, false}}},
      {"branch to the stwu", join({kHead16, kTail16}), 2, {}, {2}, false, {{2, kStructure, false}}},

      // Body rules.
      {"callee-saved register written without a save",
       join({kHead32, {{0x7c7e1b78, "mr r30,r3"}}, kTail32}), 2, {}, {}, false, {{5, "unsafe_gpr_write", false}}},
      {"byte store into a save slot", join({kHead32, {{0x9861001f, "stb r3,31(r1)"}}, kTail32}), 2, {}, {}, false,
       {{5, kStructure, false}}},
      {"f14 written", join({kHead16, {{0xc9c30000, "lfd f14,0(r3)"}}, kTail16}), 2, {}, {}, false,
       {{4, "unsaved_fpr_write", false}}},
      {"double store over a save slot", join({kHead32, {{0xd8210018, "stfd f1,24(r1)"}}, kTail32}), 2, {}, {}, false,
       {{5, "fp_store_save_slot_overlap", false}}},
      {"condition-register logic", join({kHead16, {{0x4cc63182, "crxor 6,6,6"}}, kTail16}), 2, {}, {}, false,
       {{4, "body_instruction_unmodelled", false}}},
      {"unconditional backward branch", join({kHead16, {{0x60000000, "1: nop"}, {0x4bfffffc, "b 1b"}}}), 2, {}, {},
       false, {{5, kStructure, false}}},

      // Epilogues.
      {"pop without mtlr",
       join({kHead16, {{0x80010014, "lwz r0,20(r1)"}, {0x38210010, "addi r1,r1,16"}, {0x4e800020, "blr"}}}), 2, {},
       {}, false, {{5, kStructure, false}}},
      {"li r5 between the pop and the blr",
       join({kHead16, {{0x80010014, "lwz r0,20(r1)"}, {0x7c0803a6, "mtlr r0"}, {0x38210010, "addi r1,r1,16"},
                       {0x38a00000, "li r5,0"}, {0x4e800020, "blr"}}}),
       2, {}, {}, false, {{6, kStructure, false}}},

      // The 512-byte window: index 129 is E + 512.
      {"tail call beyond the window", join({kHead16, {{0x480001f4, "b .+0x1f4"}}}), 2, {}, {}, false,
       {{129, kStructure, false}}},
      {"body running past the window", join({kHead16, nops(140)}), 2, {}, {}, false, {{129, kStructure, false}}},

      // Joins and the visited-key limit.
      // The other path is explored last: its li is the last instruction examined before the
      // join drops it, and the accepting record carries that pc.
      {"join with the same count on both paths", join_code({0x39200004, "1: li r9,4"}), 2, {}, {}, true,
       {{8, kSafe, true}}},
      {"join with different counts forgets the count", join_code({0x39200005, "1: li r9,5"}), 2, {}, {}, false,
       {{11, kStructure, false}}},
      {"128 visited keys", state_limit_code(1), 2, {}, {}, true, {{18, kSafe, true}}},
      {"129 visited keys", state_limit_code(2), 2, {}, {}, false, {{18, kStructure, false}}},

      // Loops.
      {"counted loop summarised",
       join({kHead16,
             {{0x39200008, "li r9,8"},
              {0x7d2903a6, "mtctr r9"},
              {0x39400000, "li r10,0"},
              {0x85630004, "1: lwzu r11,4(r3)"},
              {0x7d4a5a14, "add r10,r10,r11"},
              {0x4200fff8, "bdnz 1b"},
              {0x7d435378, "mr r3,r10"}},
             kTail16}),  // 11-14
       2, {}, {}, true, {{14, kSafe, true}}},
      // The walk reaches the bdnz with r9 = 1; only the loop summary knows r9 keeps changing.
      {"register written in a counted loop is unknown after it",
       join({kHead16,
             {{0x39400008, "li r10,8"},
              {0x7d4903a6, "mtctr r10"},
              {0x39200000, "li r9,0"},
              {0x39290001, "1: addi r9,r9,1"},
              {0x4200fffc, "bdnz 1b"},
              {0x7d2903a6, "mtctr r9"},
              {0x9c040001, "2: stbu r0,1(r4)"},
              {0x4200fffc, "bdnz 2b"}},  // 11
             kTail16}),
       2, {}, {}, false, {{11, kStructure, false}}},
      {"counted loop reading the stack",
       join({kHead16,
             {{0x39200004, "li r9,4"},
              {0x7d2903a6, "mtctr r9"},
              {0x81610008, "1: lwz r11,8(r1)"},
              {0x4200fffc, "bdnz 1b"}},  // 7
             kTail16}),
       2, {}, {}, false, {{7, "counted_loop_effect_or_control", false}}},
      {"search loop of an address-taken function", kSearchLoop, 2, {1}, {}, true, {{20, kSafe, true}}},
      {"the same loop in a function that is not address-taken", kSearchLoop, 2, {}, {}, false,
       {{14, kStructure, false}}},
  };
}

TEST(FrameAudit, DecisionsAndRecords) {
  for (const AuditCase& c : cases()) {
    SCOPED_TRACE(c.name);
    const rpx::RpxModule module = module_of(c.code);
    const CodeView code(module);
    const AddressSet relocation_targets = addresses(c.relocation_targets);
    const AddressSet branch_targets = addresses(c.branch_targets);
    std::vector<FrameAudit> records;
    const std::uint32_t start =
        audit_frame(code, at(c.stwu), module.sections[0], relocation_targets, branch_targets,
                    [&records](const FrameAudit& record) { records.push_back(record); });
    EXPECT_EQ(start, c.proves_entry ? at(c.stwu - 1) : at(c.stwu));

    ASSERT_EQ(records.size(), c.records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].entry, at(c.stwu - 1));
      EXPECT_EQ(records[i].stack, at(c.stwu));
      EXPECT_EQ(records[i].pc, at(c.records[i].pc)) << "record " << i;
      EXPECT_EQ(records[i].reason, c.records[i].reason) << "record " << i;
      EXPECT_EQ(records[i].accepted, c.records[i].accepted) << "record " << i;
    }

    // Without a callback the decision is the same.
    EXPECT_EQ(audit_frame(code, at(c.stwu), module.sections[0], relocation_targets, branch_targets, {}), start);
  }
}

// clang-format on
}  // namespace
}  // namespace tessel::analysis
