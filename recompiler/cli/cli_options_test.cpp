/*
 * Runs parse on argument lists as a user would type them, with parse_args prepending the program
 * name "tessel". The tests cover each command word and the defaults it leaves, option values and
 * positional file names, and disasm's address range. They also cover every way parse returns
 * nothing, together with the exact text it then prints to stdout and stderr.
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

namespace tessel::cli {
namespace {

// Takes the list by value, so inserting the program name leaves the caller's vector alone.
std::optional<CliOptions> parse_args(std::vector<const char*> args) {
  args.insert(args.begin(), "tessel");
  return parse(static_cast<int>(args.size()), args.data());
}

TEST(CliParse, CommandWordsAndDefaults) {
  // disasm gets an empty module through --rpx so that its two words form the range and input stays
  // empty like the other cases.
  const std::pair<std::vector<const char*>, Command> words[] = {
      {{"recompile"}, Command::Recompile},
      {{"audit"}, Command::Audit},
      {{"inspect"}, Command::Inspect},
      {{"symbols"}, Command::Symbols},
      {{"sections"}, Command::Sections},
      {{"exports"}, Command::Exports},
      {{"imports"}, Command::Imports},
      {{"analyze"}, Command::Analyze},
      {{"disasm", "--rpx", "", "0", "4"}, Command::Disasm},  // disasm needs its range
  };
  for (const auto& [args, command] : words) {
    const char* word = args[0];
    auto options = parse_args(args);
    ASSERT_TRUE(options.has_value()) << word;
    EXPECT_EQ(options->command, command);
    // No case names a module, so input keeps its default.
    EXPECT_EQ(options->input, "");
    EXPECT_EQ(options->output_dir, "output");
    EXPECT_TRUE(options->color);
    EXPECT_FALSE(options->verbose);
  }
}

TEST(CliParse, OptionsAndPositionals) {
  // "other.rpx" is a second plain word that recompile drops, and "-b.rpl" shows that -l accepts a
  // value starting with a dash.
  auto o = parse_args({"game.rpx", "-o", "dir", "other.rpx", "-l", "a.rpl", "-l", "-b.rpl", "-c", "cfg", "--no-color",
                       "--no-codegen", "--emit-ppc-image", "--hints-file", "h.txt", "--analyzer-entries", "e.txt",
                       "--verbose"});
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->command, Command::Recompile);
  EXPECT_EQ(o->input, "game.rpx");  // the second file name is ignored
  EXPECT_EQ(o->output_dir, "dir");
  EXPECT_EQ(o->rpl_paths, (std::vector<std::filesystem::path>{"a.rpl", "-b.rpl"}));
  EXPECT_EQ(o->config_path, std::filesystem::path("cfg"));
  EXPECT_FALSE(o->color);
  EXPECT_TRUE(o->no_codegen && o->emit_ppc_image && o->verbose);
  EXPECT_EQ(o->hints_file, "h.txt");
  EXPECT_EQ(o->analyzer_entries, "e.txt");
}

TEST(CliParse, ValuesMayStartWithDashAndRepeatsOverwrite) {
  // --rpx given twice keeps "b.rpx". "c.rpx" is then a leftover word, which recompile ignores.
  auto o = parse_args({"recompile", "-o", "-x", "--output", "final", "--rpx", "a.rpx", "--rpx", "b.rpx", "c.rpx"});
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->output_dir, "final");
  EXPECT_EQ(o->input, "b.rpx");
  // The same dash-started value also holds when -o is the only option.
  o = parse_args({"recompile", "-o", "-x"});
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->output_dir, "-x");
}

TEST(CliParse, DisasmRange) {
  // The second case mixes options in, with "-o x" consumed as a pair. In the third, --rpx comes
  // after the range, so both plain words are addresses.
  const struct {
    std::vector<const char*> args;
    const char* input;
    std::uint32_t start, end;
  } cases[] = {
      {{"disasm", "m.rpx", "0x02000000", "2000010"}, "m.rpx", 0x02000000, 0x02000010},
      {{"disasm", "-v", "m.rpx", "0XFFFFFFF0", "-o", "x", "fffffffc"}, "m.rpx", 0xFFFFFFF0, 0xFFFFFFFC},
      {{"disasm", "0", "4", "--rpx", "m.rpx"}, "m.rpx", 0, 4},
  };
  for (const auto& c : cases) {
    auto o = parse_args(c.args);
    // The third argument is the first word that differs between cases, so it labels the failure.
    ASSERT_TRUE(o.has_value()) << c.args[2];
    EXPECT_EQ(o->command, Command::Disasm);
    EXPECT_EQ(o->input, c.input);
    EXPECT_EQ(o->start, c.start);
    EXPECT_EQ(o->end, c.end);
  }
}

TEST(CliParse, StopsOnHelpVersionAndUnknownOptions) {
  // disasm's usage goes to stderr, prefixed by the program name parse_args supplies.
  const std::string kDisasmUsage = "Usage: tessel disasm FILE START END (hexadecimal addresses, END exclusive)\n";
  const struct {
    std::vector<const char*> args;
    bool prints_usage;
    std::string err;
  } cases[] = {
      {{}, true, ""},
      {{"help"}, true, ""},
      {{"version"}, false, ""},
      {{"recompile", "-o"}, false, "unknown option: -o\n"},
      {{"x.rpx", "-q"}, false, "unknown option: -q\n"},
      {{"inspect", "--analyzer-entries"}, false, "unknown option: --analyzer-entries\n"},
      {{"disasm"}, false, "disasm needs a start and an end address\n" + kDisasmUsage},
      {{"disasm", "m.rpx", "10"}, false, "disasm needs a start and an end address\n" + kDisasmUsage},
      {{"disasm", "--rpx", "m.rpx", "m.rpx", "0", "4"}, false, "disasm takes two addresses\n" + kDisasmUsage},
      {{"disasm", "m.rpx", "0", "4", "8"}, false, "disasm takes two addresses\n" + kDisasmUsage},
      {{"disasm", "m.rpx", "zz", "4"}, false, "not a hexadecimal address: zz\n" + kDisasmUsage},
      {{"disasm", "m.rpx", "0", "0x"}, false, "not a hexadecimal address: 0x\n" + kDisasmUsage},
      {{"disasm", "m.rpx", "0", "12zz"}, false, "not a hexadecimal address: 12zz\n" + kDisasmUsage},
      {{"disasm", "m.rpx", "0", "100000000"}, false, "not a hexadecimal address: 100000000\n" + kDisasmUsage},
      {{"disasm", "m.rpx", "0", "+4"}, false, "not a hexadecimal address: +4\n" + kDisasmUsage},
      {{"disasm", "m.rpx", "2", "8"}, false, "addresses must be multiples of 4\n" + kDisasmUsage},
      {{"disasm", "m.rpx", "8", "8"}, false, "the end address must lie above the start address\n" + kDisasmUsage},
      {{"disasm", "m.rpx", "8", "4"}, false, "the end address must lie above the start address\n" + kDisasmUsage},
  };
  // Both streams are captured separately for each case, so every case checks only its own output.
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(parse_args(c.args).has_value());
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
    // rfind at position 0 is a prefix test. Only the general usage text starts with this line, so
    // version and error cases must print something else or nothing.
    EXPECT_EQ(out.rfind("Usage: tessel <command> [options]\n", 0) == 0, c.prints_usage) << out;
    if (c.args.size() == 1 && std::string(c.args[0]) == "version") {
      EXPECT_EQ(out, "Tessel v0.1.0\n");
    }
  }
}

}  // namespace
}  // namespace tessel::cli
