#include "toolchain.h"

#include <charconv>
#include <cstdlib>
#include <regex>
#include <vector>

#include "archive.h"
#include "console.h"
#include "crypto.h"
#include "files.h"
#include "process.h"
#include "release.h"
#include "require.h"

namespace vtr {
namespace fs = std::filesystem;

namespace {

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::string zig_download_url() {
  const char* variable = std::getenv(kZigBaseUrlVariable);
  std::string base = variable != nullptr && *variable != '\0' ? variable : release::kZigBaseUrl;
  // A mirror gets the same protection as the vendor: the archive is code the user will run.
  require(starts_with(base, "https://"), std::string(kZigBaseUrlVariable) + " must be an https URL: " + base);
  if (base.back() != '/') base += '/';
  return base + kZigVersion + "/" + kZigArchiveName;
}

int curl_bar_percent(const std::string& line) {
  static const std::regex number(R"((\d+(?:\.\d+)?)%)");
  std::smatch match;
  if (!std::regex_search(line, match, number)) return -1;
  const std::string digits = match.str(1);
  double value = 100.0;
  // from_chars ignores the locale; a number too long for a double is far above 100 anyway.
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (value > 100.0) value = 100.0;
  return static_cast<int>(value);
}

void download(const fs::path& release, const std::string& url, const fs::path& destination, const std::string& sha256) {
  if (is_file(destination) && crypto::sha256(destination) == sha256) return;
  std::error_code ec;
  // Whatever sits there (a truncated or foreign file) would only be rejected again later.
  if (fs::exists(destination, ec)) fs::remove_all(destination);

  fs::create_directories(destination.parent_path());
  fs::path part = destination;
  part += ".part";
  fs::remove(part, ec);

  console::line("Downloading " + url);
  progress("Downloading compiler", -1);
  try {
    const fs::path curl = locate(release, "tools/curl", "curl");
    int last = -1;
    run(curl,
        {"--fail", "--location", "--progress-bar", "--proto", "=https", "--proto-redir", "=https", "--tlsv1.2", "--retry",
         "3", "--connect-timeout", "30", "--output", part.string(), url},
        {}, [&](const std::string& line) {
          const int percent = curl_bar_percent(line);
          if (percent < 0) return true;
          if (percent != last) {
            progress("Downloading compiler", percent);
            last = percent;
          }
          return false;
        });
    progress("Verifying compiler archive", -1);
    require(crypto::sha256(part) == sha256, "Downloaded file did not match its pinned SHA-256 digest");
    // The rename is the only write to `destination`, so it holds a verified archive or nothing.
    fs::rename(part, destination);
  } catch (...) {
    fs::remove(part, ec);
    throw;
  }
  progress("Downloading compiler", 100);
}

void bootstrap_zig(const fs::path& release, const fs::path& build_dir) {
  bootstrap_zig(release, build_dir, zig_download_url(), release::kZigArchiveSha256);
}

void bootstrap_zig(const fs::path& release, const fs::path& build_dir, const std::string& url,
                   const std::string& sha256) {
  const fs::path build = absolute_path(build_dir);
  const fs::path installed = build / "toolchain" / "zig";
  const fs::path zig = installed / "zig";
  if (is_file(zig) && execute(zig, {"version"}) == 0) return;
  // A compiler that does not run (or a folder without one) is rebuilt from the archive; the
  // rename below needs the place empty either way.
  fs::remove_all(installed);

  const fs::path archive = build / "downloads" / kZigArchiveName;
  download(release, url, archive, sha256);

  progress("Preparing toolchain extraction", -1);
  const fs::path unpacking = build / "toolchain" / "unpacking";
  fs::remove_all(unpacking);
  extract_archive(release, archive, unpacking);
  const fs::path unpacked = unpacking / kZigArchiveFolder;
  require(is_file(unpacked / "zig"), "Expected Zig compiler executable not found in downloaded archive");

  fs::create_directories(installed.parent_path());
  fs::rename(unpacked, installed);
  fs::remove_all(unpacking);
  run(zig, {"version"});
}

}  // namespace vtr
