/*
 * Takes the setup from a chosen dump to an installed, launchable game. install settles the repo
 * and output folders and launches an existing installation when no dump is given. Otherwise it
 * validates the dump, calls bootstrap_zig, copies the game tree and hands over to
 * build_private_game. That step reruns tessel only when the SHA-256 stamp of its three inputs
 * differs or the registration file is too short. It then configures the port with CMake through a
 * generated Zig toolchain file, discarding a cache that names another place or compiler, compiles
 * with progress, and installs the executable by copy and rename.
 */
#include "build.h"

#include <fstream>
#include <iostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "console.h"
#include "crypto.h"
#include "dump.h"
#include "files.h"
#include "process.h"
#include "release.h"
#include "require.h"
#include "toolchain.h"

namespace vtr {
namespace fs = std::filesystem;

namespace {

// Reads only up to the first newline; a missing stamp file yields "", which never equals a stamp
// joined with colons, so a first run always recompiles.
std::string first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The toolchain file that makes CMake build with the downloaded Zig.
void write_zig_toolchain_file(const fs::path& build_dir) {
  // Made absolute so the toolchain file works from any directory CMake runs in;
  // foreign_build_reason compares the cache's compiler entries against this same path, and the
  // generic form uses forward slashes, which CMake strings do not treat as escapes.
  const std::string zig = absolute_path(build_dir / "toolchain" / "zig" / "zig").generic_string();
  std::error_code ec;
  // The error is ignored on purpose: if the folder is missing, opening the stream fails and the
  // check below reports it.
  fs::create_directories(build_dir / "toolchain", ec);
  std::ofstream out(build_dir / "toolchain" / "zig.cmake", std::ios::trunc);
  require(static_cast<bool>(out), "Unable to write Zig CMake toolchain");
  // Both compilers are the single zig binary, with ARG1 selecting its "cc" or "c++" mode; FORCE
  // overwrites values already in an existing cache.
  out << "set(CMAKE_C_COMPILER \"" << zig << "\" CACHE FILEPATH \"\" FORCE)\n"
      << "set(CMAKE_C_COMPILER_ARG1 \"cc\" CACHE STRING \"\" FORCE)\n"
      << "set(CMAKE_CXX_COMPILER \"" << zig << "\" CACHE FILEPATH \"\" FORCE)\n"
      << "set(CMAKE_CXX_COMPILER_ARG1 \"c++\" CACHE STRING \"\" FORCE)\n";
  // Closing flushes, so a write that fails only at flush is caught by the second check.
  out.close();
  require(static_cast<bool>(out), "Unable to write Zig CMake toolchain");
}

// The absolute path of a located program. A bare name (no copy in the release) is the one PATH
// supplies: CMake is handed that file, not a path of the same name in the current directory.
fs::path program_path(const fs::path& located) {
  // A bare name such as "ninja" has no parent path; if PATH also lacks it, the name is made
  // absolute against the current directory.
  if (!located.has_parent_path()) {
    if (fs::path found = find_in_path(located.string()); !found.empty()) return absolute_path(found);
  }
  return absolute_path(located);
}

// The value of one entry ("NAME:TYPE=value") of a CMake cache; "" when it has none.
std::string cache_entry(const fs::path& cache, const std::string& name) {
  std::ifstream in(cache);
  for (std::string line; std::getline(in, line);) {
    // Prefix test on "NAME:" so that "CMAKE_C_COMPILER" never matches
    // "CMAKE_C_COMPILER_ARG1:STRING=cc"; only the first matching line counts.
    if (line.rfind(name + ":", 0) != 0) continue;
    const std::size_t equals = line.find('=');
    // Everything after the first '=' is kept, so a value that itself contains '=' survives.
    if (equals != std::string::npos) return line.substr(equals + 1);
  }
  return {};
}

// Paths name the same place once links and "." or ".." are resolved, as far as they exist.
bool same_place(const fs::path& a, const fs::path& b) {
  std::error_code ec_a, ec_b;
  // weakly_canonical resolves links only through the existing part of a path, so a not-yet-built
  // folder still compares.
  const fs::path ca = fs::weakly_canonical(a, ec_a), cb = fs::weakly_canonical(b, ec_b);
  // If either path cannot be resolved, a plain comparison of absolute paths decides.
  if (ec_a || ec_b) return absolute_path(a) == absolute_path(b);
  return ca == cb;
}

bool is_complete(const fs::path& generated) {
  // Strictly greater, so a count equal to the release constant is still incomplete; a missing file
  // counts 0 and is never complete.
  return function_count(generated / "Cobalt_register.cpp") > release::kMinFunctionCount;
}

// Ninja's "[n/m]" step counter as a percentage, capped at 99 until the build has finished.
LineCallback compile_progress() {
  // last starts at -1 so the first counter seen is always reported; later lines report only when
  // the percent changes.
  return [last = -1](const std::string& line) mutable {
    static const std::regex counter(R"(\[(\d+)/(\d+)\])");
    std::smatch match;
    if (std::regex_search(line, match, counter)) {
      // "[150/300]" gives 150*100/300 = 50; "[300/300]" gives 100, capped to 99 below, and
      // build_private_game reports 100 once CMake returns.
      const unsigned long long n = std::stoull(match[1].str()), m = std::stoull(match[2].str());
      // A zero total is skipped so there is no division by zero.
      if (m > 0) {
        const int percent = static_cast<int>(std::min<unsigned long long>(n * 100 / m, 99));
        if (percent != last) {
          progress("Compiling native game", percent);
          last = percent;
        }
      }
    }
    return true;
  };
}

}  // namespace

std::string foreign_build_reason(const fs::path& game, const fs::path& source, const fs::path& compiler) {
  const fs::path cache = game / "CMakeCache.txt";
  // No cache means a fresh folder, which can always be configured.
  if (!is_file(cache)) return {};
  const struct {
    const char* entry;
    const char* what;
    fs::path expected;
  } checks[] = {
      {"CMAKE_HOME_DIRECTORY", "the source folder", source},
      {"CMAKE_CACHEFILE_DIR", "the build folder", game},
      {"CMAKE_CXX_COMPILER", "the compiler", compiler},
      {"CMAKE_C_COMPILER", "the compiler", compiler},
  };
  // Checks run in order, so a moved release reports the source folder before the build folder or
  // the compiler.
  for (const auto& check : checks) {
    const std::string recorded = cache_entry(cache, check.entry);
    // An entry the cache lacks is not held against it.
    if (recorded.empty() || same_place(recorded, check.expected)) continue;
    return game.string() + " was configured with " + check.what + " " + recorded + ", not " +
           absolute_path(check.expected).string();
  }
  return {};
}

// Measured on recompiled modules, with room to spare: the C++ written is some twenty times the
// executable's size, and the objects built from it about as much again; the guest runtime and the
// port's dependencies add a fixed part.
std::uint64_t generated_estimate(std::uint64_t rpx_bytes) { return rpx_bytes * 40; }
// For a 50 MiB executable, generated_estimate gives 2000 MiB and this gives 2256 MiB; a fresh
// recompilation requires both, 4256 MiB.
std::uint64_t build_estimate(std::uint64_t rpx_bytes) { return rpx_bytes * 40 + 256ull * 1024 * 1024; }

std::uint64_t function_count(const fs::path& file) {
  std::ifstream in(file);
  std::uint64_t count = 0;
  for (std::string line; std::getline(in, line);) {
    // Only lines starting at column 0 with "//" are excluded; an indented comment line or one with
    // a trailing comment still counts.
    if (line.find("tsl_register_func(") != std::string::npos && line.rfind("//", 0) != 0) ++count;
  }
  return count;
}

void build_private_game(const Options& options, const fs::path& source, const fs::path& build_dir) {
  const fs::path release = absolute_path(options.repo);
  const fs::path cmake = locate(release, "tools/cmake/bin", "cmake");
  const fs::path ninja = locate(release, "tools/ninja", "ninja");
  // Both tools are checked before anything is written, so a missing tool leaves no build folder
  // behind.
  require(execute(cmake, {"--version"}) == 0,
          "CMake missing. Use the published portable launcher bundle with tools/cmake/bin/.");
  require(execute(ninja, {"--version"}) == 0,
          "Ninja missing. Use the published portable launcher bundle with tools/ninja/.");

  progress("Preparing native compiler", -1);
  write_zig_toolchain_file(build_dir);

  const fs::path tessel = release / "tessel";
  require(is_file(tessel),
          "Bundled Tessel binary is missing. Download the complete release ZIP (VantorSetup and tessel together).");
  const fs::path generated = build_dir / "generated" / "Cobalt";
  const fs::path profile = release / "profiles" / "kvrt-v16.entries";
  require(is_file(profile), "Required supported version boundary profile missing");

  const fs::path rpx = source / "code" / "Cobalt.rpx";
  const fs::path stamp_file = build_dir / "generated" / "source.sha256";
  // Changing the executable, tessel or the profile changes the stamp and forces a recompilation.
  const std::string stamp = crypto::sha256(rpx) + ":" + crypto::sha256(tessel) + ":" + crypto::sha256(profile);
  std::error_code size_error;
  const std::uint64_t rpx_bytes = fs::file_size(rpx, size_error);
  // Either check alone forces a rerun: a matching stamp over a short registration file still
  // recompiles.
  if (first_line(stamp_file) != stamp || !is_complete(generated)) {
    // Old output is removed so files from an earlier run never mix with the new ones.
    fs::remove_all(generated);
    require_space(build_dir, generated_estimate(rpx_bytes) + build_estimate(rpx_bytes), "Building the game");
    fs::create_directories(generated);
    progress("Recompiling game code", -1);
    run(tessel,
        {"recompile", "--rpx", rpx.string(), "--output", generated.string(), "--analyzer-entries", profile.string()});
    progress("Recompiling game code", 100);
    // Checked before the stamp is written, so a refused run leaves no stamp and the next run
    // recompiles.
    require(is_file(generated / "Cobalt_data.cpp") && is_file(generated / "Cobalt.h") && is_complete(generated),
            "Recompiler output was incomplete. Refusing to compile an incomplete game.");
    std::ofstream(stamp_file, std::ios::trunc) << stamp << "\n";
  }

  const fs::path game = build_dir / "game";
  progress("Configuring game build", -1);
  // CMake refuses a cache that another folder or compiler wrote, and would refuse it on every run
  // after: a moved or copied release, or another Zig, starts its build folder afresh instead.
  const fs::path zig = absolute_path(build_dir / "toolchain" / "zig" / "zig");
  // The cache is compared against release/port and the absolute zig path, which is the one the
  // toolchain file names.
  if (const std::string why = foreign_build_reason(game, release / "port", zig); !why.empty()) {
    console::line("Starting the game build afresh: " + why + ".");
    fs::remove_all(game);
  }
  // Space is reserved only when configuring a new folder; an existing build.ninja means an earlier
  // configure already claimed it.
  if (!fs::exists(game / "build.ninja")) {
    require_space(build_dir, rpx_bytes == 0 ? 0 : build_estimate(rpx_bytes), "Building the game");
  }
  const std::string afresh = "Deleting " + game.string() + " makes the next run configure the game build afresh.";
  run(cmake,
      {"-S", (release / "port").string(), "-B", game.string(), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
       "-DCMAKE_MAKE_PROGRAM=" + program_path(ninja).string(),
       "-DCMAKE_TOOLCHAIN_FILE=" + absolute_path(build_dir / "toolchain" / "zig.cmake").string(),
       "-DCOBALT_GENERATED_DIR=" + generated.string(), "-DTSL_BUILD_GAME=ON", "-DVTRPORT_FETCH_DEPS=ON"},
      {}, {}, afresh);
  progress("Compiling native game", -1);
  run(cmake, {"--build", game.string(), "--target", "Cobalt", "--parallel", "4"}, {}, compile_progress());
  progress("Compiling native game", 100);

  fs::path executable = game / "Vantor";
  // Multi-configuration generators put the executable in a Release subfolder.
  if (!is_file(executable)) executable = game / "Release" / "Vantor";
  require(is_file(executable), "Game executable was not produced");
  const fs::path output = options.output;
  fs::create_directories(output);
  // Written beside and renamed: an interrupted copy never leaves a half-written game that a later
  // run without a dump would launch.
  fs::path beside = output / executable.filename();
  // The result is, for example, "Vantor.part" in the output folder.
  beside += ".part";
  try {
    fs::copy_file(executable, beside, fs::copy_options::overwrite_existing);
    // Renaming within the same folder replaces any installed executable in one step.
    fs::rename(beside, output / executable.filename());
  } catch (const fs::filesystem_error& e) {
    std::error_code ignored;
    // The partial file is removed with its error ignored, so the copy's own error is what gets
    // reported.
    fs::remove(beside, ignored);
    throw std::runtime_error("Could not install " + executable.string() + " into " + output.string() + ": " +
                             e.code().message());
  }
  // Existing folders are left as they are; only missing ones are created.
  for (const char* folder : {"save/common", "mlc01/sys", "mlc01/usr/title/00050000", "mlc01/usr/title/0005000c",
                             "mlc01/usr/title/0005000e", "mlc01/usr/save/00050000", "mlc01/usr/boss"}) {
    fs::create_directories(output / folder);
  }
  std::cout << "Private game build completed in " << output.string() << "\n";
}

int install(Options options) {
  // The repo defaults to the current directory, and the output to repo/Game.
  options.repo = absolute_path(options.repo.empty() ? fs::current_path() : options.repo);
  options.output = absolute_path(options.output.empty() ? options.repo / "Game" : options.output);
  const fs::path build_dir = options.repo / "build";

  // Only Zig is set up here; no dump is needed or read.
  if (options.toolchain_only) {
    bootstrap_zig(options.repo, build_dir);
    return 0;
  }
  // The game runs with the output folder as its working directory, and its exit status becomes
  // install's result.
  auto launch = [&] { return execute(options.output / "Vantor", {}, options.output); };
  if (options.rom.empty()) {
    // With no dump given, an existing installation is launched, or 0 is returned under no_launch;
    // only without one is the user asked to choose an input.
    if (is_file(options.output / "Vantor")) return options.no_launch ? 0 : launch();
    options.rom = select_input();
  }
  const fs::path source = intake_dump(options, build_dir);
  if (options.validate_only) return 0;

  std::cout << "This setup downloads an official Zig compiler and builds game-derived code locally.\n";
  bootstrap_zig(options.repo, build_dir);
  // The game tree is copied before the build, which then adds the executable into the same output
  // folder.
  copy_game_tree(resolve_layout(source), options.output);
  build_private_game(options, source, build_dir);
  return options.no_launch ? 0 : launch();
}

}  // namespace vtr
