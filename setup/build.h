// The terminal setup, end to end (`install`), and its last step (`build_private_game`): run
// tessel on the game's executable, build the game's CMake project from the release with CMake,
// Ninja and the Zig compiler, and install the executable beside the copied game files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "options.h"

namespace vtr {

// Returns 0, or the game's own exit status when it launches the game; throws on failure.
int install(Options options);

// `options` holds absolute repo and output; `source` is the validated game root.
void build_private_game(const Options& options, const std::filesystem::path& source,
                        const std::filesystem::path& build_dir);

// Why the CMake build folder `game` cannot be configured again from `source` with `compiler`: its
// cache was written for another source folder or build folder (a moved or copied release) or
// with another compiler. "" when it can be, or when there is no cache.
std::string foreign_build_reason(const std::filesystem::path& game, const std::filesystem::path& source,
                                 const std::filesystem::path& compiler);

// About how much the recompiled code and the game build of an executable of `rpx_bytes` take.
std::uint64_t generated_estimate(std::uint64_t rpx_bytes);
std::uint64_t build_estimate(std::uint64_t rpx_bytes);

// Lines of a generated registration file that contain "tsl_register_func(" and do not begin
// with "//"; a missing file counts 0.
std::uint64_t function_count(const std::filesystem::path& file);

}  // namespace vtr
