// Function discovery on real modules that other people built (GCC-based homebrew toolchains, an
// emulator project's test toolchain). They keep their function symbols, which tell where each
// function starts and ends; discovery must not put an entry strictly inside one. Each row is
// the most such entries the module may have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analysis/function_discovery.h"
#include "rpx/rpx_loader.h"

namespace tessel::analysis {
namespace {

struct Row {
  const char* file;
  std::size_t max_inside;
};

// Entries that lie strictly inside a sized function symbol's range and that no function
// symbol starts at.
std::size_t entries_inside(const rpx::RpxModule& module, const std::vector<FunctionBoundary>& boundaries,
                           std::size_t& entries) {
  std::set<std::uint32_t> starts;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  for (const rpx::RpxSymbol& s : module.symbols) {
    if (s.type != rpx::STT_FUNC) continue;
    starts.insert(s.value);
    if (s.size > 4) ranges.emplace_back(s.value, s.value + s.size);
  }
  std::size_t inside = 0;
  entries = 0;
  for (const FunctionBoundary& f : boundaries) {
    const rpx::RpxSection* section = module.section_of(f.start);
    if (!section || !rpx::is_program_data(*section)) continue;
    ++entries;
    if (starts.contains(f.start)) continue;
    const bool within = std::any_of(ranges.begin(), ranges.end(),
                                    [&](const auto& r) { return r.first < f.start && f.start < r.second; });
    if (within) {
      ++inside;
      std::printf("  entry 0x%08x inside a function\n", f.start);
    }
  }
  return inside;
}

TEST(DiscoveryRealModules, EntriesInsideFunctions) {
  const std::filesystem::path dir = REAL_MODULES_DIR;
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no real modules at " << dir;
  const Row rows[] = {
      {"emulator-tests/2016_07_06/alarm_cancel.rpx", 0},
      {"emulator-tests/2016_07_06/alarm_cancel_group.rpx", 0},
      {"emulator-tests/2016_07_06/alarm_multithread.rpx", 0},
      {"emulator-tests/2016_07_06/alarm_periodic.rpx", 0},
      {"emulator-tests/2016_07_06/alarm_simple.rpx", 0},
      {"emulator-tests/2016_07_06/alarm_user_data.rpx", 0},
      {"emulator-tests/2016_07_06/coroutine_single.rpx", 0},
      {"emulator-tests/2016_07_10/coroutine_multi.rpx", 0},
      {"emulator-tests/2016_07_17/alarm_cancel.rpx", 0},
      {"emulator-tests/2016_07_17/alarm_cancel_group.rpx", 0},
      {"emulator-tests/2016_07_17/alarm_simple.rpx", 0},
      {"emulator-tests/2016_07_17/frameheap_multi.rpx", 0},
      {"emulator-tests/2016_07_17/frameheap_simple.rpx", 0},
      {"emulator-tests/2016_07_17/frameheap_unaligned.rpx", 0},
      {"emulator-tests/2016_07_23/alarm_cancel.rpx", 0},
      {"emulator-tests/2016_07_23/alarm_cancel_group.rpx", 0},
      {"emulator-tests/2016_07_23/alarm_multithread.rpx", 0},
      {"emulator-tests/2016_07_23/alarm_periodic.rpx", 0},
      {"emulator-tests/2016_07_23/alarm_simple.rpx", 0},
      {"emulator-tests/2016_07_23/alarm_user_data.rpx", 0},
      {"emulator-tests/2016_07_23/coroutine_multi.rpx", 0},
      {"emulator-tests/2016_07_23/coroutine_single.rpx", 0},
      {"emulator-tests/2016_07_23/frameheap_multi.rpx", 0},
      {"emulator-tests/2016_07_23/frameheap_simple.rpx", 0},
      {"emulator-tests/2016_07_23/frameheap_unaligned.rpx", 0},
      {"emulator-tests/2016_08_25/blockheap_simple.rpx", 0},
      {"homebrew/WiiUFtpServer.rpx", 0},
      // Nine words of the read-only data merged into the end of .text decode as bl, and the
      // linear call sweep takes their targets; one mflr after an early blr passes the frame
      // audit as a post-stack prologue.
      {"homebrew/homebrew_launcher.rpx", 10},
      {"homebrew/space.rpx", 0},
      {"module-loader/00_mocha.rpx", 0},
      {"module-loader/KernelModule.wms", 0},
      {"module-loader/drc_region_free.wps", 0},
      {"module-loader/root.rpx", 0},
      {"module-loader/screenshot.wps", 0},
  };
  std::size_t all_entries = 0, all_inside = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    diagnostics::DiagEngine diag;
    rpx::RpxLoader loader(diag);
    const std::optional<rpx::RpxModule> module = loader.load(dir / row.file);
    ASSERT_TRUE(module) << (diag.entries.empty() ? "" : diag.entries.back().message);
    FunctionDiscovery discovery(*module, {});
    std::size_t entries = 0;
    const std::size_t inside = entries_inside(*module, discovery.discover(), entries);
    std::printf("%-50s entries %5zu, inside functions %zu\n", row.file, entries, inside);
    EXPECT_LE(inside, row.max_inside);
    all_entries += entries;
    all_inside += inside;
  }
  EXPECT_LE(all_inside * 1000, all_entries * 2) << all_inside << " of " << all_entries << " entries inside functions";
}

}  // namespace
}  // namespace tessel::analysis
