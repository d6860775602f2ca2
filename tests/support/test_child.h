// A program started by the graphical setup's tests: its own environment changes, its output
// collected while it runs, and a time limit after which it is killed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vtr::testing {

// Environment changes for a child: a value, or nullopt to remove the variable.
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct Result {
  int status = -1;  // -1: killed after the time limit, or did not exit normally
  std::string out, err;
};

class Child {
 public:
  Child(const std::vector<std::string>& argv, const Environment& environment, const std::string& cwd = "") {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      for (const auto& [name, value] : environment) {
        if (value) {
          ::setenv(name.c_str(), value->c_str(), 1);
        } else {
          ::unsetenv(name.c_str());
        }
      }
      if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    fds_[0] = out[0];
    fds_[1] = err[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      finish(std::chrono::seconds(5));
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& out() const { return result_.out; }
  const std::string& err() const { return result_.err; }

  // Reads what the child printed, waiting at most `wait_ms` for something to arrive.
  void pump(int wait_ms = 0) {
    pollfd fds[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
    if (::poll(fds, 2, wait_ms) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result_.out : result_.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds_[i]);
        fds_[i] = -1;
      }
    }
  }

  // Collects the output until the child exits and its pipes close, killing it after `limit`.
  Result finish(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool killed = false;
    while (fds_[0] >= 0 || fds_[1] >= 0) {
      if (!killed && std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        killed = true;
      }
      pump(100);
      // Something the child started may hold the pipes open; once it is killed, stop waiting.
      if (killed && std::chrono::steady_clock::now() > deadline + std::chrono::seconds(5)) break;
    }
    for (int& fd : fds_) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    result_.status = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result_;
  }

 private:
  pid_t pid_ = -1;
  int fds_[2] = {-1, -1};
  Result result_;
};

inline Result run(const std::vector<std::string>& argv, const Environment& environment = {},
                  const std::string& cwd = "") {
  return Child(argv, environment, cwd).finish(std::chrono::seconds(60));
}

}  // namespace vtr::testing
