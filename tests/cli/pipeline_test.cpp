// The pipeline commands end to end: analyze's summary and verbose counters, the analyzer entry
// and hints files, and recompile's result line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "elf/byte_order.h"
#include "elf/elf_reader.h"
#include "tessel_cli.h"

namespace tessel {
namespace {

using testing::kFixtures;
using testing::run_tessel;

const std::string kGame = kFixtures + "/imports.rpx";

class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("tessel-pipeline-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string file(const std::string& name, const std::string& text) {
    std::string path = (dir_ / name).string();
    std::ofstream(path) << text;
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(Pipeline, AnalyzePrintsItsSummary) {
  auto result = run_tessel({"analyze", kGame});
  ASSERT_EQ(result.status, 0) << result.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(result.out, m,
                               std::regex("Discovered (\\d+) function candidates\\.\n"
                                          "Built (\\d+) functions \\((\\d+) failed\\)\\.\n"
                                          "Entry point: 0x([0-9a-f]+)\n")))
      << result.out;
  // The game's hints come only with its profile: every function of this module builds.
  EXPECT_EQ(std::stoi(m[1]), std::stoi(m[2]));
  EXPECT_EQ(m[3], "0");
  EXPECT_GE(std::stoi(m[2]), 2);  // compute and _start at least
  auto inspect = run_tessel({"inspect", kGame});
  EXPECT_NE(inspect.out.find("Entry point: 0x" + m[4].str() + "\n"), std::string::npos);
  EXPECT_EQ(result.err, "");
}

// The game's profile forces two entries that lie outside this module's code: they fail to build,
// and without the profile they are not there.
TEST_F(Pipeline, VerboseCountersAndBuildFailures) {
  auto plain = run_tessel({"analyze", "-v", kGame});
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err.find("build failed"), std::string::npos) << plain.err;
  EXPECT_TRUE(std::regex_search(plain.err, std::regex("Built \\d+ functions \\(0 failed\\)\\.\n")));

  auto result = run_tessel({"analyze", "-v", kGame, "--analyzer-entries", GAME_PROFILE});
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.err.rfind("Loaded 0 analyzer entries for corroboration\nLoaded 20 discovery hints (2 forced)\n", 0),
            0u)
      << result.err;
  for (const char* line : {"Recognized \\d+ pre-stack LR-save prologues\\.\n",
                           "Recognized \\d+ post-stack LR-save prologues with validated unwinds\\.\n",
                           "Added \\d+ isolated address-taken leaves from code relocations\\.\n",
                           "Added \\d+ relocation-backed conditional tail callbacks\\.\n",
                           "Added \\d+ relocation-backed isolated backward leaf thunks\\.\n",
                           "  build failed @ 0x28c1c60: entry address is not in a code section\n"
                           "  build failed @ 0x28fb6c4: entry address is not in a code section\n"
                           "Built \\d+ functions \\(2 failed\\)\\.\nEntry point: 0x[0-9a-f]+\n"}) {
    EXPECT_TRUE(std::regex_search(result.err, std::regex(line))) << line << "\nin:\n" << result.err;
  }
}

TEST_F(Pipeline, InputFiles) {
  const std::string entries = file("entries.txt", "main at 0x02000000\n# x\n02000004\n");
  const std::string hinted = file("hinted.txt", "02000004\nhint 02000000 name=main\n");
  const std::string bad_hint = file("bad-hint.txt", "hint 0x0200000g\n");
  const std::string hints = file("hints.txt", "# forced\n02000000\n");
  const std::string bad_hints = file("bad.txt", "02000000\nnope\n");
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string err_prefix;
    int status;
  } cases[] = {
      {"missing analyzer entries",
       {"analyze", kGame, "--analyzer-entries", entries + ".x"},
       "cannot read analyzer entries " + entries + ".x\n",
       1},
      {"analyzer entries",
       {"analyze", kGame, "--analyzer-entries", entries},
       "Loaded 2 analyzer entries for corroboration\n",
       0},
      {"analyzer entries with a hint",
       {"analyze", kGame, "--analyzer-entries", hinted},
       "Loaded 1 analyzer entries for corroboration\nLoaded 1 discovery hints (0 forced)\n",
       0},
      {"a hint that does not parse",
       {"analyze", kGame, "--analyzer-entries", bad_hint},
       "invalid hint in " + bad_hint + " line 1: hint 0x0200000g\n",
       1},
      {"missing hints",
       {"analyze", kGame, "--hints-file", hints + ".x"},
       "cannot read hints file " + hints + ".x\n",
       1},
      {"hints", {"analyze", kGame, "--hints-file", hints}, "Forced 1 diagnostic entry hints from " + hints + "\n", 0},
      {"a hint that is not a number",
       {"analyze", kGame, "--hints-file", bad_hints},
       "invalid hint in " + bad_hints + " line 2: nope\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = run_tessel(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err_prefix);
    EXPECT_EQ(result.out.empty(), c.status != 0);
  }
}

TEST_F(Pipeline, RecompileReportsWhereTheOutputWent) {
  const std::string out = (dir_ / "out dir").string();
  auto result = run_tessel({"recompile", kGame, "-o", out});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Done. Output written to \"" + out + "\"\n");
  EXPECT_EQ(result.err, "");  // no progress into a pipe
  for (const char* name : {"imports.h", "imports_data.cpp", "imports_register.cpp", "imports_part0000.cpp"}) {
    EXPECT_TRUE(std::filesystem::exists(dir_ / "out dir" / name)) << name;
  }
  const std::string blocked = file("a-file", "");
  result = run_tessel({"recompile", kGame, "-o", blocked + "/out"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Code generation failed: Cannot write " + blocked + "/out/imports.h\n");
}

// Any file name gives C++ that compiles: a stem that is no identifier gives one, for the names
// in the code and the files alike, so the port finds the registration function under the name
// its file gives. A stem that is an identifier keeps it (see above: imports.h).
TEST_F(Pipeline, AnyFileNameGivesCodeThatCompiles) {
  const struct {
    const char* file;
    const char* module;
  } cases[] = {
      {"00_mocha.rpx", "module_00_mocha"},
      {"my-plugin.wps", "my_plugin"},
      {"drc-region-free.wps", "drc_region_free"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::filesystem::path module = dir_ / c.file;
    std::filesystem::copy_file(kGame, module);
    const std::filesystem::path out = dir_ / (std::string(c.file) + ".out");
    auto result = run_tessel({"recompile", module.string(), "-o", out.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string m = c.module;
    for (const std::string& name : {m + ".h", m + "_data.cpp", m + "_register.cpp", m + "_part0000.cpp"}) {
      EXPECT_TRUE(std::filesystem::exists(out / name)) << name;
    }
    EXPECT_NE(testing::read_text((out / (m + "_register.cpp")).string())
                  .find("void " + m + "_game_register(CPUState* cpu) {"),
              std::string::npos);
    auto compiled = testing::run_command({GXX, "-std=c++20", "-fsyntax-only", "-I", out.string(), "-I", RUNTIME_DIR,
                                          (out / (m + "_register.cpp")).string(), (out / (m + "_data.cpp")).string()});
    EXPECT_EQ(compiled.status, 0) << compiled.err;
  }
}

// The words at the fixture's relocated fields (lis/addi halves, ADDR32 words in data, calls to
// imports), keyed by address, read straight from the file.
std::map<std::uint32_t, std::uint32_t> relocated_words(const std::string& path) {
  diagnostics::DiagEngine diag;
  auto image = elf::ElfReader(diag).load(path);
  std::map<std::uint32_t, std::uint32_t> words;
  if (!image) return words;
  for (const elf::RawSection& rela : image->sections) {
    if (elf::swap_be(rela.header.sh_type) != 4) continue;
    const elf::RawSection& target = image->sections.at(elf::swap_be(rela.header.sh_info));
    const std::uint32_t base = elf::swap_be(target.header.sh_addr);
    for (std::size_t at = 0; at + 12 <= rela.data.size(); at += 12) {
      const std::uint32_t word = elf::load_be32(rela.data.data() + at) & ~3u;
      if (word >= base && word - base + 4 <= target.data.size())
        words[word] = elf::load_be32(&target.data[word - base]);
    }
  }
  return words;
}

// A module whose relocated fields are all left zero, as older toolchains write them, loads as
// the one the linker filled: the same imports and stubs, and the same generated code and data.
TEST_F(Pipeline, ZeroedRelocatedFieldsLoadAsTheLinkerFilledThem) {
  const std::string zeroed = kFixtures + "/zeroed/imports.rpx";
  const auto filled_words = relocated_words(kGame), zeroed_words = relocated_words(zeroed);
  ASSERT_EQ(filled_words.size(), zeroed_words.size());
  ASSERT_GE(filled_words.size(), 6u);
  int blanked = 0;
  for (auto [address, word] : zeroed_words) blanked += word != filled_words.at(address);
  EXPECT_GE(blanked, 6) << "the fixture keeps its relocated fields";

  EXPECT_EQ(run_tessel({"imports", zeroed}).out, run_tessel({"imports", kGame}).out);
  const std::filesystem::path a = dir_ / "filled", b = dir_ / "zeroed";
  ASSERT_EQ(run_tessel({"recompile", "--emit-ppc-image", kGame, "-o", a.string()}).status, 0);
  ASSERT_EQ(run_tessel({"recompile", "--emit-ppc-image", zeroed, "-o", b.string()}).status, 0);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(a)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream x(entry.path(), std::ios::binary), y(b / entry.path().filename(), std::ios::binary);
    ASSERT_TRUE(y.good());
    EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y), {}));
    ++files;
  }
  EXPECT_GE(files, 5);
}

// On a terminal, recompile counts the functions it has generated on one rewritten line.
TEST_F(Pipeline, RecompileShowsProgressOnATerminal) {
  auto analyze = run_tessel({"analyze", kGame});
  std::smatch built;
  ASSERT_TRUE(std::regex_search(analyze.out, built, std::regex("Built (\\d+) functions")));
  const std::string command = testing::kTessel + " recompile " + kGame + " -o " + (dir_ / "tty").string();
  auto result = testing::run_command({"/usr/bin/script", "-qec", command, "/dev/null"});
  ASSERT_EQ(result.status, 0) << result.out;
  const std::string n = built[1].str();
  EXPECT_NE(result.out.find("\rGenerating code: " + n + " of " + n + " functions\r\n"), std::string::npos)
      << result.out;
}

}  // namespace
}  // namespace tessel
