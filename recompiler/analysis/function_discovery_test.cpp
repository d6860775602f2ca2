#include "analysis/function_discovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessel::analysis {
namespace {

constexpr std::uint32_t kText = 0x02000000;
constexpr std::uint32_t kData = 0x10000000;

std::uint32_t at(std::uint32_t index) { return kText + 4 * index; }

// Encoders for the words whose value depends on where they sit.
std::uint32_t b(std::uint32_t from, std::uint32_t to) { return 0x48000000 | ((to - from) & 0x03FFFFFC); }
std::uint32_t bl(std::uint32_t from, std::uint32_t to) { return b(from, to) | 1; }
std::uint32_t bc(unsigned bo, unsigned bi, std::uint32_t from, std::uint32_t to) {
  return 0x40000000 | (bo << 21) | (bi << 16) | ((to - from) & 0xFFFC);
}
std::uint32_t ha(std::uint32_t a) { return ((a + 0x8000) >> 16) & 0xFFFF; }
std::uint32_t lis(unsigned rd, std::uint32_t imm) { return 0x3C000000 | (rd << 21) | (imm & 0xFFFF); }
std::uint32_t addi(unsigned rd, unsigned ra, std::uint32_t imm) {
  return 0x38000000 | (rd << 21) | (ra << 16) | (imm & 0xFFFF);
}

// Fixed words, named by their assembly.
constexpr std::uint32_t kBlr = 0x4E800020;        // blr
constexpr std::uint32_t kBlrl = 0x4E800021;       // blrl
constexpr std::uint32_t kBeqlr = 0x4D820020;      // beqlr
constexpr std::uint32_t kMflrR0 = 0x7C0802A6;     // mflr r0
constexpr std::uint32_t kStwR0_4 = 0x90010004;    // stw r0,4(r1)
constexpr std::uint32_t kStwu32 = 0x9421FFE0;     // stwu r1,-32(r1)
constexpr std::uint32_t kStwu16 = 0x9421FFF0;     // stwu r1,-16(r1)
constexpr std::uint32_t kNop = 0x60000000;        // nop
constexpr std::uint32_t kLiR3_0 = 0x38600000;     // li r3,0
constexpr std::uint32_t kLiR3_1 = 0x38600001;     // li r3,1
constexpr std::uint32_t kLiR4_0 = 0x38800000;     // li r4,0
constexpr std::uint32_t kLiR31_0 = 0x3BE00000;    // li r31,0
constexpr std::uint32_t kAddiR3_1 = 0x38630001;   // addi r3,r3,1
constexpr std::uint32_t kCmpwiR3_0 = 0x2C030000;  // cmpwi r3,0
constexpr std::uint32_t kFcmpu = 0xFC011000;      // fcmpu cr0,f1,f2
constexpr std::uint32_t kAddiR1_16 = 0x38210010;  // addi r1,r1,16
constexpr std::uint32_t kAddiR1_32 = 0x38210020;  // addi r1,r1,32
constexpr std::uint32_t kStwR0_20 = 0x90010014;   // stw r0,20(r1)
constexpr std::uint32_t kStwR0_8 = 0x90010008;    // stw r0,8(r1)
constexpr std::uint32_t kUnknown = 0x10432000;    // vaddubm v2,v3,v4: no instruction of this core

struct Word {
  std::string text;  // the assembly, for the reader
  std::uint32_t word;
};

// A small module: code at kText, data at kData, symbol 1 an absolute anchor of value 0 so that
// a relocation's target is its addend.
struct ModuleBuilder {
  rpx::RpxModule module;

  ModuleBuilder() {
    module.sections.push_back({".text", kText, 0, 32, {}, rpx::SHF_ALLOC | rpx::SHF_EXECINSTR, 1, 1});
    module.sections.push_back({".data", kData, 0, 32, {}, rpx::SHF_ALLOC | rpx::SHF_WRITE, 1, 2});
    module.symbols.push_back({});
    module.symbols.push_back({0, 0, "anchor", 0, 0, 0xFFF1});
  }
  ModuleBuilder& code(const std::vector<Word>& words) {
    for (const Word& w : words) put(module.sections[0], w.word);
    return *this;
  }
  ModuleBuilder& data(std::uint32_t word) {
    put(module.sections[1], word);
    return *this;
  }
  // lis at code index `i`, its LO instruction at `j`.
  ModuleBuilder& address_pair(std::uint32_t i, std::uint32_t j, std::uint32_t target) {
    reloc(at(i) + 2, rpx::R_PPC_ADDR16_HA, target);
    return reloc(at(j) + 2, rpx::R_PPC_ADDR16_LO, target);
  }
  ModuleBuilder& reloc(std::uint32_t offset, std::uint32_t type, std::uint32_t target) {
    module.relocs.push_back({offset, 1, type, static_cast<std::int32_t>(target)});
    return *this;
  }
  ModuleBuilder& function_symbol(const std::string& name, std::uint32_t value) {
    module.symbols.push_back({value, 4, name, 1, rpx::STT_FUNC, 1});
    return *this;
  }

 private:
  static void put(rpx::RpxSection& s, std::uint32_t w) {
    for (int shift = 24; shift >= 0; shift -= 8) s.data.push_back(static_cast<std::uint8_t>(w >> shift));
    s.size = static_cast<std::uint32_t>(s.data.size());
  }
};

struct Outcome {
  std::vector<FunctionBoundary> boundaries;
  FunctionDiscovery::Counters counters;
  std::vector<ThunkAudit> thunks;
  std::vector<PointerEntryAudit> pointers;

  bool has(std::uint32_t a) const {
    for (const FunctionBoundary& f : boundaries) {
      if (f.start == a) return true;
    }
    return false;
  }
  std::string name_of(std::uint32_t a) const {
    for (const FunctionBoundary& f : boundaries) {
      if (f.start == a) return f.name;
    }
    return "<absent>";
  }
};

Outcome discover(const rpx::RpxModule& module, FunctionDiscovery::Config config = {},
                 const std::vector<FunctionHint>& early_hints = {}) {
  Outcome run;
  config.on_thunk_audit = [&](const ThunkAudit& a) { run.thunks.push_back(a); };
  config.on_pointer_audit = [&](const PointerEntryAudit& a) { run.pointers.push_back(a); };
  FunctionDiscovery discovery(module, std::move(config));
  for (const FunctionHint& h : early_hints) discovery.add_hint(h);
  run.boundaries = discovery.discover();
  run.counters = discovery.counters();
  for (const FunctionBoundary& f : run.boundaries) EXPECT_EQ(f.end, 0u) << std::hex << f.start;
  EXPECT_EQ(run.counters.boundaries, run.boundaries.size());
  return run;
}

// The shape-proving passes alone, without the entries the last pass gives every other
// pair-built address.
FunctionDiscovery::Config shapes_only(FunctionDiscovery::Config config = {}) {
  config.enter_pointer_pairs = false;
  return config;
}

// ---------------------------------------------------------------------------------------------
// Sources, names and the code-address rule

TEST(FunctionDiscovery, HintsNeedACodeAddressUnlessForced) {
  struct Case {
    const char* what;
    std::uint32_t address;
    bool force;
    bool found;
  };
  const Case cases[] = {
      {"code address", at(1), false, true},           {"odd address", at(1) + 1, false, false},
      {"odd address, forced", at(1) + 1, true, true}, {"data address", kData, false, false},
      {"data address, forced", kData, true, true},    {"unmapped, forced", 0x30000000, true, true},
  };
  ModuleBuilder m;
  m.code({{"blr", kBlr}, {"blr", kBlr}}).data(0);
  for (const Case& c : cases) {
    FunctionDiscovery::Config config;
    config.hints.push_back({c.address, "hinted", c.force});
    Outcome run = discover(m.module, config);
    EXPECT_EQ(run.has(c.address), c.found) << c.what;
    EXPECT_EQ(run.counters.hints, 1u) << c.what;
    if (c.found) {
      EXPECT_EQ(run.name_of(c.address), "hinted") << c.what;
    }
  }
}

TEST(FunctionDiscovery, FirstNameOfferedStays) {
  ModuleBuilder m;
  m.code({{"blr", kBlr}, {"blr", kBlr}}).function_symbol("from_symbol", at(1));
  m.module.exports.push_back({0, at(1), "from_export", false});
  m.module.exports.push_back({0, kData, "a_data_export", true});

  Outcome plain = discover(m.module);
  EXPECT_EQ(plain.name_of(at(1)), "from_export");  // exports are offered before symbols
  EXPECT_EQ(plain.counters.exports_added, 1u);     // the data export is not offered
  EXPECT_EQ(plain.counters.symbols_added, 1u);

  Outcome hinted = discover(m.module, {}, {{at(1), "from_hint", false}});
  EXPECT_EQ(hinted.name_of(at(1)), "from_hint");  // add_hint before discover comes first
  EXPECT_EQ(hinted.counters.hints, 0u);           // add_hint does not count

  FunctionDiscovery::Config no_sources;
  no_sources.use_exports = false;
  no_sources.use_symbols = false;
  Outcome none = discover(m.module, no_sources);
  EXPECT_FALSE(none.has(at(1)));
}

TEST(FunctionDiscovery, EntryPointIsStartUnlessZero) {
  ModuleBuilder m;
  m.code({{"blr", kBlr}, {"li r3,0", kLiR3_0}, {"blr", kBlr}});
  EXPECT_TRUE(discover(m.module).boundaries.empty());
  m.module.entry_point = at(1);
  Outcome run = discover(m.module);
  ASSERT_EQ(run.boundaries.size(), 1u);
  EXPECT_EQ(run.boundaries[0].start, at(1));
  EXPECT_EQ(run.boundaries[0].name, "_start");
}

// ---------------------------------------------------------------------------------------------
// Prologue scan

TEST(FunctionDiscovery, PreStackPrologueNeedsAFunctionEndBeforeIt) {
  // mflr r0; stw r0,4(r1); stwu r1,-32(r1) after `before`. The stwu has no mflr right before
  // it, so the frame audit does not apply and the pre-stack search decides.
  struct Case {
    const char* before_text;
    std::uint32_t before;
    std::uint32_t expected_start;
    std::uint32_t pre_stack;
  };
  const Case cases[] = {
      {"blr", kBlr, at(1), 1},
      {"li r3,0", kLiR3_0, at(3), 0},
  };
  for (const Case& c : cases) {
    ModuleBuilder m;
    m.code({{c.before_text, c.before},
            {"mflr r0", kMflrR0},
            {"stw r0,4(r1)", kStwR0_4},
            {"stwu r1,-32(r1)", kStwu32},
            {"li r3,0", kLiR3_0},
            {"blr", kBlr}});
    Outcome run = discover(m.module);
    ASSERT_EQ(run.boundaries.size(), 1u) << c.before_text;
    EXPECT_EQ(run.boundaries[0].start, c.expected_start) << c.before_text;
    EXPECT_EQ(run.counters.prologue_candidates, 1u) << c.before_text;
    EXPECT_EQ(run.counters.pre_stack_prologues, c.pre_stack) << c.before_text;
    EXPECT_EQ(run.counters.post_stack_prologues, 0u) << c.before_text;
  }
}

TEST(FunctionDiscovery, PreStackPrologueAtAKnownEntryNeedsNoBlrBefore) {
  ModuleBuilder m;
  m.code({{"li r3,0", kLiR3_0},
          {"mflr r0", kMflrR0},
          {"stw r0,4(r1)", kStwR0_4},
          {"stwu r1,-32(r1)", kStwu32},
          {"blr", kBlr}});
  Outcome run = discover(m.module, {}, {{at(1), "", false}});
  EXPECT_EQ(run.counters.pre_stack_prologues, 1u);
  EXPECT_FALSE(run.has(at(3)));
}

TEST(FunctionDiscovery, PostStackPrologueTakesTheMflrWhenTheFrameAuditAccepts) {
  ModuleBuilder m;
  m.code({{"blr", kBlr},
          {"mflr r0", kMflrR0},
          {"stwu r1,-16(r1)", kStwu16},
          {"stw r0,20(r1)", 0x90010014},
          {"lwz r0,20(r1)", 0x80010014},
          {"mtlr r0", 0x7C0803A6},
          {"addi r1,r1,16", kAddiR1_16},
          {"blr", kBlr}});
  std::vector<FrameAudit> audits;
  FunctionDiscovery::Config config;
  config.on_frame_audit = [&](const FrameAudit& a) { audits.push_back(a); };
  Outcome run = discover(m.module, config);
  ASSERT_EQ(run.boundaries.size(), 1u);
  EXPECT_EQ(run.boundaries[0].start, at(1));
  EXPECT_EQ(run.counters.post_stack_prologues, 1u);
  EXPECT_EQ(run.counters.pre_stack_prologues, 0u);
  EXPECT_EQ(run.counters.prologue_candidates, 1u);
  ASSERT_EQ(audits.size(), 1u);  // the callback reaches the audit
  EXPECT_EQ(audits[0].stack, at(2));
  EXPECT_TRUE(audits[0].accepted);
}

TEST(FunctionDiscovery, DynamicFrameStartsAtItsMflr) {
  ModuleBuilder m;
  m.code({{"blr", kBlr},
          {"mflr r0", kMflrR0},
          {"lis r12,-1", 0x3D80FFFF},
          {"addi r12,r12,-64", 0x398CFFC0},
          {"stwux r1,r1,r12", 0x7C21616E},
          {"blr", kBlr}});
  Outcome run = discover(m.module);
  ASSERT_EQ(run.boundaries.size(), 1u);
  EXPECT_EQ(run.boundaries[0].start, at(1));
  EXPECT_EQ(run.counters.prologue_candidates, 1u);
}

TEST(FunctionDiscovery, DataPointerToAStwuAlsoYieldsTheMflr) {
  // The nop before the mflr keeps the frame audit from taking the mflr (its start context
  // needs a blr there), so the mflr can only come from the data pointer.
  ModuleBuilder m;
  m.code({{"nop", kNop},
          {"mflr r0", kMflrR0},
          {"stwu r1,-16(r1)", kStwu16},
          {"addi r1,r1,16", kAddiR1_16},
          {"blr", kBlr}})
      .data(at(2))       // .long <the stwu>
      .data(kData + 4)   // .long <data>: not code
      .data(at(2) + 2);  // not a multiple of 4
  Outcome run = discover(m.module);
  EXPECT_TRUE(run.has(at(1)));
  EXPECT_TRUE(run.has(at(2)));
  EXPECT_EQ(run.boundaries.size(), 2u);
  EXPECT_EQ(run.counters.prologue_candidates, 1u);  // the stwu
  EXPECT_EQ(run.counters.data_pointers, 1u);        // the mflr; the stwu was known already
}

TEST(FunctionDiscovery, StwuReachedFromAnEarlierEntryIsNoEntry) {
  // f: cmpwi; beqlr; mflr r0; stwu ...; blr  g: stwu ...; blr  [bl <f's stwu>]
  struct Case {
    bool called;  // a bl elsewhere names f's stwu
    bool stwu_is_entry;
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    ModuleBuilder m;
    m.code({{"f: cmpwi r3,0", kCmpwiR3_0},
            {"beqlr", kBeqlr},
            {"mflr r0", kMflrR0},
            {"stwu r1,-16(r1)", kStwu16},
            {"addi r1,r1,16", kAddiR1_16},
            {"blr", kBlr},
            {"g: stwu r1,-16(r1)", kStwu16},
            {"addi r1,r1,16", kAddiR1_16},
            {"blr", kBlr},
            {c.called ? "bl <f's stwu>" : "nop", c.called ? bl(at(9), at(3)) : kNop}});
    m.module.entry_point = at(0);
    Outcome run = discover(m.module);
    EXPECT_TRUE(run.has(at(0))) << c.called;
    EXPECT_EQ(run.has(at(3)), c.stwu_is_entry) << c.called;
    EXPECT_TRUE(run.has(at(6))) << c.called;  // after a blr: nothing before runs into it
    EXPECT_EQ(run.counters.inner_frames, c.stwu_is_entry ? 0u : 1u) << c.called;
  }
}

TEST(FunctionDiscovery, InnerFramesAreTheSameOnAnyNumberOfThreads) {
  // _start calls three functions f_k: cmpwi; beqlr; mflr r0; stwu ...; blr, each stwu reached
  // from its f_k; the walks run a few entries per thread's share.
  ModuleBuilder m;
  std::vector<Word> words = {
      {"bl f0", bl(at(0), at(4))}, {"bl f1", bl(at(1), at(10))}, {"bl f2", bl(at(2), at(16))}, {"blr", kBlr}};
  for (int k = 0; k < 3; ++k) {
    words.insert(words.end(), {{"f: cmpwi r3,0", kCmpwiR3_0},
                               {"beqlr", kBeqlr},
                               {"mflr r0", kMflrR0},
                               {"stwu r1,-16(r1)", kStwu16},
                               {"addi r1,r1,16", kAddiR1_16},
                               {"blr", kBlr}});
  }
  m.code(words);
  m.module.entry_point = at(0);
  const Outcome one = discover(m.module);
  FunctionDiscovery::Config threads;
  threads.jobs = 3;
  const Outcome three = discover(m.module, threads);
  EXPECT_EQ(one.counters.inner_frames, 3u);
  EXPECT_EQ(three.counters.inner_frames, 3u);
  ASSERT_EQ(one.boundaries.size(), three.boundaries.size());
  for (std::size_t i = 0; i < one.boundaries.size(); ++i) EXPECT_EQ(one.boundaries[i].start, three.boundaries[i].start);
}

// ---------------------------------------------------------------------------------------------
// Direct calls

TEST(FunctionDiscovery, CallTargets) {
  // _start: bl f; bcl 20,2,g; bl <data>; blr ... f: blr ... g: li r3,1; bl $+4; blr
  const std::uint32_t f = at(5), g = at(7);
  ModuleBuilder m;
  m.code({{"blr", kBlr},
          {"bl f", bl(at(1), f)},
          {"bcl 20,2,g", bc(20, 2, at(2), g) | 1},
          {"bl <data>", bl(at(3), kData)},
          {"blr", kBlr},
          {"f: blr", kBlr},
          {"blr", kBlr},
          {"g: li r3,1", kLiR3_1},
          {"bl $+4", bl(at(8), at(9))},
          {"mflr r3", 0x7C6802A6},
          {"blr", kBlr}})
      .data(0);
  m.module.entry_point = at(1);

  struct Case {
    bool follow_calls;
    bool finds_g;
  };
  for (Case c : {Case{true, true}, Case{false, false}}) {
    FunctionDiscovery::Config config;
    config.follow_calls = c.follow_calls;
    Outcome run = discover(m.module, config);
    EXPECT_TRUE(run.has(f)) << c.follow_calls;  // bl targets come from the prologue scan too
    EXPECT_EQ(run.has(g), c.finds_g) << c.follow_calls;
    EXPECT_FALSE(run.has(kData)) << c.follow_calls;
    // `bl $+4` only reads the PC: the next instruction is no function entry.
    EXPECT_FALSE(run.has(at(9))) << c.follow_calls;
    EXPECT_EQ(run.counters.call_targets, c.follow_calls ? 1u : 0u) << c.follow_calls;
  }
}

TEST(FunctionDiscovery, ImportSlotsAreNeverFunctions) {
  // _start: bl OSReport; blr, with OSReport a function symbol in an executable import section.
  constexpr std::uint32_t kSlots = 0x02100000;
  ModuleBuilder m;
  m.code({{"bl OSReport", bl(at(0), kSlots)}, {"blr", kBlr}});
  m.module.sections.push_back({".fimport_coreinit", kSlots, 8, 4, std::vector<std::uint8_t>(8, 0),
                               rpx::SHF_ALLOC | rpx::SHF_EXECINSTR, rpx::SHT_RPL_IMPORTS, 3});
  m.function_symbol("OSReport", kSlots);
  m.module.entry_point = at(0);
  Outcome run = discover(m.module);
  EXPECT_TRUE(run.has(at(0)));
  EXPECT_FALSE(run.has(kSlots));
  EXPECT_EQ(run.counters.call_targets, 0u);
}

TEST(FunctionDiscovery, CallScanFollowsPathsNotWords) {
  // _start: beq 1f; blr; 1: bcl -> h; blrl; bcl -> k (unreachable: blrl ends the path)
  const std::uint32_t h = at(8), k = at(9);
  ModuleBuilder m;
  m.code({{"blr", kBlr},
          {"_start: beq 1f", bc(12, 2, at(1), at(3))},
          {"blr", kBlr},
          {"1: bcl 20,2,h", bc(20, 2, at(3), h) | 1},
          {"blrl", kBlrl},
          {"bcl 20,2,k", bc(20, 2, at(5), k) | 1},  // after blrl: the path has ended
          {"blr", kBlr},
          {"blr", kBlr},
          {"h: blr", kBlr},
          {"k: blr", kBlr}});
  m.module.entry_point = at(1);
  Outcome run = discover(m.module);
  EXPECT_TRUE(run.has(h));
  EXPECT_FALSE(run.has(k));
  EXPECT_EQ(run.counters.call_targets, 1u);
}

// ---------------------------------------------------------------------------------------------
// Relocation-driven heuristics

TEST(FunctionDiscovery, IsolatedLeafBuiltAsAConstant) {
  // taker: lis r3,f@ha; addi r3,r3,f@l; blr; f: <body>
  struct Case {
    const char* what;
    std::vector<Word> body;
    bool found;
  };
  const std::uint32_t f = at(3);
  const Case cases[] = {
      {"straight leaf", {{"li r3,1", kLiR3_1}, {"blr", kBlr}}, true},
      {"leaf with a loop",
       {{"li r3,0", kLiR3_0},
        {"1: addi r3,r3,1", kAddiR3_1},
        {"cmpwi r3,0", kCmpwiR3_0},
        {"bne 1b", bc(4, 2, f + 12, f + 4)},
        {"blr", kBlr}},
       false},
      {"leaf with a call-through-LR", {{"li r3,1", kLiR3_1}, {"blrl", kBlrl}}, false},
      {"leaf with an unknown word", {{"vaddubm v2,v3,v4", kUnknown}, {"blr", kBlr}}, false},
  };
  for (const Case& c : cases) {
    ModuleBuilder m;
    m.code({{"lis r3,f@ha", lis(3, ha(f))}, {"addi r3,r3,f@l", addi(3, 3, f)}, {"blr", kBlr}})
        .code(c.body)
        .address_pair(0, 1, f);
    Outcome run = discover(m.module, shapes_only(), {{at(0), "taker", false}});
    EXPECT_EQ(run.has(f), c.found) << c.what;
    EXPECT_EQ(run.counters.isolated_leaves, c.found ? 1u : 0u) << c.what;
  }
}

TEST(FunctionDiscovery, FramelessCallbackWithinItsWindow) {
  // taker: lis r3,cb@ha; li r4,0; addi r3,r3,cb@l; blr; cb: ...  The li between the halves
  // keeps the constant-pair pass out, so only the frameless-callback walk can take cb.
  struct Case {
    const char* what;
    std::size_t nops;
    bool found;
  };
  const std::uint32_t cb = at(4);
  for (const Case& c : {Case{"short", 3, true}, Case{"runs past 64 bytes", 16, false}}) {
    ModuleBuilder m;
    m.code({{"lis r3,cb@ha", lis(3, ha(cb))},
            {"li r4,0", kLiR4_0},
            {"addi r3,r3,cb@l", addi(3, 3, cb)},
            {"blr", kBlr},
            {"cb: cmpwi r3,0", kCmpwiR3_0},
            {"beqlr", kBeqlr}})
        .address_pair(0, 2, cb);
    for (std::size_t i = 0; i < c.nops; ++i) m.code({{"nop", kNop}});
    m.code({{"li r3,1", kLiR3_1}, {"blr", kBlr}});
    Outcome run = discover(m.module, shapes_only(), {{at(0), "taker", false}});
    EXPECT_EQ(run.has(cb), c.found) << c.what;
    EXPECT_EQ(run.counters.isolated_leaves, c.found ? 1u : 0u) << c.what;
  }
}

TEST(FunctionDiscovery, TailCallbackNeedsAFarKnownTarget) {
  // g: blr | caller: bl g; bl near; blr | taker: lis; li r4,0; addi; blr |
  // cb: cmpwi r3,0; beqlr; b <target> | ... near: blr
  const std::uint32_t g = at(1), cb = at(9), near = at(16);
  struct Case {
    const char* what;
    std::uint32_t target;
    bool found;
  };
  for (Case c : {Case{"b g, far before", g, true}, Case{"b near, within 64 bytes", near, false}}) {
    ModuleBuilder m;
    m.code({{"blr", kBlr},
            {"g: blr", kBlr},
            {"caller: bl g", bl(at(2), g)},
            {"bl near", bl(at(3), near)},
            {"blr", kBlr},
            {"taker: lis r3,cb@ha", lis(3, ha(cb))},
            {"li r4,0", kLiR4_0},
            {"addi r3,r3,cb@l", addi(3, 3, cb)},
            {"blr", kBlr},
            {"cb: cmpwi r3,0", kCmpwiR3_0},
            {"beqlr", kBeqlr},
            {"b target", b(at(11), c.target)},
            {"blr", kBlr},
            {"blr", kBlr},
            {"blr", kBlr},
            {"blr", kBlr},
            {"near: blr", kBlr}})
        .address_pair(5, 7, cb);
    Outcome run = discover(m.module, shapes_only(), {{at(2), "caller", false}, {at(5), "taker", false}});
    EXPECT_EQ(run.has(cb), c.found) << c.what;
    EXPECT_EQ(run.counters.tail_callbacks, c.found ? 1u : 0u) << c.what;
    EXPECT_EQ(run.counters.isolated_leaves, 0u) << c.what;
  }
}

TEST(FunctionDiscovery, FloatCallbackWithItsOwnFrame) {
  // taker: lis; li r4,0; addi; blr | cb: fcmpu cr0,f1,f2; stwu r1,-16(r1); <body>
  struct Case {
    const char* what;
    std::vector<Word> body;
    bool found;
  };
  const Case cases[] = {
      {"frame popped, then blr", {{"li r3,0", kLiR3_0}, {"addi r1,r1,16", kAddiR1_16}, {"blr", kBlr}}, true},
      {"store inside the frame", {{"stw r0,8(r1)", kStwR0_8}, {"addi r1,r1,16", kAddiR1_16}, {"blr", kBlr}}, true},
      {"store into the last slot (N - 4)",
       {{"stw r0,12(r1)", 0x9001000C}, {"addi r1,r1,16", kAddiR1_16}, {"blr", kBlr}},
       true},
      {"store at N", {{"stw r0,16(r1)", 0x90010010}, {"addi r1,r1,16", kAddiR1_16}, {"blr", kBlr}}, false},
      {"store beyond the frame", {{"stw r0,20(r1)", kStwR0_20}, {"addi r1,r1,16", kAddiR1_16}, {"blr", kBlr}}, false},
      {"pops the wrong size", {{"li r3,0", kLiR3_0}, {"addi r1,r1,32", kAddiR1_32}, {"blr", kBlr}}, false},
      {"returns with the frame allocated", {{"li r3,0", kLiR3_0}, {"blr", kBlr}, {"addi r1,r1,16", kAddiR1_16}}, false},
  };
  const std::uint32_t cb = at(4);
  for (const Case& c : cases) {
    ModuleBuilder m;
    m.code({{"lis r3,cb@ha", lis(3, ha(cb))},
            {"li r4,0", kLiR4_0},
            {"addi r3,r3,cb@l", addi(3, 3, cb)},
            {"blr", kBlr},
            {"cb: fcmpu cr0,f1,f2", kFcmpu},
            {"stwu r1,-16(r1)", kStwu16}})
        .code(c.body)
        .address_pair(0, 2, cb);
    Outcome run = discover(m.module, shapes_only(), {{at(0), "taker", false}});
    EXPECT_EQ(run.has(cb), c.found) << c.what;
    EXPECT_EQ(run.counters.tail_callbacks, c.found ? 1u : 0u) << c.what;
    // The stwu itself is always a (prologue-scan) candidate; the walk allows it at cb + 4.
    EXPECT_TRUE(run.has(cb + 4)) << c.what;
  }
}

TEST(FunctionDiscovery, BackwardLeafThunkReasons) {
  // blr | L: <leaf> | blr | T: b L | taker: li r4,0; lis r3,T@ha; addi r3,r3,T@l; blr
  struct Case {
    const char* what;
    std::vector<Word> leaf;
    std::uint32_t hint;  // an extra entry, 0 for none
    const char* reason;
    std::uint32_t pc;  // as code index
  };
  // Leaf at index 1 and 2, T at 4 for two-word leaves.
  const Case cases[] = {
      {"proven", {{"li r3,1", kLiR3_1}, {"addi r3,r3,1", kAddiR3_1}}, 0, "isolated_backward_leaf_proven", 4},
      {"leaf writes r31", {{"li r31,0", kLiR31_0}, {"li r3,1", kLiR3_1}}, 0, "leaf_has_unproved_state_effect", 1},
      {"already an entry", {{"li r3,1", kLiR3_1}, {"addi r3,r3,1", kAddiR3_1}}, at(4), "existing_seed_unchanged", 4},
      {"leaf has its own entry",
       {{"li r3,1", kLiR3_1}, {"addi r3,r3,1", kAddiR3_1}},
       at(2),
       "leaf_has_independent_entry",
       2},
  };
  for (const Case& c : cases) {
    const std::uint32_t l = at(1), t = at(4);
    ModuleBuilder m;
    m.code({{"blr", kBlr}})
        .code(c.leaf)
        .code({{"blr", kBlr},
               {"T: b L", b(t, l)},
               {"taker: li r4,0", kLiR4_0},  // the lis must not be an entry itself
               {"lis r3,T@ha", lis(3, ha(t))},
               {"addi r3,r3,T@l", addi(3, 3, t)},
               {"blr", kBlr}})
        .address_pair(6, 7, t);
    std::vector<FunctionHint> hints{{at(5), "taker", false}};
    if (c.hint) hints.push_back({c.hint, "", false});
    Outcome run = discover(m.module, {}, hints);
    ASSERT_EQ(run.thunks.size(), 1u) << c.what;
    const ThunkAudit& a = run.thunks[0];
    EXPECT_EQ(a.entry, t) << c.what;
    EXPECT_EQ(a.reason, c.reason) << c.what;
    EXPECT_EQ(a.pc, at(c.pc)) << c.what;
    bool accepted = std::string(c.reason) == "isolated_backward_leaf_proven";
    EXPECT_EQ(a.accepted, accepted) << c.what;
    EXPECT_EQ(run.counters.backward_leaf_thunks, accepted ? 1u : 0u) << c.what;
    if (accepted) {
      EXPECT_EQ(a.pointer_pc, at(6)) << c.what;  // the lis
      EXPECT_TRUE(run.has(t)) << c.what;
    }
  }
}

TEST(FunctionDiscovery, BackwardLeafThunkBoundaryAndLocalEntry) {
  // blr | L: li r3,1 | <end of leaf> | T: b L | taker ... ; optionally a b T elsewhere.
  struct Case {
    const char* what;
    std::uint32_t leaf_end;
    bool branch_to_t;
    const char* reason;
    std::uint32_t pc;
  };
  const std::uint32_t l = at(1), t = at(3);
  const Case cases[] = {
      {"leaf ends in blrl", kBlrl, false, "leaf_boundary_not_proven", l},
      {"b T from elsewhere", kBlr, true, "thunk_has_direct_local_entry", t},
  };
  for (const Case& c : cases) {
    ModuleBuilder m;
    m.code({{"blr", kBlr},
            {"L: li r3,1", kLiR3_1},
            {"blr / blrl", c.leaf_end},
            {"T: b L", b(t, l)},
            {"taker: li r4,0", kLiR4_0},
            {"lis r3,T@ha", lis(3, ha(t))},
            {"addi r3,r3,T@l", addi(3, 3, t)},
            {c.branch_to_t ? "b T" : "blr", c.branch_to_t ? b(at(7), t) : kBlr},
            {"blr", kBlr}})
        .address_pair(5, 6, t);
    Outcome run = discover(m.module, shapes_only(), {{at(4), "taker", false}});
    ASSERT_EQ(run.thunks.size(), 1u) << c.what;
    EXPECT_EQ(run.thunks[0].reason, c.reason) << c.what;
    EXPECT_EQ(run.thunks[0].pc, c.pc) << c.what;
    EXPECT_FALSE(run.thunks[0].accepted) << c.what;
    EXPECT_FALSE(run.has(t)) << c.what;
  }
}

TEST(FunctionDiscovery, EveryPairBuiltCodeAddressIsAnEntryUnlessALabelInsideOrNoCode) {
  // taker (a hint at 0) builds the address of f with a lis/addi pair; the code around f varies.
  // The shape-proving passes take none of these, so only the last pass decides.
  constexpr std::uint32_t kStwR4_0R5 = 0x90850000;  // stw r4,0(r5)
  constexpr std::uint32_t kLiR3_2 = 0x38600002;     // li r3,2
  constexpr std::uint32_t kSrawi = 0x7C641670;      // srawi r4,r3,2
  struct Case {
    const char* what;
    std::vector<Word> code;  // from index 0; the lis at 0
    std::uint32_t lo, f;     // indexes of the LO instruction and of f
    const char* reason;      // nullptr: no pair is proven, so no decision is recorded
  };
  auto pair = [](std::uint32_t f) {
    return std::vector<Word>{{"lis r3,f@ha", lis(3, ha(at(f)))}, {"addi r3,r3,f@l", addi(3, 3, at(f))}};
  };
  auto join = [](std::vector<Word> a, const std::vector<Word>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"leaf with a loop after a blr",
       join(pair(3), {{"blr", kBlr},
                      {"f: li r3,0", kLiR3_0},
                      {"1: addi r3,r3,1", kAddiR3_1},
                      {"cmpwi r3,0", kCmpwiR3_0},
                      {"bne 1b", bc(4, 2, at(6), at(4))},
                      {"blr", kBlr}}),
       1, 3, "pointer_pair_entry"},
      {"loop at the first instruction, after a blr",
       join(pair(3), {{"blr", kBlr},
                      {"f: addi r3,r3,1", kAddiR3_1},
                      {"cmpwi r3,0", kCmpwiR3_0},
                      {"bne f", bc(4, 2, at(5), at(3))},
                      {"blr", kBlr}}),
       1, 3, "pointer_pair_entry"},
      {"after a b back into the function before it",
       join(pair(5),
            {{"blr", kBlr}, {"g: li r3,0", kLiR3_0}, {"b g", b(at(4), at(3))}, {"f: li r3,1", kLiR3_1}, {"blr", kBlr}}),
       1, 5, "pointer_pair_entry"},
      {"halves split by a lis and a store of another register",
       {{"lis r3,f@ha", lis(3, ha(at(5)))},
        {"lis r4,0", lis(4, 0)},
        {"stw r4,0(r5)", kStwR4_0R5},
        {"addi r3,r3,f@l", addi(3, 3, at(5))},
        {"blr", kBlr},
        {"f: srawi r4,r3,2", kSrawi},
        {"blr", kBlr}},
       3,
       5,
       "pointer_pair_entry"},
      {"high half overwritten between the halves",
       {{"lis r3,f@ha", lis(3, ha(at(4)))},
        {"li r3,2", kLiR3_2},
        {"addi r3,r3,f@l", addi(3, 3, at(4))},
        {"blr", kBlr},
        {"f: li r3,1", kLiR3_1},
        {"blr", kBlr}},
       2,
       4,
       nullptr},
      {"loop head inside the taker",
       join(pair(3), {{"li r4,0", kLiR4_0},
                      {"f: addi r3,r3,1", kAddiR3_1},
                      {"cmpwi r3,0", kCmpwiR3_0},
                      {"bne f", bc(4, 2, at(5), at(3))},
                      {"blr", kBlr}}),
       1, 3, "inner_branch_target"},
      {"data after the taker: a zero word before any return",
       join(pair(3), {{"blr", kBlr}, {"f: li r3,1", kLiR3_1}, {"a zero word", 0}, {"blr", kBlr}}), 1, 3, "not_code"},
      {"label branched to from above inside the taker",
       join(pair(5),
            {{"cmpwi r3,0", kCmpwiR3_0}, {"beq f", bc(12, 2, at(3), at(5))}, {"li r3,1", kLiR3_1}, {"f: blr", kBlr}}),
       1, 5, "inner_branch_target"},
  };
  for (const Case& c : cases) {
    ModuleBuilder m;
    m.code(c.code).address_pair(0, c.lo, at(c.f));
    Outcome narrow = discover(m.module, shapes_only(), {{at(0), "taker", false}});
    ASSERT_FALSE(narrow.has(at(c.f))) << c.what << ": a shape-proving pass took it";
    Outcome run = discover(m.module, {}, {{at(0), "taker", false}});
    const bool accepted = c.reason && std::string(c.reason) == "pointer_pair_entry";
    EXPECT_EQ(run.has(at(c.f)), accepted) << c.what;
    EXPECT_EQ(run.counters.pointer_entries, accepted ? 1u : 0u) << c.what;
    if (!c.reason) {
      EXPECT_TRUE(run.pointers.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(run.pointers.size(), 1u) << c.what;
    EXPECT_EQ(run.pointers[0].entry, at(c.f)) << c.what;
    EXPECT_EQ(run.pointers[0].pointer_pc, at(0)) << c.what;
    EXPECT_EQ(run.pointers[0].reason, c.reason) << c.what;
    EXPECT_EQ(run.pointers[0].accepted, accepted) << c.what;
  }
}

TEST(FunctionDiscovery, CallsFromPointerEntriesAreFollowed) {
  // taker: lis/addi of f with a store between; blr | f: srawi; bl h; blr | h: blr. h is reached
  // only from f, which only the last pass finds.
  constexpr std::uint32_t kSrawi = 0x7C641670;      // srawi r4,r3,2
  constexpr std::uint32_t kStwR4_0R5 = 0x90850000;  // stw r4,0(r5)
  const std::uint32_t f = at(4), h = at(7);
  ModuleBuilder m;
  m.code({{"lis r3,f@ha", lis(3, ha(f))},
          {"stw r4,0(r5)", kStwR4_0R5},
          {"addi r3,r3,f@l", addi(3, 3, f)},
          {"blr", kBlr},
          {"f: srawi r4,r3,2", kSrawi},
          {"bl h", bl(at(5), h)},
          {"blr", kBlr},
          {"h: blr", kBlr}})
      .address_pair(0, 2, f);
  Outcome run = discover(m.module, {}, {{at(0), "taker", false}});
  EXPECT_TRUE(run.has(f));
  EXPECT_TRUE(run.has(h));
}

TEST(FunctionDiscovery, AnalyzerEntriesNeedCorroboration) {
  ModuleBuilder m;
  m.code({{"blr", kBlr},
          {"E1: vaddubm v2,v3,v4", kUnknown},
          {"blr", kBlr},
          {"f: li r3,0", kLiR3_0},
          {"b E1", b(at(4), at(1))},
          {"g: cmpwi r3,0", kCmpwiR3_0},
          {"beq E2", bc(12, 2, at(6), at(9))},
          {"blr", kBlr},
          {"k: blr", kBlr},
          {"E2: vaddubm v2,v3,v4", kUnknown},
          {"blr", kBlr},
          {"h: lis r3,E3@ha", lis(3, ha(at(14)))},
          {"addi r3,r3,E3@l", addi(3, 3, at(14))},
          {"blr", kBlr},
          {"E3: vaddubm v2,v3,v4", kUnknown},
          {"blr", kBlr},
          {"li r3,0", kLiR3_0},
          {"E4: vaddubm v2,v3,v4", kUnknown},
          {"blr", kBlr}})
      .address_pair(11, 12, at(14))
      .reloc(kData, rpx::R_PPC_ADDR32, at(17));
  struct Case {
    const char* what;
    std::uint32_t entry;
    bool found;
    bool corroborated;
  };
  // Each branch below crosses the entry of another function (f, k) on its way.
  const Case cases[] = {
      {"tail-called by b from another function", at(1), true, true},
      {"reached only by a conditional branch", at(9), false, false},
      {"address built by a pair", at(14), true, false},
      {"not after a function end", at(17), false, false},
  };
  FunctionDiscovery::Config config;
  for (const Case& c : cases) config.analyzer_entries.insert(c.entry);
  FunctionDiscovery discovery(m.module, config);
  for (std::uint32_t entry : {at(3), at(5), at(8), at(11)}) discovery.add_hint({entry, "", false});
  discovery.discover();
  for (const Case& c : cases) {
    EXPECT_EQ(discovery.candidates().contains(c.entry), c.found) << c.what;
    EXPECT_EQ(discovery.corroborated().contains(c.entry), c.corroborated) << c.what;
  }
  EXPECT_EQ(discovery.counters().corroborated_entries, 2u);
}

TEST(FunctionDiscovery, CorroboratedEntryLetsATailCallbackThrough) {
  // E is known only through the analyzer; cb tail-calls it, so cb is proved in the second
  // tail-callback pass.
  const std::uint32_t e = at(1), cb = at(9);
  ModuleBuilder m;
  m.code({{"blr", kBlr},
          {"E: vaddubm v2,v3,v4", kUnknown},
          {"blr", kBlr},
          {"f: li r3,0", kLiR3_0},
          {"b E", b(at(4), e)},
          {"taker: lis r3,cb@ha", lis(3, ha(cb))},
          {"li r4,0", kLiR4_0},
          {"addi r3,r3,cb@l", addi(3, 3, cb)},
          {"blr", kBlr},
          {"cb: cmpwi r3,0", kCmpwiR3_0},
          {"beqlr", kBeqlr},
          {"b E", b(at(11), e)}})
      .address_pair(5, 7, cb);
  for (bool with_analyzer : {false, true}) {
    FunctionDiscovery::Config config;
    if (with_analyzer) config.analyzer_entries.insert(e);
    Outcome run = discover(m.module, shapes_only(config), {{at(3), "f", false}, {at(5), "taker", false}});
    EXPECT_EQ(run.has(cb), with_analyzer);
    EXPECT_EQ(run.counters.tail_callbacks, with_analyzer ? 1u : 0u);
    EXPECT_EQ(run.counters.corroborated_entries, with_analyzer ? 1u : 0u);
  }
}

}  // namespace
}  // namespace tessel::analysis
