// What the module's summaries change in the printed functions: registers a callee only
// preserves stay out of CPUState on both sides of the call, frame slots become host locals, and
// the SO copy goes from compares when no code writes XER.
#include <gtest/gtest.h>

#include "analysis/cfg_builder.h"
#include "code_stream.h"
#include "elf/byte_order.h"
#include "rpx/code_section.h"

namespace tessel::plan {
namespace {

using codegen::EmitConfig;
using codegen::NamingContext;

constexpr std::uint32_t kBase = 0x02000000, kCallee = 0x02000100;

std::uint32_t d_form(std::uint32_t op, std::uint32_t rt, std::uint32_t ra, std::int32_t imm) {
  return op << 26 | rt << 21 | ra << 16 | (static_cast<std::uint32_t>(imm) & 0xFFFF);
}
std::uint32_t addi(std::uint32_t rt, std::uint32_t ra, std::int32_t imm) { return d_form(14, rt, ra, imm); }
std::uint32_t lwz(std::uint32_t rt, std::int32_t d, std::uint32_t ra) { return d_form(32, rt, ra, d); }
std::uint32_t stw(std::uint32_t rs, std::int32_t d, std::uint32_t ra) { return d_form(36, rs, ra, d); }
std::uint32_t stwu(std::uint32_t rs, std::int32_t d, std::uint32_t ra) { return d_form(37, rs, ra, d); }
std::uint32_t mr(std::uint32_t ra, std::uint32_t rs) { return 0x7C000378 | rs << 21 | ra << 16 | rs << 11; }
constexpr std::uint32_t kMflr0 = 0x7C0802A6, kMtlr0 = 0x7C0803A6, kBlr = 0x4E800020;
constexpr std::uint32_t kCmpwiR3 = 0x2C030000;  // cmpwi r3,0
constexpr std::uint32_t kMtxerR4 = 0x7C8103A6;  // mtxer r4
constexpr std::uint32_t kBeqlr = 0x4D820020;

// A caller at kBase keeping r3 in r31 across a call of the callee at kCallee, which uses r31 as
// scratch and spills r3 to its frame; `callee_extra` goes in front of the callee's epilogue.
std::string printed(std::vector<std::uint32_t> callee_extra) {
  std::vector<std::uint32_t> words(0x200 / 4, 0x60000000);
  // The caller returns at once when r3 is 0 (a compare, for the SO copy), before its frame.
  const std::vector<std::uint32_t> caller = {kCmpwiR3,       kBeqlr,    stwu(1, -16, 1),    kMflr0,    stw(31, 12, 1),
                                             stw(0, 20, 1),  mr(31, 3), 0 /* bl kCallee */, mr(3, 31), lwz(0, 20, 1),
                                             lwz(31, 12, 1), kMtlr0,    addi(1, 1, 16),     kBlr};
  std::copy(caller.begin(), caller.end(), words.begin());
  words[7] = 0x48000001 | ((kCallee - (kBase + 28)) & 0x03FFFFFC);
  std::vector<std::uint32_t> callee = {stwu(1, -32, 1), stw(31, 28, 1), stw(3, 8, 1),
                                       addi(31, 3, 5),  lwz(3, 8, 1),   mr(4, 31)};
  callee.insert(callee.end(), callee_extra.begin(), callee_extra.end());
  for (const std::uint32_t w : {lwz(31, 28, 1), addi(1, 1, 32), kBlr}) callee.push_back(w);
  std::copy(callee.begin(), callee.end(), words.begin() + (kCallee - kBase) / 4);

  rpx::RpxModule rpx;
  rpx::RpxSection text = rpx::code_section(kBase, words);
  rpx.sections = {text};
  rpx.entry_point = kBase;
  const ir::EntryIndex entries(std::vector<std::uint32_t>{kBase, kCallee});
  analysis::CFGBuilder::Config config;
  config.function_entries = &entries;
  analysis::CFGBuilder builder(rpx, config);
  ir::IRModule module;
  module.name = "M";
  for (const std::uint32_t entry : {kBase, kCallee})
    module.functions.push_back(*builder.build(entry, entry == kBase ? "caller" : "callee"));
  EmitConfig emit;
  emit.annotate = false;
  emit.emit_data_file = false;
  CodeStream emitter(module, rpx, NamingContext("M"), emit);
  return emitter.emit_text();
}

std::string function_text(const std::string& text, const std::string& name) {
  const std::size_t at = text.find("void M_" + name + "(CPUState* cpu) {");
  return at == std::string::npos ? "" : text.substr(at, text.find("\n}\n", at) - at);
}

TEST(CallSummaries, PreservedRegistersStayOutOfCPUState) {
  const std::string text = printed({});
  const std::string caller = function_text(text, "caller"), callee = function_text(text, "callee");
  ASSERT_FALSE(caller.empty());
  ASSERT_FALSE(callee.empty());
  // Neither side saves r31 in the frame or passes it through CPUState.
  for (const std::string* f : {&caller, &callee}) {
    EXPECT_EQ(f->find("cpu->r[31]"), std::string::npos) << *f;
    EXPECT_EQ(f->find("tsl_write32(mem, _t1, r31)"), std::string::npos) << *f;
  }
  // The callee's spill of r3 is a host local, written and read back.
  EXPECT_NE(callee.find("uint32_t fs32, fs24"), std::string::npos) << callee;  // with the back chain
  EXPECT_NE(callee.find("fs24 = r3;"), std::string::npos) << callee;
  EXPECT_NE(callee.find("r3 = fs24;"), std::string::npos) << callee;
}

TEST(CallSummaries, SummaryOverflowLeavesCompares) {
  EXPECT_EQ(printed({}).find("xer >> 31"), std::string::npos);  // nothing writes XER: SO stays clear
  EXPECT_NE(printed({kMtxerR4}).find("xer >> 31"), std::string::npos);
}

}  // namespace
}  // namespace tessel::plan
