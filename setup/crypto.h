// File digests for the setup: the dump's executable, the compiler archive, the recompilation
// stamp's inputs.
#pragma once

#include <filesystem>
#include <string>

namespace vtr::crypto {

// Lowercase hexadecimal SHA-256 of the file's bytes, read in 64 KiB blocks. Throws
// "Cannot read file for SHA-256: <path>" when the file cannot be opened or read.
std::string sha256(const std::filesystem::path& file);

}  // namespace vtr::crypto
