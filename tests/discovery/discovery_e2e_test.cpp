// Function discovery on real compiler output. The corpus is one C file built at -O2 and -Os;
// each build is converted once with its function symbols and once with them blanked. With
// symbols, every function must be found. Without them, discovery has to work from code shape
// and relocations alone: the test prints precision and recall against the symbol table of the
// unstripped module, every miss and every false entry, and holds both to a floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <string>

#include "analysis/function_discovery.h"
#include "rpx/rpx_loader.h"

namespace tessel::analysis {
namespace {

struct Corpus {
  const char* level;
  double min_precision;
  double min_recall;
};

void PrintTo(const Corpus& corpus, std::ostream* out) { *out << corpus.level; }

rpx::RpxModule load(const std::string& file) {
  diagnostics::DiagEngine diag;
  rpx::RpxLoader loader(diag);
  std::optional<rpx::RpxModule> module = loader.load(std::string(CORPUS_DIR) + "/" + file);
  EXPECT_TRUE(module) << file << ": " << (diag.entries.empty() ? "" : diag.entries.back().message);
  return module ? std::move(*module) : rpx::RpxModule{};
}

const rpx::RpxSection* text_of(const rpx::RpxModule& module) {
  for (const rpx::RpxSection& s : module.sections) {
    if (s.name == ".text") return &s;
  }
  return nullptr;
}

// Function symbols of .text by address (the import stubs live in their own sections).
std::map<std::uint32_t, std::string> text_functions(const rpx::RpxModule& module) {
  std::map<std::uint32_t, std::string> out;
  const rpx::RpxSection* text = text_of(module);
  for (const rpx::RpxSymbol& s : module.symbols) {
    if (s.type == rpx::STT_FUNC && text && text->contains(s.value)) out.emplace(s.value, s.name);
  }
  return out;
}

std::set<std::uint32_t> discovered_text_entries(const rpx::RpxModule& module) {
  FunctionDiscovery discovery(module, {});
  std::set<std::uint32_t> out;
  const rpx::RpxSection* text = text_of(module);
  for (const FunctionBoundary& f : discovery.discover()) {
    if (text && text->contains(f.start)) out.insert(f.start);
  }
  return out;
}

// "name+0x1c" for an address inside a known function.
std::string locate(const std::map<std::uint32_t, std::string>& functions, std::uint32_t address) {
  auto it = functions.upper_bound(address);
  if (it == functions.begin()) return "?";
  --it;
  char offset[16];
  std::snprintf(offset, sizeof offset, "+0x%x", address - it->first);
  return it->second + (address == it->first ? "" : offset);
}

class DiscoveryCorpus : public testing::TestWithParam<Corpus> {};

TEST_P(DiscoveryCorpus, FindsEveryFunctionSymbol) {
  rpx::RpxModule module = load(std::string("corpus_") + GetParam().level + ".rpx");
  std::map<std::uint32_t, std::string> truth = text_functions(module);
  ASSERT_GT(truth.size(), 30u);
  std::set<std::uint32_t> found = discovered_text_entries(module);
  for (const auto& [address, name] : truth) EXPECT_TRUE(found.contains(address)) << name;
  for (std::uint32_t address : found) {
    if (!truth.contains(address)) {
      std::printf("  [%s, symbols] extra entry 0x%08x %s\n", GetParam().level, address, locate(truth, address).c_str());
    }
  }
}

TEST_P(DiscoveryCorpus, StrippedPrecisionAndRecall) {
  const Corpus corpus = GetParam();
  std::map<std::uint32_t, std::string> truth = text_functions(load(std::string("corpus_") + corpus.level + ".rpx"));
  rpx::RpxModule stripped = load(std::string("corpus_") + corpus.level + "_stripped.rpx");
  ASSERT_TRUE(text_functions(stripped).empty()) << "the stripped module still names its functions";
  std::set<std::uint32_t> found = discovered_text_entries(stripped);

  std::size_t hits = 0;
  for (const auto& [address, name] : truth) {
    if (found.contains(address)) {
      ++hits;
    } else {
      std::printf("  [%s] missed      0x%08x %s\n", corpus.level, address, name.c_str());
    }
  }
  for (std::uint32_t address : found) {
    if (!truth.contains(address)) {
      std::printf("  [%s] false entry 0x%08x %s\n", corpus.level, address, locate(truth, address).c_str());
    }
  }
  double precision = found.empty() ? 0.0 : double(hits) / double(found.size());
  double recall = truth.empty() ? 0.0 : double(hits) / double(truth.size());
  std::printf("  [%s] %zu functions, %zu entries found, %zu correct: precision %.3f, recall %.3f\n", corpus.level,
              truth.size(), found.size(), hits, precision, recall);
  EXPECT_GE(precision, corpus.min_precision);
  EXPECT_GE(recall, corpus.min_recall);
}

// Floors, from the measured 0.977 / 1.000 (-O2) and 0.977 / 0.808 (-Os) with a margin for
// other GCC releases scheduling the same source differently:
//  - precision 0.9: the one false entry per build is a stack-allocating stwu behind an early
//    return (shrink-wrapping), which the prologue scan takes as an entry by design; a second or
//    third such site is tolerated, a drop below means a heuristic accepted something new.
//  - recall: every callback whose address a lis/addi pair builds has an entry (before that
//    entry pass: 0.857 and 0.769). What is still missed is the -Os register-restore chain,
//    entered only by b from epilogues, which each epilogue's graph carries along.
INSTANTIATE_TEST_SUITE_P(Levels, DiscoveryCorpus, testing::Values(Corpus{"o2", 0.9, 0.95}, Corpus{"os", 0.9, 0.75}),
                         [](const testing::TestParamInfo<Corpus>& info) { return std::string(info.param.level); });

// shapes.S: loader tables allocated at 0xC0000000 and up that name a label inside a function, a
// number in .rodata that falls into code, and work scheduled before the stwu of a frame. With
// and without function symbols, the entries are exactly the functions.
TEST(DiscoveryShapes, EntriesAreExactlyTheFunctions) {
  const rpx::RpxModule named = load("shapes.rpx");
  const std::map<std::uint32_t, std::string> truth = text_functions(named);
  ASSERT_EQ(truth.size(), 8u);
  const auto symtab = std::find_if(named.sections.begin(), named.sections.end(),
                                   [](const rpx::RpxSection& s) { return s.name == ".symtab"; });
  ASSERT_NE(symtab, named.sections.end()) << "the symbol table is not allocated";
  EXPECT_GE(symtab->addr, 0xC0000000u);
  const auto inner = std::find_if(named.symbols.begin(), named.symbols.end(),
                                  [](const rpx::RpxSymbol& s) { return s.name == "inner_label"; });
  ASSERT_NE(inner, named.symbols.end());

  for (const char* file : {"shapes.rpx", "shapes_stripped.rpx"}) {
    const std::set<std::uint32_t> found = discovered_text_entries(load(file));
    for (const auto& [address, name] : truth) EXPECT_TRUE(found.contains(address)) << file << ": missed " << name;
    for (const std::uint32_t address : found) {
      EXPECT_TRUE(truth.contains(address)) << file << ": false entry at " << locate(truth, address);
    }
    EXPECT_FALSE(found.contains(inner->value)) << file;
  }
}

}  // namespace
}  // namespace tessel::analysis
