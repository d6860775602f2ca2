// The setup under faults, end to end with the sample release (its VantorSetup, tessel, the real
// CMake, Ninja and Zig): a run killed at each stage, a release copied to another folder, a
// download server that refuses, hangs or cuts the file short, and an installation folder on a
// disk too small. Each ends in success or in a message that says what happened and what to do,
// and the next run, once the cause is gone, succeeds without any cleaning up by hand.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "https_server.h"
#include "run_command.h"
#include "test_files.h"

namespace {
namespace fs = std::filesystem;
using tessel::testing::HttpsServer;
using tessel::testing::run_command;

constexpr const char* kMarker = "@@VTRPORT_PROGRESS\t";
constexpr const char* kZigArchive = "zig-x86_64-linux-0.14.1.tar.xz";
constexpr std::uint64_t kMiB = 1024 * 1024;

// What one setup printed, standard output and error merged as the setup window's log has them,
// and how it ended: its exit status, or -1 when it was killed.
struct SetupRun {
  int status = -1;
  std::string out;
  bool stopped = false;
};

// Stops a run at the first progress line of `label` with at least `percent` or, without a label,
// at the first output line that begins with `text`, once a progress line of `after` (when given)
// has gone by.
struct Stop {
  const char* after;
  const char* label;
  int percent;
  const char* text = nullptr;
};

// Runs the setup as the leader of its own process group; at the line `stop` names, kills the
// whole group (the setup and every tool it started) with SIGKILL, as a power cut or a closed
// terminal would.
SetupRun run_setup(const std::vector<std::string>& argv, const Stop* stop = nullptr) {
  SetupRun run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    execv(args[0], args.data());
    _exit(127);
  }
  setpgid(pid, pid);
  close(fds[1]);
  bool after_seen = stop == nullptr || stop->after == nullptr;
  const std::string prefix = stop == nullptr ? ""
                             : stop->label   ? std::string(kMarker) + stop->label + "\t"
                                             : stop->text;
  std::string line;
  char buffer[8192];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (ssize_t i = 0; i < n; ++i) {
      run.out.push_back(buffer[i]);
      if (buffer[i] != '\n') {
        line.push_back(buffer[i]);
        continue;
      }
      if (stop != nullptr && !run.stopped) {
        if (!after_seen) after_seen = line.rfind(std::string(kMarker) + stop->after + "\t", 0) == 0;
        if (after_seen && line.rfind(prefix, 0) == 0 &&
            (stop->label == nullptr || std::stoi(line.substr(prefix.size())) >= stop->percent)) {
          kill(-pid, SIGKILL);
          run.stopped = true;
        }
      }
      line.clear();
    }
  }
  close(fds[0]);
  int raw = 0;
  if (waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  return run;
}

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A copy of the sample release in a scratch folder, as a user unpacks one, with its compiler
// archive taken out of the downloads folder and served by a local HTTPS server instead.
class SampleFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(SAMPLE_RELEASE).empty()) {
      FAIL() << "no sample release in this build: run scripts/install-zig.sh and configure again";
    }
    temp_ = std::make_unique<vtr::testing::TempDir>("vtr-faults");
    dir_ = temp_->path();
    release_ = dir_ / "release";
    fs::copy(SAMPLE_RELEASE, release_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const char* stale : {"game", "generated", "toolchain", "extracted"})
      fs::remove_all(release_ / "build" / stale);
    fs::create_directories(www() / "0.14.1");
    fs::rename(archive(), www() / "0.14.1" / kZigArchive);
    game_ = dir_ / "Game";

    const std::vector<std::string> openssl{"/usr/bin/openssl",
                                           "req",
                                           "-x509",
                                           "-newkey",
                                           "ec",
                                           "-pkeyopt",
                                           "ec_paramgen_curve:prime256v1",
                                           "-nodes",
                                           "-keyout",
                                           (dir_ / "key.pem").string(),
                                           "-out",
                                           (dir_ / "cert.pem").string(),
                                           "-days",
                                           "1",
                                           "-subj",
                                           "/CN=127.0.0.1",
                                           "-addext",
                                           "subjectAltName=IP:127.0.0.1"};
    ASSERT_EQ(run_command(openssl).status, 0);
    setenv("CURL_CA_BUNDLE", (dir_ / "cert.pem").c_str(), 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    setenv("no_proxy", "127.0.0.1", 1);
    serve("serve");
  }

  void TearDown() override {
    server_.reset();
    for (const char* variable : {"VANTOR_ZIG_BASE_URL", "VANTOR_DOWNLOAD_STALL_SECONDS", "CURL_CA_BUNDLE"}) {
      unsetenv(variable);
    }
  }

  // The compiler archive from a server in `mode` (see tests/setup/https_server.py).
  void serve(const std::string& mode) {
    server_ = std::make_unique<HttpsServer>(HTTPS_SERVER, www(), dir_ / "cert.pem", dir_ / "key.pem", "0", mode);
    ASSERT_GT(server_->port(), 0) << "the HTTPS server did not start";
    setenv("VANTOR_ZIG_BASE_URL", ("https://127.0.0.1:" + std::to_string(server_->port()) + "/").c_str(), 1);
  }

  std::vector<std::string> setup(const fs::path& release, const std::string& rom, const fs::path& game) const {
    return {(release / "VantorSetup").string(), "--cli", "--rom", rom, "--output", game.string(), "--no-launch"};
  }

  fs::path www() const { return dir_ / "www"; }
  fs::path archive() const { return release_ / "build" / "downloads" / kZigArchive; }
  fs::path zig() const { return release_ / "build" / "toolchain" / "zig" / "zig"; }

  std::unique_ptr<vtr::testing::TempDir> temp_;
  fs::path dir_, release_, game_;
  std::unique_ptr<HttpsServer> server_;
};

// Killed in each stage in turn: every run gets past the stage the run before it was killed in,
// and the last one installs a game that runs. The finished release, copied to another folder,
// then builds there, and again after that.
TEST_F(SampleFaults, KilledAtEachStageTheNextRunGoesOnThenACopiedReleaseBuilds) {
  const fs::path installed = game_ / "Vantor";
  const struct {
    const char* stage;
    Stop stop;
    std::function<void()> left;  // what the kill may leave on disk
  } cases[] = {
      {"dump extraction", {nullptr, "Extracting archive", -1}, [&] { EXPECT_FALSE(fs::exists(installed)); }},
      {"download", {nullptr, "Downloading compiler", -1}, [&] { EXPECT_FALSE(fs::exists(archive())); }},
      {"compiler extraction",
       {"Preparing toolchain extraction", "Extracting archive", 20},
       [&] { EXPECT_FALSE(fs::exists(zig())); }},
      {"tessel",
       {nullptr, "Recompiling game code", -1},
       [&] { EXPECT_FALSE(fs::exists(release_ / "build" / "generated" / "source.sha256")); }},
      // Half-way through CMake's look at the compiler.
      {"configure",
       {"Configuring game build", nullptr, 0, "-- Detecting CXX compiler ABI info"},
       [&] { EXPECT_FALSE(fs::exists(installed)); }},
      {"build", {nullptr, "Compiling native game", 1}, [&] { EXPECT_FALSE(fs::exists(installed)); }},
      {"installation",
       {nullptr, "Compiling native game", 100},
       [&] {
         // Either no game or the whole one: never a half-written program to launch.
         if (fs::exists(installed)) {
           EXPECT_EQ(read_all(installed), read_all(release_ / "build" / "game" / "Vantor"));
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    const SetupRun killed = run_setup(setup(release_, SAMPLE_DUMP, game_), &c.stop);
    ASSERT_TRUE(killed.stopped) << "the run ended before the stage:\n" << killed.out;
    EXPECT_EQ(killed.status, -1);
    c.left();
  }
  const SetupRun last = run_setup(setup(release_, SAMPLE_DUMP, game_));
  ASSERT_EQ(last.status, 0) << last.out;
  EXPECT_NE(last.out.find("Private game build completed in " + game_.string() + "\n"), std::string::npos);
  const auto launched = run_command({(release_ / "VantorSetup").string(), "--cli", "--output", game_.string()});
  EXPECT_NE(launched.out.find("Hello from the recompiled sample\n"), std::string::npos) << launched.out;

  // CMake refuses a cache another folder wrote; the setup starts that build folder afresh and
  // says so, once.
  const fs::path copy = dir_ / "elsewhere" / "release";
  fs::create_directories(copy.parent_path());
  fs::copy(release_, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const std::string afresh = "Starting the game build afresh: " + (copy / "build" / "game").string() +
                             " was configured with the source folder " + (release_ / "port").string() + ", not " +
                             (copy / "port").string() + ".\n";
  for (const bool first : {true, false}) {
    const SetupRun moved = run_setup(setup(copy, SAMPLE_DUMP, dir_ / "elsewhere" / "Game"));
    ASSERT_EQ(moved.status, 0) << moved.out;
    EXPECT_EQ(moved.out.find(afresh) != std::string::npos, first) << moved.out;
    EXPECT_TRUE(fs::is_regular_file(dir_ / "elsewhere" / "Game" / "Vantor"));
  }
}

// A server that refuses, one that stops sending after its headers and one that cuts the file
// short: each ends, says why and what to do, and leaves no archive or compiler; the next run,
// with the server back, installs the compiler.
TEST_F(SampleFaults, AFailedDownloadSaysWhyAndTheNextRunFetchesIt) {
  setenv("VANTOR_DOWNLOAD_STALL_SECONDS", "3", 1);
  const std::string advice =
      "Check the internet connection and run the setup again, or set VANTOR_ZIG_BASE_URL to an https mirror that "
      "serves 0.14.1/" +
      std::string(kZigArchive) + ", or place that archive in " + archive().parent_path().string() + ".\n";
  const struct {
    const char* mode;  // "refuse": a port where nothing listens any more
    std::string message;
  } cases[] = {
      {"refuse",
       "Setup failed: Step failed: curl returned 7\n"
       "The download failed: the server could not be reached or refused the connection.\n"},
      {"hang",
       "Setup failed: Step failed: curl returned 28\n"
       "The download failed: it timed out, or the server stopped sending.\n"},
      {"truncate",
       "Setup failed: Step failed: curl returned 18\n"
       "The download failed: the connection ended before the whole file arrived.\n"},
  };
  const std::vector<std::string> toolchain{(release_ / "VantorSetup").string(), "--cli", "--toolchain-only"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    serve(c.mode == std::string("refuse") ? "serve" : c.mode);
    if (c.mode == std::string("refuse")) server_->stop();
    const auto started = std::chrono::steady_clock::now();
    const SetupRun failed = run_setup(toolchain);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.out.find(c.message + advice), std::string::npos) << failed.out;
    EXPECT_FALSE(fs::exists(archive()));
    EXPECT_FALSE(fs::exists(archive().string() + ".part"));
    EXPECT_FALSE(fs::exists(zig()));
  }
  serve("serve");
  const SetupRun fixed = run_setup(toolchain);
  EXPECT_EQ(fixed.status, 0) << fixed.out;
  EXPECT_TRUE(fs::is_regular_file(zig()));
  EXPECT_EQ(read_all(archive()), read_all(www() / "0.14.1" / kZigArchive));
}

// The installation folder on a 2 MB disk and a dump with a 4 MB file: the copy is refused before
// it writes, with the numbers and the folder; with more room the same command installs.
TEST_F(SampleFaults, AFullDiskIsNamedBeforeTheCopyAndTheRunAfterMoreRoomInstalls) {
  fs::create_directories(game_);
  if (mount("tmpfs", game_.c_str(), "tmpfs", 0, "size=2m") != 0) {
    GTEST_SKIP() << "mounting a small tmpfs is not allowed here (" << std::strerror(errno) << ")";
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{game_};

  const fs::path dump = dir_ / "dump";
  ASSERT_EQ(run_command({"/usr/bin/unzip", "-q", SAMPLE_DUMP, "-d", dump.string()}).status, 0);
  std::ofstream(dump / "content" / "big.bin", std::ios::binary) << std::string(4 * kMiB, 'x');
  std::uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dump)) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  const std::string message = "Setup failed: Copying game files needs about " +
                              std::to_string((bytes + kMiB - 1) / kMiB) + " MB in " + game_.string() + ", " +
                              std::to_string(fs::space(game_).available / kMiB) +
                              " MB free.\nFree some space there (or choose another folder) and run the setup again; "
                              "it continues where it stopped.\n";

  const SetupRun full = run_setup(setup(release_, dump.string(), game_));
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.out.find(message), std::string::npos) << full.out;
  EXPECT_TRUE(fs::is_empty(game_)) << "the refused copy wrote something";

  ASSERT_EQ(mount("tmpfs", game_.c_str(), "tmpfs", MS_REMOUNT, "size=64m"), 0) << std::strerror(errno);
  const SetupRun roomy = run_setup(setup(release_, dump.string(), game_));
  ASSERT_EQ(roomy.status, 0) << roomy.out;
  EXPECT_EQ(fs::file_size(game_ / "content" / "big.bin"), 4 * kMiB);
  EXPECT_TRUE(fs::is_regular_file(game_ / "Vantor"));
}

}  // namespace
