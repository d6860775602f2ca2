// Small file-system questions the setup steps ask, none of which throws, and the free-space check
// a step makes before it writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vtr {

bool is_file(const std::filesystem::path& path);    // a regular file, links followed
bool is_folder(const std::filesystem::path& path);  // a directory, links followed

// The text from the last "." of the file name, lower-cased byte by byte (".ZIP" -> ".zip"). Unlike
// path::extension it keeps a name that is only an extension.
std::string lower_extension(const std::filesystem::path& path);

// The executable file `name` in the first PATH directory that has one; empty when none does.
std::filesystem::path find_in_path(const std::string& name);

// Bytes free to this user on the file system that holds `folder` (or, while it does not exist
// yet, its nearest existing parent); no limit when that cannot be told.
std::uint64_t free_space(const std::filesystem::path& folder);

// Throws, before `step` writes about `bytes` into `folder`, when its file system has less free:
// "<step> needs about N MB in <folder>, M MB free. ..." with what to do.
void require_space(const std::filesystem::path& folder, std::uint64_t bytes, const std::string& step);

}  // namespace vtr
