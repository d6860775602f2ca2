// Linking through the command line: "-l" libraries built by mkrpx --rpl, exact diagnostics
// with -v, and exit statuses.
#include <gtest/gtest.h>

#include "rpl/rpl_loader.h"
#include "tessel_cli.h"

namespace tessel {
namespace {

using testing::kFixtures;
using testing::run_tessel;

// The fixtures folder; the -l cases give both this directory and files inside it.
const std::string& kDir = kFixtures;
const std::string kGame = kDir + "/imports.rpx";

TEST(Linking, CommandLineCases) {
  // Both files are named coreinit.rpl; `partial` lacks 'exit', which the game imports, and `full`
  // has every symbol the game imports.
  const std::string full = kDir + "/libs/coreinit.rpl", partial = kDir + "/partial/coreinit.rpl";
  // `err` is compared exactly; stdout must stay empty in every case.
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string err;
    int status;
  } cases[] = {
      {"complete library", {"recompile", "-v", "-l", full, "--no-codegen", kGame}, "", 0},
      {"library lacks a symbol",
       {"recompile", "-v", "-l", partial, "--no-codegen", kGame},
       "error: symbol 'exit' not found in coreinit\n",
       1},
      {"errors only with -v", {"recompile", "-l", partial, "--no-codegen", kGame}, "", 1},
      {"a directory is not searched",
       {"recompile", "-v", "-l", kDir, "--no-codegen", kGame},
       "error: cannot open RPL: " + kDir + "\nwarning: failed to load RPL: \"" + kDir +
           "\"\nerror: RPL not loaded: coreinit (needed for symbol 'MEMAllocFromDefaultHeap')\n"
           "error: RPL not loaded: coreinit (needed for symbol 'exit')\n"
           "error: RPL not loaded: coreinit (needed for symbol 'OSReport')\n",
       1},
      {"a file without a file-info block",
       {"recompile", "-v", "-l", kDir + "/imports.elf", "-l", full, "--no-codegen", kGame},
       "error: missing or truncated SHT_RPL_FILEINFO\nwarning: failed to load RPL: \"" + kDir + "/imports.elf\"\n",
       0},
      {"listings link too", {"inspect", "-l", partial, kGame}, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = run_tessel(c.args);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
    // Even inspect, a listing command, links first and fails with status 1 before printing
    // anything.
    EXPECT_EQ(result.out, "");
  }
}

TEST(Linking, MkrpxLibraryCarriesExportsAndImportTables) {
  diagnostics::DiagEngine diag;
  auto library = rpl::RplLoader(diag).load(kDir + "/libs/coreinit.rpl");
  ASSERT_TRUE(library.has_value());
  EXPECT_EQ(library->name, "coreinit");
  std::vector<std::string> exports;
  // Data exports are marked " data" so the order and the kind of each export are checked together.
  for (const auto& e : library->exports) exports.push_back(e.name + (e.is_data ? " data" : ""));
  EXPECT_EQ(exports, (std::vector<std::string>{"OSReport", "exit", "MEMAllocFromDefaultHeap data"}));
  // The library carries its own import table, separate from its exports: one function imported
  // from kernel.
  ASSERT_EQ(library->imports.size(), 1u);
  EXPECT_EQ(library->imports[0].module, "kernel");
  EXPECT_EQ(library->imports[0].name, "KernelGetCoreId");
  EXPECT_FALSE(library->imports[0].is_data);
}

}  // namespace
}  // namespace tessel
