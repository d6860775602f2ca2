/*
 * Checks the readers of the pipeline's input files: parse_hex on its own, then analyzer entry
 * files and forced-hint files, each written to a temporary file, read back by path and removed.
 * The last test reads the shipped game profile named by GAME_PROFILE. Error messages embed the
 * path, so each expected message is built from the path that write_temp returned.
 */
#include "pipeline_inputs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tessel {
namespace {

std::string write_temp(const std::string& name, const std::string& text) {
  // The process id in the name keeps parallel test runs apart. The stream is a temporary, so the
  // text is flushed and the file closed before the path is returned.
  auto path = std::filesystem::temp_directory_path() / ("tessel-inputs-" + std::to_string(getpid()) + "-" + name);
  std::ofstream(path) << text;
  return path.string();
}

TEST(PipelineInputs, ParseHex) {
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"2000000", 0x2000000},     {"0x02000010", 0x2000010}, {"  0XfF", 0xFF},     {"12zz", 0x12}, {"0xg", 0},
      {"1234567890", 0x34567890},  // modulo 2^32
      {"zz", std::nullopt},       {"", std::nullopt},        {"-5", std::nullopt},
  };
  // "12zz" stops at the first non-digit and gives 0x12. "-5" gives nothing because '-' is not a
  // hex digit. "1234567890" keeps its low 32 bits, 0x34567890. "0xg" is expected to give 0, while
  // "zz" gives nothing.
  for (auto [text, value] : cases) EXPECT_EQ(parse_hex(text), value) << text;
}

TEST(PipelineInputs, AnalyzerEntries) {
  std::string path = write_temp("entries",
                                "sub_2000 at 0x02000010\n"
                                "02000020\n"
                                "# comment at 02000030\n"
                                "#02000040\n"
                                "qqqq\n"
                                "\n"
                                "02000020\n"
                                "deadbeef00000004\n"
                                "name at \n"
                                "hint me at 02000050\n"  // " at " wins: an entry, as always
                                "hints 02000060\n"       // not the word "hint": skipped
                                "  hint\t0x02000070 forced\n"
                                "hint 2000080 name=ctor\n");
  AnalyzerEntries file = read_analyzer_entries(path);
  EXPECT_EQ(file.error, "");
  // The text after the last " at " counts even on a '#' line, so 0x02000030 is an entry.
  // "deadbeef00000004" wraps to 4. The repeated 02000020 collapses in the set. "qqqq", "#02000040"
  // and the empty token after "name at " add nothing.
  EXPECT_EQ(file.entries, (std::set<std::uint32_t>{0x02000010, 0x02000020, 0x02000030, 0x00000004, 0x02000050}));
  // The hints keep file order; only lines whose first word is exactly "hint" and that have no " at
  // " become hints.
  ASSERT_EQ(file.hints.size(), 2u);
  EXPECT_EQ(file.hints[0].address, 0x02000070u);
  EXPECT_EQ(file.hints[0].name, "");
  EXPECT_TRUE(file.hints[0].force);
  EXPECT_EQ(file.hints[1].address, 0x02000080u);
  EXPECT_EQ(file.hints[1].name, "ctor");
  EXPECT_FALSE(file.hints[1].force);
  EXPECT_EQ(read_analyzer_entries(path + ".missing").error, "cannot read analyzer entries " + path + ".missing");
  std::filesystem::remove(path);
}

TEST(PipelineInputs, HintLines) {
  const struct {
    const char* line;
    // Because 0 marks an error case, no case here can expect a hint at address 0.
    std::uint32_t address;  // 0: the line is an error
    const char* name;
    bool force;
  } cases[] = {
      {"hint 0x02000100", 0x02000100, "", false},
      {"hint 02000100 forced name=a.b", 0x02000100, "a.b", true},
      {"hint 0XfFfFfFfF", 0xFFFFFFFF, "", false},
      {"hint", 0, "", false},
      {"hint name=f", 0, "", false},
      {"hint 0x", 0, "", false},
      {"hint 12zz", 0, "", false},
      {"hint 123456789", 0, "", false},  // wider than an address
      {"hint 0x02000100 force", 0, "", false},
      {"hint 0x02000100 name=", 0, "", false},
      {"hint 0x02000100 forced forced", 0, "", false},
      {"hint 0x02000100 name=a name=b", 0, "", false},
      {"hint 0x02000100 ctor", 0, "", false},
  };
  // Unlike parse_hex, a hint address wider than 32 bits is rejected rather than wrapped. Any
  // unknown word, a repeated option, "force" instead of "forced", or an empty name also fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string path = write_temp("hint-line", std::string("02000000\n") + c.line + "\n");
    AnalyzerEntries file = read_analyzer_entries(path);
    std::filesystem::remove(path);
    if (c.address == 0) {
      EXPECT_EQ(file.error, "invalid hint in " + path + " line 2: " + c.line);
      EXPECT_TRUE(file.entries.empty() && file.hints.empty());
      continue;
    }
    EXPECT_EQ(file.error, "");
    ASSERT_EQ(file.hints.size(), 1u);
    EXPECT_EQ(file.hints[0].address, c.address);
    EXPECT_EQ(file.hints[0].name, c.name);
    EXPECT_EQ(file.hints[0].force, c.force);
  }
}

TEST(PipelineInputs, HintsFile) {
  // The comment and the blank line are skipped. Both numbers parse with or without "0x".
  std::string good = write_temp("hints", "# forced\n0x02000100\n\n2000200\n");
  HintsFile hints = read_hints_file(good);
  EXPECT_EQ(hints.error, "");
  ASSERT_EQ(hints.hints.size(), 2u);
  EXPECT_EQ(hints.hints[1].address, 0x2000200u);
  // Every hint from a hints file is forced and unnamed.
  EXPECT_TRUE(hints.hints[0].force && hints.hints[1].force);
  EXPECT_EQ(hints.hints[0].name, "");

  std::string bad = write_temp("bad-hints", "02000100\nnot-a-number\n");
  EXPECT_EQ(read_hints_file(bad).error, "invalid hint in " + bad + " line 2: not-a-number");
  // A bad line leaves no hints at all, not just the ones before it.
  EXPECT_TRUE(read_hints_file(bad).hints.empty());
  EXPECT_EQ(read_hints_file(bad + ".missing").error, "cannot read hints file " + bad + ".missing");
  std::filesystem::remove(good);
  std::filesystem::remove(bad);
}

// The supported game's hints come with its shipped profile, exactly as tessel once applied them
// to every module; the profile lists no analyzer entries.
TEST(PipelineInputs, ShippedProfileCarriesTheGamesHints) {
  const struct {
    std::uint32_t address;
    const char* name;
    bool force;
  } expected[] = {
      {0x02AAE470, "fn_02AAE470_ctor", false},
      {0x02043938, "", false},
      {0x023C620C, "", false},
      {0x023C6238, "", false},
      {0x023C6264, "", false},
      {0x023F7290, "", false},
      {0x024AE7B0, "", false},
      {0x025CE364, "", false},
      {0x02619CE8, "", false},
      {0x027DF720, "", false},
      {0x02828210, "", false},
      {0x028C1CB0, "", false},
      {0x02A29934, "", false},
      {0x02AF2350, "", false},
      {0x02C0ABA8, "", false},
      {0x02C32F08, "", false},
      {0x02C3758C, "", false},
      {0x02C851D4, "", false},
      {0x028C1C60, "", true},
      {0x028FB6C4, "", true},
  };
  // The profile is compared index by index, so its 20 hints must stay in this order: 18 unforced
  // hints, only the first of them named, then 2 forced ones.
  AnalyzerEntries profile = read_analyzer_entries(GAME_PROFILE);
  EXPECT_EQ(profile.error, "");
  EXPECT_TRUE(profile.entries.empty());
  ASSERT_EQ(profile.hints.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(profile.hints[i].address, expected[i].address);
    EXPECT_EQ(profile.hints[i].name, expected[i].name);
    EXPECT_EQ(profile.hints[i].force, expected[i].force);
  }
}

}  // namespace
}  // namespace tessel
