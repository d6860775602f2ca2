// Small file-system questions the setup steps ask, none of which throws.
#pragma once

#include <filesystem>
#include <string>

namespace vtr {

bool is_file(const std::filesystem::path& path);       // a regular file, links followed
bool is_folder(const std::filesystem::path& path);     // a directory, links followed

// The text from the last "." of the file name, lower-cased byte by byte (".ZIP" -> ".zip"). Unlike
// path::extension it keeps a name that is only an extension.
std::string lower_extension(const std::filesystem::path& path);

// The executable file `name` in the first PATH directory that has one; empty when none does.
std::filesystem::path find_in_path(const std::string& name);

}  // namespace vtr
