#include "detached.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "test_files.h"

namespace {
namespace fs = std::filesystem;

fs::path temp_dir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("vtr-detached-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The file's text once it ends in a line break, waiting up to ten seconds for it.
std::string wait_for_line(const fs::path& file) {
  for (int i = 0; i < 100; ++i) {
    const std::string text = vtr::testing::read_file(file);
    if (!text.empty() && text.back() == '\n') return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

TEST(StartDetached, RunsInTheDirectoryAndLeavesNoChildBehind) {
  const fs::path dir = temp_dir("run");
  ASSERT_TRUE(vtr::start_detached("/bin/sh", {"-c", "echo \"$(pwd) $1\" > out", "sh", "argument"}, dir, false));
  // Nothing is left for this process to reap: the intermediate child was waited for, the
  // program itself belongs to someone else.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(wait_for_line(dir / "out"), dir.string() + " argument\n");
  fs::remove_all(dir);
}

TEST(StartDetached, SearchesThePathOnlyWhenAsked) {
  const fs::path dir = temp_dir("path");
  ASSERT_TRUE(vtr::start_detached("sh", {"-c", "echo found > out"}, dir, true));
  EXPECT_EQ(wait_for_line(dir / "out"), "found\n");
  // By path, "sh" names a file in the directory, which does not exist: the process is created
  // and ends with 127 unseen.
  EXPECT_TRUE(vtr::start_detached("sh", {"-c", "echo found > again"}, dir, false));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(fs::exists(dir / "again"));
  fs::remove_all(dir);
}

TEST(StartDetached, DoesNotInheritDescriptors) {
  const fs::path dir = temp_dir("descriptors");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);  // inheritable on purpose
  ASSERT_TRUE(vtr::start_detached("/bin/sh", {"-c", "sleep 3; echo done > out"}, dir, false));
  ::close(fds[1]);
  // Were the write end inherited, the pipe would stay open while the program sleeps.
  pollfd poll_fd{fds[0], POLLIN, 0};
  ASSERT_EQ(::poll(&poll_fd, 1, 2000), 1);
  char byte;
  EXPECT_EQ(::read(fds[0], &byte, 1), 0);
  ::close(fds[0]);
  EXPECT_EQ(wait_for_line(dir / "out"), "done\n");
  fs::remove_all(dir);
}

TEST(StartDetached, AMissingDirectoryStopsTheProgram) {
  const fs::path dir = temp_dir("missing");
  EXPECT_TRUE(vtr::start_detached("/bin/sh", {"-c", "echo ran > " + (dir / "out").string()}, dir / "nowhere", false));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(fs::exists(dir / "out"));
  fs::remove_all(dir);
}

}  // namespace
