#include "dump.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "archive.h"
#include "crypto.h"
#include "files.h"
#include "process.h"
#include "release.h"
#include "require.h"

namespace vtr {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kValidating = "Validating game dump";
constexpr std::string_view kCopying = "Copying game files";
constexpr const char* kGameFolders[] = {"code", "content", "meta"};
// Depth 0 is the walked folder's own children, so a root may sit four folder levels down.
constexpr int kMaxRootDepth = 3;

// A symbolic link to a folder is still a candidate root, it is only never walked into.
bool counts_as_directory(const fs::directory_entry& entry) {
  std::error_code ec;
  const fs::file_type type = entry.symlink_status(ec).type();
  if (type == fs::file_type::directory) return true;
  if (type != fs::file_type::unknown && type != fs::file_type::symlink && type != fs::file_type::none) return false;
  return fs::is_directory(entry.path(), ec);
}

// Whole components: "/games/dump2" is not inside "/games/dump".
bool is_inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (const fs::path& component : outer) {
    if (i == inner.end() || *i != component) return false;
    ++i;
  }
  return true;
}

std::string unsupported_rpx_message() {
  std::string message =
      "Unsupported RPX. Only Vantor EUR KVRT00 update v16 (288) is supported; no guessed versions are allowed";
  if (*release::kSupportedRpxSha256 == '\0') {
    message += "\nThis build pins no supported executable: configure it with -D";
    message += release::kSupportedRpxSetting;
    message += "=<sha256 of code/Cobalt.rpx>.";
  }
  return message;
}

// The zenity chooser; empty when there is none, it was cancelled or it answered nothing. Its
// standard error (GTK's warnings) is no part of the answer.
std::string choose_with_zenity(int choice) {
  const std::vector<std::string> arguments =
      choice == 2 ? std::vector<std::string>{"--file-selection", "--directory", "--title=Select game dump"}
                  : std::vector<std::string>{"--file-selection", "--title=Select ROM image"};
  std::cout.flush();
  Child zenity;
  if (zenity.start("zenity", arguments, {.output = ChildOutput::output_only}) != Child::Start::started) return {};
  std::string answer;
  zenity.read_output([&](std::string_view bytes) { answer += bytes; });
  if (zenity.wait() != 0) return {};
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
  return answer;
}

// A copy that fails (a full disk, a read error) takes its half-written file with it, so that the
// installation never holds a truncated game file, and says which file and why.
void copy_file_whole(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (!ec) return;
  std::error_code ignored;
  fs::remove(to, ignored);
  std::string message = "Could not copy " + from.string() + " to " + to.string() + ": " + ec.message();
  if (ec == std::errc::no_space_on_device) {
    message += "\nThe disk is full: free some space in " + to.parent_path().string() + " and run the setup again.";
  }
  throw std::runtime_error(message);
}

}  // namespace

bool supported_layout(const fs::path& root) {
  return is_file(root / "code" / "Cobalt.rpx") && is_folder(root / "content") && is_file(root / "meta" / "meta.xml");
}

fs::path resolve_layout(const fs::path& path) {
  if (supported_layout(path)) return absolute_path(path);
  std::vector<fs::path> candidates;
  std::error_code ec;
  if (is_folder(path)) {
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end && candidates.size() < 2; it.increment(ec)) {
      if (it.depth() >= kMaxRootDepth) it.disable_recursion_pending();
      if (counts_as_directory(*it) && supported_layout(it->path())) candidates.push_back(it->path());
    }
  }
  require(candidates.size() == 1,
          "Dump must contain exactly one supported code/content/meta layout (possibly in a wrapper folder)");
  return absolute_path(candidates.front());
}

void validate_dump(const fs::path& root, bool check_digest) {
  require(supported_layout(root), "Dump missing code/Cobalt.rpx, content/, or meta/meta.xml");
  if (!check_digest) return;
  // A build without a pinned digest must not fall back to trusting whatever it is given.
  const std::string pinned = release::kSupportedRpxSha256;
  require(!pinned.empty(), unsupported_rpx_message());
  const std::string digest = crypto::sha256(root / "code" / "Cobalt.rpx");
  require(digest.size() == 64 && digest == pinned, unsupported_rpx_message());
}

void copy_game_tree(const fs::path& source, const fs::path& destination) {
  require(supported_layout(source), "Missing game folders in source");
  const fs::path from = absolute_path(source), to = absolute_path(destination);
  require(from != to, "Source and destination must differ");
  require(!is_inside(to, from), "Destination cannot be nested inside the selected ROM source");
  progress(kCopying, -1);

  // Counted first so that the percentages only ever grow. A file already there from an earlier
  // run is overwritten, so only what the copy adds to it has to be free.
  std::uint64_t total = 0, bytes = 0;
  for (const char* folder : kGameFolders) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from / folder)) {
      std::error_code ec;
      if (!fs::is_regular_file(entry.path(), ec)) continue;
      ++total;
      const std::uint64_t size = fs::file_size(entry.path(), ec);
      const std::uint64_t there = fs::file_size(to / entry.path().lexically_relative(from), ec);
      if (size > (ec ? 0 : there)) bytes += size - (ec ? 0 : there);
    }
  }
  require_space(to, bytes, std::string(kCopying));

  std::uint64_t copied = 0;
  int last = -1;
  for (const char* folder : kGameFolders) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from / folder)) {
      require(!entry.is_symlink(), "Source contains a symlink; refusing to follow it");
      const fs::path target = to / entry.path().lexically_relative(from);
      if (entry.is_directory()) {
        fs::create_directories(target);
        continue;
      }
      require(entry.is_regular_file(), "Unsupported file type inside dump");
      fs::create_directories(target.parent_path());
      copy_file_whole(entry.path(), target);
      ++copied;
      if (total == 0) continue;
      const int percent = static_cast<int>(std::min<std::uint64_t>(copied * 100 / total, 99));
      if (percent != last) {
        progress(kCopying, percent);
        last = percent;
      }
    }
  }
  progress(kCopying, 100);
}

std::string select_input() {
  std::cout << "Choose (1) a ROM file or (2) a raw dump folder: " << std::flush;
  int choice = 1;
  int answer = 0;
  if (std::cin >> answer) {
    choice = answer;
  } else if (!std::cin.eof()) {
    // Whatever was typed instead of a number stays in the stream for the path prompt.
    std::cin.clear();
  }
  if (std::string chosen = choose_with_zenity(choice); !chosen.empty()) return chosen;

  std::cout << "Enter the full path to your game dump folder or image: " << std::flush;
  std::string line;
  std::cin >> std::ws;
  std::getline(std::cin, line);
  // A path pasted from a file manager often arrives quoted.
  if (line.size() > 1 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
  return line;
}

fs::path intake_dump(const Options& options, const fs::path& build_dir) {
  require(!options.rom.empty(), "No ROM dump selected");
  progress(kValidating, -1);

  fs::path source;
  if (options.validate_only && is_folder(options.rom)) {
    source = resolve_layout(options.rom);
  } else {
    const fs::path rom = absolute_path(options.rom);
    std::error_code ec;
    require(fs::exists(rom, ec), "Selected dump does not exist: " + rom.string());
    if (is_folder(rom)) {
      source = resolve_layout(rom);
    } else {
      const std::string ext = lower_extension(rom);
      require(ext == ".zip" || ext == ".wud" || ext == ".wux",
              "Supported inputs: a raw dump directory, .zip, .wux, or .wud");
      const fs::path release = absolute_path(options.repo);
      const fs::path work = build_dir / "extracted";
      fs::remove_all(work);
      fs::create_directories(work);
      if (ext == ".zip") {
        extract_archive(release, rom, work);
      } else {
        decrypt_disc_image(release, rom, work, options);
      }
      source = resolve_layout(work);
    }
  }

  validate_dump(source, true);
  progress(kValidating, 100);
  std::cout << "Validated supported Vantor EUR v16 dump.\n";
  return source;
}

}  // namespace vtr
