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

int stall_seconds() {
  const char* variable = std::getenv(kDownloadStallVariable);
  if (variable == nullptr) return kDownloadStallSeconds;
  int seconds = 0;
  const char* end = variable + std::char_traits<char>::length(variable);
  const auto [rest, error] = std::from_chars(variable, end, seconds);
  return error == std::errc() && rest == end && seconds > 0 ? seconds : kDownloadStallSeconds;
}

// What to do after a failed download: every way out the user has, with the names to use.
std::string download_advice(const fs::path& destination) {
  return std::string("Check the internet connection and run the setup again, or set ") + kZigBaseUrlVariable +
         " to an https mirror that serves " + kZigVersion + "/" + kZigArchiveName + ", or place that archive in " +
         destination.parent_path().string() + ".";
}

}  // namespace

std::string curl_failure_reason(int status) {
  switch (status) {
    case 5: return "The download failed: the proxy's host name could not be resolved.";
    case 6: return "The download failed: the server's host name could not be resolved (no network, or no DNS).";
    case 7: return "The download failed: the server could not be reached or refused the connection.";
    case 18: return "The download failed: the connection ended before the whole file arrived.";
    case 22: return "The download failed: the server answered with an HTTP error (the file is not there).";
    case 23: return "The download failed: the downloaded file could not be written (is the disk full?).";
    case 28: return "The download failed: it timed out, or the server stopped sending.";
    case 35:
    case 53:
    case 54:
    case 58:
    case 59:
    case 60:
    case 64:
    case 66:
    case 77:
    case 80:
    case 83:
    case 90:
    case 91: return "The download failed: the secure (TLS) connection to the server could not be set up or verified.";
    case 52:
    case 55:
    case 56: return "The download failed: the connection broke while sending or receiving.";
    case 47: return "The download failed: the server redirected too many times.";
    case 1: return "The download failed: the server redirected to a protocol other than https.";
    default: return {};
  }
}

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
    // The connection time-out does not end a server that stops sending after its headers: the
    // low-speed limit does, with curl's time-out status.
    const int status =
        execute(curl,
                {"--fail", "--location", "--progress-bar", "--proto", "=https", "--proto-redir", "=https", "--tlsv1.2",
                 "--retry", "3", "--connect-timeout", "30", "--speed-limit", std::to_string(kDownloadLowSpeed),
                 "--speed-time", std::to_string(stall_seconds()), "--output", part.string(), url},
                {}, [&](const std::string& line) {
                  const int percent = curl_bar_percent(line);
                  if (percent < 0) return true;
                  if (percent != last) {
                    progress("Downloading compiler", percent);
                    last = percent;
                  }
                  return false;
                });
    if (status != 0) {
      std::string reason = curl_failure_reason(status);
      if (reason.empty()) reason = "The download of " + url + " failed.";
      throw std::runtime_error(step_failure(curl, status, reason, download_advice(destination)));
    }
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
