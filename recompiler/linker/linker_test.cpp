#include "linker/linker.h"

#include <gtest/gtest.h>

namespace tessel::linker {
namespace {

std::shared_ptr<rpl::RplModule> library(const std::string& name,
                                        std::vector<std::pair<std::string, std::uint32_t>> exports) {
  auto m = std::make_shared<rpl::RplModule>();
  m->name = name;
  for (auto& [symbol, value] : exports) m->exports.push_back({0, value, symbol, false});
  return m;
}

rpx::RpxModule executable(std::vector<std::pair<std::string, std::string>> imports) {
  rpx::RpxModule m;
  m.name = "game";
  std::uint32_t stub = 0x02001000;
  for (auto& [module, name] : imports) m.imports.push_back({stub += 8, 0, name, module, false});
  return m;
}

std::vector<std::string> messages(const diagnostics::DiagEngine& diag) {
  std::vector<std::string> out;
  for (const auto& e : diag.entries) out.push_back(e.message);
  return out;
}

TEST(Linker, NoImportsLinksWithoutLibraries) {
  diagnostics::DiagEngine diag;
  Linker linker(diag, {});
  rpx::RpxModule game = executable({});
  EXPECT_TRUE(linker.link(game));
  EXPECT_TRUE(diag.entries.empty());
}

TEST(Linker, ReportsEveryUnresolvedImportInOrder) {
  diagnostics::DiagEngine diag;
  Linker linker(diag, {});
  linker.add_rpl(library("A", {{"present", 0x100}}));
  rpx::RpxModule game = executable({{"A", "missing"}, {"B", "other"}, {"A", "present"}});
  EXPECT_FALSE(linker.link(game));
  EXPECT_EQ(messages(diag), (std::vector<std::string>{"symbol 'missing' not found in A",
                                                      "RPL not loaded: B (needed for symbol 'other')"}));
  ASSERT_EQ(linker.resolved.size(), 1u);
  EXPECT_EQ(linker.resolved[0].importer, "game");
  EXPECT_EQ(linker.resolved[0].address, 0x100u);
  // The executable now depends on both libraries, in import order.
  EXPECT_EQ(linker.graph.find("game")->dependencies, (std::vector<std::string>{"A", "B"}));
}

TEST(Linker, AllowUnresolvedSkipsSilently) {
  diagnostics::DiagEngine diag;
  Linker linker(diag, {.allow_unresolved = true, .search_paths = {}});
  linker.add_rpl(library("A", {}));
  rpx::RpxModule game = executable({{"A", "missing"}, {"B", "other"}});
  EXPECT_TRUE(linker.link(game));
  EXPECT_TRUE(diag.entries.empty());
  EXPECT_TRUE(linker.resolved.empty());
}

TEST(Linker, QueriesPreferWhatLinkingRecorded) {
  diagnostics::DiagEngine diag;
  Linker linker(diag, {});
  linker.add_rpl(library("coreinit", {{"OSReport", 0x100}, {"exit", 0x200}}));
  linker.add_rpl(library("gx2", {{"GX2Init", 0x200}}));
  rpx::RpxModule game = executable({{"coreinit", "OSReport"}, {"coreinit", "OSReport"}});
  ASSERT_TRUE(linker.link(game));
  EXPECT_EQ(linker.resolved.size(), 2u);  // one per stub

  // A second library of the same name replaces the first for lookups in the library...
  linker.add_rpl(library("coreinit", {{"OSReport", 0x900}, {"exit", 0x300}}));
  // ...but resolve() still answers what linking recorded, and falls back to the library.
  EXPECT_EQ(linker.resolve("coreinit", "OSReport"), 0x100u);
  EXPECT_EQ(linker.resolve("coreinit", "exit"), 0x300u);
  EXPECT_EQ(linker.resolve("coreinit", "nothing"), std::nullopt);
  EXPECT_EQ(linker.resolve("sound", "x"), std::nullopt);
  EXPECT_EQ(linker.make_resolver()("coreinit", "OSReport"), 0x100u);

  auto any = linker.resolve_any("OSReport");
  ASSERT_TRUE(any.has_value());
  EXPECT_EQ(any->module, "coreinit");
  EXPECT_FALSE(linker.resolve_any("exit").has_value());

  // The first library in node order wins an address exported twice.
  EXPECT_EQ(linker.module_for_addr(0x300), "coreinit");
  EXPECT_EQ(linker.module_for_addr(0x200), "gx2");
  EXPECT_EQ(linker.module_for_addr(0x1234), std::nullopt);

  // Relinking resolves against the replacement.
  ASSERT_TRUE(linker.link(game));
  EXPECT_EQ(linker.resolve("coreinit", "OSReport"), 0x900u);
}

}  // namespace
}  // namespace tessel::linker
