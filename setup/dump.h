// Dump intake and validation: from the user's dump (a folder, a ZIP archive or a WUD/WUX disc
// image) to one validated game root, proven by the SHA-256 digest of its main executable, and
// the copy of its files into the installation directory.
//
// A game root holds "code/Cobalt.rpx" and "meta/meta.xml" (regular files) and "content" (a
// directory); a dump may wrap it in up to four folder levels.
#pragma once

#include <filesystem>
#include <string>

#include "options.h"

namespace vtr {

bool supported_layout(const std::filesystem::path& root);

// The single game root at or below `path`, absolute and normal; throws when there is none or
// more than one.
std::filesystem::path resolve_layout(const std::filesystem::path& path);

// Throws unless `root` is a game root and, with `check_digest`, its executable is the supported
// one.
void validate_dump(const std::filesystem::path& root, bool check_digest);

// Copies the root's "code", "content" and "meta" into `destination`, with progress lines.
void copy_game_tree(const std::filesystem::path& source, const std::filesystem::path& destination);

// Asks in the terminal for a dump (a zenity file chooser when there is one, else a typed path).
std::string select_input();

// From options.rom to a validated game root; archives and images are unpacked into
// build_dir / "extracted". Writes "Validated supported Vantor EUR v16 dump." when done.
std::filesystem::path intake_dump(const Options& options, const std::filesystem::path& build_dir);

}  // namespace vtr
