// tessel's command line end to end: exact output streams and exit statuses of the built program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tessel_cli.h"

namespace tessel {
namespace {

using testing::kFixtures;
using testing::kTessel;
using testing::run_tessel;

const std::string kFixture = kFixtures + "/imports.rpx";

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
         "  --hints-file F    Diagnostic only: force extra entries (hex address per line)\n";
}

// A scratch directory with files the cases refer to.
class TesselCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("tessel-cli-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "short.rpx") << std::string(51, 'x');
    std::ofstream(dir_ / "odd \"name\\.rpx") << "\x7f" "ELF";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

struct CliCase {
  const char* what;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

TEST_F(TesselCli, OutputsAndStatuses) {
  const std::string inspect =
      "Module: imports\nEntry point: 0x";  // the rest is checked by the listing tests
  const CliCase cases[] = {
      {"no arguments", {}, usage(kTessel), "", 1},
      {"help", {"help"}, usage(kTessel), "", 1},
      {"version", {"version"}, "Tessel v0.1.0\n", "", 1},
      {"help is only a command in first place", {"inspect", "help"}, "",
       "Failed to load RPX: \"help\"\nerror: cannot open RPX: help\n", 1},
      {"command alone loads the empty path", {"inspect"}, "", "Failed to load RPX: \"\"\nerror: cannot open RPX: \n", 1},
      {"option without its value", {"recompile", "-o"}, "", "unknown option: -o\n", 1},
      {"unknown option", {"inspect", kFixture, "--colour"}, "", "unknown option: --colour\n", 1},
      {"quoted path", {"inspect", path("odd \"name\\.rpx")}, "",
       "Failed to load RPX: \"" + dir_.string() + "/odd \\\"name\\\\.rpx\"\nerror: file too small to be an ELF\n", 1},
      {"the loader's error follows without -v", {"inspect", path("short.rpx")}, "",
       "Failed to load RPX: \"" + path("short.rpx") + "\"\nerror: file too small to be an ELF\n", 1},
      {"and with -v, once", {"inspect", "-v", path("short.rpx")}, "",
       "Failed to load RPX: \"" + path("short.rpx") + "\"\nerror: file too small to be an ELF\n", 1},
      {"missing file", {"sections", "--rpx", path("none.rpx")}, "",
       "Failed to load RPX: \"" + path("none.rpx") + "\"\nerror: cannot open RPX: " + path("none.rpx") + "\n", 1},
      {"no-codegen stops after loading", {kFixture, "--no-codegen", "-o", path("out")}, "", "", 0},
  };
  for (const CliCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = run_tessel(c.args);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
  }
  EXPECT_FALSE(std::filesystem::exists(path("out")));
}

TEST_F(TesselCli, ListingCommandSucceedsAfterOptions) {
  auto result = run_tessel({"inspect", "-c", "cfg", "--no-color", "-v", kFixture, "ignored.rpx"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.rfind("Module: imports\nEntry point: 0x", 0), 0u) << result.out;
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace tessel
