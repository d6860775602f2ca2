/*
 * Tests the child-process and progress-line helpers by running real shell commands. The execute
 * cases capture standard output with CapturedOutput and record each line through Seen. The Child
 * tests drive the pipe and the process group directly. The progress, trim_output, locate and
 * absolute_path tests need no process. The start_detached tests watch files the detached program
 * writes, because its status is never returned.
 */
#include "process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "test_support.h"

namespace vtr {
namespace {
namespace fs = std::filesystem;
using testing::CapturedOutput;

// Collects the lines a callback sees; the callback captures this, so a Seen must outlive the
// execute call that uses it.
struct Seen {
  std::vector<std::string> lines;
  // The returned callback records the line and returns echo, so false swallows it from standard
  // output.
  LineCallback keep(bool echo = true) {
    return [this, echo](const std::string& line) {
      lines.push_back(line);
      return echo;
    };
  }
};

TEST(Execute, SplitsLinesOnCrLfAndCrLf) {
  const struct {
    const char* printed;  // printf format
    std::vector<std::string> lines;
  } cases[] = {
      {"a\\r\\nb\\n", {"a", "b"}},
      {"a\\r\\rb", {"a", "", "b"}},
      {"one\\ntwo", {"one", "two"}},
      {"\\n\\n", {"", ""}},
      {"", {}},
  };
  // The doubled backslashes reach printf as \r and \n escapes. "a\r\rb" gives an empty line
  // between the two carriage returns, and an unterminated last line still arrives because the
  // splitter is finished once the pipe closes; empty output gives no lines.
  for (const auto& c : cases) {
    Seen seen;
    CapturedOutput out;
    EXPECT_EQ(execute("sh", {"-c", std::string("printf '") + c.printed + "'"}, {}, seen.keep()), 0);
    EXPECT_EQ(seen.lines, c.lines) << c.printed;
  }
}

TEST(Execute, EchoesUnlessTheCallbackSwallows) {
  {
    CapturedOutput out;
    // With no callback every line is echoed, and standard error arrives through the same merged
    // pipe.
    EXPECT_EQ(execute("sh", {"-c", "echo shown; echo also >&2"}), 0);
    EXPECT_EQ(out.text(), "shown\nalso\n");
  }
  Seen seen;
  CapturedOutput out;
  // Returning false swallows the line: it is recorded, but nothing reaches standard output.
  EXPECT_EQ(execute("sh", {"-c", "echo hidden"}, {}, seen.keep(false)), 0);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(seen.lines, std::vector<std::string>{"hidden"});
}

TEST(Execute, HandsOnAnOverlongLineAsAFragment) {
  Seen seen;
  CapturedOutput out;
  // 300000 bytes without a line break: the first 262144 (kLineFragment) go out as a fragment when
  // the pending line reaches that size, and the remaining 37856 arrive as the final line when the
  // stream ends.
  EXPECT_EQ(execute("sh", {"-c", "head -c 300000 /dev/zero | tr '\\0' x"}, {}, seen.keep()), 0);
  ASSERT_EQ(seen.lines.size(), 2u);
  EXPECT_EQ(seen.lines[0], std::string(262144, 'x'));
  EXPECT_EQ(seen.lines[1], std::string(37856, 'x'));
  // The fragment is echoed without a line break, the rest as a line.
  EXPECT_EQ(out.text(), std::string(300000, 'x') + "\n");
}

TEST(Execute, Statuses) {
  const fs::path here = fs::current_path();
  const struct {
    const char* what;
    fs::path program;
    std::vector<std::string> arguments;
    fs::path directory;
    int status;
  } cases[] = {
      {"exit status", "sh", {"-c", "exit 3"}, {}, 3},
      {"missing program", "no-such-tool-anywhere", {}, {}, 127},
      {"missing working directory", "sh", {"-c", "exit 0"}, here / "no-such-directory", 127},
      {"killed by a signal", "sh", {"-c", "kill -9 $$"}, {}, -1},
  };
  // 127 comes from the child's _exit when exec or chdir fails; -1 comes from the shell killing
  // itself with SIGKILL, which leaves no exit status.
  for (const auto& c : cases) {
    CapturedOutput out;
    EXPECT_EQ(execute(c.program, c.arguments, c.directory), c.status) << c.what;
  }
}

TEST(Execute, WorkingDirectory) {
  const fs::path dir = fs::temp_directory_path();
  Seen seen;
  CapturedOutput out;
  // pwd -P prints the physical directory, so it is compared with the canonical path.
  ASSERT_EQ(execute("sh", {"-c", "pwd -P"}, dir, seen.keep()), 0);
  EXPECT_EQ(seen.lines, std::vector<std::string>{fs::canonical(dir).string()});
  seen.lines.clear();
  // An empty directory leaves the child in this process's current directory.
  ASSERT_EQ(execute("sh", {"-c", "pwd -P"}, {}, seen.keep()), 0);
  EXPECT_EQ(seen.lines, std::vector<std::string>{fs::canonical(fs::current_path()).string()});
}

TEST(Child, OutputOnlyLeavesStandardErrorOut) {
  Child child;
  // output_only sends standard error to /dev/null, so only "out" is read, while exit status 4 is
  // still reported.
  ASSERT_EQ(child.start("sh", {"-c", "echo out; echo err >&2; exit 4"}, {.output = ChildOutput::output_only}),
            Child::Start::started);
  std::string text;
  child.read_output([&](std::string_view bytes) { text += bytes; });
  EXPECT_EQ(text, "out\n");
  EXPECT_EQ(child.wait(), 4);
}

TEST(Child, TerminatingTheGroupReachesWhatTheChildStarted) {
  // The child starts a second shell that holds the pipe open; only a signal to the whole group
  // ends both, and with them the output.
  Child child;
  // The inner shell runs in the background and inherits the pipe, and the outer one waits for it,
  // so the pipe stays open for about 30 seconds unless both are signalled. own_group makes the
  // child a group leader, so terminate_group reaches the inner shell too.
  ASSERT_EQ(child.start("sh", {"-c", "sh -c 'echo started; sleep 30' & wait"},
                        {.output = ChildOutput::merged, .own_group = true}),
            Child::Start::started);
  const auto began = std::chrono::steady_clock::now();
  std::string text;
  bool signalled = false;
  // Signals the group from inside the read callback once the first full line has arrived;
  // read_output returns only after every holder of the pipe has closed it.
  child.read_output([&](std::string_view bytes) {
    text += bytes;
    if (!signalled && text.find('\n') != std::string::npos) {
      terminate_group(child.id());
      signalled = true;
    }
  });
  EXPECT_EQ(text, "started\n");
  // A time well under 30 seconds shows the sleeping inner shell was ended rather than waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  // wait_exited blocks without reaping; wait then reaps the child and returns -1 because the shell
  // died of SIGTERM.
  child.wait_exited();
  EXPECT_EQ(child.wait(), -1);
}

TEST(Run, FailureNamesTheToolAndStatus) {
  CapturedOutput out;
  EXPECT_NO_THROW(run("sh", {"-c", "exit 0"}));
  const struct {
    fs::path program;
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {"/bin/sh", {"-c", "exit 1"}, "Step failed: sh returned 1"},
      {"no-such-tool-anywhere", {}, "Step failed: no-such-tool-anywhere returned 127"},
      {"sh", {"-c", "kill -9 $$"}, "Step failed: sh returned -1"},
      // The first error line is the reason; CMake's message sits on the line after its colon.
      {"sh",
       {"-c",
        "echo configuring; echo 'CMake Error at CMakeLists.txt:3 (message):'; echo '  not here'; echo 'error: later'; "
        "exit 1"},
       "Step failed: sh returned 1\nsh reported: CMake Error at CMakeLists.txt:3 (message): not here"},
      {"sh",
       {"-c", "echo 'a.o: No space left on device' >&2; exit 2"},
       "Step failed: sh returned 2\nsh reported: a.o: No space left on device\n"
       "The disk is full: free some space and run the setup again."},
  };
  // A program given as a path is named by its file name, so "/bin/sh" becomes "sh". In the CMake
  // case, "configuring" has no error word, the CMake line is the first that does and ends in ':',
  // so the next line is appended with its leading blanks trimmed. "error: later" is ignored
  // because a reason is already chosen. "No space left on device" is both the reason and the
  // disk_full trigger that adds the last line.
  for (const auto& c : cases) {
    try {
      run(c.program, c.arguments);
      ADD_FAILURE() << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(Progress, WritesTheLineProtocolWithClampedPercentages) {
  CapturedOutput out;
  // 250 clamps to 100, and -7 clamps to -1, the value for activity without a percentage.
  progress("Copying game files", 250);
  progress("Copying game files", -7);
  progress("Downloading compiler", 45);
  EXPECT_EQ(out.text(),
            "@@VTRPORT_PROGRESS\tCopying game files\t100\n"
            "@@VTRPORT_PROGRESS\tCopying game files\t-1\n"
            "@@VTRPORT_PROGRESS\tDownloading compiler\t45\n");
}

TEST(Progress, LabelsLoseTabsAndLineEndsAndAreCutBetweenCharacters) {
  const std::string e_acute = "\xc3\xa9";
  // 138 bytes plus the two-byte character make 140 and fit. With 139 the cut at byte 140 falls on
  // the character's continuation byte, so the cut moves back and the whole character is dropped.
  const struct {
    std::string label;
    std::string carried;
  } cases[] = {
      {"Copying game files", "Copying game files"},
      {"Sta\tge\r1\n2", "Sta ge 1 2"},
      {std::string(141, 'L'), std::string(140, 'L')},
      {std::string(138, 'L') + e_acute, std::string(138, 'L') + e_acute},
      {std::string(139, 'L') + e_acute, std::string(139, 'L')},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progress_label(c.label), c.carried) << c.label;
    // Each label makes the round trip through progress_line and parse_progress at every percent,
    // and out-of-range values come back clamped.
    for (const int percent : {-7, -1, 0, 100, 250}) {
      SetupProgress read;
      ASSERT_TRUE(parse_progress(progress_line(c.label, percent), read)) << c.label;
      EXPECT_EQ(read.stage, c.carried);
      EXPECT_EQ(read.percent, std::clamp(percent, -1, 100));
    }
  }
  CapturedOutput out;
  // The trailing line feed becomes a space before the separating tab.
  progress("Sta\tge\n", 5);
  EXPECT_EQ(out.text(), "@@VTRPORT_PROGRESS\tSta ge \t5\n");
}

TEST(Progress, ALineEndAnywhereIsNoProgressLine) {
  const std::string marker(kProgressMarker);
  // A carriage return or line feed anywhere, in the label or before the digits, makes
  // parse_progress refuse the line.
  for (const std::string& line :
       {marker + "Sta\rge\t5", marker + "Stage\t\n5", marker + "Stage\t\r5", marker + "\n\t5"}) {
    SetupProgress read;
    EXPECT_FALSE(parse_progress(line, read)) << line;
  }
}

TEST(TrimOutput, LeavesALogAtTheCapAlone) {
  // A log of exactly kOutputCap bytes is not over the cap, so it is left whole.
  std::string log(kOutputCap, 'a');
  EXPECT_FALSE(trim_output(log, true));
  EXPECT_EQ(log.size(), kOutputCap);
}

TEST(TrimOutput, CutsAfterTheFirstLineBreakPastTheKeptTail) {
  // The line break sits 10 bytes into the tail that would be kept: the partial line before it
  // goes too, and an earlier line break does not count.
  std::string log(kOutputCap + 1 - kOutputKeep, 'a');
  // size - kOutputKeep points at '1', and the first line break is 9 bytes later, so the cut falls
  // just after it: "rest" leads and kOutputKeep - 10 bytes remain.
  log += "123456789\nrest";
  log.resize(kOutputCap + 1, 'z');
  // This earlier break lies before the tail and is never searched.
  log[100] = '\n';
  ASSERT_TRUE(trim_output(log, true));
  EXPECT_EQ(log.size(), kOutputKeep - 10);
  EXPECT_EQ(log.rfind("rest", 0), 0u);
}

TEST(TrimOutput, WithoutALineBreakCutsBeforeTheNextWholeCharacter) {
  // The cut falls on the second byte of a three-byte character: both continuation bytes go.
  std::string log(kOutputCap - kOutputKeep, 'a');
  log += "\xE2\x82\xAC";  // U+20AC
  // size - kOutputKeep lands on the character's second byte; with whole_characters the cut moves
  // past both continuation bytes, so only the 'b's remain.
  const std::size_t cut = log.size() - 2;
  log.resize(kOutputCap + 1, 'b');
  ASSERT_EQ(log.size() - kOutputKeep, cut);
  std::string bytes = log;
  ASSERT_TRUE(trim_output(log, true));
  EXPECT_EQ(log, std::string(kOutputKeep - 2, 'b'));
  // Without whole characters the cut stays at its byte.
  ASSERT_TRUE(trim_output(bytes, false));
  EXPECT_EQ(bytes, "\x82\xAC" + std::string(kOutputKeep - 2, 'b'));
}

TEST(Locate, PrefersTheSubdirectoryThenTheReleaseThenPath) {
  // Cleared first so that files left by an earlier run cannot change the results.
  const fs::path release = fs::temp_directory_path() / "vtr-locate-test";
  fs::remove_all(release);
  fs::create_directories(release / "tools" / "bsdtar");
  // Only directories exist so far, so the bare name comes back for a PATH search.
  EXPECT_EQ(locate(release, "tools/bsdtar", "bsdtar"), "bsdtar");
  std::ofstream(release / "bsdtar") << "#!/bin/sh\n";
  // The release-level file is found next; once the subdirectory holds one, that file takes
  // precedence.
  EXPECT_EQ(locate(release, "tools/bsdtar", "bsdtar"), release / "bsdtar");
  std::ofstream(release / "tools" / "bsdtar" / "bsdtar") << "#!/bin/sh\n";
  EXPECT_EQ(locate(release, "tools/bsdtar", "bsdtar"), release / "tools" / "bsdtar" / "bsdtar");
  // A directory of that name is not a tool.
  fs::create_directories(release / "tools" / "curl" / "curl");
  // is_regular_file refuses a directory, so the bare name comes back.
  EXPECT_EQ(locate(release, "tools/curl", "curl"), "curl");
  fs::remove_all(release);
}

TEST(AbsolutePath, AbsoluteAndLexicallyNormal) {
  const fs::path here = fs::current_path();
  EXPECT_EQ(absolute_path("a/./b/../c"), here / "a" / "c");
  // The empty file name that a trailing separator leaves is dropped.
  EXPECT_EQ(absolute_path("a/b/"), here / "a" / "b");
  EXPECT_EQ(absolute_path("/x/../y//z"), fs::path("/y/z"));
  // The root keeps its separator: it has no relative part, so it is not cut back to its parent.
  EXPECT_EQ(absolute_path("/"), fs::path("/"));
}

// The file's text once it ends in a line break, waiting up to ten seconds for it.
std::string wait_for_line(const fs::path& file) {
  // Gives up with an empty string when no complete line appears, which makes the caller's
  // comparison fail.
  for (int i = 0; i < 100; ++i) {
    const std::string text = testing::read_file(file);
    if (!text.empty() && text.back() == '\n') return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

TEST(StartDetached, RunsInTheDirectoryAndLeavesNoChildBehind) {
  const testing::TempDir temp("vtr-detached");
  const fs::path& dir = temp.path();
  // With search_path false, "/bin/sh" is run by its path; "sh" after the script becomes $0 and
  // "argument" becomes $1.
  ASSERT_TRUE(start_detached("/bin/sh", {"-c", "echo \"$(pwd) $1\" > out", "sh", "argument"}, dir, false));
  // Nothing is left for this process to reap: the intermediate child was waited for, the
  // program itself belongs to someone else.
  errno = 0;
  // waitpid(-1) fails with ECHILD only when this process has no children at all, so neither the
  // intermediate child nor the program remains for it.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(wait_for_line(dir / "out"), dir.string() + " argument\n");
}

TEST(StartDetached, SearchesThePathOnlyWhenAsked) {
  const testing::TempDir temp("vtr-detached");
  const fs::path& dir = temp.path();
  ASSERT_TRUE(start_detached("sh", {"-c", "echo found > out"}, dir, true));
  EXPECT_EQ(wait_for_line(dir / "out"), "found\n");
  // By path, "sh" names a file in the directory, which does not exist: the process is created
  // and ends with 127 unseen.
  EXPECT_TRUE(start_detached("sh", {"-c", "echo found > again"}, dir, false));
  // The missing program shows only as a file that never appears, so the test waits a fixed half
  // second.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(fs::exists(dir / "again"));
}

TEST(StartDetached, DoesNotInheritDescriptors) {
  const testing::TempDir temp("vtr-detached");
  const fs::path& dir = temp.path();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);  // inheritable on purpose
  // Started while the write end is still open and inheritable; close_range in the detached child
  // closes it before exec.
  ASSERT_TRUE(start_detached("/bin/sh", {"-c", "sleep 3; echo done > out"}, dir, false));
  ::close(fds[1]);
  // Were the write end inherited, the pipe would stay open while the program sleeps.
  pollfd poll_fd{fds[0], POLLIN, 0};
  // The end of file (poll ready, read returning 0) can come only once every write end is closed,
  // and here that must happen while the program still sleeps.
  ASSERT_EQ(::poll(&poll_fd, 1, 2000), 1);
  char byte;
  EXPECT_EQ(::read(fds[0], &byte, 1), 0);
  ::close(fds[0]);
  EXPECT_EQ(wait_for_line(dir / "out"), "done\n");
}

TEST(StartDetached, AMissingDirectoryStopsTheProgram) {
  const testing::TempDir temp("vtr-detached");
  const fs::path& dir = temp.path();
  // start_detached still returns true: the intermediate child started the program's process, which
  // exits with 127 at chdir before the shell runs.
  EXPECT_TRUE(start_detached("/bin/sh", {"-c", "echo ran > " + (dir / "out").string()}, dir / "nowhere", false));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(fs::exists(dir / "out"));
}

}  // namespace
}  // namespace vtr
