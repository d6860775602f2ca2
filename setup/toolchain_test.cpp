// The compiler bootstrap end to end: real curl fetching fake compiler archives (made with tar at
// test time) from a local HTTPS server with a throwaway self-signed certificate.
#include "toolchain.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "crypto.h"
#include "https_server.h"
#include "process.h"
#include "release.h"
#include "test_support.h"

namespace vtr {
namespace {
namespace fs = std::filesystem;
using tessel::testing::HttpsServer;
using testing::read_file;
using testing::write_file;

// The line the fake compiler's "zig" script echoes; seeing it in the output shows that the
// installed compiler actually ran.
constexpr const char* kVersionLine = "zig test toolchain 0.14.1";

// What one call wrote to standard output and the message it threw ("" when it returned).
struct Outcome {
  std::string output;
  std::string error;
};

// The captured text is read only after error_of has returned, so it holds everything the call
// wrote, including output written before a throw; error_of's "(no error)" becomes "" to keep
// Outcome's rule.
Outcome capture(const std::function<void()>& call) {
  testing::CapturedOutput out;
  const std::string error = testing::error_of(call);
  return {out.text(), error == "(no error)" ? "" : error};
}

std::vector<std::string> lines_of(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One progress line as written.
struct Stage {
  std::string stage;
  int percent;
  bool operator==(const Stage&) const = default;
  friend void PrintTo(const Stage& s, std::ostream* out) { *out << "{\"" << s.stage << "\", " << s.percent << "}"; }
};

// Each protocol line is split at its last tab: the label lies between the marker and that tab, and
// the number follows it. For example, the marker, then "Verifying compiler archive\t-1", gives
// {"Verifying compiler archive", -1}.
std::vector<Stage> progress_of(const std::string& output) {
  std::vector<Stage> seen;
  for (const std::string& line : lines_of(output)) {
    if (line.rfind(kProgressMarker, 0) != 0) continue;
    const std::size_t tab = line.rfind('\t');
    seen.push_back(
        {line.substr(kProgressMarker.size(), tab - kProgressMarker.size()), std::stoi(line.substr(tab + 1))});
  }
  return seen;
}

std::size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// A fixture tool whose chatter (openssl's key generation) stays out of the test's output.
void quietly(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& directory = {}) {
  std::string said;
  // Every line goes into `said`, so a failing tool's own words appear in the assertion message;
  // answering false is also what download's callback does for the bar lines it consumes.
  const int status = execute(program, arguments, directory, [&](const std::string& line) {
    said += line + "\n";
    return false;
  });
  ASSERT_EQ(status, 0) << program << " failed:\n" << said;
}

// A scratch release with an empty build directory, and a server whose root holds one compiler
// archive per base path: "good" (the fake compiler and 128 KiB of incompressible padding, which
// the paced server sends slowly enough for curl to redraw its bar a few times), "tampered"
// (good's bytes with junk appended) and "hollow" (the top folder without the executable).
// Every test pins good's digest.
class Toolchain : public ::testing::Test {
 protected:
  void SetUp() override {
    // download's progress lines are protocol lines only off a terminal, and the expected stage
    // sequences depend on them.
    if (isatty(STDOUT_FILENO) == 1) {
      GTEST_SKIP() << "progress lines are written only when standard output is not a terminal; run under ctest";
    }
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The pid and the test name keep concurrent runs and tests apart; remove_all clears whatever
    // an earlier crashed run left.
    dir_ = fs::temp_directory_path() / ("vtr-toolchain-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(dir_);
    release_ = dir_ / "release";
    build_ = release_ / "build";
    fs::create_directories(release_);

    // Random bytes keep xz from shrinking the archive, so the body stays large enough for the
    // paced server to spread it over several bar redraws.
    std::string padding(128 * 1024, '\0');
    std::ifstream("/dev/urandom", std::ios::binary).read(padding.data(), static_cast<std::streamsize>(padding.size()));
    write_file(stage("good") / "lib" / "padding", padding);
    good_sha256_ = pack("good", "#!/bin/sh\necho '" + std::string(kVersionLine) + "'\n", "zig");
    pack("hollow", "not the compiler\n", "README");
    // Appending bytes changes the digest but not the archive's start, so the download succeeds and
    // only the pinned-digest check rejects it.
    write_file(served("tampered"), read_file(served("good")) + "junk");

    quietly(
        "openssl",
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "key.pem",
         "-out", "cert.pem", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
        dir_);
    // curl then trusts the throwaway certificate; both spellings of the no-proxy variable keep a
    // proxy from the environment away from the local server.
    setenv("CURL_CA_BUNDLE", (dir_ / "cert.pem").c_str(), 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    setenv("no_proxy", "127.0.0.1", 1);
    server_ =
        std::make_unique<HttpsServer>(VTR_HTTPS_SERVER, dir_ / "www", dir_ / "cert.pem", dir_ / "key.pem", "0.02");
    // A port of zero or less is how a server that failed to start shows itself.
    ASSERT_GT(server_->port(), 0) << "the HTTPS server did not start";
  }

  // The server goes first, before its directory is removed; the base URL variable is cleared
  // because url() sets it for the whole process.
  void TearDown() override {
    server_.reset();
    unsetenv(kZigBaseUrlVariable);
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Mirrors the path zig_download_url builds (base, version, archive name), so url(base) points
  // straight at this file.
  fs::path served(const std::string& base) const { return dir_ / "www" / base / kZigVersion / kZigArchiveName; }

  fs::path stage(const std::string& base) const { return dir_ / ("stage-" + base) / kZigArchiveFolder; }

  // Adds one file to the archive's top folder, packs the folder with the real tar and returns
  // the archive's digest.
  std::string pack(const std::string& base, const std::string& content, const std::string& file) {
    write_file(stage(base) / file, content);
    // owner_all makes the file executable, so the unpacked "zig" script can run; -C on the stage's
    // parent makes kZigArchiveFolder the archive's top entry, which bootstrap_zig looks for.
    fs::permissions(stage(base) / file, fs::perms::owner_all);
    fs::create_directories(served(base).parent_path());
    quietly("tar", {"-cJf", served(base).string(), "-C", stage(base).parent_path().string(), kZigArchiveFolder});
    return crypto::sha256(served(base));
  }

  // The URL the launcher builds when pointed at the server's `base` folder.
  std::string url(const std::string& base) const {
    // The variable stays set after this returns; building the URL through zig_download_url puts
    // the real base-URL handling under test too.
    setenv(kZigBaseUrlVariable, ("https://127.0.0.1:" + std::to_string(server_->port()) + "/" + base).c_str(), 1);
    return zig_download_url();
  }

  Outcome bootstrap(const std::string& base) {
    const std::string from = url(base);
    return capture([&] { bootstrap_zig(release_, build_, from, good_sha256_); });
  }

  // The same paths bootstrap_zig derives from build_dir, so tests can inspect its results
  // directly.
  fs::path archive() const { return build_ / "downloads" / kZigArchiveName; }
  fs::path part() const { return build_ / "downloads" / (std::string(kZigArchiveName) + ".part"); }
  fs::path zig() const { return build_ / "toolchain" / "zig" / "zig"; }

  fs::path dir_, release_, build_;
  std::string good_sha256_;
  std::unique_ptr<HttpsServer> server_;
};

TEST_F(Toolchain, FreshDownloadInstallsAWorkingCompiler) {
  const Outcome got = bootstrap("good");
  ASSERT_EQ(got.error, "");
  const std::vector<std::string> lines = lines_of(got.output);
  ASSERT_FALSE(lines.empty());
  // Calling url("good") again sets the variable to the same value, so this is the URL that was
  // actually used.
  EXPECT_EQ(lines.front(), "Downloading " + url("good"));
  EXPECT_EQ(lines.back(), kVersionLine);  // the installed compiler ran
  EXPECT_EQ(count_of(lines, kVersionLine), 1u);
  for (const std::string& line : lines) {
    if (line.rfind(kProgressMarker, 0) == 0) continue;
    // Any "%" outside a protocol line would mean a bar redraw was echoed instead of being
    // converted to a percentage.
    EXPECT_EQ(line.find('%'), std::string::npos) << "curl's bar leaked: " << line;
  }

  // curl's own bar gives the percentages between the activity line and the verification: the
  // paced body makes it redraw more than once, each redraw a new value, the last one 100.
  const std::vector<Stage> seen = progress_of(got.output);
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[0], (Stage{"Downloading compiler", -1}));
  std::size_t i = 1;
  std::vector<int> from_curl;
  // The loop stops at the first other stage, which leaves i at the verification line.
  for (; i < seen.size() && seen[i].stage == "Downloading compiler"; ++i) from_curl.push_back(seen[i].percent);
  ASSERT_GE(from_curl.size(), 2u) << "curl's bar redraws were not turned into percentages";
  EXPECT_EQ(from_curl.back(), 100);
  for (std::size_t k = 1; k < from_curl.size(); ++k) EXPECT_GT(from_curl[k], from_curl[k - 1]);
  const std::vector<Stage> rest(seen.begin() + static_cast<std::ptrdiff_t>(i), seen.end());
  ASSERT_GE(rest.size(), 5u);
  EXPECT_EQ(rest[0], (Stage{"Verifying compiler archive", -1}));
  // download writes 100 again after the rename, so "Downloading compiler" reaches 100 twice: once
  // from curl's bar and once after verification.
  EXPECT_EQ(rest[1], (Stage{"Downloading compiler", 100}));
  EXPECT_EQ(rest[2], (Stage{"Preparing toolchain extraction", -1}));
  // The stages after the preparation line come from extract_archive.
  EXPECT_EQ(rest[3], (Stage{"Scanning archive", -1}));
  EXPECT_EQ(rest.back(), (Stage{"Extracting archive", 100}));

  EXPECT_TRUE(fs::is_regular_file(zig()));
  EXPECT_EQ(crypto::sha256(archive()), good_sha256_);  // kept for later runs
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_FALSE(fs::exists(build_ / "toolchain" / "unpacking"));
}

TEST_F(Toolchain, FailedDownloadLeavesNothingBehind) {
  const struct {
    const char* base;
    std::string error;
  } cases[] = {
      {"tampered", "Downloaded file did not match its pinned SHA-256 digest"},
      // HTTP 404 with --fail
      {"missing",
       "Step failed: curl returned 22\n"
       "The download failed: the server answered with an HTTP error (the file is not there).\n"
       "Check the internet connection and run the setup again, or set VANTOR_ZIG_BASE_URL to an https "
       "mirror that serves 0.14.1/zig-x86_64-linux-0.14.1.tar.xz, or place that archive in " +
           archive().parent_path().string() + "."},
  };
  const std::string whole = read_file(served("good"));
  for (const auto& c : cases) {
    // Each case starts from a half archive whose digest does not match; download removes it, so a
    // failure must leave no archive at all.
    write_file(archive(), whole.substr(0, whole.size() / 2));  // a stale archive goes too
    // "missing" has no folder on the server, so --fail turns the 404 into curl status 22.
    const Outcome got = bootstrap(c.base);
    EXPECT_EQ(got.error, c.error) << c.base;
    EXPECT_FALSE(fs::exists(part())) << c.base;
    EXPECT_FALSE(fs::exists(archive())) << c.base;
    // Both failures throw in download, before extraction, so the toolchain folder is never
    // created.
    EXPECT_FALSE(fs::exists(build_ / "toolchain")) << c.base;
  }
}

TEST_F(Toolchain, TruncatedArchiveIsFetchedAgain) {
  const std::string whole = read_file(served("good"));
  write_file(archive(), whole.substr(0, whole.size() / 2));
  const Outcome got = bootstrap("good");
  ASSERT_EQ(got.error, "");
  // Exactly one download: the half file fails the digest check, is removed, and is replaced by the
  // full archive.
  EXPECT_EQ(count_of(lines_of(got.output), "Downloading " + url("good")), 1u);
  EXPECT_EQ(read_file(archive()), whole);
  EXPECT_TRUE(fs::is_regular_file(zig()));
}

TEST_F(Toolchain, WorkingCompilerIsReusedWithoutNetwork) {
  ASSERT_EQ(bootstrap("good").error, "");
  server_->stop();  // any download attempt now fails
  const Outcome again = bootstrap("good");
  EXPECT_EQ(again.error, "");
  // After a successful `zig version` check, bootstrap_zig returns at once, so the check's own line
  // is the only output.
  EXPECT_EQ(again.output, std::string(kVersionLine) + "\n");
}

TEST_F(Toolchain, BrokenCompilerIsRebuiltFromTheKeptArchive) {
  ASSERT_EQ(bootstrap("good").error, "");
  const std::string working = read_file(zig());
  // The script exits with status 1, so the version check fails and the installed folder is
  // removed.
  write_file(zig(), "#!/bin/sh\nexit 1\n");
  server_->stop();  // the verified archive in downloads must be enough
  const Outcome again = bootstrap("good");
  ASSERT_EQ(again.error, "");
  // The kept archive still matches the digest, so download returns before its progress line;
  // re-extraction then yields the same compiler bytes.
  for (const Stage& p : progress_of(again.output)) EXPECT_NE(p.stage, "Downloading compiler");
  EXPECT_EQ(lines_of(again.output).back(), kVersionLine);
  EXPECT_EQ(read_file(zig()), working);
}

TEST_F(Toolchain, ArchiveWithoutTheCompilerIsRefused) {
  const std::string hollow = crypto::sha256(served("hollow"));
  const std::string from = url("hollow");
  // The hollow archive's own digest is pinned, so it passes verification and only the check for
  // the executable rejects it, before any rename into place.
  const Outcome got = capture([&] { bootstrap_zig(release_, build_, from, hollow); });
  EXPECT_EQ(got.error, "Expected Zig compiler executable not found in downloaded archive");
  EXPECT_FALSE(fs::exists(build_ / "toolchain" / "zig"));
}

TEST(ZigDownloadUrl, BaseFromTheReleaseOrTheVariable) {
  const std::string tail = std::string("0.14.1/") + kZigArchiveName;
  const struct {
    const char* variable;  // nullptr: unset
    std::string url;       // empty: refused
  } cases[] = {
      {nullptr, release::kZigBaseUrl + tail},
      {"", release::kZigBaseUrl + tail},
      {"https://mirror.example/zig", "https://mirror.example/zig/" + tail},
      {"https://mirror.example/zig/", "https://mirror.example/zig/" + tail},
      {"http://mirror.example/zig/", ""},
      {"ftp://mirror.example/", ""},
  };
  for (const auto& c : cases) {
    if (c.variable == nullptr) {
      unsetenv(kZigBaseUrlVariable);
    } else {
      setenv(kZigBaseUrlVariable, c.variable, 1);
    }
    const std::string shown = c.variable == nullptr ? "(unset)" : c.variable;
    if (c.url.empty()) {
      try {
        zig_download_url();
        ADD_FAILURE() << "accepted " << shown;
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), "VANTOR_ZIG_BASE_URL must be an https URL: " + shown);
      }
    } else {
      EXPECT_EQ(zig_download_url(), c.url) << shown;
    }
  }
  unsetenv(kZigBaseUrlVariable);
}

TEST(CurlBarPercent, FirstNumberBeforeAPercentSign) {
  const struct {
    const char* line;
    int percent;
  } cases[] = {
      {"###################                                                45.6%", 45},
      {"######################################################################## 100.0%", 100},
      {"                                                                     0.0%", 0},
      {"250%", 100},
      {"99.99%", 99},
      {"7% of 12.5%", 7},
      {"12345678901234567890123456789012345678901234567890%", 100},
      {"curl: (22) The requested URL returned error: 404", -1},
      {"100.% and 5 %", -1},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(curl_bar_percent(c.line), c.percent) << c.line;
}

}  // namespace
}  // namespace vtr
