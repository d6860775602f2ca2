/*
 * File-system questions answered without throwing, through the error_code overloads, plus the
 * free-space check a setup step makes before it writes.
 */
#include "files.h"

#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace vtr {
namespace fs = std::filesystem;

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::string lower_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  // The last dot counts: "a.tar.gz" gives ".gz", ".zip" gives ".zip", and "game" gives an empty
  // string.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

fs::path find_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    // Empty entries, as in "a::b" or a trailing colon, are skipped instead of being searched.
    if (!dir.empty()) {
      const fs::path candidate = fs::path(dir) / name;
      // The file must be regular and executable by this process; a non-executable match lets the
      // search go on.
      if (is_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
  }
  return {};
}

std::uint64_t free_space(const fs::path& folder) {
  fs::path existing = fs::absolute(folder).lexically_normal();
  std::error_code ec;
  while (!fs::exists(existing, ec) && existing.has_relative_path()) existing = existing.parent_path();
  const fs::space_info space = fs::space(existing, ec);
  // When the space cannot be read, the maximum is returned, so require_space never throws for an
  // unknown disk.
  if (ec) return std::numeric_limits<std::uint64_t>::max();
  return space.available;
}

void require_space(const fs::path& folder, std::uint64_t bytes, const std::string& step) {
  const std::uint64_t available = free_space(folder);
  if (bytes <= available) return;
  // Rounded so that the need never reads as less than what is free.
  constexpr std::uint64_t kMB = 1024 * 1024;
  // For 3,000,000 bytes needed and 2,900,000 free, need_mb rounds up to 3 and free_mb rounds down
  // to 2.
  const std::uint64_t need_mb = (bytes + kMB - 1) / kMB, free_mb = available / kMB;
  throw std::runtime_error(step + " needs about " + std::to_string(need_mb) + " MB in " + folder.string() + ", " +
                           std::to_string(free_mb) +
                           " MB free.\nFree some space there (or choose another folder) and "
                           "run the setup again; it continues where it stopped.");
}

}  // namespace vtr
