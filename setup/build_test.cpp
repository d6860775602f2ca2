/*
 * Tests the build step against a scratch release in the temp folder. Its tessel is a shell script
 * that logs each run and writes a registration file with a chosen number of calls, and its port is
 * a tiny CMake project that writes a Vantor script that prints a line and exits 7. The fixture's
 * build() captures the output and any error, so each test can check progress lines, the stamp, the
 * toolchain file and the installed files, and can count recompilations from tessel's log.
 */
#include "build.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "crypto.h"
#include "process.h"
#include "test_release.h"
#include "test_support.h"

namespace vtr {
namespace {
namespace fs = std::filesystem;
using testing::CapturedOutput;

// Adds owner read, write and execute so the scripts can run.
void write(const fs::path& file, const std::string& text, bool executable = false) {
  testing::write_file(file, text);
  if (executable) fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
}

TEST(FunctionCount, CountsRegisteringLinesButNotComments) {
  const fs::path file = fs::temp_directory_path() / "vtr-function-count-test.cpp";
  write(file,
        "// header tsl_register_func(cpu, 0x1u, f);\n"
        "void register_all(CPUState* cpu) {\n"
        "  tsl_register_func(cpu, 0x02000000u, a);\n"
        "    tsl_register_func(cpu, 0x02000010u, b);  // trailing comment\n"
        "tsl_register_func(cpu, 0x02000020u, c);\n"
        "}\n");
  // Three: the first line starts with "//" and is skipped, while the line with a trailing comment
  // still counts.
  EXPECT_EQ(function_count(file), 3u);
  fs::remove(file);
  // A removed file reads as 0, not as an error.
  EXPECT_EQ(function_count(file), 0u);
}

// A release whose tessel is a stand-in that writes a registration file of a chosen size (a
// module with 96300 functions is out of reach of a test), and whose port is a small CMake
// project that makes a "Vantor" script, in the build tree or in its Release folder as the
// environment says when it is configured. CMake and Ninja are the real ones from PATH.
class PrivateBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent test runs out of each other's folders.
    root_ = fs::temp_directory_path() / ("vtr-build-test-" + std::to_string(::getpid()));
    // Clears anything a crashed earlier run left behind.
    fs::remove_all(root_);
    release_ = root_ / "release";
    options_.repo = release_;
    options_.output = root_ / "Game";
    source_ = root_ / "dump";
    write(source_ / "code" / "Cobalt.rpx", release::testing::kSupportedRpxBytes);
    write(release_ / "profiles" / "kvrt-v16.entries", "# no entries\n");
    // The script logs one line per run, and "$5" is the folder that follows --output: the
    // arguments run recompile, --rpx, the path, --output, the folder.
    write(release_ / "tessel",
          "#!/bin/sh\n"
          "echo \"$@\" >> \"$(dirname \"$0\")/tessel.log\"\n"
          "awk -v n=\"$(cat \"$(dirname \"$0\")/functions\")\" 'BEGIN { print \"void r(CPUState* cpu) {\";"
          " for (i = 0; i < n; i++) print \"  tsl_register_func(cpu, 0x0u, f);\"; print \"}\" }' > "
          "\"$5/Cobalt_register.cpp\"\n"
          "touch \"$5/Cobalt.h\" \"$5/Cobalt_data.cpp\"\n",
          true);
    // The port fails to configure unless it gets the setup's flags and a generated folder that
    // already holds the registration file.
    write(release_ / "port" / "CMakeLists.txt", R"(cmake_minimum_required(VERSION 3.20)
project(TestPort NONE)
if(NOT TSL_BUILD_GAME OR NOT VTRPORT_FETCH_DEPS OR NOT EXISTS "${COBALT_GENERATED_DIR}/Cobalt_register.cpp")
  message(FATAL_ERROR "not configured as the setup does")
endif()
set(game "${CMAKE_BINARY_DIR}$ENV{VTR_TEST_GAME_SUBDIR}/Vantor")
add_custom_command(OUTPUT ${game} COMMAND ${CMAKE_COMMAND} -DOUT=${game} -P ${CMAKE_CURRENT_SOURCE_DIR}/game.cmake)
add_custom_target(Cobalt DEPENDS ${game})
)");
    write(release_ / "port" / "game.cmake", R"(file(WRITE "${OUT}" "#!/bin/sh\necho game ran\nexit 7\n")
file(CHMOD "${OUT}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
)");
  }
  void TearDown() override { fs::remove_all(root_); }

  void set_functions(int n) { write(release_ / "functions", std::to_string(n)); }
  // One logged line per tessel run; with no log the count is 0.
  int tessel_runs() {
    std::ifstream in(release_ / "tessel.log");
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }
  fs::path build_dir() const { return release_ / "build"; }
  // build_private_game; what it printed, and the error it threw, if any.
  std::string build(std::string* error = nullptr) {
    CapturedOutput out;
    try {
      build_private_game(options_, source_, build_dir());
    } catch (const std::runtime_error& e) {
      // An error is a test failure only when the caller did not ask to receive it.
      if (!error) ADD_FAILURE() << e.what() << "\n" << out.text();
      if (error) *error = e.what();
    }
    return out.text();
  }

  fs::path root_, release_, source_;
  Options options_;
};

TEST_F(PrivateBuild, RefusesAnIncompleteRecompilationAndAcceptsOneMore) {
  // One short of the count that the next step accepts, so the bound is shown to be strict.
  set_functions(96299);
  std::string error;
  build(&error);
  EXPECT_EQ(error, "Recompiler output was incomplete. Refusing to compile an incomplete game.");
  // A refused run writes no stamp, so the next run recompiles.
  EXPECT_FALSE(fs::exists(build_dir() / "generated" / "source.sha256"));

  set_functions(96300);
  const std::string text = build();
  for (const char* line :
       {"@@VTRPORT_PROGRESS\tPreparing native compiler\t-1\n", "@@VTRPORT_PROGRESS\tRecompiling game code\t100\n",
        "@@VTRPORT_PROGRESS\tConfiguring game build\t-1\n", "@@VTRPORT_PROGRESS\tCompiling native game\t100\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_NE(text.find("Private game build completed in " + options_.output.string() + "\n"), std::string::npos);

  const std::string stamp = crypto::sha256(source_ / "code" / "Cobalt.rpx") + ":" +
                            crypto::sha256(release_ / "tessel") + ":" +
                            crypto::sha256(release_ / "profiles" / "kvrt-v16.entries") + "\n";
  // The stamp is the three digests joined by colons, with a trailing newline.
  EXPECT_EQ(testing::read_file(build_dir() / "generated" / "source.sha256"), stamp);
  const std::string zig = absolute_path(build_dir() / "toolchain" / "zig" / "zig").string();
  EXPECT_EQ(testing::read_file(build_dir() / "toolchain" / "zig.cmake"),
            "set(CMAKE_C_COMPILER \"" + zig +
                "\" CACHE FILEPATH \"\" FORCE)\n"
                "set(CMAKE_C_COMPILER_ARG1 \"cc\" CACHE STRING \"\" FORCE)\n"
                "set(CMAKE_CXX_COMPILER \"" +
                zig +
                "\" CACHE FILEPATH \"\" FORCE)\n"
                "set(CMAKE_CXX_COMPILER_ARG1 \"c++\" CACHE STRING \"\" FORCE)\n");
  EXPECT_TRUE(fs::is_regular_file(options_.output / "Vantor"));
  for (const char* folder : {"save/common", "mlc01/sys", "mlc01/usr/title/00050000", "mlc01/usr/title/0005000c",
                             "mlc01/usr/title/0005000e", "mlc01/usr/save/00050000", "mlc01/usr/boss"}) {
    EXPECT_TRUE(fs::is_directory(options_.output / folder)) << folder;
  }
}

TEST_F(PrivateBuild, SecondRunReusesTheRecompilation) {
  set_functions(96300);
  build();
  const fs::path stamp = build_dir() / "generated" / "source.sha256";
  const auto written = fs::last_write_time(stamp);
  build();
  // Still 1: the second build found the stamp and the full registration file, so tessel did not
  // run again.
  EXPECT_EQ(tessel_runs(), 1);
  // An unchanged write time shows the stamp was not rewritten either.
  EXPECT_EQ(fs::last_write_time(stamp), written);

  // A changed input recompiles.
  write(release_ / "profiles" / "kvrt-v16.entries", "# another profile\n");
  build();
  // A new profile changes the stamp's third digest, so tessel runs again.
  EXPECT_EQ(tessel_runs(), 2);
}

// CMake refuses a build folder whose cache another place wrote: a release moved elsewhere
// starts it afresh, says so once, and builds.
TEST_F(PrivateBuild, AMovedReleaseStartsItsBuildFolderAfresh) {
  set_functions(96300);
  build();
  const fs::path old = release_, moved = root_ / "moved";
  // The build folder moves with the release, so its cache still records the old paths.
  fs::rename(old, moved);
  release_ = options_.repo = moved;
  std::string error;
  const std::string text = build(&error);
  EXPECT_EQ(error, "");
  // The source folder is the first entry checked, so it is the reason reported.
  EXPECT_NE(text.find("Starting the game build afresh: " + (moved / "build" / "game").string() +
                      " was configured with the source folder " + (old / "port").string() + ", not " +
                      (moved / "port").string() + ".\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Private game build completed in "), std::string::npos) << text;
  // The third build finds nothing to report, because the second one wrote a cache for the new
  // place.
  EXPECT_EQ(build().find("afresh"), std::string::npos) << "the new cache was not kept";
}

TEST(ForeignBuildReason, EachRecordedPlaceAndCompiler) {
  const testing::TempDir temp("vtr-foreign-build");
  const fs::path game = temp.path() / "build" / "game", port = temp.path() / "port", zig = temp.path() / "zig";
  // Source and build folder entries that match, shared by the cases that should pass.
  const std::string here =
      "CMAKE_HOME_DIRECTORY:INTERNAL=" + port.string() + "\nCMAKE_CACHEFILE_DIR:INTERNAL=" + game.string() + "\n";
  const struct {
    std::string cache;  // empty: no cache
    std::string reason;
  } cases[] = {
      {"", ""},
      {here, ""},
      {here + "CMAKE_CXX_COMPILER:STRING=" + zig.string() + "\n", ""},
      {here + "CMAKE_CXX_COMPILER:FILEPATH=/old/zig\n",
       game.string() + " was configured with the compiler /old/zig, not " + zig.string()},
      {"CMAKE_HOME_DIRECTORY:INTERNAL=/old/port\n",
       game.string() + " was configured with the source folder /old/port, not " + port.string()},
      {"CMAKE_CACHEFILE_DIR:INTERNAL=/old/build/game\n",
       game.string() + " was configured with the build folder /old/build/game, not " + game.string()},
  };
  for (const auto& c : cases) {
    fs::remove_all(game);
    // Each cache starts with a comment line, so entries are found past it.
    if (!c.cache.empty()) write(game / "CMakeCache.txt", "# a CMake cache\n" + c.cache);
    EXPECT_EQ(foreign_build_reason(game, port, zig), c.reason) << c.cache;
  }
}

TEST_F(PrivateBuild, InstallsAnExecutableFromTheReleaseFolder) {
  set_functions(96300);
  ::setenv("VTR_TEST_GAME_SUBDIR", "/Release", 1);
  // With the subdirectory set while configuring, only Release/Vantor exists, and it must still be
  // installed.
  build();
  ::unsetenv("VTR_TEST_GAME_SUBDIR");
  EXPECT_TRUE(fs::is_regular_file(build_dir() / "game" / "Release" / "Vantor"));
  EXPECT_TRUE(fs::is_regular_file(options_.output / "Vantor"));
}

TEST_F(PrivateBuild, WithoutCMakeNothingIsWritten) {
  set_functions(96300);
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", root_.c_str(), 1);
  std::string error;
  build(&error);
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(error, "CMake missing. Use the published portable launcher bundle with tools/cmake/bin/.");
  // The tool checks come before anything is written, so no build folder exists and tessel never
  // ran.
  EXPECT_FALSE(fs::exists(build_dir()));
  EXPECT_EQ(tessel_runs(), 0);
}

TEST_F(PrivateBuild, AnInstallationLaunchesWithoutADump) {
  // Prints the physical working directory, compared with the canonical output path because the
  // temp folder may be reached through a link.
  write(options_.output / "Vantor", "#!/bin/sh\necho game ran in \"$(pwd -P)\"\nexit 7\n", true);
  CapturedOutput out;
  // No dump and an existing Vantor: install launches it and returns its exit status, 7.
  EXPECT_EQ(install(options_), 7);
  EXPECT_EQ(out.text(), "game ran in " + fs::canonical(options_.output).string() + "\n");
  Options quiet = options_;
  quiet.no_launch = true;
  // With no_launch set, the existing installation is not run and install returns 0.
  EXPECT_EQ(install(quiet), 0);
}

}  // namespace
}  // namespace vtr
