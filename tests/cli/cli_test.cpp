// tessel's command line end to end: exact output streams and exit statuses of the built program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "tessel_cli.h"

namespace tessel {
namespace {

using testing::kFixtures;
using testing::kTessel;
using testing::run_tessel;

// Module that the successful cases load; OutputsAndStatuses and ListingCommandSucceedsAfterOptions
// expect its inspect output to begin "Module: imports".
const std::string kFixture = kFixtures + "/imports.rpx";

// Help text expected byte for byte; argv0 is the path run_tessel starts the program with, which
// the program repeats after "Usage: ", so passing kTessel gives the exact stdout of "help" and of
// a run with no arguments.
std::string usage(const std::string& argv0) {
  return "Usage: " + argv0 +
         " <command> [options]\n"
         "\n"
         "Commands:\n"
         "  recompile   Recompile an RPX to C++ (default)\n"
         "  audit       Write read-only discovery/CFG/semantics JSON inventory\n"
         "  inspect     Inspect binary structure\n"
         "  symbols     List symbols\n"
         "  sections    List sections\n"
         "  exports     List RPL exports\n"
         "  imports     List RPL imports\n"
         "  disasm      Disassemble a range\n"
         "  analyze     Find the functions and build their control-flow graphs; print a summary\n"
         "  help        Show this help\n"
         "  version     Show version\n"
         "\n"
         "Options:\n"
         "  -o <dir>    Output directory (default: output)\n"
         "  -l <rpl>    Add RPL search path or file\n"
         "  -c <cfg>    Config file path\n"
         "  -v          Verbose output\n"
         "  --no-color  Disable coloured output\n"
         "  --emit-ppc-image  Emit relocated executable image for hybrid prototype\n"
         "  --hints-file F    Diagnostic only: force extra entries (hex address per line)\n"
         "  --output <dir>    Same as -o\n"
         "  --verbose         Same as -v\n"
         "  --rpx <file>      The module to read (instead of the first argument)\n"
         "  --analyzer-entries F  Outside analyzer's entries and hints (the game's profile)\n"
         "  --no-codegen      Stop once the module is loaded (and linked)\n"
         "\n"
         "The module file is the first argument that is not an option (or give --rpx).\n"
         "disasm FILE START END prints each word from START up to END (hexadecimal, 0x optional,\n"
         "multiples of 4, END exclusive): address, word, mnemonic.\n";
}

// A scratch directory with files the cases refer to.
class TesselCli : public ::testing::Test {
 protected:
  // The directory name carries the process id, so two runs of this binary at once keep separate
  // scratch folders; SetUp recreates it before every test and TearDown deletes it with whatever
  // the cases wrote.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("tessel-cli-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // 51 bytes, one short of a 52-byte ELF32 header, so loading fails with "file too small to be
    // an ELF".
    std::ofstream(dir_ / "short.rpx") << std::string(51, 'x');
    // The name holds a quote and a backslash so the "quoted path" case can check how the error
    // escapes them; the literal is split so the hex escape ends at 7f instead of taking the
    // following E as a hex digit, leaving four bytes, which are again too few for an ELF header.
    std::ofstream(dir_ / "odd \"name\\.rpx") << "\x7f"
                                                "ELF";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

// One run of the program: `what` labels the trace, `out` and `err` must match the streams exactly,
// and `status` is the exit status.
struct CliCase {
  const char* what;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

TEST_F(TesselCli, OutputsAndStatuses) {
  const std::string inspect = "Module: imports\nEntry point: 0x";  // the rest is checked by the listing tests
  // Rules these rows pin: help and version exit with 1 like the errors; a word is a command only
  // in first place, so "inspect help" loads a file named help and "inspect" alone loads the empty
  // path; an option missing its value is reported as unknown; -v does not print the loader's error
  // a second time.
  const CliCase cases[] = {
      {"no arguments", {}, usage(kTessel), "", 1},
      {"help", {"help"}, usage(kTessel), "", 1},
      {"version", {"version"}, "Tessel v0.1.0\n", "", 1},
      {"help is only a command in first place",
       {"inspect", "help"},
       "",
       "Failed to load RPX: \"help\"\nerror: cannot open RPX: help\n",
       1},
      {"command alone loads the empty path",
       {"inspect"},
       "",
       "Failed to load RPX: \"\"\nerror: cannot open RPX: \n",
       1},
      {"option without its value", {"recompile", "-o"}, "", "unknown option: -o\n", 1},
      {"unknown option", {"inspect", kFixture, "--colour"}, "", "unknown option: --colour\n", 1},
      {"quoted path",
       {"inspect", path("odd \"name\\.rpx")},
       "",
       "Failed to load RPX: \"" + dir_.string() + "/odd \\\"name\\\\.rpx\"\nerror: file too small to be an ELF\n",
       1},
      {"the loader's error follows without -v",
       {"inspect", path("short.rpx")},
       "",
       "Failed to load RPX: \"" + path("short.rpx") + "\"\nerror: file too small to be an ELF\n",
       1},
      {"and with -v, once",
       {"inspect", "-v", path("short.rpx")},
       "",
       "Failed to load RPX: \"" + path("short.rpx") + "\"\nerror: file too small to be an ELF\n",
       1},
      {"missing file",
       {"sections", "--rpx", path("none.rpx")},
       "",
       "Failed to load RPX: \"" + path("none.rpx") + "\"\nerror: cannot open RPX: " + path("none.rpx") + "\n",
       1},
      {"no-codegen stops after loading", {kFixture, "--no-codegen", "-o", path("out")}, "", "", 0},
  };
  // Each row runs the built program in a separate process, so no row's state carries into the
  // next.
  for (const CliCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = run_tessel(c.args);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
  }
  // The no-codegen row passed -o, yet nothing may create the output folder, since it stops once
  // the module is loaded.
  EXPECT_FALSE(std::filesystem::exists(path("out")));
}

// Every command word and option the program accepts has its line in the help; each is taken
// (a fixture and an output folder make every one of them succeed).
TEST_F(TesselCli, HelpListsEverythingTheProgramAccepts) {
  // The help comes from the program itself, not from usage(), so a word missing from the real help
  // fails here.
  const std::string help = run_tessel({"help"}).out;
  const std::string out = path("out");
  // Each accepted word paired with a command line that uses it; the fixture, the output folder and
  // placeholder values are enough for every one of these lines to exit with 0 unless the word is
  // help or version.
  const struct {
    const char* word;
    std::vector<std::string> args;  // a use of it
  } accepted[] = {
      {"recompile", {"recompile", kFixture, "-o", out}},
      {"audit", {"audit", kFixture, "-o", out}},
      {"inspect", {"inspect", kFixture}},
      {"symbols", {"symbols", kFixture}},
      {"sections", {"sections", kFixture}},
      {"exports", {"exports", kFixture}},
      {"imports", {"imports", kFixture}},
      {"disasm", {"disasm", kFixture, "2000000", "2000004"}},
      {"analyze", {"analyze", kFixture}},
      {"help", {"help"}},
      {"version", {"version"}},
      {"-o", {"inspect", kFixture, "-o", out}},
      {"--output", {"inspect", kFixture, "--output", out}},
      {"-l", {"inspect", kFixture, "-l", kFixtures + "/libs/coreinit.rpl"}},
      {"-c", {"inspect", kFixture, "-c", "cfg"}},
      {"-v", {"inspect", kFixture, "-v"}},
      {"--verbose", {"inspect", kFixture, "--verbose"}},
      {"--no-color", {"inspect", kFixture, "--no-color"}},
      {"--emit-ppc-image", {"inspect", kFixture, "--emit-ppc-image"}},
      {"--hints-file", {"inspect", kFixture, "--hints-file", "h"}},
      {"--rpx", {"inspect", "--rpx", kFixture}},
      {"--analyzer-entries", {"inspect", kFixture, "--analyzer-entries", "e"}},
      {"--no-codegen", {"recompile", kFixture, "--no-codegen"}},
  };
  for (const auto& a : accepted) {
    SCOPED_TRACE(a.word);
    // Searching for newline, two spaces, the word and a space demands that the word begin its own
    // help line, so "-v" is not satisfied by the "  --verbose" line or "-o" by "  --output".
    EXPECT_NE(help.find(std::string("\n  ") + a.word + " "), std::string::npos) << help;
    auto result = run_tessel(a.args);
    // help and version end with status 1, as OutputsAndStatuses pins.
    const bool stops = a.args[0] == "help" || a.args[0] == "version";  // by design, with status 1
    EXPECT_EQ(result.status, stops ? 1 : 0) << result.err;
    // Even a zero status is checked for this message, so every word must be taken as an option or
    // command.
    EXPECT_EQ(result.err.find("unknown option"), std::string::npos) << result.err;
  }
}

// disasm prints the words of a range as objdump reads the same words of the linked fixture: the
// same address and word on every line, and the same mnemonic wherever both spell it alike.
TEST_F(TesselCli, DisasmPrintsTheWordsOfARange) {
  // END is exclusive: 0x020000c0 - 0x02000000 = 0xc0 bytes, 48 words and so 48 lines; the -o
  // folder is given to show that disasm ignores it.
  auto result = run_tessel({"disasm", kFixture, "0x02000000", "0x020000c0", "-o", path("out")});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(std::filesystem::exists(path("out")));  // it writes nothing

  // objdump -d: " 2000000:\t54 6a 07 7e \tclrlwi  r10,r3,29"
  auto objdump = testing::run_command({OBJDUMP, "-d", "-j", ".text", kFixtures + "/imports.elf"});
  ASSERT_EQ(objdump.status, 0) << objdump.err;
  // Keyed by address, so each tessel line finds objdump's line for the same word.
  std::map<std::uint32_t, std::pair<std::string, std::string>> reference;  // address: word, mnemonic
  // Captures the address, the four bytes in the order objdump prints them and the first field
  // after the tab, which is the mnemonic.
  const std::regex objdump_line(" *([0-9a-f]+):\t([0-9a-f]{2}) ([0-9a-f]{2}) ([0-9a-f]{2}) ([0-9a-f]{2}) \t(\\S+).*");
  std::istringstream objdump_lines(objdump.out);
  for (std::string line; std::getline(objdump_lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, objdump_line)) {
      // Joining the bytes gives the word as tessel prints it, e.g. "54 6a 07 7e" becomes
      // "546a077e".
      reference[std::stoul(m[1], nullptr, 16)] = {m[2].str() + m[3].str() + m[4].str() + m[5].str(), m[6]};
    }
  }
  // Mnemonics both tools spell alike; elsewhere objdump prefers other simplified forms
  // (clrlwi for rlwinm, cmplwi for cmpli, bgt for bc).
  const std::set<std::string> alike = {"lis",  "addi", "lwzx",  "add",  "mtctr", "nop",  "srawi", "ori", "mulhw",
                                       "subf", "blr",  "mulli", "xori", "neg",   "stwu", "mflr",  "lwz", "li"};
  // tessel's line: eight hex digits of address, colon, space, eight hex digits of word, two
  // spaces, mnemonic; regex_match with no trailing pattern means nothing may follow the mnemonic.
  const std::regex tessel_line("([0-9a-f]{8}): ([0-9a-f]{8})  (\\S+)");
  std::istringstream lines(result.out);
  // Advanced by 4 per line, so the lines must start at START and run without gaps or repeats.
  std::uint32_t expected_address = 0x02000000;
  int compared = 0;
  for (std::string line; std::getline(lines, line); expected_address += 4) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, tessel_line)) << line;
    const std::uint32_t address = std::stoul(m[1], nullptr, 16);
    EXPECT_EQ(address, expected_address) << line;
    // Every printed address must appear in objdump's .text listing, so tessel may not print past
    // the code.
    ASSERT_EQ(reference.count(address), 1u) << line;
    EXPECT_EQ(m[2], reference[address].first) << line;
    // Only mnemonics in `alike` are compared; the word is compared on every line.
    if (alike.count(reference[address].second) != 0) {
      EXPECT_EQ(m[3], reference[address].second) << line;
      ++compared;
    }
  }
  // Reaching exactly END shows that 48 lines were printed, none beyond the exclusive end.
  EXPECT_EQ(expected_address, 0x020000c0u);
  // At least 30 of the 48 lines must have had their mnemonic compared, so `alike` covers most of
  // the range.
  EXPECT_GE(compared, 30);
}

// Ranges that are not all in a section with bytes fail with the first address that is not; the
// usage errors come from the command line. Neither prints a line of the range.
TEST_F(TesselCli, DisasmRangeErrors) {
  // .text 0x2000000+0x1b0, .fimport_coreinit +0x10 right after it, then nothing until .rodata
  // 0x10000000+0x48, .dimport_coreinit +0x8, .sdata 0x10000050+0x4, .bss (no bytes) +0x100.
  const std::string usage = "Usage: " + kTessel + " disasm FILE START END (hexadecimal addresses, END exclusive)\n";
  // `lines` is the count of newlines expected on stdout; every failing case expects 0, so a range
  // check that fails must print none of the range.
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string err;
    int lines;  // printed when it succeeds
  } cases[] = {
      {"across two adjacent sections", {"0x020001a8", "0x020001c0"}, "", 6},
      {"across three adjacent data sections", {"10000044", "10000054"}, "", 4},
      {"below every section",
       {"0x1000", "0x1010"},
       "Disassembly failed: no section of the module has bytes at 0x00001000\n",
       0},
      {"into the gap after the code",
       {"0x020001b8", "0x020001c8"},
       "Disassembly failed: no section of the module has bytes at 0x020001c0\n",
       0},
      {"out of the gap into data",
       {"0x0ffffffc", "0x10000008"},
       "Disassembly failed: no section of the module has bytes at 0x0ffffffc\n",
       0},
      {"into a section without bytes",
       {"10000050", "10000058"},
       "Disassembly failed: no section of the module has bytes at 0x10000054\n",
       0},
      {"to the top of the address space",
       {"fffffff8", "fffffffc"},
       "Disassembly failed: no section of the module has bytes at 0xfffffff8\n",
       0},
      {"a missing address", {"0x02000000"}, "disasm needs a start and an end address\n" + usage, 0},
      {"a malformed address", {"0x02000000", "0x0200001g"}, "not a hexadecimal address: 0x0200001g\n" + usage, 0},
      {"an empty range", {"0x02000000", "0x02000000"}, "the end address must lie above the start address\n" + usage, 0},
  };
  // Worked numbers: .text ends at 0x2000000 + 0x1b0 = 0x020001b0 and .fimport_coreinit runs to
  // 0x020001c0, so 0x020001a8..0x020001c0 is 6 words over two sections, while
  // 0x020001b8..0x020001c8 fails at 0x020001c0, the first address past both;
  // 0x10000044..0x10000054 crosses .rodata, .dimport_coreinit and .sdata in 4 words, and
  // 0x10000050..0x10000058 fails at 0x10000054, where .bss begins.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case is "disasm FILE" followed by that row's addresses, or by fewer of them.
    std::vector<std::string> args{"disasm", kFixture};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto result = run_tessel(args);
    EXPECT_EQ(result.err, c.err);
    // The status is 0 exactly when no error text is expected.
    EXPECT_EQ(result.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), c.lines) << result.out;
  }
}

TEST_F(TesselCli, ListingCommandSucceedsAfterOptions) {
  // Options come before the module, and "ignored.rpx", a second non-option, is not read because
  // the first one names the module.
  auto result = run_tessel({"inspect", "-c", "cfg", "--no-color", "-v", kFixture, "ignored.rpx"});
  EXPECT_EQ(result.status, 0);
  // rfind with position 0 matches only at the start, so this is a prefix check on stdout.
  EXPECT_EQ(result.out.rfind("Module: imports\nEntry point: 0x", 0), 0u) << result.out;
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace tessel
