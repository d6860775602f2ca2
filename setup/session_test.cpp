/*
 * Checks SetupSession in two ways. Line handling is exercised by calling push directly on a
 * session that is never started, then reading the result back with consume. Every other check runs
 * a small /bin/sh script as the worker; from the session's fixed argument list, the script sees
 * the dump path as "$3" and can cat a file, print its arguments, pause, exit with a status or kill
 * itself. The helpers poll consume every few milliseconds, as the window's timer would, and
 * collect text, every progress update and the exit status until a deadline.
 */
#include "session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "test_support.h"

namespace vtr {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A std::string copy, so cases can build lines with + around the marker.
const std::string kMarker(kProgressMarker);
constexpr auto kDeadline = 20s;

// Everything a session reported while the test polled it, as the window's timer would.
struct Seen {
  std::string text;
  std::vector<SetupProgress> progress;  // every update, in order
  bool finished = false;
  // A sentinel that matches neither -1 nor any real exit status, so an unwanted write by consume
  // shows up.
  int status = -1000;  // consume leaves it alone until the worker has finished
};

// Checks done before each poll and gives up after kDeadline. Each round sleeps, consumes once and
// appends the text. A progress of {"", -1} means no update and is not recorded.
bool poll(SetupSession& session, Seen& seen, const std::function<bool(const Seen&)>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (!done(seen)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
    std::string text;
    SetupProgress progress;
    if (session.consume(text, seen.status, &progress)) seen.finished = true;
    seen.text += text;
    if (!progress.stage.empty() || progress.percent != -1) seen.progress.push_back(progress);
  }
  return true;
}

Seen run_to_end(SetupSession& session) {
  Seen seen;
  // EXPECT rather than ASSERT, because the function must return a value. A timeout fails the check
  // but still hands back what was seen.
  EXPECT_TRUE(poll(session, seen, [](const Seen& s) { return s.finished; })) << "still running; output: " << seen.text;
  return seen;
}

// Waits only for running() to turn false and consumes nothing, so all output is still buffered in
// the session afterwards.
void wait_until_idle(const SetupSession& session, std::chrono::seconds patience = kDeadline) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (session.running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_FALSE(session.running());
}

// Gone, or a zombie waiting for whoever adopted it: either way no longer running.
bool process_gone(pid_t pid) {
  // kill with signal 0 only probes, and ESRCH means no such process. Otherwise /proc/<pid>/stat is
  // read: the state letter follows the last ')' because the command name itself may contain one,
  // e.g. "123 (sleep) Z ..." counts as gone.
  if (kill(pid, 0) != 0) return errno == ESRCH;
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && stat.compare(name_end, 3, ") Z") == 0;
}

// Kills a process that is still there when the test ends.
struct Survivor {
  pid_t pid;
  ~Survivor() {
    if (!process_gone(pid)) kill(pid, SIGKILL);
  }
};

// Each script gets its own numbered file under a temporary folder. owner_all makes it executable,
// so the session can run it as self.
class SessionTest : public ::testing::Test {
 protected:
  // A worker that runs `body` with /bin/sh; "$3" is the dump path it was given.
  fs::path script(const std::string& body) {
    const fs::path path = dir_.path() / ("worker" + std::to_string(scripts_++) + ".sh");
    write_file(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  // The repo lies inside the temporary folder, so start creates the log under release/build/logs
  // there.
  Options options() const {
    Options options;
    options.repo = dir_.path() / "release";
    options.rom = dir_.path() / "dump";
    options.output = dir_.path() / "Game";
    return options;
  }

  fs::path log_file() const { return dir_.path() / "release/build/logs/setup-latest.log"; }

  TempDir dir_{"vtr-session"};
  int scripts_ = 0;
};

struct LineCase {
  std::string sent;   // one line as the worker writes it, without its LF
  std::string shown;  // what reaches the text (and the log): empty when taken as progress
  std::string stage;
  int percent;
};

const std::vector<LineCase>& line_cases() {
  // The first two cases show the longest stage accepted, 140 bytes; one more turns the line into
  // output. The percent must lie between -1 and 100. A leading space and trailing words after the
  // number are allowed, and so is a leading '+'. Empty, non-numeric and overflowing numbers, a tab
  // or CR inside the stage, a missing tab, a space after the marker word and a space before it all
  // leave the line as ordinary text.
  static const std::vector<LineCase> cases = {
      {kMarker + std::string(140, 'L') + "\t50", "", std::string(140, 'L'), 50},
      {kMarker + std::string(141, 'L') + "\t50", kMarker + std::string(141, 'L') + "\t50\n", "", -1},
      {kMarker + "\t-1", "", "", -1},
      {kMarker + "Stage\t100\r", "", "Stage", 100},
      {kMarker + "Stage\t 42 of 100", "", "Stage", 42},
      {kMarker + "Stage\t+0", "", "Stage", 0},
      {kMarker + "Stage\t101", kMarker + "Stage\t101\n", "", -1},
      {kMarker + "Stage\t-2", kMarker + "Stage\t-2\n", "", -1},
      {kMarker + "Stage\tx", kMarker + "Stage\tx\n", "", -1},
      {kMarker + "Stage\t", kMarker + "Stage\t\n", "", -1},
      {kMarker + "Stage\t99999999999", kMarker + "Stage\t99999999999\n", "", -1},
      {kMarker + "Sta\tge\t5", kMarker + "Sta\tge\t5\n", "", -1},
      {kMarker + "Sta\rge\t5", kMarker + "Sta\rge\t5\n", "", -1},
      {kMarker + "Stage", kMarker + "Stage\n", "", -1},
      {kMarker, kMarker + "\n", "", -1},
      {"@@VTRPORT_PROGRESS Stage\t5", "@@VTRPORT_PROGRESS Stage\t5\n", "", -1},
      {" " + kMarker + "Stage\t5", " " + kMarker + "Stage\t5\n", "", -1},
      {"plain text\r", "plain text\n", "", -1},
      {"", "\n", "", -1},
  };
  return cases;
}

// A fresh session per case, so no progress or text carries over. consume returns false and leaves
// status at 7, because no worker has finished.
TEST(SessionLines, ProgressLinesAreTakenOutOfTheText) {
  for (const LineCase& c : line_cases()) {
    SetupSession session("/nonexistent");
    session.push(c.sent + "\n");
    std::string text;
    int status = 7;
    SetupProgress progress;
    EXPECT_FALSE(session.consume(text, status, &progress));
    EXPECT_EQ(text, c.shown) << c.sent;
    EXPECT_EQ(progress.stage, c.stage) << c.sent;
    EXPECT_EQ(progress.percent, c.percent) << c.sent;
    // Reported once: the next poll without a new line has nothing.
    session.consume(text, status, &progress);
    EXPECT_EQ(progress.stage, "");
    EXPECT_EQ(progress.percent, -1);
    EXPECT_EQ(status, 7);
  }
}

// "wor" stays pending without its break, so it never reaches the text. The "cut" case fills the
// buffer to kLineFragment with the single "x", which is passed on unbroken before "yy" arrives as
// its own line.
TEST(SessionLines, ChunksAreJoinedAndOverlongLinesCut) {
  const std::string cut(kLineFragment, 'x');
  const struct {
    const char* what;
    std::vector<std::string> chunks;
    std::string text;
    std::string stage;
    int percent;
  } cases[] = {
      {"line across chunks", {"hel", "lo\r", "\nwor"}, "hello\n", "", -1},
      {"progress across chunks", {kMarker + "Sta", "ge\t5", "0\n"}, "", "Stage", 50},
      {"one byte short of the cut", {std::string(kLineFragment - 1, 'x')}, "", "", -1},
      {"cut", {std::string(kLineFragment - 1, 'x'), "x", "yy\n"}, cut + "yy\n", "", -1},
      // After the cut a new line begins, so a progress line right behind it counts.
      {"progress after the cut", {cut + kMarker + "Stage\t7\n"}, cut, "Stage", 7},
  };
  for (const auto& c : cases) {
    SetupSession session("/nonexistent");
    for (const std::string& chunk : c.chunks) session.push(chunk);
    std::string text;
    int status = 0;
    SetupProgress progress;
    session.consume(text, status, &progress);
    EXPECT_EQ(text, c.text) << c.what;
    EXPECT_EQ(progress.stage, c.stage) << c.what;
    EXPECT_EQ(progress.percent, c.percent) << c.what;
  }
}

// The script cats the dump file, so the child prints every case line in one run. The text and the
// log must equal the concatenated shown parts, with progress lines absent from both.
TEST_F(SessionTest, OrdinaryLinesReachTheLogAndProgressLinesDoNot) {
  std::string sent, shown;
  for (const LineCase& c : line_cases()) {
    sent += c.sent + "\n";
    shown += c.shown;
  }
  write_file(options().rom, sent);
  SetupSession session(script("cat \"$3\""));
  session.start(options(), false);
  const Seen seen = run_to_end(session);
  EXPECT_EQ(seen.status, 0);
  EXPECT_EQ(seen.text, shown);
  EXPECT_EQ(read_file(log_file()), shown);
  EXPECT_EQ(session.log_path(), log_file());
}

// The pauses make the child's output arrive in separate reads, so "sec" and "ond" must be joined
// across chunks.
TEST_F(SessionTest, WritesWithPausesFormWholeLinesAndTheLastLineNeedsNoBreak) {
  // The unfinished last line looks like progress but is output: it never got its line break.
  SetupSession session(
      script("printf 'first\\n'; sleep 0.2; printf 'sec'; sleep 0.2; printf 'ond\\n'; sleep 0.2\n"
             "printf '@@VTRPORT_PROGRESS\\tStage\\t5'"));
  session.start(options(), false);
  const Seen seen = run_to_end(session);
  const std::string expected = "first\nsecond\n" + kMarker + "Stage\t5\n";
  EXPECT_EQ(seen.status, 0);
  EXPECT_EQ(seen.text, expected);
  EXPECT_TRUE(seen.progress.empty());
  EXPECT_EQ(read_file(log_file()), expected);
}

// 1,500,000 lines overflow the unread-text cap. The session is left unpolled until idle, so every
// byte is pushed before the first consume. The kept text must lie between 6 MiB minus 8 bytes and
// 8 MiB, must be a tail of the full output and must begin right after a line break, while the log
// holds the whole output.
TEST_F(SessionTest, UnreadTextIsCappedWhileTheLogKeepsEverything) {
  constexpr int kLines = 1500000;  // about 10.4 MiB
  std::string full;
  for (int i = 1; i <= kLines; ++i) full += std::to_string(i) + "\n";
  SetupSession session(script("seq 1 " + std::to_string(kLines)));
  session.start(options(), false);
  wait_until_idle(session, 90s);  // 10 MiB byte by byte takes a while under ThreadSanitizer
  const Seen seen = run_to_end(session);

  EXPECT_EQ(seen.status, 0);
  EXPECT_LE(seen.text.size(), 8388608u);
  EXPECT_GE(seen.text.size(), 6291456u - 8);
  ASSERT_LT(seen.text.size(), full.size());
  // What is left is the end of the output, beginning right after a line break.
  EXPECT_TRUE(full.ends_with(seen.text));
  EXPECT_EQ(full[full.size() - seen.text.size() - 1], '\n');
  EXPECT_TRUE(read_file(log_file()) == full);  // not EXPECT_EQ: no 10 MiB in a failure message
}

// The file without execute permission and the missing path both expect 127, not -1. In the worker
// only the started path sets a status other than -1, so these runs start and then report 127. A
// child killed by SIGKILL gives -1.
TEST_F(SessionTest, ExitStatusIsReportedOnce) {
  const fs::path not_executable = dir_.path() / "plain-file";
  write_file(not_executable, "#!/bin/sh\nexit 0\n");
  fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
  const struct {
    const char* what;
    fs::path self;
    int status;
  } cases[] = {
      {"exit status", script("exit 3"), 3},
      {"success", script("exit 0"), 0},
      {"not executable", not_executable, 127},
      {"missing", dir_.path() / "no-such-program", 127},
      {"killed by a signal", script("kill -KILL $$"), -1},
  };
  for (const auto& c : cases) {
    SetupSession session(c.self);
    session.start(options(), false);
    const Seen seen = run_to_end(session);
    EXPECT_EQ(seen.status, c.status) << c.what;
    EXPECT_FALSE(session.running()) << c.what;
    std::string text;
    int status = -1000;
    // A second consume after the finish returns false and leaves the status untouched.
    EXPECT_FALSE(session.consume(text, status, nullptr)) << c.what;
    EXPECT_EQ(status, -1000) << c.what;
  }
}

TEST_F(SessionTest, CancelEndsTheToolsTheWorkerStarted) {
  // The script starts sleep in the background, prints its pid and waits. The sleep shares the
  // child's process group, so only a group signal reaches it.
  SetupSession session(script("sleep 1000 &\necho $!\nwait"));
  session.start(options(), false);
  Seen seen;
  ASSERT_TRUE(poll(session, seen, [](const Seen& s) { return s.text.find('\n') != std::string::npos; }));
  // stoi reads the leading digits and stops at the line break.
  const pid_t grandchild = std::stoi(seen.text);
  ASSERT_GT(grandchild, 0);
  // A survivor would keep the pipe open and the session waiting: end it before the session goes.
  const Survivor survivor{grandchild};

  session.cancel();
  ASSERT_TRUE(poll(session, seen, [](const Seen& s) { return s.finished; }));
  EXPECT_EQ(seen.status, -1);
  EXPECT_TRUE(seen.text.ends_with("\nSetup cancelled.\n")) << seen.text;

  // Up to 5 s for the group signal to take effect. A zombie counts as gone, since its new parent
  // may not reap it at once.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!process_gone(grandchild) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(process_gone(grandchild));
}

TEST_F(SessionTest, CancelBeforeTheChildIsKnownStillStopsIt) {
  // The session is cancelled right after start, usually before the worker has stored child_id_, so
  // the worker's own check of cancel_requested_ must stop the child. exec sleep prints nothing,
  // leaving only the cancel message.
  SetupSession session(script("exec sleep 1000"));
  session.start(options(), false);
  session.cancel();
  const Seen seen = run_to_end(session);
  EXPECT_EQ(seen.status, -1);
  EXPECT_EQ(seen.text, "\nSetup cancelled.\n");
}

// Without the cancel in the destructor, joining would wait for sleep 1000. The elapsed time shows
// it did not.
TEST_F(SessionTest, DestroyingARunningSessionStopsItsWorker) {
  const auto begin = std::chrono::steady_clock::now();
  {
    SetupSession session(script("exec sleep 1000"));
    session.start(options(), false);
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begin, kDeadline);
}

TEST_F(SessionTest, OnlyOneWorkerAtATime) {
  SetupSession session(script("exec sleep 1000"));
  session.start(options(), false);
  // The refused start must leave the first worker running.
  EXPECT_EQ(testing::error_of([&] { session.start(options(), false); }), "Setup is already running");
  EXPECT_TRUE(session.running());
  session.cancel();
  EXPECT_EQ(run_to_end(session).status, -1);
}

TEST_F(SessionTest, StartFailsWithoutALogFile) {
  // A regular file named build makes creating the log folder fail. start then throws before
  // running_ is set, and consume has nothing to report.
  write_file(options().repo / "build", "a file where the build folder belongs");
  SetupSession session(script("exit 0"));
  EXPECT_EQ(testing::error_of([&] { session.start(options(), false); }),
            "Could not create full setup log: " + (options().repo / "build/logs/setup-latest.log").string());
  EXPECT_FALSE(session.running());
  std::string text;
  int status = -1000;
  EXPECT_FALSE(session.consume(text, status, nullptr));
}

TEST_F(SessionTest, StartingAgainDiscardsTheUnconsumedRun) {
  // The script prints the dump's file name and succeeds only for "second". The first run exits
  // non-zero unconsumed; the second start must discard its text, status and log content.
  SetupSession session(script("basename \"$3\"\n[ \"$(basename \"$3\")\" = second ]"));
  Options first = options(), second = options();
  first.rom = dir_.path() / "first";
  second.rom = dir_.path() / "second";
  session.start(first, false);
  wait_until_idle(session);
  session.start(second, false);
  const Seen seen = run_to_end(session);
  EXPECT_EQ(seen.status, 0);
  EXPECT_EQ(seen.text, "second\n");
  EXPECT_EQ(read_file(log_file()), "second\n");
}

TEST_F(SessionTest, WorkerArguments) {
  Options base = options();
  // A space and a non-ASCII letter in the dump path must still reach the child as one argument.
  base.rom = dir_.path() / "Spiel ü.wud";
  const std::string rom = base.rom.string(), repo = base.repo.string(), out = base.output.string();
  const std::string java = (dir_.path() / "jre/bin/java").string(), jar = (dir_.path() / "JWUDTool.jar").string();
  const std::vector<std::string> fixed = {"--cli", "--rom", rom, "--repo", repo, "--output", out, "--no-launch"};
  const struct {
    bool validate_only;
    std::string java, jwud;
    std::vector<std::string> tail;
  } cases[] = {
      {false, "", "", {}},
      {true, java, jar, {"--validate-only", "--java", java, "--jwud", jar}},
      {false, java, "", {"--java", java}},
      {true, "", jar, {"--validate-only", "--jwud", jar}},
  };
  for (const auto& c : cases) {
    Options options = base;
    options.java = c.java;
    options.jwud = c.jwud;
    SetupSession session(VTR_SESSION_TEST_CHILD);
    session.start(options, c.validate_only);
    // The expected output is the program path followed by each argument on its own line, in the
    // order start builds them.
    std::string expected = std::string(VTR_SESSION_TEST_CHILD) + "\n";
    for (const std::string& argument : fixed) expected += argument + "\n";
    for (const std::string& argument : c.tail) expected += argument + "\n";
    const Seen seen = run_to_end(session);
    EXPECT_EQ(seen.status, 0);
    EXPECT_EQ(seen.text, expected);
  }
}

TEST_F(SessionTest, SetupProgramAsTheWorker) {
  Options options = this->options();
  // The real setup program, in validate-only mode with a missing dump, fails with status 1. Its
  // last progress update has the stage with percent -1, and no marker line reaches the log.
  options.rom = dir_.path() / "missing.zip";
  SetupSession session(VTR_SETUP_PROGRAM);
  session.start(options, true);
  const Seen seen = run_to_end(session);

  const std::string failure = "Setup failed: Selected dump does not exist: " + options.rom.string() + "\n";
  EXPECT_EQ(seen.status, 1);
  EXPECT_NE(seen.text.find(failure), std::string::npos) << seen.text;
  ASSERT_FALSE(seen.progress.empty());
  EXPECT_EQ(seen.progress.back().stage, "Validating game dump");
  EXPECT_EQ(seen.progress.back().percent, -1);
  const std::string log = read_file(log_file());
  EXPECT_NE(log.find(failure), std::string::npos) << log;
  EXPECT_EQ(log.find("@@VTRPORT_PROGRESS"), std::string::npos) << log;
}

TEST_F(SessionTest, CanLaunchAnInstalledGame) {
  const fs::path game = dir_.path() / "Game";
  const struct {
    const char* what;
    std::function<void(const fs::path& vantor)> make;
    bool launchable;
  } cases[] = {
      {"nothing", [](const fs::path&) {}, false},
      {"program", [](const fs::path& vantor) { write_file(vantor, "x"); }, true},
      {"folder", [](const fs::path& vantor) { fs::create_directories(vantor); }, false},
      {"link to a program",
       [&](const fs::path& vantor) {
         write_file(dir_.path() / "real", "x");
         fs::create_symlink(dir_.path() / "real", vantor);
       },
       true},
      {"dangling link", [&](const fs::path& vantor) { fs::create_symlink(dir_.path() / "gone", vantor); }, false},
  };
  for (const auto& c : cases) {
    fs::remove_all(game);
    fs::create_directories(game);
    c.make(game / "Vantor");
    EXPECT_EQ(SetupSession::can_launch(game), c.launchable) << c.what;
  }
}

}  // namespace
}  // namespace vtr
