// A private X server for the editor's tests: Xvfb on the first free display, picked by Xvfb
// itself (-displayfd), so tests running side by side never share or fight over a display.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace vtr::testing {

class TestDisplay {
 public:
  TestDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test killed on timeout takes its server with it
      ::close(fds[0]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      // -noreset: by default the server resets when its last client leaves, and refuses the
      // next one (the next editor) while it does.
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    name_ = ":" + number;
  }
  ~TestDisplay() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  TestDisplay(const TestDisplay&) = delete;
  TestDisplay& operator=(const TestDisplay&) = delete;

  const std::string& name() const { return name_; }

  // Points this process (and the programs it starts) at the display, and only at it.
  void use() const {
    ::setenv("DISPLAY", name_.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::unsetenv("WAYLAND_DISPLAY");
  }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// One display for a whole test program, in use from before the first test.
class XServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    display_ = std::make_unique<TestDisplay>();
    display_->use();
  }
  void TearDown() override { display_.reset(); }

 private:
  std::unique_ptr<TestDisplay> display_;
};

}  // namespace vtr::testing
