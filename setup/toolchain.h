// The pinned Zig compiler the game is built with: reused when it runs, else downloaded with
// curl (https only), checked against the pinned digest, unpacked and moved into
// build_dir / "toolchain" / "zig".
#pragma once

#include <filesystem>
#include <string>

namespace vtr {

inline constexpr const char* kZigVersion = "0.14.1";
inline constexpr const char* kZigArchiveName = "zig-x86_64-linux-0.14.1.tar.xz";
inline constexpr const char* kZigArchiveFolder = "zig-x86_64-linux-0.14.1";
// How long, in seconds, a download may stay below kDownloadLowSpeed bytes a second before curl
// gives it up as stalled; tests shorten it. Unset or not a positive number: kDownloadStallSeconds.
inline constexpr const char* kDownloadStallVariable = "VANTOR_DOWNLOAD_STALL_SECONDS";
inline constexpr int kDownloadStallSeconds = 60;
inline constexpr int kDownloadLowSpeed = 1024;
// Replaces the release's download base URL (a mirror, a test server); still https only.
inline constexpr const char* kZigBaseUrlVariable = "VANTOR_ZIG_BASE_URL";

// The archive's URL: the base URL (the variable's value when set), the version, "/", the name.
// Throws when the variable is set to anything but an https URL.
std::string zig_download_url();

void bootstrap_zig(const std::filesystem::path& release, const std::filesystem::path& build_dir);
// The same with the archive's URL and digest given, for mirrors and tests; the two-argument form
// passes zig_download_url() and the release's pinned digest.
void bootstrap_zig(const std::filesystem::path& release, const std::filesystem::path& build_dir, const std::string& url,
                   const std::string& sha256);

// Fetches `url` into `destination` unless a file with the digest is already there; never
// leaves a partial or unverified file at `destination`.
void download(const std::filesystem::path& release, const std::string& url, const std::filesystem::path& destination,
              const std::string& sha256);

// What a curl exit status means, in plain words; "" for a status without a known meaning.
std::string curl_failure_reason(int status);

// The percentage one redraw of curl's progress bar shows: the first number before a "%",
// truncated and clamped to 0..100; -1 when the line shows none.
int curl_bar_percent(const std::string& line);

}  // namespace vtr
