// VantorSetup end to end, as a user runs it: statuses and messages of the command line, and
// the sample release taken from a dump ZIP through the real Zig compiler to the running game.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "run_command.h"
#include "test_files.h"

namespace {
namespace fs = std::filesystem;
using tessel::testing::CommandResult;
using tessel::testing::run_command;

const std::string kSetup = VANTOR_SETUP;

// Whether each of `lines` occurs in `text`, in this order.
::testing::AssertionResult in_order(const std::string& text, const std::vector<std::string>& lines) {
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const std::size_t found = text.find(line, at);
    if (found == std::string::npos) return ::testing::AssertionFailure() << "missing or out of order: " << line;
    at = found + line.size();
  }
  return ::testing::AssertionSuccess();
}

TEST(SetupCommandLine, StatusesAndMessages) {
  // As on a machine without a desktop: the windows of the front ends cannot open.
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) ::unsetenv(variable);
  const vtr::testing::TempDir temp("vtr-cli");
  const fs::path& dir = temp.path();
  const std::string no_session =
      "Graphical setup unavailable: No graphical Linux session found (use --cli for headless mode)\n"
      "Use VantorSetup --cli to run the terminal setup.\n";
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string out, err;  // expected beginning of each stream
  } cases[] = {
      {{"--help"}, 0, "VantorSetup - graphical setup (default)\n", ""},
      {{"-h", "--bogus"}, 1, "", "Setup failed: Unknown option: --bogus\n"},
      {{"--rom"}, 1, "", "Setup failed: Missing argument for --rom\n"},
      {{}, 2, "", no_session},
      {{"--gui", "--rom", "dump.zip"}, 2, "", no_session},
      // Without a display the editor cannot open its window (what SDL's video drivers print on
      // the way varies); the setup does not start either.
      {{"--controls", dir.string(), "--cli"}, 1, "", ""},
      {{"--cli", "--rom", (dir / "missing").string(), "--validate-only"},
       1,
       "@@VTRPORT_PROGRESS\tValidating game dump\t-1\n",
       "Setup failed: Selected dump does not exist: " + (dir / "missing").string() + "\n"},
      {{"--cli", "--rom", (dir / "dump.iso").string(), "--repo", dir.string()},
       1,
       "",
       "Setup failed: Supported inputs: a raw dump directory, .zip, .wux, or .wud\n"},
  };
  std::ofstream(dir / "dump.iso") << "not a dump";
  for (const auto& c : cases) {
    std::vector<std::string> argv{kSetup};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const CommandResult r = run_command(argv, dir.string());
    SCOPED_TRACE(c.arguments.empty() ? "(no arguments)" : c.arguments[0]);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
}

// On a terminal a stage is one redrawn line; the protocol lines are for pipes only. `script`
// gives the program a terminal.
TEST(SetupCommandLine, TerminalDrawsStagesInsteadOfProgressLines) {
  const vtr::testing::TempDir temp("vtr-terminal");
  const fs::path& dir = temp.path();
  const std::string command = kSetup + " --cli --validate-only --rom " + (dir / "missing").string();
  const CommandResult r = run_command({"/usr/bin/script", "-qec", command, "/dev/null"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\r\033[KValidating game dump ..."), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("@@VTRPORT_PROGRESS"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Setup failed: Selected dump does not exist: "), std::string::npos) << r.out;
}

// A release configured without the supported executable's digest refuses every dump and says
// which setting it lacks.
TEST(SetupCommandLine, ReleaseWithoutAPinnedDigestRefusesEveryDump) {
  if (RELEASE_PINS_RPX) GTEST_SKIP() << "this build pins a supported executable";
  const vtr::testing::TempDir temp("vtr-unpinned");
  const fs::path& dir = temp.path();
  fs::create_directories(dir / "dump" / "code");
  fs::create_directories(dir / "dump" / "content");
  fs::create_directories(dir / "dump" / "meta");
  std::ofstream(dir / "dump" / "code" / "Cobalt.rpx") << "any executable";
  std::ofstream(dir / "dump" / "meta" / "meta.xml") << "<menu/>";
  const CommandResult r = run_command({kSetup, "--cli", "--validate-only", "--rom", (dir / "dump").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(
      r.err.find("Setup failed: Unsupported RPX. Only Vantor EUR KVRT00 update v16 (288) is supported; no guessed "
                 "versions are allowed\n"),
      std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("VANTOR_SUPPORTED_RPX_SHA256"), std::string::npos) << r.err;
}

// `cmake --install` lays out the release the setup reads, with a port that stands on its own.
TEST(Release, InstallLaysOutTheRelease) {
  const vtr::testing::TempDir temp("vtr-release");
  const fs::path& dir = temp.path();
  const CommandResult r = run_command({CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", dir.string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* file :
       {"VantorSetup", "tessel", "profiles/kvrt-v16.entries", "port/CMakeLists.txt", "port/cmake/zig-toolchain.cmake",
        "port/runtime/tessel_runtime.h", "port/loader/rpx/rpx_loader.cpp"}) {
    EXPECT_TRUE(fs::is_regular_file(dir / file)) << file;
  }
  EXPECT_EQ(run_command({(dir / "VantorSetup").string(), "--help"}).status, 0);
  EXPECT_EQ(run_command({(dir / "tessel").string(), "version"}).out.rfind("Tessel v", 0), 0u);
}

// The sample release from its dump ZIP to the running game: validation, the compiler archive
// from the downloads folder, the copy, tessel, CMake, Ninja and Zig, the installation; then the
// installed game launched; then a second setup that reuses the recompilation and the compiler.
TEST(SampleRelease, FromADumpZipToTheRunningGame) {
  const std::string release_source = SAMPLE_RELEASE;
  if (release_source.empty())
    FAIL() << "no sample release in this build: run scripts/install-zig.sh and configure again";
  const vtr::testing::TempDir temp("vtr-sample-run");
  const fs::path& dir = temp.path();
  const fs::path release = dir / "release";
  fs::copy(release_source, release, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::remove_all(release / "build" / "game");
  fs::remove_all(release / "build" / "generated");
  fs::remove_all(release / "build" / "toolchain");
  const fs::path game = dir / "Game";
  const std::vector<std::string> setup{
      (release / "VantorSetup").string(), "--cli", "--rom", SAMPLE_DUMP, "--output", game.string(), "--no-launch"};

  const CommandResult first = run_command(setup);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_TRUE(
      in_order(first.out, {
                              "@@VTRPORT_PROGRESS\tValidating game dump\t-1\n",
                              "@@VTRPORT_PROGRESS\tScanning archive\t-1\n",
                              "@@VTRPORT_PROGRESS\tExtracting archive\t100\n",
                              "@@VTRPORT_PROGRESS\tValidating game dump\t100\n",
                              "Validated supported Vantor EUR v16 dump.\n",
                              "This setup downloads an official Zig compiler and builds game-derived code locally.\n",
                              "@@VTRPORT_PROGRESS\tPreparing toolchain extraction\t-1\n",
                              "0.14.0-dev.2456+a68119f8f\n",
                              "@@VTRPORT_PROGRESS\tCopying game files\t100\n",
                              "@@VTRPORT_PROGRESS\tRecompiling game code\t100\n",
                              "@@VTRPORT_PROGRESS\tConfiguring game build\t-1\n",
                              "@@VTRPORT_PROGRESS\tCompiling native game\t100\n",
                              "Private game build completed in " + game.string() + "\n",
                          }));
  for (const char* file : {"Vantor", "code/Cobalt.rpx", "content/readme.txt", "meta/meta.xml"}) {
    EXPECT_TRUE(fs::is_regular_file(game / file)) << file;
  }
  EXPECT_TRUE(fs::is_directory(game / "mlc01" / "usr" / "boss"));

  // The installation exists: without a dump the setup launches it.
  const CommandResult launched = run_command({(release / "VantorSetup").string(), "--cli", "--output", game.string()});
  EXPECT_EQ(launched.status, 0) << launched.err;
  EXPECT_NE(launched.out.find("Hello from the recompiled sample\n"), std::string::npos) << launched.out;

  const CommandResult second = run_command(setup);
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_EQ(second.out.find("Recompiling game code"), std::string::npos) << "the stamp was not reused";
  EXPECT_EQ(second.out.find("Preparing toolchain extraction"), std::string::npos) << "the compiler was unpacked again";
  EXPECT_TRUE(
      in_order(second.out, {"0.14.0-dev.2456+a68119f8f\n", "@@VTRPORT_PROGRESS\tCompiling native game\t100\n"}));
}

}  // namespace
