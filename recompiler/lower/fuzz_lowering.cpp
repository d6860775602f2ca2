// libFuzzer harness: the decoder and the lowering of arbitrary words. The first sixteen words of
// the input, then a blr, become a tiny function at 0x02000000. Each word decodes, prints and
// lowers on its own (into at least one IR instruction, each carrying its address, every
// temporary fresh; a word that fails to lower adds nothing); then the function's graph is built, lowered and printed as
// C++, which must be well formed (codegen/text_checks.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "analysis/cfg_builder.h"
#include "code_stream.h"
#include "codegen/text_checks.h"
#include "elf/byte_order.h"
#include "ir/entry_index.h"
#include "lower/lower.h"
#include "ppc/decoder.h"
#include "rpx/code_section.h"

namespace {

using namespace tessel;

constexpr std::uint32_t kBase = 0x02000000;
constexpr std::size_t kMaxWords = 16;
constexpr std::uint32_t kBlr = 0x4E800020;

[[noreturn]] void fail(const std::string& why, std::uint32_t word) {
  std::fprintf(stderr, "fuzz_lowering: %s (word %08x)\n", why.c_str(), word);
  std::abort();
}

bool fresh(const ir::VReg& reg, const ir::IRFunction& function) {
  return reg.cls != ir::RegClass::Temp || reg.index < function.next_temp;
}

void lower_alone(std::uint32_t word, std::uint32_t address) {
  const ppc::Instruction instruction = ppc::decode(word, address);
  if (ppc::disassemble(instruction).size() != 18) fail("disassembly is not \"aaaaaaaa: wwwwwwww\"", word);
  if (ppc::mnemonic_name(instruction.mnemonic).empty()) fail("a mnemonic without a name", word);
  ir::IRFunction function;
  function.entry = address;
  ir::BasicBlock& block = function.add_block(address);
  ir::IRBuilder builder(function, block);
  if (!ppc::lower_to_ir(instruction, builder, function)) {
    if (!block.instrs.empty() || function.blocks.size() != 1) fail("a refused word left IR behind", word);
    return;
  }
  if (block.instrs.empty()) fail("a lowered word left no IR", word);
  for (const ir::BasicBlock& b : function.blocks) {
    for (const ir::IRInstr& in : b.instrs) {
      if (in.address != address) fail("an IR instruction without its word's address", word);
      if (in.has_dest && !fresh(in.dest, function)) fail("a temporary from nowhere", word);
      for (const ir::Operand& operand : in.operands) {
        if (const auto* reg = std::get_if<ir::RegOp>(&operand); reg && !fresh(reg->reg, function)) {
          fail("a temporary read before it exists", word);
        }
      }
    }
  }
}

rpx::RpxModule tiny_module(const std::vector<std::uint32_t>& words) {
  rpx::RpxModule module;
  module.name = "fuzz";
  module.entry_point = kBase;
  rpx::RpxSection text = rpx::code_section(kBase, words);
  module.sections.push_back(std::move(text));
  return module;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint32_t> words;
  for (std::size_t at = 0; at + 4 <= size && words.size() < kMaxWords; at += 4)
    words.push_back(elf::load_be32(data + at));
  for (std::size_t i = 0; i < words.size(); ++i) lower_alone(words[i], kBase + static_cast<std::uint32_t>(4 * i));
  words.push_back(kBlr);

  const rpx::RpxModule module = tiny_module(words);
  const ir::EntryIndex entries(std::vector<std::uint32_t>{kBase});
  analysis::CFGBuilder builder(module, {50000, &entries});
  std::optional<ir::IRFunction> function = builder.build(kBase, "fuzz_function");
  if (!function) fail("the entry of a code section does not build: " + builder.last_error(), words.front());
  ir::IRModule ir;
  ir.name = "fuzz";
  ir.functions.push_back(std::move(*function));
  CodeStream emitter(ir, module, codegen::NamingContext(ir.name), codegen::EmitConfig{});
  const std::string text = emitter.emit_text();
  if (const std::string error = codegen::generated_text_error(text); !error.empty()) {
    std::fprintf(stderr, "%s\n", text.c_str());
    fail(error, words.front());
  }
  return 0;
}
